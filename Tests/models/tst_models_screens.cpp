// The Models screen, its picker sheets and the first-run set-up, offscreen over the real
// state with fake desktop services and a loopback model server.
#include "FakeShellControllers.h"
#include "SpeechModelFiles.h"
#include "Kit/Fonts.h"
#include "Kit/Palette.h"
#include "MainWindow/ModelSheetRules.h"
#include "LoopbackHttpServer.h"
#include "QmlScene.h"
#include "TestAppState.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

// The size given to every ModelsView and OnboardingView scene; the tests that load a sheet on its
// own pass 900 x 640 instead.
const QSize windowSize(1160, 700);

// Blocks until the window has swapped one frame, so bindings and layout are applied before
// positions or sizes are read. If no frame comes within 5 s, the failed wait is ignored and the
// caller goes on.
void settle(QmlScene &scene)
{
    // The spy exists before update() is requested, so a frame swapped straight after the request
    // is still counted.
    QSignalSpy frame(scene.window(), &QQuickWindow::frameSwapped);
    scene.window()->update();
    frame.wait(5000);
}

// Presses the left button at the centre of the item, in window coordinates. A null item fails the
// test and returns from this helper before any event is sent.
void click(QmlScene &scene, QQuickItem *item)
{
    QVERIFY(item);
    settle(scene);
    // The centre of the item's own rectangle, mapped to the scene. For example, a 100 x 40 item
    // whose top-left sits at scene (50, 20) is clicked at (100, 40).
    const QPoint at = item->mapToScene(item->boundingRect().center()).toPoint();
    // The pointer is moved before the click, so the window sees it arrive before the press, as it
    // would with a real pointer.
    QTest::mouseMove(scene.window(), at);
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, at);
}

// Looks up a descendant by object name. A null start gives null, so lookups can be chained as
// under(under(a, "x"), "y") and only the final result needs checking. A found object that is not
// an item also gives null.
QQuickItem *under(QQuickItem *item, const QString &name)
{
    return item ? qobject_cast<QQuickItem *>(QmlScene::findObject(item, name)) : nullptr;
}

// The Popup's content (popups are not visual children of the scene's root).
QQuickItem *popupContent(QmlScene &scene, const QString &popupName)
{
    // Searched from the scene's root object. A popup that is not found gives null rather than
    // failing, so callers can poll with QTRY until the popup exists.
    QObject *popup = QmlScene::findObject(scene.root(), popupName);
    return popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
}

// The body for downloads meant to take a while: 32 KiB of payload alone fill 16 chunks of 2048
// bytes in serveSlowly.
QByteArray slowBody() { return asSpeechModelFile(QByteArray(32 * 1024, 'm')); }

} // namespace

// Each test builds its own TestAppState and scene. init() gives each test a new server, so routes
// such as the 404 or the held file do not carry over into later tests.
class ModelsScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackHttpServer> m_server;

    // Points every catalogue model's URL at this test's server, at /models/<fileName>, so
    // downloads started from the screens stay on loopback. No route is registered here: a path
    // only gets a set response from serveSlowly or an explicit route().
    void serveCatalogue(TestAppState &t)
    {
        // Cleared first, so a second call replaces the list rather than appending to it.
        t.speechCatalog.clear();
        // The loop variable is a copy, so only the copies put into t.speechCatalog get the new
        // URL.
        for (SpeechModel model : SpeechModel::catalog()) {
            model.url = m_server->url(QStringLiteral("/models/") + model.fileName);
            t.speechCatalog.append(model);
        }
    }
    // Registers the model's file path in the same /models/<fileName> form that serveCatalogue puts
    // into the URLs. Without this match the slow response would never be requested.
    void serveSlowly(const char *id)
    {
        LoopbackHttpServer::Response response;
        response.body = slowBody();
        response.chunkSize = 2048;
        response.chunkDelay = 60;
        m_server->route(QStringLiteral("/models/") + SpeechModel::find(QString::fromLatin1(id))->fileName, response);
    }
    // Gives the state of a user who has finished set-up, with Pocket on disk and selected. The
    // catalogue and model files are set on t before build() creates the state. The selection and
    // the onboarding flag are set on the built state.
    AppState &settled(TestAppState &t)
    {
        serveCatalogue(t);
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        state.setSelectedModelID(QStringLiteral("pocket"));
        state.setOnboardingComplete(true);
        return state;
    }

private Q_SLOTS:
    // Runs once before all tests; the fonts stay loaded for every scene.
    void initTestCase() { QVERIFY(Fonts::load()); }
    // Runs before each test function, giving it a listening server of its own.
    void init()
    {
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen());
    }

    void modelsScreenShowsBothModels()
    {
        TestAppState t;
        AppState &state = settled(t);
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nModelsView {}", windowSize), scene.errors());
        QQuickItem *speech = scene.find("speechBlock");
        QQuickItem *writing = scene.find("writingBlock");
        QCOMPARE(under(speech, "blockName")->property("text").toString(), QStringLiteral("Pocket"));
        // The size of the file that is there, not the catalogue's.
        const qint64 onDisk = QFileInfo(QDir(t.modelsFolder()).filePath(SpeechModel::find("pocket")->fileName)).size();
        // The expected fact line is built with ModelSheetRules::fileSizeText from the real file
        // size, so the test follows the formatter rather than a fixed number.
        QCOMPARE(under(speech, "blockFact")->property("text").toString(),
                 QStringLiteral("Whisper tiny.en Q5_1 · English · %1 on disk").arg(ModelSheetRules::fileSizeText(onDisk)));
        QCOMPARE(under(under(speech, "locationTag"), "markerText")->property("text").toString(),
                 QStringLiteral("ON THIS COMPUTER"));
        QCOMPARE(under(writing, "blockName")->property("text").toString(), QStringLiteral("On-Device"));
        QCOMPARE(under(writing, "blockFact")->property("text").toString(),
                 QStringLiteral("Built in · text only · no download"));

        // A cloud model: its tag says so.
        state.selectWritingModel(QStringLiteral("gemini-flash"));
        // QTRY, because the tag follows the state through bindings rather than at once.
        QTRY_COMPARE(under(under(writing, "locationTag"), "markerText")->property("text").toString(),
                     QStringLiteral("VIA API"));

        // No speech model at all.
        state.setSelectedModelID(QString());
        // An empty ID stands for no selection; the block's name and fact switch to a prompt.
        QTRY_COMPARE(under(speech, "blockName")->property("text").toString(), QStringLiteral("No model selected"));
        QCOMPARE(under(speech, "blockFact")->property("text").toString(),
                 QStringLiteral("Choose a speech model to start dictating"));
        // The first and last rating bars share a fill, which shows the meter holds no level when
        // no model is selected.
        QCOMPARE(under(under(speech, "speedMeter"), "ratingBar0")->property("fill").value<QColor>(),
                 under(under(speech, "speedMeter"), "ratingBar4")->property("fill").value<QColor>());
    }

    // An error whose destination is the API keys leaves the banner hidden. One whose destination
    // is the command models shows it, with the error's own message.
    void theBannerShowsOnlyModelErrors()
    {
        TestAppState t;
        AppState &state = settled(t);
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nModelsView {}", windowSize), scene.errors());
        state.setErrorResolution(ErrorResolution(QStringLiteral("Add a key."),
                                                 ErrorResolutionDestination::apiKeys(AgentWritingProvider::OpenAI)));
        // Checked at once, right after the error is set, before the events that follow it are
        // processed.
        QVERIFY(!scene.isShown("modelsBanner"));
        state.setErrorResolution(ErrorResolution(QStringLiteral("Download it."), ErrorResolutionDestination::commandModels()));
        QTRY_VERIFY(scene.isShown("modelsBanner"));
        QCOMPARE(scene.read("modelsBanner", "message").toString(), QStringLiteral("Download it."));
    }

    // Both rows start the same slow Get. They differ only in whether another model's Use is
    // pressed while that download runs.
    void getThenDoneStillSelectsTheModelUnlessUseCameBetween_data()
    {
        QTest::addColumn<bool>("useMeanwhile");
        QTest::newRow("sheet closed") << false;
        QTest::newRow("Use pressed meanwhile") << true;
    }
    void getThenDoneStillSelectsTheModelUnlessUseCameBetween()
    {
        QFETCH(bool, useMeanwhile);
        TestAppState t;
        // Balanced is on disk, so its row offers Use rather than Get.
        t.placeSpeechModelFile(QStringLiteral("balanced"));
        AppState &state = settled(t);
        // Studio arrives slowly, so its download is still running while the row is inspected and
        // Use is pressed.
        serveSlowly("studio");
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nModelsView {}", windowSize), scene.errors());
        click(scene, under(scene.find("speechBlock"), "changeButton"));
        QTRY_VERIFY(popupContent(scene, "modelSheetPopup"));
        QQuickItem *sheet = nullptr;
        // The extra parentheses mark the assignment inside the condition as intended. QTRY repeats
        // the assignment on every poll until it gives a non-null sheet.
        QTRY_VERIFY((sheet = under(popupContent(scene, "modelSheetPopup"), "speechModelSheet")));

        QQuickItem *studio = nullptr;
        QTRY_VERIFY((studio = under(sheet, "speechRow_studio")));
        QCOMPARE(under(studio, "rowAction")->property("title").toString(), QStringLiteral("Get"));
        click(scene, under(under(studio, "rowAction"), "actionButton"));
        QTRY_VERIFY(state.modelStore().activeDownloads().contains(QStringLiteral("studio")));
        QTRY_VERIFY(under(studio, "rowProgress")->isVisible());

        // The bar stays inside its slot.
        QQuickItem *slot = under(studio, "progressSlot");
        QQuickItem *bar = under(studio, "rowProgress");
        // The progress slot clips its content, is as wide as the control slot it replaces, and
        // holds the bar within its own width.
        QVERIFY(slot->clip());
        QCOMPARE(slot->width(), under(studio, "controlSlot")->width());
        QVERIFY(bar->x() >= 0);
        QVERIFY(bar->x() + bar->width() <= slot->width());

        if (useMeanwhile) {
            QQuickItem *balanced = under(sheet, "speechRow_balanced");
            QCOMPARE(under(balanced, "rowAction")->property("title").toString(), QStringLiteral("Use"));
            click(scene, under(under(balanced, "rowAction"), "actionButton"));
            QTRY_COMPARE(state.selectedModelID(), QStringLiteral("balanced"));
        }
        // Done closes the sheet, which the view reports by emptying its sheet property. The
        // download goes on without the sheet.
        click(scene, under(sheet, "doneButton"));
        QTRY_COMPARE(scene.read("modelsView", "sheet").toString(), QString());

        // Up to 30 s for the slow file to finish and leave the active set.
        QTRY_VERIFY_WITH_TIMEOUT(state.modelStore().activeDownloads().isEmpty(), 30000);
        QVERIFY(state.modelStore().isPresent(*SpeechModel::find(QStringLiteral("studio"))));
        // The state learns the outcome one turn of the event loop after the store.
        QCoreApplication::sendPostedEvents();
        // A finished Get selects its model, unless another model was chosen with Use after the Get
        // was pressed.
        QCOMPARE(state.selectedModelID(), useMeanwhile ? QStringLiteral("balanced") : QStringLiteral("studio"));
    }

    void removalActsOnTheModelTheDialogWasOpenedFor()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("swift"));
        // Swift is on disk and is the selected model, so removing it must also move the selection.
        AppState &state = settled(t);
        state.setSelectedModelID(QStringLiteral("swift"));
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nSpeechModelSheet {}", QSize(900, 640)), scene.errors());
        QTRY_VERIFY(scene.find("speechRow_swift"));
        QCOMPARE(scene.find("speechRow_pocket")->property("menuTitle").toString(), QString()); // never removable
        QCOMPARE(scene.find("speechRow_swift")->property("menuTitle").toString(),
                 QStringLiteral("Remove downloaded model"));

        // Calls the row's menu action directly, instead of opening the menu with the pointer.
        QVERIFY(QMetaObject::invokeMethod(scene.find("speechRow_swift"), "menuTriggered"));
        QObject *dialog = QmlScene::findObject(scene.root(), "removalDialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        // While open, the dialog's title names the model it was opened for. Once closed it falls
        // back to the generic title checked below.
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Remove Swift?"));
        auto *content = dialog->property("contentItem").value<QQuickItem *>();
        click(scene, under(content, "confirmRemoval"));
        QTRY_VERIFY(!state.modelStore().isPresent(*SpeechModel::find(QStringLiteral("swift"))));
        // Removing the selected model hands the selection to Pocket.
        QCOMPARE(state.selectedModelID(), QStringLiteral("pocket"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Remove model?"));
        // The row offers Get again once the file is gone.
        QCOMPARE(under(scene.find("speechRow_swift"), "rowAction")->property("title").toString(), QStringLiteral("Get"));
    }

    // Told on the row where Get was pressed (every time), and in the footer; the models
    // folder, where a file can be put by hand, is a press away.
    void aFailedDownloadShowsOnItsRowAndInTheFooter()
    {
        TestAppState t;
        AppState &state = settled(t);
        LoopbackHttpServer::Response gone;
        gone.status = 404;
        // Swift's path answers 404, so every Get on it fails.
        m_server->route(QStringLiteral("/models/") + SpeechModel::find(QStringLiteral("swift"))->fileName, gone);
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nSpeechModelSheet {}", QSize(900, 640)), scene.errors());
        // The footer's normal text, before any failure.
        QCOMPARE(scene.read("sheetMessage", "text").toString(),
                 QStringLiteral("Downloaded models can be removed here. A model file can also be put in the models "
                                "folder by hand."));
        QTRY_VERIFY(scene.find("speechRow_swift"));
        QQuickItem *detail = under(scene.find("speechRow_swift"), "rowDetail");
        // The same button is pressed twice, to show the failure is reported again and not only the
        // first time.
        for (int press = 1; press <= 2; ++press) {
            // A new spy for each press. On press 1 the single failure gives a count of 1. On press
            // 2 the clearing of the old failure and the new failure give a count of 2.
            QSignalSpy failures(&state.modelStore(), &ModelStore::failuresChanged);
            click(scene, under(under(scene.find("speechRow_swift"), "rowAction"), "actionButton"));
            // The second press forgets the first failure as its download begins, then fails anew.
            QTRY_COMPARE_WITH_TIMEOUT(failures.count(), press, 30000);
            QVERIFY(detail->property("text").toString().startsWith("Download failed: "));
            QVERIFY(detail->property("text").toString().contains("404"));
            // Only the RGB values are compared, so the colour's alpha does not matter.
            QCOMPARE(detail->property("color").value<QColor>().rgb(), Palette::sorvaneError().rgb());
            // The footer hears of it from the state, which learns the outcome one turn
            // of the event loop after the store.
            QTRY_VERIFY(scene.read("sheetMessage", "text").toString().contains("404"));
            QCOMPARE(scene.read("sheetMessage", "color").value<QColor>().rgb(), Palette::sorvaneError().rgb());
        }
        click(scene, scene.find("footerActionButton"));
        // The footer action asks the fake link opener to open the store's models folder, and it
        // asks exactly once.
        QCOMPARE(t.links.openedFolders, QStringList{state.modelStore().modelsDirectory()});
    }

    void writingSheetKeyLeadsToTheProvidersKey()
    {
        TestAppState t;
        // This computer: the settings' default names the on-device model, which it lacks.
        t.onDeviceModel = false;
        AppState &state = settled(t);
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nModelsView {}", windowSize), scene.errors());
        QQuickItem *block = scene.find("writingBlock");
        // Without the on-device model, the writing block says so and hides its location tag.
        QCOMPARE(under(block, "blockName")->property("text").toString(), QStringLiteral("No on-device model"));
        QVERIFY(!under(block, "locationTag")->isVisible());
        click(scene, under(block, "changeButton"));
        QQuickItem *sheet = nullptr;
        QTRY_VERIFY((sheet = under(popupContent(scene, "modelSheetPopup"), "writingModelSheet")));
        QTRY_VERIFY(under(sheet, "writingRow_apple-system"));
        QQuickItem *onDevice = under(sheet, "writingRow_apple-system");
        QCOMPARE(under(onDevice, "rowDetail")->property("text").toString(),
                 QStringLiteral("No on-device model on this computer"));
        // The on-device row is shown but marked unavailable. It is neither selected nor active and
        // offers no action.
        QCOMPARE(onDevice->property("status").toString(), QStringLiteral("UNAVAILABLE"));
        QVERIFY(!onDevice->property("selected").toBool());
        QVERIFY(!under(onDevice, "activeLabel")->isVisible());
        QVERIFY(!under(onDevice, "rowAction")->isVisible());

        // "Use" on a cloud model would need a key: "Key" closes the sheet and opens it.
        QQuickItem *list = under(sheet, "sheetRows");
        // The sheet's row model is searched for openai-luna's index. roleNames().key turns the
        // role name "modelId" into its role number.
        auto *rows = qobject_cast<QAbstractItemModel *>(QmlScene::findObject(sheet, "writingRows"));
        QVERIFY(rows);
        int lunaIndex = -1;
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->data(rows->index(i, 0), rows->roleNames().key("modelId")).toString() == "openai-luna")
                lunaIndex = i;
        // The model was found, and not as the first row.
        QVERIFY(lunaIndex > 0);
        // The list creates delegates only for rows near its view. The OpenAI row is scrolled into
        // view first, so that writingRow_openai-luna exists for the lookup below.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, lunaIndex), Q_ARG(int, 3 /* Contain */));
        QQuickItem *luna = nullptr;
        QTRY_VERIFY((luna = under(sheet, "writingRow_openai-luna")));
        QVERIFY(luna);
        QCOMPARE(under(luna, "rowAction")->property("title").toString(), QStringLiteral("Key"));
        click(scene, under(under(luna, "rowAction"), "actionButton"));
        QTRY_COMPARE(scene.read("modelsView", "sheet").toString(), QString());
        // Pressing Key leads to Settings, Account, with OpenAI chosen as the provider whose key to
        // enter.
        QCOMPARE(state.selectedSection(), AppSection::Settings);
        QCOMPARE(state.selectedSettingsArea(), SettingsArea::Account);
        QCOMPARE(state.selectedAPIKeyProvider(), AgentWritingProvider::OpenAI);
    }

    void aDownloadedWritingModelIsRemovedFromItsMenuAfterAsking()
    {
        TestAppState t;
        AppState &state = settled(t);
        // Every file listed for this model is created empty in its folder. The isAvailable check
        // below shows that empty files are enough for the model to count as downloaded.
        const AgentModelDescriptor qwen = *state.agentModelStore().descriptor(QStringLiteral("qwen3-4b-q4"));
        const QDir folder(state.agentModelStore().modelFolder(qwen));
        // Creates the model's folder and any missing parents.
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        for (const AgentModelArtifact &artifact : qwen.artifacts) {
            QFile part(folder.filePath(artifact.fileName));
            // Opening for writing creates the file. It is closed when the QFile leaves scope at
            // the end of each pass of the loop.
            QVERIFY(part.open(QIODevice::WriteOnly));
        }
        // Qwen is made the selected writing model, so its removal must also change the selection.
        state.selectWritingModel(qwen.id);
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nWritingModelSheet {}", QSize(900, 640)), scene.errors());
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = scene.find("writingRow_qwen3-4b-q4")));
        QVERIFY(under(row, "activeLabel")->isVisible());
        QCOMPARE(row->property("menuTitle").toString(), QStringLiteral("Remove downloaded model"));
        QCOMPARE(scene.find("writingRow_apple-system")->property("menuTitle").toString(), QString()); // nothing to remove

        QVERIFY(QMetaObject::invokeMethod(row, "menuTriggered"));
        // Gigabytes are not deleted by one press: the sheet asks first.
        QObject *dialog = QmlScene::findObject(scene.root(), "writingRemovalDialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The model is still there while the dialog is open: nothing is deleted before the
        // confirmation.
        QVERIFY(state.agentModelStore().isAvailable(qwen));
        auto *content = dialog->property("contentItem").value<QQuickItem *>();
        click(scene, under(content, "confirmRemoval"));
        QTRY_VERIFY(!state.agentModelStore().isAvailable(qwen));
        // It was the Command model: the on-device model takes its place.
        QTRY_VERIFY(under(scene.find("writingRow_apple-system"), "activeLabel")->isVisible());
        QTRY_COMPARE(under(scene.find("writingRow_qwen3-4b-q4"), "rowAction")->property("title").toString(),
                     QStringLiteral("Get"));
        // The removed model was the selected one, so the selection falls back to apple-system.
        QCOMPARE(state.selectedAgentModel()->id, QStringLiteral("apple-system"));
    }

    void changeOpensTheWritingSheetAndDoneClosesIt()
    {
        TestAppState t;
        AppState &state = settled(t);
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nModelsView {}", windowSize), scene.errors());
        QCOMPARE(scene.read("modelsView", "sheet").toString(), QString());
        click(scene, under(scene.find("writingBlock"), "changeButton"));
        QTRY_COMPARE(scene.read("modelsView", "sheet").toString(), QStringLiteral("writing"));
        QQuickItem *sheet = nullptr;
        QTRY_VERIFY((sheet = under(popupContent(scene, "modelSheetPopup"), "writingModelSheet")));
        click(scene, under(sheet, "doneButton"));
        QTRY_COMPARE(scene.read("modelsView", "sheet").toString(), QString());
        // Done both empties the view's sheet property and hides the popup.
        QTRY_VERIFY(!QmlScene::findObject(scene.root(), "modelSheetPopup")->property("visible").toBool());
    }

    void onboardingWalksToItsEnd()
    {
        // Built by hand rather than with settled(), so set-up is not yet complete and both
        // permissions start refused. grantOnRequest lets the Allow buttons grant them.
        TestAppState t;
        serveCatalogue(t);
        // Velocity's file arrives only once the set-up has finished.
        const QString velocityPath = QStringLiteral("/models/") + SpeechModel::find(QStringLiteral("velocity"))->fileName;
        // Velocity's path keeps its response held until release() is called, so its download stays
        // in progress for as long as the test needs.
        LoopbackHttpServer::Response held;
        held.body = slowBody();
        held.held = true;
        m_server->route(velocityPath, held);
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        t.permissions.microphone = false;
        t.permissions.accessibility = false;
        t.permissions.grantOnRequest = true;
        AppState &state = t.build();
        state.setSelectedModelID(QStringLiteral("pocket"));
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nOnboardingView {}", windowSize), scene.errors());

        // Welcome: no Back, four dots, the shortcut as set now.
        QVERIFY(!scene.isShown("backButton"));
        QCOMPARE(scene.read("primaryButton", "title").toString(), QStringLiteral("Continue"));
        QVERIFY(scene.read("toggleShortcutLabel", "text").toString().endsWith(" · Toggle"));
        // Changing the shortcut on the state rewrites the welcome label live.
        state.setToggleShortcut(shortcut(49, QStringLiteral("Space"), false, true, true));
        QTRY_COMPARE(scene.read("toggleShortcutLabel", "text").toString(), QStringLiteral("Ctrl+Shift+Space · Toggle"));

        click(scene, scene.find("primaryButton"));
        QTRY_VERIFY(scene.find("microphonePage"));
        QVERIFY(scene.isShown("backButton"));
        QCOMPARE(under(scene.find("microphonePage"), "permissionButton")->property("title").toString(),
                 QStringLiteral("Allow microphone"));
        click(scene, under(scene.find("microphonePage"), "permissionButton"));
        QTRY_COMPARE(under(scene.find("microphonePage"), "permissionButton")->property("title").toString(),
                     QStringLiteral("Microphone ready"));
        // Once granted, the permission button is disabled as well as renamed.
        QVERIFY(under(scene.find("microphonePage"), "permissionButton")->property("disabled").toBool());

        click(scene, scene.find("primaryButton"));
        QTRY_VERIFY(scene.find("accessibilityPage"));
        // The current step's dot widens to 24. QTRY waits until it reaches that width, and dot2 is
        // filled while dot3 is not.
        QTRY_COMPARE(scene.find("dot2")->width(), 24.0);
        QVERIFY(scene.read("dot2", "filled").toBool());
        QVERIFY(!scene.read("dot3", "filled").toBool());
        click(scene, under(scene.find("accessibilityPage"), "permissionButton"));
        QTRY_VERIFY(state.accessibilityGranted());

        click(scene, scene.find("primaryButton"));
        QTRY_VERIFY(scene.find("onboardingModelsPage"));
        QCOMPARE(scene.read("primaryButton", "title").toString(), QStringLiteral("Finish setup"));
        // On the last page, Pocket is shown as the choice and the status line is in its default
        // form.
        QVERIFY(scene.read("onboardingRow_pocket", "chosen").toBool());
        QCOMPARE(scene.read("onboardingStatus", "kind").toString(), QStringLiteral("default"));

        // A model not on this computer: its download starts, the line says so.
        click(scene, scene.find("onboardingRow_velocity"));
        // Choosing a model that is not on disk starts its download. The held response keeps the
        // download, and so the downloading status, in place.
        QTRY_COMPARE(scene.read("onboardingStatus", "kind").toString(), QStringLiteral("downloading"));
        QVERIFY(scene.read("onboardingStatus", "text").toString().startsWith("Velocity is downloading · "));
        QVERIFY(scene.read("onboardingStatus", "text").toString().endsWith("Pocket stays active until it is ready."));
        QVERIFY(under(scene.find("onboardingRow_velocity"), "rowProgress")->isVisible());

        // Back and forth keeps the choice; Finish hands it over and the download goes on.
        click(scene, scene.find("backButton"));
        // Going back a page and forward again leaves Velocity as the choice.
        QTRY_VERIFY(scene.find("accessibilityPage"));
        click(scene, scene.find("primaryButton"));
        QTRY_VERIFY(scene.find("onboardingModelsPage"));
        QVERIFY(scene.read("onboardingRow_velocity", "chosen").toBool());
        click(scene, scene.find("primaryButton"));
        QTRY_VERIFY(state.onboardingComplete());
        // Finishing completes set-up but keeps Pocket, because Velocity's file has not arrived
        // yet.
        QCOMPARE(state.selectedModelID(), QStringLiteral("pocket"));
        m_server->release(velocityPath);
        // Once the held file is released and downloaded, the choice made during set-up becomes the
        // selected model.
        QTRY_COMPARE_WITH_TIMEOUT(state.selectedModelID(), QStringLiteral("velocity"), 30000);
    }

    void theSheetsFitTheSmallestWindow()
    {
        TestAppState t;
        AppState &state = settled(t);
        QmlScene scene(&state);
        // The main window's own minimum size.
        QQmlComponent windowComponent(&scene.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Sorvane/Shell/MainWindow.qml")));
        std::unique_ptr<QObject> window(windowComponent.create());
        QVERIFY2(window, qPrintable(windowComponent.errorString()));
        const QSize minimum(window->property("minimumWidth").toInt(), window->property("minimumHeight").toInt());
        window.reset();

        FakeApplicationLocation location;
        FakeUpdates updater;
        // The fakes are exposed as context properties under the names the loaded QML text refers
        // to.
        scene.setContextProperty("location", &location);
        scene.setContextProperty("updater", &updater);
        state.setSelectedSection(AppSection::Models);
        QVERIFY2(scene.load("import Sorvane\nRootView { applicationLocation: location; updates: updater }", minimum),
                 scene.errors());
        for (const char *sheet : {"speech", "writing"}) {
            QObject *models = nullptr;
            QTRY_VERIFY((models = QmlScene::findObject(scene.root(), "modelsView")));
            // A sheet is opened by setting the view's sheet property to its kind.
            models->setProperty("sheet", QString::fromLatin1(sheet));
            QQuickItem *content = nullptr;
            // The popup's content exists and has been given a height before it is measured.
            QTRY_VERIFY((content = popupContent(scene, "modelSheetPopup")) && content->height() > 0);
            QQuickItem *frame = under(content, QString::fromLatin1(sheet) + QStringLiteral("ModelSheet"));
            QVERIFY(frame);
            settle(scene);
            const QRectF placed = frame->mapRectToScene(frame->boundingRect());
            // Its full size where the window has room, else the room less a margin.
            QCOMPARE(placed.size(), QSizeF(std::min(900, minimum.width() - 16), std::min(640, minimum.height() - 16)));
            QVERIFY2(placed.top() >= 0 && placed.bottom() <= minimum.height() && placed.left() >= 0
                         && placed.right() <= minimum.width(),
                     qPrintable(QStringLiteral("%1 x %2 at %3, %4").arg(placed.width()).arg(placed.height())
                                    .arg(placed.x()).arg(placed.y())));
            // The sheet is closed, so the next kind opens on a clean popup.
            models->setProperty("sheet", QString());
        }
    }

    // In the main window at its smallest, each sheet stays below the menu bar and inside
    // the window (its rows scroll instead), and closes with Esc and with a click outside.
    void theSheetsCloseAndKeepClearOfTheMenuBar()
    {
        TestAppState t;
        AppState &state = settled(t);
        state.setSelectedSection(AppSection::Models);
        QmlScene scene(&state);
        FakeApplicationLocation location;
        FakeUpdates updater;
        QQmlComponent component(&scene.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Sorvane/Shell/MainWindow.qml")));
        // MainWindow gets its root view URL and the two fakes as initial properties, so they are
        // present when it first builds.
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("rootViewUrl"), QUrl(QStringLiteral("qrc:/qt/qml/Sorvane/Main/RootView.qml"))},
             {QStringLiteral("applicationLocation"), QVariant::fromValue<QObject *>(&location)},
             {QStringLiteral("updates"), QVariant::fromValue<QObject *>(&updater)}}));
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        // The window is set to its own minimum size; window->height() and window->width() below
        // are then those minimums.
        window->resize(window->minimumSize());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The window is activated so the Escape key press below goes to it.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *menuBar = qobject_cast<QQuickItem *>(QmlScene::findObject(window->contentItem(), "menuBar"));
        QVERIFY(menuBar && menuBar->height() > 0);
        // The menu bar's bottom edge, in scene coordinates, is the highest point a sheet may
        // reach.
        const qreal menuBarBottom = menuBar->mapRectToScene(menuBar->boundingRect()).bottom();

        QObject *models = nullptr;
        QTRY_VERIFY((models = QmlScene::findObject(window->contentItem(), "modelsView")));
        QObject *popup = QmlScene::findObject(models, "modelSheetPopup");
        QVERIFY(popup);
        for (const char *sheet : {"speech", "writing"}) {
            // Each sheet is closed once with Escape and once with a click outside it.
            for (const bool byEscape : {true, false}) {
                models->setProperty("sheet", QString::fromLatin1(sheet));
                QTRY_VERIFY(popup->property("opened").toBool());
                auto *frame = popup->property("contentItem").value<QQuickItem *>();
                QVERIFY(frame);
                const QRectF placed = frame->mapRectToScene(frame->boundingRect());
                QVERIFY2(placed.top() >= menuBarBottom && placed.bottom() <= window->height() && placed.left() >= 0
                             && placed.right() <= window->width(),
                         qPrintable(QStringLiteral("%1 x %2 at %3, %4").arg(placed.width()).arg(placed.height())
                                        .arg(placed.x()).arg(placed.y())));
                // The click lands at half the sheet's left offset, halfway down the window, left
                // of the frame. For example, a frame at x = 130 is clicked at x = 65.
                if (byEscape)
                    QTest::keyClick(window, Qt::Key_Escape);
                else
                    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(int(placed.left()) / 2, window->height() / 2));
                QTRY_VERIFY(!popup->property("visible").toBool());
                // Both ways of closing also empty the view's sheet property.
                QCOMPARE(models->property("sheet").toString(), QString());
            }
        }
    }

    // The welcome picture says under a shortcut the desktop holds that it is not
    // available, and where to choose another; a new combination clears it at once.
    void theWelcomePageTellsARefusedShortcut()
    {
        TestAppState t;
        // The fake hot-key service reports this combination as taken by another program.
        t.fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option});
        AppState &state = settled(t);
        // settled() marks set-up done, so it is set back to show the welcome page.
        state.setOnboardingComplete(false);
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nOnboardingView {}", windowSize), scene.errors());
        QTRY_VERIFY(scene.find("welcomePage"));
        QCOMPARE(scene.read("toggleShortcutLabel", "text").toString(), QStringLiteral("Alt+Space \u00b7 Toggle"));
        QVERIFY(scene.isShown("toggleShortcutRefusal"));
        QCOMPARE(scene.read("toggleShortcutRefusal", "text").toString(),
                 QStringLiteral("Not available: in use by another program"));
        // Only the toggle shortcut is refused: the hold shortcut's refusal stays hidden, while the
        // hint of where to choose another shows.
        QVERIFY(!scene.isShown("holdShortcutRefusal"));
        QVERIFY(scene.isShown("shortcutRefusalHint"));

        // A combination that is not in the taken list clears the refusal and the hint as soon as
        // it is set.
        state.setToggleShortcut({2, QStringLiteral("D"), false, true, true, false});
        QTRY_VERIFY(!scene.isShown("toggleShortcutRefusal"));
        QVERIFY(!scene.isShown("shortcutRefusalHint"));
        QCOMPARE(scene.read("toggleShortcutLabel", "text").toString(), QStringLiteral("Ctrl+Alt+D \u00b7 Toggle"));
    }

    void theMicrophonePageTurnsReadyWhenADeviceAppears()
    {
        TestAppState t;
        AppState &state = settled(t);
        state.setOnboardingComplete(false);
        // No input device and no permission at first. refreshPermissions lets the state read these
        // before the page is shown.
        t.fakes.audioInput->deviceExists = false;
        t.permissions.microphone = false;
        state.refreshPermissions();
        QmlScene scene(&state);
        // Starts on the microphone page, at step 1.
        QVERIFY2(scene.load("import Sorvane\nOnboardingView { step: 1 }", windowSize), scene.errors());
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = under(scene.find("microphonePage"), "permissionButton")));
        QCOMPARE(button->property("title").toString(), QStringLiteral("Allow microphone"));

        // A headset plugged in while the page shows.
        t.permissions.microphone = true;
        // The fake announces a change of devices. The button turning ready, and the granted state,
        // show that the state reads the permission again on this signal.
        Q_EMIT t.fakes.audioInput->inputDevicesChanged();
        QTRY_COMPARE(button->property("title").toString(), QStringLiteral("Microphone ready"));
        QVERIFY(state.microphoneGranted());
    }

    void movePromptSaysWhereTheProgramRuns()
    {
        TestAppState t;
        AppState &state = settled(t);
        FakeApplicationLocation location;
        location.sentence = QStringLiteral("Sorvane is currently running from a removable drive.");
        QmlScene scene(&state);
        scene.setContextProperty("fakeLocation", &location);
        // The fake location reaches the view through a context property. No size is passed, so the
        // scene's own default applies.
        QVERIFY2(scene.load("import Sorvane\nMoveToApplicationsView { location: fakeLocation }"), scene.errors());
        // The explanation opens with the location's own sentence, followed by a line break.
        QVERIFY(scene.read("moveExplanation", "text").toString().startsWith(location.sentence + "\n"));
        click(scene, scene.find("openApplicationsButton"));
        // The Applications button asks the location to open the folder exactly once.
        QTRY_COMPARE(location.folderOpens, 1);
    }
};

// Creates the application object and runs every private slot, with init() before each test. The
// .moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(ModelsScreensTest)
#include "tst_models_screens.moc"
