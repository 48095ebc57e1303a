// The first-run set-up and the Models screen as a user moves through them: pages that
// stay in place going back, the model asked for last, names that shrink before they are
// cut, and removal without a mouse.
#include "Kit/Fonts.h"
#include "SpeechModelFiles.h"
#include "LoopbackHttpServer.h"
#include "QmlScene.h"
#include "Services/Command/AgentModelStore.h"
#include "Services/Dictation/ModelStore.h"
#include "TestAppState.h"
#include "TestPaths.h"

#include <QAccessible>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

// Window size for the set-up view. At this size the model page fills the page area while each
// earlier page stays smaller than it, which everyPageStaysCentredAfterBack relies on.
const QSize windowSize(1160, 670);

// A null item yields null without searching, so lookups can be nested as under(under(row, ...),
// ...). A found object that is not a QQuickItem also yields null through qobject_cast.
QQuickItem *under(QQuickItem *item, const QString &name)
{
    return item ? qobject_cast<QQuickItem *>(QmlScene::findObject(item, name)) : nullptr;
}

void click(QmlScene &scene, QQuickItem *item)
{
    // On a null item QVERIFY records the failure and returns from this helper before any click is
    // sent.
    QVERIFY(item);
    // The item's own centre is mapped into scene coordinates, so the press lands on the item
    // wherever the layout has put it.
    const QPoint at = item->mapToScene(item->boundingRect().center()).toPoint();
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, at);
}

// A local writing model of the test's own, served by `server` at /w/<id>.gguf.
AgentModelDescriptor writingModel(const LoopbackHttpServer &server, const QString &id, const QByteArray &body)
{
    AgentModelDescriptor model;
    model.id = id;
    model.name = id;
    model.officialName = id;
    model.organization = QStringLiteral("Test");
    model.sizeLabel = QStringLiteral("1 KB");
    model.license = QStringLiteral("MIT");
    model.sourceRevision = QString(40, QLatin1Char('a'));
    model.provider = AgentModelProvider::LlamaCPP;
    // These descriptors are written to custom-agent-models.json below, the list of custom models
    // the state reads when it is built.
    model.isCustom = true;
    // The declared size and SHA-256 hex are computed from the same `body` the server sends for
    // this id, so the served file matches its descriptor byte for byte.
    model.artifacts = {{QStringLiteral("model.gguf"), server.url(QStringLiteral("/w/%1.gguf").arg(id)), body.size(),
                        QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()),
                        AgentModelArtifact::Role::Model}};
    return model;
}

} // namespace

// Each slot builds its own TestAppState and scene, so no selection, file or window carries over
// from one test to the next.
class OnboardingAndModelsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before any slot, so the layout sizes and font metrics measured below use the
    // loaded fonts.
    void initTestCase() { QVERIFY(Fonts::load()); }

    // Forward to the model page, which fills the area, then back: every earlier page keeps
    // its own size in the middle of the area, and the welcome row its insets.
    void everyPageStaysCentredAfterBack()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nOnboardingView {}", windowSize), scene.errors());
        // Three presses go from the welcome page through the microphone and accessibility pages to
        // the model page, the reverse of the Back order checked below.
        for (int i = 0; i < 3; ++i)
            click(scene, scene.find("primaryButton"));
        // The page change is not immediate, so QTRY polls until the model page exists or the
        // timeout ends.
        QTRY_VERIFY(scene.find("onboardingModelsPage"));
        QQuickItem *area = scene.find("onboardingPage");
        QCOMPARE(scene.find("onboardingModelsPage")->size(), area->size());

        for (const char *name : {"accessibilityPage", "microphonePage", "welcomePage"}) {
            click(scene, scene.find("backButton"));
            QQuickItem *page = nullptr;
            // The assignment sits inside QTRY_VERIFY so that find is run again on each poll. The
            // doubled parentheses mark the assignment as intended.
            QTRY_VERIFY((page = scene.find(QString::fromLatin1(name))));
            // The page keeps its implicit size and is not stretched to the area, even after the
            // full-size model page was shown.
            QCOMPARE(page->size(), QSizeF(page->implicitWidth(), page->implicitHeight()));
            QVERIFY2(page->width() < area->width() && page->height() < area->height(), name);
            // The page's centre is taken in the area's coordinates and must match the area's
            // centre within one pixel. For example, in an area 1000 wide, a page 600 wide placed
            // at x 200 has its centre at 500, which passes.
            const QPointF centre = page->mapToItem(area, QPointF(page->width() / 2, page->height() / 2));
            QVERIFY2(qAbs(centre.x() - area->width() / 2) <= 1 && qAbs(centre.y() - area->height() / 2) <= 1,
                     qPrintable(QStringLiteral("%1 centred at %2, %3 in %4 x %5")
                                    .arg(QLatin1String(name)).arg(centre.x()).arg(centre.y())
                                    .arg(area->width()).arg(area->height())));
        }
        QQuickItem *welcome = scene.find("welcomePage");
        QQuickItem *row = scene.find("welcomeRow");
        // 48-pixel insets on both sides of the welcome row, measured inside the welcome page.
        QCOMPARE(row->x(), 48.0);
        QCOMPARE(welcome->width() - row->x() - row->width(), 48.0);
        QVERIFY(!scene.isShown("backButton"));
    }

    // "Get A", then "Get B": whichever arrives first, B is the model in use at the end, and
    // A is never selected on the way.
    void theModelAskedForLastWins_data()
    {
        // Four rows cross the two model kinds with the two arrival orders, so both stores are held
        // to the same rule.
        QTest::addColumn<bool>("speech");
        QTest::addColumn<bool>("firstAskedArrivesFirst");
        QTest::newRow("speech, first asked arrives first") << true << true;
        QTest::newRow("speech, last asked arrives first") << true << false;
        QTest::newRow("writing, first asked arrives first") << false << true;
        QTest::newRow("writing, last asked arrives first") << false << false;
    }
    void theModelAskedForLastWins()
    {
        QFETCH(bool, speech);
        QFETCH(bool, firstAskedArrivesFirst);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        LoopbackHttpServer::Response held;
        // A held response is not answered until server.release is called for its path. This lets
        // the test choose which download ends first.
        held.held = true;
        TestAppState t;
        QString first, second, firstPath, secondPath;
        if (speech) {
            first = QStringLiteral("swift");
            second = QStringLiteral("studio");
            // Every catalog entry is copied with its URL moved to /models/<fileName> on the
            // loopback server, so no speech download leaves the machine.
            t.speechCatalog.clear();
            for (SpeechModel model : SpeechModel::catalog()) {
                model.url = server.url(QStringLiteral("/models/") + model.fileName);
                t.speechCatalog.append(model);
            }
            firstPath = QStringLiteral("/models/") + SpeechModel::find(first)->fileName;
            secondPath = QStringLiteral("/models/") + SpeechModel::find(second)->fileName;
            held.body = asSpeechModelFile(QByteArray(4096, 'm'));
        } else {
            first = QStringLiteral("writer-a");
            second = QStringLiteral("writer-b");
            firstPath = QStringLiteral("/w/writer-a.gguf");
            secondPath = QStringLiteral("/w/writer-b.gguf");
            held.body = QByteArray(4096, 'w');
            // Two custom writing models whose files both come from the same held body.
            QFile file(t.folder.filePath(QStringLiteral("custom-agent-models.json")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(QJsonArray{writingModel(server, first, held.body).toJson(),
                                                writingModel(server, second, held.body).toJson()})
                           .toJson());
            // A custom model is listed when its files are there at start; lost
            // afterwards, they are fetched again.
            for (const QString &id : {first, second})
                QVERIFY(writeFile(t.folder.filePath(QStringLiteral("agent-models/%1/model.gguf").arg(id)), "lost later"));
        }
        server.route(firstPath, held);
        server.route(secondPath, held);
        // The selection starts on pocket, so neither asked-for model is selected before the test
        // asks.
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        if (!speech)
            for (const QString &id : {first, second})
                QVERIFY(QFile::remove(t.folder.filePath(QStringLiteral("agent-models/%1/model.gguf").arg(id))));
        state.setSelectedModelID(QStringLiteral("pocket"));
        const auto selection = [&]() -> QString {
            if (speech)
                return state.selectedModelID();
            return state.selectedAgentModel() ? state.selectedAgentModel()->id : QString();
        };
        const QString before = selection();
        // The starting selection differs from both asked-for models, so any later move to either
        // one shows up in `seen`.
        QVERIFY(before != first && before != second);
        // Both stores are viewed through ModelDownloadStore, so one wait on activeDownloads serves
        // both kinds.
        ModelDownloadStore &downloads = speech ? static_cast<ModelDownloadStore &>(state.modelStore())
                                               : static_cast<ModelDownloadStore &>(state.agentModelStore());
        const auto ask = [&](const QString &id) {
            if (speech)
                state.downloadSpeechModelThenSelect(id);
            else
                state.downloadWritingModelThenSelect(id);
        };
        QStringList seen;
        // A selection is appended only when it differs from the last one recorded. `seen`
        // therefore lists each distinct selection in order, without repeats from signals that
        // change nothing.
        const auto record = [&] {
            if (seen.isEmpty() || seen.last() != selection())
                seen.append(selection());
        };
        // Speech selection is read from selectedModelID and writing selection from
        // selectedAgentModel. record is hooked to both signals so either kind's changes are
        // logged.
        connect(&state, &AppState::selectedModelIDChanged, this, record);
        connect(&state, &AppState::agentSettingsChanged, this, record);

        ask(first);
        ask(second);
        // Both requests must have reached the server before either is released. Otherwise a
        // download could still be starting while the other finishes, and the arrival order would
        // not be under the test's control.
        QTRY_VERIFY(server.requestCount(firstPath) == 1 && server.requestCount(secondPath) == 1);
        const QString early = firstAskedArrivesFirst ? first : second;
        const QString late = firstAskedArrivesFirst ? second : first;
        // The early download is released and allowed to finish completely before the late one is
        // released.
        server.release(firstAskedArrivesFirst ? firstPath : secondPath);
        QTRY_VERIFY_WITH_TIMEOUT(!downloads.activeDownloads().contains(early), 20000);
        server.release(firstAskedArrivesFirst ? secondPath : firstPath);
        QTRY_VERIFY_WITH_TIMEOUT(!downloads.activeDownloads().contains(late), 20000);
        // The state learns a speech download's end one turn of the event loop after the store.
        QCoreApplication::sendPostedEvents();

        // In all four rows the model asked for second is selected at the end, whichever finished
        // first.
        QTRY_COMPARE(selection(), second);
        // On failure the message lists every selection seen, in order.
        QVERIFY2(!seen.contains(first), qPrintable(seen.join(QStringLiteral(", "))));
    }

    // A text too long by a little shrinks and is whole; a text far too long is cut, at
    // its smallest size and no smaller.
    void longTextsShrinkBeforeTheyAreCut_data()
    {
        // Each row gives a QML snippet, the window size it loads in, the object name of the label,
        // and the smallest scale that label may shrink to.
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("minimumScale");
        QTest::newRow("Models screen: name") << QByteArray("ModelBlock { label: \"Speech\" }") << QSize(760, 200)
                                             << "blockName" << 0.6;
        QTest::newRow("Models screen: facts") << QByteArray("ModelBlock { label: \"Speech\" }") << QSize(760, 200)
                                              << "blockFact" << 0.8;
        QTest::newRow("sheet: detail") << QByteArray("SheetRow { name: \"Pocket\" }") << QSize(900, 100) << "rowDetail"
                                       << 0.85;
        // A complete row object with an empty maker line and empty languages. The test then sets
        // each label's text itself.
        const QByteArray onboardingRow("OnboardingModelRow { row: ({ modelId: \"pocket\", name: \"Pocket\", "
                                       "makerLine: \"\", languages: \"\", selected: false, recommended: true, "
                                       "installed: true, downloading: false, progress: 0, percent: \"\", speed: 5, "
                                       "quality: 2, size: \"31 MB\" }) }");
        QTest::newRow("set-up: maker") << onboardingRow << QSize(1000, 60) << "makerLine" << 0.8;
        QTest::newRow("set-up: languages") << onboardingRow << QSize(1000, 60) << "languagesCell" << 0.8;
    }
    void longTextsShrinkBeforeTheyAreCut()
    {
        QFETCH(QByteArray, qml);
        QFETCH(QSize, size);
        QFETCH(QString, text);
        QFETCH(double, minimumScale);
        QmlScene scene;
        QVERIFY2(scene.load("import Sorvane\n" + qml, size), scene.errors());
        QQuickItem *label = scene.find(text);
        QVERIFY(label);
        // The label's font at full size is the reference for measuring how long a text must be.
        const QFontMetricsF metrics(label->property("font").value<QFont>());
        // A text `widths` times as wide as the label at full size.
        const auto lengthFor = [&](double widths) {
            const QString sentence = QStringLiteral("English, German, French, Spanish, Italian and 94 more ");
            QString text;
            while (metrics.horizontalAdvance(text) < widths * label->width())
                text += sentence.at(text.size() % sentence.size());
            return text;
        };

        // A short text sets the full-size line height that later heights are compared against.
        // QTRY waits until layout has produced it.
        label->setProperty("text", QStringLiteral("Pocket"));
        QTRY_VERIFY(label->property("contentHeight").toReal() > 0);
        const qreal fullHeight = label->property("contentHeight").toReal();

        // A little too long for its full size: smaller, whole, within its width.
        label->setProperty("text", lengthFor(1 + (1 - minimumScale) / 2));
        // Half a pixel of tolerance for sub-pixel text widths.
        QTRY_VERIFY(label->property("contentWidth").toReal() <= label->width() + 0.5);
        QVERIFY(!label->property("truncated").toBool());

        // Far too long: cut, at the smallest size and no smaller (lines are whole pixels high).
        label->setProperty("text", lengthFor(3));
        QTRY_VERIFY(label->property("truncated").toBool());
        // The scale is read as the ratio of line heights. Because heights are whole pixels, the
        // tolerance grows for small fonts. For example, a full height of 20 allows 0.075, while 30
        // or more allows the floor of 0.06.
        const qreal scale = label->property("contentHeight").toReal() / fullHeight;
        QVERIFY2(qAbs(scale - minimumScale) <= std::max(0.06, 1.5 / fullHeight),
                 qPrintable(QStringLiteral("%1 of %2").arg(scale).arg(fullHeight)));
    }

    // The removal a right click offers is a button too: Tab reaches it and Space presses
    // it, and a screen reader finds it by name and presses it; both sheets ask first.
    void aDownloadedModelIsRemovedWithoutAMouse_data()
    {
        // Four rows cross the two sheets with the keyboard and accessibility paths.
        QTest::addColumn<bool>("speech");
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("speech, keyboard") << true << true;
        QTest::newRow("speech, screen reader") << true << false;
        QTest::newRow("writing, keyboard") << false << true;
        QTest::newRow("writing, screen reader") << false << false;
    }
    void aDownloadedModelIsRemovedWithoutAMouse()
    {
        QFETCH(bool, speech);
        QFETCH(bool, byKeyboard);
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        t.placeSpeechModelFile(QStringLiteral("swift"));
        AppState &state = t.build();
        state.setSelectedModelID(QStringLiteral("pocket"));
        // Qwen is made available without downloading. An empty file is created for each of its
        // artifacts in the store's folder, then recheck makes the store count it.
        const AgentModelDescriptor qwen = *state.agentModelStore().descriptor(QStringLiteral("qwen3-4b-q4"));
        QVERIFY(QDir(state.agentModelStore().modelFolder(qwen)).mkpath(QStringLiteral(".")));
        for (const AgentModelArtifact &artifact : qwen.artifacts) {
            QFile part(QDir(state.agentModelStore().modelFolder(qwen)).filePath(artifact.fileName));
            QVERIFY(part.open(QIODevice::WriteOnly));
        }
        state.agentModelStore().recheck();
        QVERIFY(state.agentModelStore().isAvailable(qwen));

        QmlScene scene(&state);
        QVERIFY2(scene.load(speech ? "import Sorvane\nSpeechModelSheet {}" : "import Sorvane\nWritingModelSheet {}",
                            QSize(900, 640)),
                 scene.errors());
        // Keyboard focus and Tab only reach an active window, so the test waits for activation
        // before pressing anything.
        scene.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        const QString rowName = speech ? QStringLiteral("speechRow_swift") : QStringLiteral("writingRow_qwen3-4b-q4");
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = scene.find(rowName)));
        QQuickItem *remove = under(row, "removeButton");
        QVERIFY(remove && remove->isVisible());
        QAccessibleInterface *removeAccessible = QAccessible::queryAccessibleInterface(remove);
        // The button is exposed as a Button named after its row, which is how a screen reader
        // finds it.
        QCOMPARE(removeAccessible->role(), QAccessible::Button);
        QCOMPARE(removeAccessible->text(QAccessible::Name),
                 QStringLiteral("Remove downloaded model ") + row->property("name").toString());
        // Nothing to remove: no button (the slot stays, so the columns line up).
        QVERIFY(!under(scene.find(speech ? "speechRow_pocket" : "writingRow_apple-system"), "removeButton")->isVisible());

        // On the keyboard path, `before` takes focus and one Tab must land on `item`, so `item`
        // has to follow `before` in the tab order. Space then presses it. On the other path, the
        // accessibility press action is called directly.
        const auto press = [&](QQuickItem *item, QQuickItem *before) {
            if (byKeyboard) {
                before->forceActiveFocus(Qt::TabFocusReason);
                QTRY_VERIFY(before->hasActiveFocus());
                QTest::keyClick(scene.window(), Qt::Key_Tab);
                QTRY_VERIFY(item->hasActiveFocus());
                QTest::keyClick(scene.window(), Qt::Key_Space);
            } else {
                QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
                QVERIFY(accessible && accessible->actionInterface());
                accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            }
        };
        // The row's action button is the stop just before the remove button in the tab order.
        press(remove, under(under(row, "rowAction"), "actionButton"));
        // Both sheets ask first.
        QObject *dialog = QmlScene::findObject(scene.root(), speech ? "removalDialog" : "writingRemovalDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *content = dialog->property("contentItem").value<QQuickItem *>();
        QQuickItem *cancel = under(content, "cancelRemoval");
        if (byKeyboard)
            QTRY_VERIFY(cancel->hasActiveFocus()); // the keyboard starts on the safe choice
        // Confirm is reached by one Tab from Cancel, so it must follow Cancel in the tab order.
        press(under(content, "confirmRemoval"), cancel);
        // Removal is checked in the store, not just on screen.
        if (speech)
            QTRY_VERIFY(!state.modelStore().isPresent(*SpeechModel::find(QStringLiteral("swift"))));
        else
            QTRY_VERIFY(!state.agentModelStore().isAvailable(qwen));
        // Once the model is gone, the row's remove button is hidden.
        QTRY_VERIFY(!under(scene.find(rowName), "removeButton")->isVisible());
    }
};

QTEST_MAIN(OnboardingAndModelsTest)
#include "tst_onboarding_and_models.moc"
