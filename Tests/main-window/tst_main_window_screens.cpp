/*
 * Runs the app's QML screens end to end. Each test builds a TestAppState with fake services and
 * loads a root, a shell or a single view into a QmlScene. It then drives the scene with clicks,
 * property writes and AppState changes, and reads results back by object name. The helpers wait
 * for a swapped frame before any pointer event and scroll the target into its flickable first, so
 * a click lands where the item is drawn now. Most checks use QTRY_ so bindings, loaders and model
 * updates can catch up, and settled() supplies the usual ready starting state.
 */
#include "Kit/Fonts.h"
#include "Main/MainScreens.h"
#include "FakeShellControllers.h"
#include "QmlScene.h"
#include "HistoryFixtures.h"
#include "AwaitTask.h"
#include "TestAppState.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

// The default window. 1160 less the 252-wide sidebar and one more pixel gives 907, the width the
// single-view tests load at.
const QSize defaultSize(1160, 700);
// Half of a 1920 screen, and the smallest (a tiling window manager's half of a 1280 screen).
const QSize halfScreenSize(960, 660);
const QSize minimumSize(640, 480);

// The main window's sizes, one row each: the smallest, half a screen, the default.
void addWindowSizes()
{
    // Shared by the _data slots of the tests that run at every window size; the row names appear
    // in failure output.
    QTest::addColumn<QSize>("size");
    QTest::newRow("minimum") << minimumSize;
    QTest::newRow("half a screen") << halfScreenSize;
    QTest::newRow("default") << defaultSize;
}

// Lets the window lay out and draw what changed, so a click lands where the item is now.
void settle(QmlScene &scene)
{
    // The spy exists before update() is called, so the frame that answers it cannot be missed. The
    // result of the 5000 ms wait is ignored: if nothing new is drawn, the caller carries on after
    // the timeout.
    QSignalSpy frame(scene.window(), &QQuickWindow::frameSwapped);
    scene.window()->update();
    frame.wait(5000);
}

// Scrolls the nearest list or scroll view so that the item is in sight, as a user
// would before clicking it (the Behaviour area is longer than the window).
void scrollIntoView(QmlScene &scene, QQuickItem *item)
{
    // Climbs to the nearest QQuickFlickable ancestor only. inherits() matches by C++ class, so
    // subclasses such as ListView count too.
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable"))
            continue;
        // The item's rectangle in the view's coordinates. A top above 0 or a bottom past the
        // view's height means the item is at least partly hidden.
        const QRectF inView = item->mapRectToItem(view, item->boundingRect());
        if (inView.top() >= 0 && inView.bottom() <= view->height())
            return;
        const qreal contentY = view->property("contentY").toReal();
        // Within the view's bounds: a flickable set past them is put back at its top.
        const qreal end = std::max(0.0, view->property("contentHeight").toReal() - view->height());
        // Puts the item's top 24 px below the view's top, clamped to [0, contentHeight - height].
        // Example: contentY 100, item top 500, view 400 high, content 1200 gives 100+500-24 = 576,
        // inside the end of 800.
        view->setProperty("contentY", std::clamp(contentY + inView.top() - 24, 0.0, end));
        // Stops after the first flickable that needed moving; outer scrolling views are not
        // adjusted.
        return;
    }
    Q_UNUSED(scene);
}

void click(QmlScene &scene, QQuickItem *item)
{
    // On failure QVERIFY returns from this helper only. The click is not sent, and the calling
    // test goes on to fail at its next check.
    QVERIFY(item);
    // Settles once so the geometry is current before deciding whether to scroll, and again so the
    // scrolled position is drawn before the point is taken.
    settle(scene);
    scrollIntoView(scene, item);
    settle(scene);
    const QPoint at = item->mapToScene(item->boundingRect().center()).toPoint();
    // The move comes first so hover handling sees the pointer before the press, as it would with a
    // real mouse.
    QTest::mouseMove(scene.window(), at);
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, at);
}

void doubleClick(QmlScene &scene, QQuickItem *item, QPointF at = {})
{
    QVERIFY(item);
    settle(scene);
    // A null point means the item's centre, so a double click at exactly (0,0) inside the item
    // cannot be requested. Unlike click, there is no scrolling here.
    const QPoint point = item->mapToScene(at.isNull() ? item->boundingRect().center() : at).toPoint();
    QTest::mouseDClick(scene.window(), Qt::LeftButton, {}, point);
}

QQuickItem *child(QQuickItem *under, const QString &name)
{
    // Searches only below the given item, so children with the same name in other rows do not
    // match.
    return qobject_cast<QQuickItem *>(QmlScene::findObject(under, name));
}

// A sidebar row's selection as the accessibility bus reads it: the state of a selectable
// row, which has no description to say it a second time.
bool accessiblySelected(const QmlScene &scene, const QString &row)
{
    // qFatal ends the whole run, not just this test, if the row has no accessible interface or is
    // not a selectable row without a description.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(scene.find(row));
    if (!accessible || !accessible->state().selectable || !accessible->text(QAccessible::Description).isEmpty())
        qFatal("%s is no selectable accessible row without a description", qPrintable(row));
    return accessible->state().selected;
}

QByteArray rootScene()
{
    // RootView binds to the location and updater names, so every root test sets both context
    // properties before loading.
    return "import Sorvane\nRootView { applicationLocation: location; updates: updater }";
}

// A settled state: everything granted, the default speech model present, set up.
AppState &settled(TestAppState &t)
{
    // The model file is placed first, while the state may still be unbuilt. A test that set fakes
    // beforehand lets settled() do the build; a test that already built gets its existing state.
    t.placeSpeechModelFile(QStringLiteral("pocket"));
    AppState &state = t.isBuilt() ? t.state() : t.build();
    state.setSelectedModelID(QStringLiteral("pocket"));
    state.setOnboardingComplete(true);
    return state;
}

} // namespace

class MainWindowScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Fonts load once for the whole run; the width and fit checks below depend on them.
    void initTestCase() { QVERIFY(Fonts::load()); }

    void rootShowsTheSetUpUntilItIsComplete()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        // Onboarding is set incomplete explicitly, so the root must open on the set-up rather than
        // the shell.
        t.build().setOnboardingComplete(false);
        FakeApplicationLocation location;
        FakeUpdates updater;
        QmlScene scene(&t.state());
        scene.setContextProperty("location", &location);
        scene.setContextProperty("updater", &updater);
        QVERIFY2(scene.load(rootScene(), defaultSize), scene.errors());
        QVERIFY(scene.find("onboardingView"));
        QVERIFY(!scene.find("sidebar"));

        // Walked to its end, it gives way to the shell.
        for (int step = 0; step < 3; ++step)
            click(scene, scene.find("primaryButton"));
        // Three presses of the primary button reach the models page, and a fourth finishes the
        // set-up; only then does the sidebar exist and the flag turn true.
        QTRY_VERIFY(scene.find("onboardingModelsPage"));
        click(scene, scene.find("primaryButton"));
        QTRY_VERIFY(scene.find("sidebar"));
        QVERIFY(t.state().onboardingComplete());
        QVERIFY(!scene.find("onboardingView"));
        QCOMPARE(scene.root()->property("color").value<QColor>(), QColor::fromRgbF(0.984f, 0.98f, 0.961f));
    }

    void rootRefreshesTheLocationEachTimeItIsShown()
    {
        TestAppState t;
        settled(t);
        FakeApplicationLocation location;
        // due makes the fake report that the move prompt should show, so the sheet opens over the
        // shell once the location is refreshed.
        location.due = true;
        FakeUpdates updater;
        QmlScene scene(&t.state());
        scene.setContextProperty("location", &location);
        scene.setContextProperty("updater", &updater);
        QVERIFY2(scene.load(rootScene(), defaultSize), scene.errors());
        // Loading counts as a showing, so at least one refresh happens without any hide and show.
        QTRY_VERIFY(location.refreshes >= 1);
        QObject *prompt = scene.findObject(scene.root(), "movePrompt");
        QVERIFY(prompt);
        QTRY_VERIFY(prompt->property("opened").toBool());
        QVERIFY(scene.find("sidebar")); // the sheet lies over the shell

        // "Not Now" closes it; the next showing asks again.
        auto *notNow = qobject_cast<QQuickItem *>(QmlScene::findObject(prompt->property("contentItem").value<QObject *>(), "notNowButton"));
        click(scene, notNow);
        QTRY_VERIFY(!prompt->property("visible").toBool());
        // Not Now clears the prompt for this showing. Because due is still true, it is the refresh
        // on the next show that asks again.
        QVERIFY(!location.shouldShowPrompt());

        const int before = location.refreshes;
        scene.window()->hide();
        // Hiding drops the current screen object; waiting for that makes the next show a fresh
        // showing, which must bring exactly one more refresh.
        QTRY_VERIFY(!scene.root()->property("screen").value<QObject *>());
        scene.window()->show();
        QTRY_COMPARE(location.refreshes, before + 1);
        QTRY_VERIFY(prompt->property("opened").toBool());
    }

    void movePromptButtonsShareOneLine()
    {
        TestAppState t;
        settled(t);
        FakeApplicationLocation location;
        location.due = true;
        FakeUpdates updater;
        QmlScene scene(&t.state());
        scene.setContextProperty("location", &location);
        scene.setContextProperty("updater", &updater);
        QVERIFY2(scene.load(rootScene(), defaultSize), scene.errors());
        QObject *prompt = scene.findObject(scene.root(), "movePrompt");
        QVERIFY(prompt);
        QTRY_VERIFY(prompt->property("opened").toBool());
        QObject *sheet = prompt->property("contentItem").value<QObject *>();
        // A missing button gives -1, so the comparisons below fail instead of dereferencing null.
        auto centre = [&](const char *name) {
            auto *item = qobject_cast<QQuickItem *>(QmlScene::findObject(sheet, name));
            return item ? item->mapToScene(item->boundingRect().center()).y() : -1.0;
        };
        const qreal primary = centre("revealButton");
        QVERIFY(primary > 0);
        // Exact equality of centre y: at the default size all three buttons share one row, none
        // wrapped beneath the others.
        QCOMPARE(centre("notNowButton"), primary);
        QCOMPARE(centre("openApplicationsButton"), primary);
    }

    void hidingTheWindowDropsTheScreensViewState()
    {
        TestAppState t;
        settled(t);
        // Set before loading so the shell opens straight on History.
        t.state().setSelectedSection(AppSection::History);
        FakeApplicationLocation location;
        FakeUpdates updater;
        QmlScene scene(&t.state());
        scene.setContextProperty("location", &location);
        scene.setContextProperty("updater", &updater);
        QVERIFY2(scene.load(rootScene(), defaultSize), scene.errors());
        QQuickItem *history = scene.find("historyView");
        QVERIFY(history);
        // search lives only in the QML item, not in AppState, so it can survive a hide only if the
        // item itself does.
        history->setProperty("search", "something");
        scene.window()->hide();
        // The history view is destroyed on hide, not just hidden; the one made on show starts with
        // an empty search.
        QTRY_VERIFY(!scene.find("historyView"));
        scene.window()->show();
        QTRY_VERIFY(scene.find("historyView"));
        QCOMPARE(scene.read("historyView", "search").toString(), QString());
    }

    void shellSwitchesSections_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("screen");
        QTest::newRow("History") << "sectionRow_History" << int(AppSection::History) << "historyView";
        QTest::newRow("Models") << "sectionRow_Models" << int(AppSection::Models) << "modelsView";
        QTest::newRow("Settings") << "sectionRow_Settings" << int(AppSection::Settings) << "settingsView";
        QTest::newRow("Home") << "sectionRow_Home" << int(AppSection::Home) << "homeView";
    }

    void shellSwitchesSections()
    {
        QFETCH(QString, row);
        QFETCH(int, section);
        QFETCH(QString, screen);
        TestAppState t;
        settled(t);
        // Starts on another section, so the click is a real change: Settings when Home is under
        // test, Home otherwise.
        t.state().setSelectedSection(section == int(AppSection::Home) ? AppSection::Settings : AppSection::Home);
        FakeUpdates updater;
        QmlScene scene(&t.state());
        scene.setContextProperty("updater", &updater);
        QVERIFY2(scene.load("import Sorvane\nMainShell { updates: updater }", defaultSize), scene.errors());

        // A click near the row's right end, far from its text, selects it too.
        QQuickItem *rowItem = scene.find(row);
        QVERIFY(rowItem);
        // Clicks 6 px in from the row's right edge at half its height, without settling or
        // scrolling; at the default size the sidebar rows are already in view.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          rowItem->mapToScene(QPointF(rowItem->width() - 6, rowItem->height() / 2)).toPoint());
        // The section is stored as an int in the data table, so both sides are compared as int.
        QTRY_COMPARE(int(t.state().selectedSection()), section);
        QTRY_VERIFY(scene.find(screen));
        QVERIFY(accessiblySelected(scene, row));
        // Exactly one row reads as selected: every other row must be a selectable row that is not
        // selected.
        for (const char *other : {"sectionRow_Home", "sectionRow_History", "sectionRow_Models", "sectionRow_Settings"})
            if (QLatin1String(other) != row)
                QVERIFY(!accessiblySelected(scene, QString::fromLatin1(other)));
    }

    void settingTheSectionFromOutsideSwitchesTheScreenAfresh()
    {
        TestAppState t;
        settled(t);
        FakeUpdates updater;
        QmlScene scene(&t.state());
        scene.setContextProperty("updater", &updater);
        QVERIFY2(scene.load("import Sorvane\nMainShell { updates: updater }", defaultSize), scene.errors());
        QVERIFY(scene.find("homeView"));
        t.state().setSelectedSection(AppSection::History);
        QTRY_VERIFY(scene.find("historyView"));
        // The QPointer turns null when the first history view is destroyed, which proves that
        // leaving the section rebuilds the view rather than hiding it.
        QPointer<QQuickItem> first = scene.find("historyView");
        first->setProperty("search", "typed");
        t.state().setSelectedSection(AppSection::Home);
        QTRY_VERIFY(scene.find("homeView"));
        QTRY_VERIFY(first.isNull());
        t.state().setSelectedSection(AppSection::History);
        QTRY_VERIFY(scene.find("historyView"));
        // The view loaded afresh has an empty search whatever the old one held, and its sidebar
        // row reads as selected.
        QCOMPARE(scene.read("historyView", "search").toString(), QString());
        QVERIFY(accessiblySelected(scene, QStringLiteral("sectionRow_History")));
    }

    void updateRowFollowsTheUpdater()
    {
        TestAppState t;
        settled(t);
        FakeUpdates updater;
        QmlScene scene(&t.state());
        scene.setContextProperty("updater", &updater);
        QVERIFY2(scene.load("import Sorvane\nMainShell { updates: updater }", defaultSize), scene.errors());
        // With no label the update row is hidden, but the version text still shows.
        QVERIFY(!scene.isShown("updateRow"));
        QCOMPARE(scene.read("versionText", "text").toString(), QStringLiteral("0.1.0"));
        // Any non-empty label shows the row with that text; clicking the row makes the updater
        // present once, and clearing the label hides the row again.
        updater.setLabel(QStringLiteral("Update failed"));
        QTRY_VERIFY(scene.isShown("updateRow"));
        QCOMPARE(scene.read("updateLabel", "text").toString(), QStringLiteral("Update failed"));
        click(scene, scene.find("updateRow"));
        QTRY_COMPARE(updater.presentations, 1);
        updater.setLabel(QString());
        QTRY_VERIFY(!scene.isShown("updateRow"));
    }

    void homeWithNothingToAttendTo()
    {
        TestAppState t;
        settled(t);
        QmlScene scene(&t.state());
        QVERIFY2(scene.load("import Sorvane\nHomeView {}", QSize(907, 700)), scene.errors());
        // attention is a model whose count of 0 is what leaves the needsYou block hidden.
        QCOMPARE(scene.read("homeView", "attention").value<QObject *>()->property("count").toInt(), 0);
        QVERIFY(!scene.isShown("needsYou"));
        QCOMPARE(scene.read("readinessLabel", "shownText").toString(), QStringLiteral("READY"));
        QCOMPARE(scene.read("dictationButtonTitle", "text").toString(), QStringLiteral("Start dictation"));
        QCOMPARE(child(scene.find("modelFact"), "factValue")->property("text").toString(),
                 SpeechModel::find("pocket")->name);
        // No history has been inserted, so the week's total reads zero minutes.
        QCOMPARE(child(scene.find("weekFact"), "factValue")->property("text").toString(), QStringLiteral("0 minutes"));
        QCOMPARE(scene.read("shortcutText", "text").toString(), t.state().toggleShortcut().displayName());
    }

    // The desktop holds the Dictation shortcut and a profile's: Home says so and lists
    // both, each "Change" opening its recorder; another combination clears it at once.
    void homeWithRefusedShortcuts()
    {
        TestAppState t;
        // Both combinations are marked as taken before settled() builds the state, so they are
        // refused from the start.
        t.fakes.hotKeys->takenElsewhere.append({49, HotKeyModifier::Option});
        t.fakes.hotKeys->takenElsewhere.append({3, HotKeyModifier::Option | HotKeyModifier::Control});
        AppState &state = settled(t);
        AgentSettings settings = state.agentSettings();
        AgentPromptProfile profile;
        profile.id = QUuid::createUuid();
        profile.name = QStringLiteral("Formal");
        // The profile's shortcut is the second taken combination, so it gets its own item beside
        // the toggle's.
        profile.shortcut = {3, QStringLiteral("F"), false, true, true, false};
        settings.promptProfiles.append(profile);
        state.setAgentSettings(settings);
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nHomeView {}", QSize(907, 700)), scene.errors());

        QTRY_COMPARE(scene.read("readinessLabel", "shownText").toString(), QStringLiteral("SHORTCUT NEEDED"));
        QVERIFY(!scene.read("readinessDot", "active").toBool());
        QCOMPARE(scene.read("shortcutText", "text").toString(), QStringLiteral("Shortcut unavailable"));
        QVERIFY(scene.read("promiseLine", "text").toString().startsWith(QLatin1String("Alt+Space: in use by another program.")));
        QQuickItem *dictate = scene.find(QStringLiteral("attention_shortcut-toggle"));
        // Attention items are named attention_ plus their id: shortcut-toggle for dictation,
        // shortcut-profile: plus the profile's id for a profile.
        QQuickItem *formal = scene.find(QStringLiteral("attention_shortcut-profile:") + profile.idText());
        QVERIFY(dictate && formal);
        QCOMPARE(child(dictate, "attentionTitle")->property("text").toString(), QStringLiteral("Dictate shortcut Alt+Space"));
        QCOMPARE(child(dictate, "attentionDetail")->property("text").toString(), QStringLiteral("In use by another program"));
        QCOMPARE(child(formal, "attentionTitle")->property("text").toString(), QStringLiteral("Formal shortcut Ctrl+Alt+F"));

        click(scene, child(formal, "attentionAction"));
        QTRY_COMPARE(state.selectedSection(), AppSection::Settings);
        QCOMPARE(state.selectedSettingsArea(), SettingsArea::Shortcuts);
        // take returns the pending recorder request. After the dictation item's click the request
        // is toggle, and it is read at once because the section is already Settings.
        QCOMPARE(state.takeShortcutRecorderRequest(), QStringLiteral("profile:") + profile.idText());
        click(scene, child(dictate, "attentionAction"));
        QCOMPARE(state.takeShortcutRecorderRequest(), QStringLiteral("toggle"));

        // A combination not in the taken list clears the toggle's item at once. The profile's item
        // stays because its combination is still taken.
        state.setToggleShortcut({2, QStringLiteral("D"), false, true, true, false});
        QTRY_VERIFY(!scene.find(QStringLiteral("attention_shortcut-toggle")));
        QVERIFY(scene.find(QStringLiteral("attention_shortcut-profile:") + profile.idText()));
        QCOMPARE(scene.read("readinessLabel", "shownText").toString(), QStringLiteral("READY"));
        QCOMPARE(scene.read("shortcutText", "text").toString(), QStringLiteral("Ctrl+Alt+D"));
    }

    void homeWithEveryKindOfItem()
    {
        TestAppState t;
        // Both permissions off, no model file and a cloud provider without a key: one item of
        // every kind.
        t.permissions.microphone = false;
        t.permissions.accessibility = false;
        // No host answers: "Get" fails at once, without leaving this computer.
        for (SpeechModel &model : t.speechCatalog)
            model.url = QUrl(QStringLiteral("http://127.0.0.1:9/") + model.fileName);
        t.build().setOnboardingComplete(true);
        AgentSettings settings = t.state().agentSettings();
        settings.writingProvider = AgentWritingProvider::OpenAI;
        t.state().setAgentSettings(settings);
        QmlScene scene(&t.state());
        QVERIFY2(scene.load("import Sorvane\nHomeView {}", QSize(907, 700)), scene.errors());
        QVERIFY(scene.isShown("needsYou"));
        QStringList shown;
        for (const char *id : {"accessibility", "microphone", "speech-model", "cloud-key-openAI"})
            if (scene.find(QStringLiteral("attention_") + QLatin1String(id)))
                shown << id;
        // shown is built in the loop's own order, so this checks that all four items exist, not
        // the order they appear in.
        QCOMPARE(shown, (QStringList{"accessibility", "microphone", "speech-model", "cloud-key-openAI"}));
        // The missing model decides the label ahead of the missing permissions.
        QCOMPARE(scene.read("readinessLabel", "shownText").toString(), QStringLiteral("MODEL NEEDED"));

        click(scene, child(scene.find("attention_accessibility"), "attentionAction"));
        // calls records each request made of the fake permissions, so the count shows the button
        // asked exactly once.
        QTRY_COMPARE(t.permissions.calls.count("request accessibility"), 1);
        // "Get" fetches the selected model; its failure is told in the item.
        click(scene, child(scene.find("attention_speech-model"), "attentionAction"));
        QTRY_VERIFY(child(scene.find("attention_speech-model"), "attentionDetail")
                        ->property("text").toString().startsWith(QStringLiteral("Download failed: ")));
        // The failure is recorded by model id in the model store, besides being shown in the
        // item's detail.
        QVERIFY(t.state().modelStore().failures().contains(QStringLiteral("pocket")));
        click(scene, child(scene.find("attention_speech-model"), "attentionSecondaryAction"));
        // The secondary action opens exactly one folder through the fake link opener: the models
        // folder.
        QCOMPARE(t.links.openedFolders, QStringList{t.modelsFolder()});
        click(scene, child(scene.find("attention_cloud-key-openAI"), "attentionAction"));
        QTRY_COMPARE(t.state().selectedSection(), AppSection::Settings);
        QCOMPARE(t.state().selectedSettingsArea(), SettingsArea::Account);
        // The cloud key action opens Settings on Account with the same provider chosen for its
        // key.
        QCOMPARE(t.state().selectedAPIKeyProvider(), AgentWritingProvider::OpenAI);

        // Granting and installing take their items away as they are published.
        t.state().setAccessibilityGranted(true);
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        t.state().setSelectedModelID(QStringLiteral("pocket"));
        // Both items go without a reload, once the grant and the installed model are published to
        // the view.
        QTRY_VERIFY(!scene.find("attention_accessibility"));
        QTRY_VERIFY(!scene.find("attention_speech-model"));
        // The microphone is still off, so its item remains.
        QVERIFY(scene.find("attention_microphone"));
    }

    // A new user was never allowed: "revoked" only once this run has seen the grant.
    void accessibilityIsRevokedOnlyAfterAGrantWasSeen()
    {
        TestAppState t;
        t.permissions.accessibility = false;
        t.build().setOnboardingComplete(true);
        QmlScene scene(&t.state());
        QVERIFY2(scene.load("import Sorvane\nHomeView {}", QSize(907, 700)), scene.errors());
        const auto title = [&] {
            QQuickItem *item = scene.find("attention_accessibility");
            return item ? child(item, "attentionTitle")->property("text").toString() : QString();
        };
        // With no grant seen yet this run, the item says the access is off.
        QTRY_COMPARE(title(), QStringLiteral("Accessibility access is off"));

        t.permissions.accessibility = true;
        t.state().refreshPermissions();
        QTRY_VERIFY(!scene.find("attention_accessibility"));
        t.permissions.accessibility = false;
        t.state().refreshPermissions();
        // The same false answer, after a seen grant, now reads as revoked.
        QTRY_COMPARE(title(), QStringLiteral("Accessibility access was revoked"));
    }

    void removingTheCloudKeyFallsBackToLocalWithoutAnItem()
    {
        TestAppState t;
        AppState &state = settled(t);
        // QVERIFY takes awaitTask's result as the save's success, so the key exists before the
        // provider is switched to it.
        QVERIFY(awaitTask(state.saveAPIKey(QStringLiteral("sk-test-0123456789abcdefghijklmnop"), AgentWritingProvider::OpenAI)));
        AgentSettings settings = state.agentSettings();
        settings.writingProvider = AgentWritingProvider::OpenAI;
        state.setAgentSettings(settings);
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nHomeView {}", QSize(907, 700)), scene.errors());
        // With a key saved, choosing the cloud provider raises no key item.
        QVERIFY(!scene.find("attention_cloud-key-openAI"));

        // Removing the key switches Command back to the local provider: nothing to add.
        QVERIFY(awaitTask(state.removeAPIKey(AgentWritingProvider::OpenAI)));
        // Read straight after the await: the switch back to Local happens as part of removing the
        // key.
        QCOMPARE(state.agentSettings().writingProvider, AgentWritingProvider::Local);
        QTRY_COMPARE(scene.read("homeView", "attention").value<QObject *>()->property("count").toInt(), 0);
        QVERIFY(!scene.find("attention_cloud-key-openAI"));
    }

    void historyEmptyAndWithEntries()
    {
        TestAppState t;
        settled(t);
        QmlScene scene(&t.state());
        QVERIFY2(scene.load("import Sorvane\nHistoryView {}", QSize(907, 700)), scene.errors());
        QCOMPARE(scene.read("emptyHeading", "text").toString(), QStringLiteral("Nothing here yet."));
        QCOMPARE(scene.read("emptyLine", "text").toString(),
                 "Press " + t.state().toggleShortcut().displayName() + " from any app to capture your first thought.");

        // A search over an empty history is still "No matches.".
        scene.root()->setProperty("search", "x");
        QTRY_COMPARE(scene.read("emptyHeading", "text").toString(), QStringLiteral("No matches."));
        scene.root()->setProperty("search", "");

        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Entries are inserted after load, so the list must follow store changes rather than read
        // once.
        t.historyStore->insert(dictation(1, now.addSecs(-120), "first words"));
        t.historyStore->insert(dictation(2, now.addSecs(-60), "second words"));
        t.agentConversationStore->createConversation(fixedId(3), QStringLiteral("Shorten this"), {}, QStringLiteral("Notes"));
        QTRY_VERIFY(scene.isShown("historyList"));
        QVERIFY(!scene.isShown("emptyState"));
        // Rows are named by position. historyRow_2 means all three entries are laid out, newest
        // first, with the just-created conversation at the top.
        QTRY_VERIFY(scene.find("historyRow_2"));
        // The conversation was last changed now, after both dictations.
        QCOMPARE(child(scene.find("historyRow_0"), "entryText")->property("text").toString(), QStringLiteral("Shorten this"));
        QVERIFY(child(scene.find("historyRow_0"), "commandBadge")->isVisible());
        QCOMPARE(child(scene.find("historyRow_1"), "entryText")->property("text").toString(), QStringLiteral("second words"));
        QVERIFY(!child(scene.find("historyRow_1"), "commandBadge")->isVisible());

        scene.root()->setProperty("search", "zebra");
        QTRY_VERIFY(scene.isShown("emptyState"));
        QCOMPARE(scene.read("emptyHeading", "text").toString(), QStringLiteral("No matches."));
        QCOMPARE(scene.read("emptyLine", "text").toString(), QStringLiteral("Try a different word."));
        // Upper-case COMMAND keeps only the conversation, though neither its text nor its app name
        // contains the word; the match is made without regard to case.
        scene.root()->setProperty("search", "COMMAND");
        QTRY_COMPARE(scene.read("historyView", "model").value<QObject *>()->property("count").toInt(), 1);
        scene.root()->setProperty("search", "");
        // Clearing the search brings back all three entries.
        QTRY_COMPARE(scene.read("historyView", "model").value<QObject *>()->property("count").toInt(), 3);
    }

    void historyCopiesThroughTheProgramsClipboard()
    {
        TestAppState t;
        settled(t);
        const QString longText = QStringLiteral("line one\nline two\nline three\nline four\nline five\nline six");
        t.historyStore->insert(dictation(1, QDateTime::currentDateTimeUtc(), longText));
        QmlScene scene(&t.state());
        QVERIFY2(scene.load("import Sorvane\nHistoryView {}", QSize(907, 700)), scene.errors());
        QTRY_VERIFY(scene.find("historyRow_0"));
        QQuickItem *row = scene.find("historyRow_0");
        // The row shows four lines at most.
        QQuickItem *text = child(row, "entryText");
        // The row's clip being shorter than the text's full height shows the six lines are cut.
        QVERIFY(text->parentItem()->height() < text->property("contentHeight").toReal());
        // A rising changeCount proves the copy wrote to the clipboard, even if the same text had
        // been there before.
        const qint64 before = (*t.fakes.clipboard).changeCount();
        click(scene, child(row, "copyButton"));
        // text() is an optional, and value_or turns no text into an empty string so the comparison
        // can run.
        QTRY_COMPARE((*t.fakes.clipboard).text().value_or(QString()), longText);
        QVERIFY((*t.fakes.clipboard).changeCount() > before);
    }

    void aQuickSecondDeleteDoesNotDeleteTheNextRow()
    {
        TestAppState t;
        settled(t);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int n = 1; n <= 3; ++n)
            t.historyStore->insert(dictation(n, now.addSecs(n)));
        QmlScene scene(&t.state());
        QVERIFY2(scene.load("import Sorvane\nHistoryView {}", QSize(907, 700)), scene.errors());
        QTRY_VERIFY(scene.find("historyRow_2"));
        // However slowly this machine lays the list out again, the second click counts
        // as part of the double click.
        QObject *guard = QmlScene::findObject(scene.root(), QStringLiteral("deleteGuard"));
        QVERIFY(guard);
        // A 60 s interval keeps the guard refusing the second click however long the list takes to
        // lay out again.
        guard->setProperty("interval", 60000);
        settle(scene);
        const QPoint at = child(scene.find("historyRow_0"), "deleteButton")
                              ->mapToScene(QPointF(8, 8)).toPoint();
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(t.historyStore->items().size(), qsizetype(2));
        // The second click of the double click lands on the next row, once it has slid
        // under the pointer.
        QTRY_VERIFY([&] {
            QQuickItem *next = scene.find("historyRow_0");
            return next && QUuid(next->property("entryId").toString()) == fixedId(2)
                   && child(next, "deleteButton")->mapToScene(QPointF(8, 8)).toPoint() == at;
        }());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, at);
        // The click is delivered and handled before mouseClick returns.
        QCOMPARE(t.historyStore->items().size(), qsizetype(2));
        // The survivor at the top is entry 2: the guard dropped the click that would have deleted
        // it.
        QCOMPARE(t.historyStore->items().first().id, fixedId(2));
    }

    void doubleClickOpensAConversationAndDeleteLetsItGo()
    {
        TestAppState t;
        settled(t);
        t.agentConversationStore->createConversation(fixedId(7), QStringLiteral("Translate this"), {}, QString());
        QmlScene scene(&t.state());
        QVERIFY2(scene.load("import Sorvane\nHistoryView {}", QSize(907, 700)), scene.errors());
        QTRY_VERIFY(scene.find("historyRow_0"));
        QQuickItem *proper = child(scene.find("historyRow_0"), "rowProper");
        // On the text (which takes single clicks for its selection) and beside it.
        doubleClick(scene, child(scene.find("historyRow_0"), "entryText"), QPointF(10, 10));
        QTRY_COMPARE(t.state().activeAgentConversationID(), std::optional(fixedId(7)));
        // Cleared so the second double click has a visible effect.
        t.state().setActiveAgentConversationID(std::nullopt);
        // 60% across and 8 px above the bottom: a point on the row beside the text.
        doubleClick(scene, proper, QPointF(proper->width() * 0.6, proper->height() - 8));
        QTRY_COMPARE(t.state().activeAgentConversationID(), std::optional(fixedId(7)));

        click(scene, child(scene.find("historyRow_0"), "deleteButton"));
        QTRY_VERIFY(t.agentConversationStore->conversations().isEmpty());
        // Deleting the open conversation also clears the active conversation id.
        QCOMPARE(t.state().activeAgentConversationID(), std::nullopt);
    }

    void vocabularyAddsAndRemoves()
    {
        TestAppState t;
        settled(t);
        QmlScene scene(&t.state());
        QVERIFY2(scene.load("import Sorvane\nVocabularyView {}", QSize(907, 700)), scene.errors());
        QVERIFY(scene.isShown("emptyHint"));
        QVERIFY(!scene.isShown("termList"));
        QVERIFY(scene.read("behaviourSentence", "text").toString().startsWith(SpeechModel::find("pocket")->name));

        QQuickItem *field = scene.find("termField");
        QVERIFY(child(field, "fieldPlaceholder")->isVisible());
        QVERIFY(child(field, "fieldPlaceholder")->height() > 0);
        QObject *input = field->property("input").value<QObject *>();
        // Spaces only leave the Add button disabled.
        input->setProperty("text", "   ");
        QVERIFY(!scene.read("addTermButton", "enabled").toBool());
        // Return is not blocked: it only empties the field.
        QMetaObject::invokeMethod(field, "submitted");
        QTRY_COMPARE(input->property("text").toString(), QString());
        QVERIFY(t.state().vocabulary().isEmpty());

        // Surrounding spaces are trimmed when the term is added.
        input->setProperty("text", "  Kubernetes ");
        QTRY_VERIFY(scene.read("addTermButton", "enabled").toBool());
        click(scene, scene.find("addTermButton"));
        QTRY_COMPARE(t.state().vocabulary(), QStringList{"Kubernetes"});
        QCOMPARE(input->property("text").toString(), QString());
        QTRY_VERIFY(scene.isShown("termList"));
        QVERIFY(!scene.isShown("emptyHint"));

        // A duplicate differing only in case is refused, yet the field is still emptied.
        input->setProperty("text", "kubernetes");
        click(scene, scene.find("addTermButton"));
        QTRY_COMPARE(input->property("text").toString(), QString());
        QCOMPARE(t.state().vocabulary(), QStringList{"Kubernetes"});

        QTRY_VERIFY(scene.find("termRow_0"));
        QCOMPARE(child(scene.find("termRow_0"), "removeButton")->property("tooltip").toString(),
                 QStringLiteral("Remove Kubernetes"));
        click(scene, child(scene.find("termRow_0"), "removeButton"));
        QTRY_VERIFY(t.state().vocabulary().isEmpty());
        QTRY_VERIFY(scene.isShown("emptyHint"));
    }

    void vocabularySentenceFollowsTheEngine()
    {
        TestAppState t;
        settled(t);
        QmlScene scene(&t.state());
        QVERIFY2(scene.load("import Sorvane\nVocabularyView {}", QSize(907, 700)), scene.errors());
        t.state().setSelectedModelID(QStringLiteral("velocity"));
        // Switching the selected model changes the sentence's opening, while its ending stays the
        // same.
        QTRY_VERIFY(scene.read("behaviourSentence", "text").toString().startsWith("The Parakeet runtime"));
        QVERIFY(scene.read("behaviourSentence", "text").toString().endsWith("Terms stay on this computer."));
    }

    void nothingIsClippedAtEitherSize_data() { addWindowSizes(); }

    void nothingIsClippedAtEitherSize()
    {
        QFETCH(QSize, size);
        TestAppState t;
        t.permissions.microphone = false;
        settled(t);
        // The longest shortcut this desktop shows.
        KeyboardShortcutSetting longest = t.state().toggleShortcut();
        longest.command = longest.option = longest.control = longest.shift = true;
        t.state().setToggleShortcut(longest);
        // A month-old entry and a conversation with a long app name give the history rows wide
        // content to fit.
        t.historyStore->insert(dictation(1, QDateTime::currentDateTimeUtc().addDays(-40), "old words"));
        t.agentConversationStore->createConversation(fixedId(2), QStringLiteral("Ask"), {}, QStringLiteral("A very long application name indeed"));
        t.state().addVocabulary(QStringLiteral("A very long vocabulary term that goes on and on and on and on and on and on and on and on"));
        FakeUpdates updater;
        updater.setLabel(QStringLiteral("Downloading 100%"));
        QmlScene scene(&t.state());
        scene.setContextProperty("updater", &updater);
        QVERIFY2(scene.load("import Sorvane\nMainShell { updates: updater }", size), scene.errors());

        auto fits = [&](const QString &name) {
            QQuickItem *item = scene.find(name);
            QVERIFY2(item, qPrintable(name));
            // Text items report contentWidth, and others fall back to implicitWidth. The half
            // pixel allows for rounding.
            const qreal natural = item->property("contentWidth").isValid() ? item->property("contentWidth").toReal()
                                                                           : item->implicitWidth();
            QVERIFY2(natural <= item->width() + 0.5,
                     qPrintable(QStringLiteral("%1: %2 > %3").arg(name).arg(natural).arg(item->width())));
        };

        // Home: the shortcut shrinks to its line; the item and its button keep their words.
        QTRY_VERIFY(scene.find("homeView"));
        fits("shortcutText");
        // The shortcut must fit without being elided, not merely squeezed into its width.
        QVERIFY(scene.read("shortcutText", "truncated").toBool() == false);
        fits("attentionTitle");
        fits("attentionDetail");
        fits("attentionAction");
        QQuickItem *button = scene.find("dictationButton");
        // The button's right edge must stay inside the content area's right margin, computed by
        // MainScreens for that width.
        QVERIFY(button->mapToItem(scene.find("contentArea"), QPointF(button->width(), 0)).x()
                <= scene.find("contentArea")->width() - MainScreens::screenMargin(scene.find("contentArea")->width()) + 0.5);
        for (const char *row : {"sectionRow_Home", "sectionRow_History", "sectionRow_Models", "sectionRow_Settings"})
            QVERIFY(child(scene.find(row), "sectionTitle")->implicitWidth() <= scene.find(row)->width() - 28);
        fits("updateLabel");

        t.state().setSelectedSection(AppSection::History);
        QTRY_VERIFY(scene.find("historyRow_1"));
        // The fields narrow in the smallest window only, keeping what follows them in view.
        const bool smallest = size == minimumSize;
        // Only the minimum size narrows the search field, to between 120 and 260; larger windows
        // keep the full 260.
        if (smallest)
            QVERIFY(scene.find("searchField")->width() >= 120 && scene.find("searchField")->width() < 260);
        else
            QCOMPARE(scene.find("searchField")->width(), 260.0);
        for (const char *row : {"historyRow_0", "historyRow_1"}) {
            QQuickItem *stamp = child(scene.find(row), "timestamp");
            // Timestamps stay within 120 px, and each row's actions end inside the row.
            QVERIFY(stamp->implicitWidth() <= 120);
            QQuickItem *actions = child(scene.find(row), "rowActions");
            QVERIFY(actions->mapToItem(scene.find(row), QPointF(actions->width(), 0)).x() <= scene.find(row)->width() + 0.5);
        }

        // The area is set before the section, so Settings opens straight on Behaviour.
        t.state().setSelectedSettingsArea(SettingsArea::Behaviour);
        t.state().setSelectedSection(AppSection::Settings);
        QTRY_VERIFY(scene.find("editVocabulary"));
        // click scrolls the Behaviour area so the button is in view before pressing it.
        click(scene, scene.find("editVocabulary"));
        QTRY_VERIFY(scene.find("termRow_0"));
        if (smallest)
            QVERIFY(scene.find("termField")->width() >= 200 && scene.find("termField")->width() < 340);
        else
            QCOMPARE(scene.find("termField")->width(), 340.0);
        fits("addTermButton");
        QQuickItem *add = scene.find("addTermButton");
        QVERIFY(add->mapToItem(scene.find("contentArea"), QPointF(add->width(), 0)).x()
                <= scene.find("contentArea")->width() - MainScreens::screenMargin(scene.find("contentArea")->width()) + 0.5);
        QQuickItem *term = child(scene.find("termRow_0"), "termText");
        // The very long term still takes one line, and the remove button still reaches the row's
        // right edge.
        QCOMPARE(term->property("lineCount").toInt(), 1);
        QQuickItem *remove = child(scene.find("termRow_0"), "removeButton");
        QVERIFY(remove->mapToItem(scene.find("termRow_0"), QPointF(remove->width(), 0)).x()
                >= scene.find("termRow_0")->width() - 0.5);
        click(scene, scene.find("backButton"));
        // Back returns to the Behaviour area, where the vocabulary entry shows again.
        QTRY_VERIFY(scene.isShown("editVocabulary"));
    }

    // Where the desktop binds the command lines (sway), the smallest window shows each
    // whole: under its row's title, wrapped in the room left, with its "Copy" in view.
    void commandLinesFitTheSmallestWindow_data() { addWindowSizes(); }

    void commandLinesFitTheSmallestWindow()
    {
        QFETCH(QSize, size);
        TestAppState t;
        // Under this service value the shortcut rows show their command line with a Copy button.
        t.fakes.hotKeys->serviceValue = HotKeyService::ControlCommand;
        settled(t);
        t.state().setSelectedSettingsArea(SettingsArea::Shortcuts);
        t.state().setSelectedSection(AppSection::Settings);
        FakeUpdates updater;
        QmlScene scene(&t.state());
        scene.setContextProperty("updater", &updater);
        QVERIFY2(scene.load("import Sorvane\nMainShell { updates: updater }", size), scene.errors());
        QTRY_VERIFY(scene.find("toggleRow"));
        settle(scene);
        // Rectangles are mapped to the root item so each row's edges compare against the window's
        // width.
        QQuickItem *window = scene.root();
        for (const char *name : {"toggleRow", "pushToTalkRow", "agentRow", "cancelRow"}) {
            QQuickItem *row = scene.find(name);
            QQuickItem *title = child(row, "rowTitle");
            QQuickItem *detail = child(row, "rowDetail");
            QQuickItem *command = child(row, "controlCommand");
            QQuickItem *copy = child(row, "copyControlCommand");
            QVERIFY(command && command->isVisible() && copy && copy->isVisible());
            const QRectF commandRect = command->mapRectToItem(window, command->boundingRect());
            const QRectF copyRect = copy->mapRectToItem(window, copy->boundingRect());
            const QString where = QStringLiteral("%1: command %2,%3 %4x%5, Copy to %6 in %7")
                                      .arg(name).arg(commandRect.x()).arg(commandRect.y()).arg(commandRect.width())
                                      .arg(commandRect.height()).arg(copyRect.right()).arg(window->width());
            // Copy must end at least 16 px inside the window's right edge; where holds the
            // geometry for the failure message.
            QVERIFY2(copyRect.right() <= window->width() - 16 + 0.5, qPrintable(where));
            // The command ends before Copy begins, so the two never overlap.
            QVERIFY2(commandRect.right() <= copyRect.left() + 0.5, qPrintable(where));
            // The command crosses neither the title nor the detail, which places it below them
            // rather than beside them.
            for (QQuickItem *text : {title, detail})
                QVERIFY2(!commandRect.intersects(text->mapRectToItem(window, text->boundingRect())), qPrintable(where));
            // Every line of the command is shown: it wraps, and nothing is cut at the side.
            QVERIFY2(command->property("contentWidth").toReal() <= command->width() + 0.5, qPrintable(where));
            QVERIFY2(command->property("contentHeight").toReal() <= command->height() + 0.5, qPrintable(where));
        }
    }
};

QTEST_MAIN(MainWindowScreensTest)
#include "tst_main_window_screens.moc"
