/*
 * Drives the real settings screen through a QML scene over a test app state, clicking, scrolling
 * and typing as a user would and checking what is shown and what reaches the state, the fake
 * keyring and a fake updater. Each test builds a Screen, chooses the starting area or request on
 * the state, and only then calls show(), because the screen reads that state when it loads. The
 * input helpers scroll the target into view and wait for a painted frame before turning its centre
 * into window coordinates, so clicks land where the item is drawn.
 */
#include "Kit/Fonts.h"
#include "QmlScene.h"
#include "SettingsScreens.h"
#include "State/APIKeyOperations.h"
#include "TestAppState.h"

#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

// Window size every scene is loaded with; the Behaviour area is taller than this, which the
// scrolling helpers and the vocabulary test depend on.
const QSize screenSize(908, 760);
// Keyring service under which the OpenAI key is looked up in the fake secret store, together with
// the account "OPENAI_API_KEY".
const QString openAIService = QStringLiteral("com.sorvane.local.openai-api");
// Stands as a well-formed OpenAI key, so saving it passes the screen's key check and reaches the
// keyring.
const QString openAIKey = QStringLiteral("sk-test-0123456789abcdef");

// The updater's switch as the Account area reads it; `refuses` keeps its value.
class FakeUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
    Q_PROPERTY(bool automaticallyDownloadsUpdates READ automaticallyDownloadsUpdates WRITE setAutomaticallyDownloadsUpdates
                   NOTIFY automaticallyDownloadsUpdatesChanged)
public:
    // Read through the CONSTANT isConfigured property, so it must be set before show() loads the
    // scene.
    bool configured = false;
    bool refuses = false;
    // Counts every call to the setter, including refused calls and calls that change nothing, so a
    // test can tell one click made exactly one write.
    int writes = 0;
    bool isConfigured() const { return configured; }
    bool automaticallyDownloadsUpdates() const { return m_on; }
    void setAutomaticallyDownloadsUpdates(bool on)
    {
        // Counted before the early return, so a refused write still shows up in `writes`.
        ++writes;
        // Neither a refused write nor a write of the current value emits the change signal, so the
        // switch sees no new value.
        if (refuses || m_on == on)
            return;
        m_on = on;
        Q_EMIT automaticallyDownloadsUpdatesChanged();
    }
Q_SIGNALS:
    void automaticallyDownloadsUpdatesChanged();

private:
    bool m_on = false;
};

// Asks for a repaint and blocks until the window swaps a frame or 5000 ms pass, so scrolls and
// layout changes are painted before item positions are mapped to the window.
void settle(QmlScene &scene)
{
    QSignalSpy frame(scene.window(), &QQuickWindow::frameSwapped);
    scene.window()->update();
    frame.wait(5000);
}

// Null-tolerant lookup: returns nullptr when the parent is null or the object found is not a
// QQuickItem, so lookups can be chained.
QQuickItem *child(QQuickItem *under, const QString &name)
{
    return under ? qobject_cast<QQuickItem *>(QmlScene::findObject(under, name)) : nullptr;
}

// Scrolls the nearest list or scroll view so that the item is in sight, as a user
// would before clicking it (the Behaviour area is longer than the window).
void scrollIntoView(QmlScene &scene, QQuickItem *item)
{
    // Walks up from the item and acts only on the first Flickable ancestor; with none, nothing is
    // scrolled.
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable"))
            continue;
        const QRectF inView = item->mapRectToItem(view, item->boundingRect());
        // Already fully inside the view's height: leave the scroll position alone.
        if (inView.top() >= 0 && inView.bottom() <= view->height())
            return;
        const qreal contentY = view->property("contentY").toReal();
        // Puts the item's top 24 px below the view's top, never above 0: with contentY 0 and the
        // item at 900 in the view, contentY becomes 876; with contentY 100 and the item at -50, it
        // becomes 26.
        view->setProperty("contentY", std::max(0.0, contentY + inView.top() - 24));
        return;
    }
    Q_UNUSED(scene);
}

void click(QmlScene &scene, QQuickItem *item, bool twice = false)
{
    QVERIFY(item);
    scrollIntoView(scene, item);
    // The scroll only takes effect on screen after a frame, so positions are mapped after
    // settling, not before.
    settle(scene);
    const QPoint at = item->mapToScene(item->boundingRect().center()).toPoint();
    // The pointer moves to the point first, so hover state is in place before the press.
    QTest::mouseMove(scene.window(), at);
    if (twice)
        QTest::mouseDClick(scene.window(), Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, at);
}

void type(QmlScene &scene, QQuickItem *input, const QString &text)
{
    QVERIFY(input);
    // Key events go to the window and reach only the focused item, so focus is forced and awaited
    // before any key is sent.
    input->forceActiveFocus();
    QTRY_VERIFY(input->hasActiveFocus());
    for (const QChar c : text) {
        // A newline is sent as the Return key; every other character is sent as its Latin-1 key.
        if (c == QLatin1Char('\n'))
            QTest::keyClick(scene.window(), Qt::Key_Return);
        else
            QTest::keyClick(scene.window(), c.toLatin1());
    }
}

// Bundles the app state, the fake updater and the scene. Members are destroyed in reverse order,
// so the scene, which holds pointers to the state and the updater, goes first.
struct Screen {
    TestAppState t;
    FakeUpdater updater;
    std::unique_ptr<QmlScene> scene;

    // Reuses the state if it is already built, and marks onboarding complete so the settings
    // screen is what loads.
    AppState &build()
    {
        AppState &state = t.isBuilt() ? t.state() : t.build();
        state.setOnboardingComplete(true);
        return state;
    }
    bool show()
    {
        // Uses t.state(), so build() must come before show().
        scene = std::make_unique<QmlScene>(&t.state());
        scene->setContextProperty("updater", &updater);
        // Exposes the fake as the context property "updater" and passes it to the view's `updates`
        // property; the result is false on a load error, which callers report through errors().
        return scene->load("import Sorvane\nSettingsView { updates: updater }", screenSize);
    }
    // Each key row is found by the object name "keyRow_" followed by the provider name.
    QQuickItem *row(const QString &name) const { return scene->find(QStringLiteral("keyRow_") + name); }
    QQuickItem *inRow(const QString &name, const QString &part) const { return child(row(name), part); }
    QString rowDetail(const QString &name) const
    {
        // The detail text sits inside the row's header, not directly under the row.
        return child(inRow(name, QStringLiteral("keyRowHeader")), QStringLiteral("rowDetail"))->property("text").toString();
    }
};

} // namespace

// The settings screen as the user sees and works it.
class SettingsScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Fonts are loaded once, before any scene is made.
    void initTestCase() { QVERIFY(Fonts::load()); }

    void tabsShowOneAreaAtATimeMadeAfresh()
    {
        Screen s;
        s.build();
        QVERIFY2(s.show(), s.scene->errors());
        QmlScene &scene = *s.scene;
        QCOMPARE(scene.read("settingsTitle", "text").toString(), QStringLiteral("Settings"));
        QVERIFY(scene.find("shortcutsArea"));
        const QStringList tabs{QStringLiteral("Shortcuts"), QStringLiteral("Behaviour"), QStringLiteral("Account")};
        // Lists the tabs whose bar is shown; exactly one should be, the selected one.
        auto barsShown = [&] {
            QStringList shown;
            for (const QString &tab : tabs)
                if (scene.isShown(QStringLiteral("tabBar_") + tab))
                    shown << tab;
            return shown;
        };
        QCOMPARE(barsShown(), QStringList{QStringLiteral("Shortcuts")});
        // Left to right in their order.
        QVERIFY(scene.find("tab_Shortcuts")->x() < scene.find("tab_Behaviour")->x());
        QVERIFY(scene.find("tab_Behaviour")->x() < scene.find("tab_Account")->x());

        // Choosing a tab records the choice in the app state and destroys the area it replaces.
        click(scene, scene.find("tab_Account"));
        QTRY_VERIFY(scene.find("accountArea"));
        QCOMPARE(s.t.state().selectedSettingsArea(), SettingsArea::Account);
        QVERIFY(!scene.find("shortcutsArea"));
        QCOMPARE(barsShown(), QStringList{QStringLiteral("Account")});
        // A QPointer turns null when the Account area item is deleted, which is how the test sees
        // that each area is made afresh.
        QPointer<QQuickItem> account = scene.find("accountArea");

        // One login-item controller for the screen, handed to each Behaviour area made.
        QObject *loginItem = scene.read("settingsView", "loginItem").value<QObject *>();
        // The Behaviour area must receive this same controller object, not a new one per area.
        QVERIFY(loginItem);
        click(scene, scene.find("tab_Behaviour"));
        QTRY_VERIFY(scene.find("behaviourArea"));
        // Leaving Account deletes its area item rather than hiding it.
        QTRY_VERIFY(!account);
        QCOMPARE(scene.read("behaviourArea", "loginItem").value<QObject *>(), loginItem);
        click(scene, scene.find("tab_Account"));
        QTRY_VERIFY(scene.find("accountArea"));
    }

    void aNewUserSavesAndRemovesAKey()
    {
        Screen s;
        AppState &state = s.build();
        // Until the keys have loaded the rows show a waiting text, so the "Required" detail
        // checked below needs the load to finish first.
        QTRY_VERIFY(state.cloudKeysLoaded());
        state.setSelectedSettingsArea(SettingsArea::Account);
        QVERIFY2(s.show(), s.scene->errors());
        QmlScene &scene = *s.scene;
        const QString name = QStringLiteral("OpenAI");
        QCOMPARE(s.rowDetail(name), QStringLiteral("Required for OpenAI writing models"));
        QCOMPARE(child(s.inRow(name, "keyRowButton"), "title")->property("text").toString(), QStringLiteral("Add"));
        // Before the row is opened no key field is shown anywhere on the screen.
        QVERIFY(!scene.isShown("keyField"));

        click(scene, s.inRow(name, "keyRowButton"));
        QTRY_VERIFY(child(s.inRow(name, "keyEntry"), "keyField")->isVisible());
        QCOMPARE(child(s.inRow(name, "keyRowButton"), "title")->property("text").toString(), QStringLiteral("Close"));
        QVERIFY(!s.inRow(name, "removeKey")->isVisible());
        QQuickItem *save = s.inRow(name, "saveKey");
        // Save starts disabled and stays disabled for input that is only spaces.
        QVERIFY(!save->isEnabled());

        QQuickItem *input = child(s.inRow(name, "keyField"), "maskedInput");
        type(scene, input, QStringLiteral("   "));
        QVERIFY(!save->isEnabled());
        type(scene, input, openAIKey + "\n");
        QTRY_VERIFY(save->isEnabled());
        click(scene, save);
        // The message names the catalogue's default model for the provider, so the text is built
        // from the same source.
        QTRY_COMPARE(child(s.row(name), "keyMessage")->property("text").toString(),
                     QStringLiteral("Saved securely. %1 is now the active Command model.")
                         .arg(state.apiKeys().defaultModelName(AgentWritingProvider::OpenAI)));
        // The key is stored as UTF-8 bytes under the OpenAI service and account.
        QCOMPARE(s.t.fakes.secretStore->items.value({openAIService, QStringLiteral("OPENAI_API_KEY")}), openAIKey.toUtf8());
        // A successful save empties the input, while the row stays open (the button still reads
        // Close) and Remove appears.
        QCOMPARE(input->property("text").toString(), QString());
        QCOMPARE(s.rowDetail(name), QString::fromUtf8("Saved in the system keyring \u00b7 ready for Command"));
        QCOMPARE(child(s.inRow(name, "keyRowButton"), "title")->property("text").toString(), QStringLiteral("Close"));
        QTRY_VERIFY(s.inRow(name, "removeKey")->isVisible());
        QCOMPARE(child(s.inRow(name, "keyField"), "maskedPlaceholder")->property("text").toString(),
                 QStringLiteral("Paste a new key to replace the saved key"));

        click(scene, s.inRow(name, "removeKey"));
        // The confirmation dialog is looked up from the scene root, not from the row.
        auto *dialog = scene.findObject(scene.root(), QStringLiteral("removalDialog"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Its buttons live in the dialog's contentItem.
        auto *dialogContent = dialog->property("contentItem").value<QQuickItem *>();
        QCOMPARE(child(dialogContent, "removalTitle")->property("text").toString(), QStringLiteral("Remove the OpenAI API key?"));
        click(scene, child(dialogContent, "confirmRemoval"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(child(s.row(name), "keyMessage")->property("text").toString(), QStringLiteral("Removed from the system keyring."));
        // Confirming deletes the stored item and returns the row to its not-configured detail.
        QVERIFY(!s.t.fakes.secretStore->items.contains({openAIService, QStringLiteral("OPENAI_API_KEY")}));
        QTRY_VERIFY(!s.inRow(name, "removeKey")->isVisible());
        QCOMPARE(s.rowDetail(name), QStringLiteral("Required for OpenAI writing models"));

        // Clicking the row button again collapses the row and its label returns to Add.
        click(scene, s.inRow(name, "keyRowButton"));
        QTRY_VERIFY(!child(s.inRow(name, "keyEntry"), "keyField")->isVisible());
        QCOMPARE(child(s.inRow(name, "keyRowButton"), "title")->property("text").toString(), QStringLiteral("Add"));
    }

    void aDoubleClickOnSaveWritesOnce()
    {
        Screen s;
        AppState &state = s.build();
        QTRY_VERIFY(state.cloudKeysLoaded());
        // Asking for the OpenAI key settings before show() makes the screen open that row when it
        // loads.
        state.openAPIKeySettings(AgentWritingProvider::OpenAI);
        QVERIFY2(s.show(), s.scene->errors());
        QmlScene &scene = *s.scene;
        QTRY_VERIFY(child(s.inRow("OpenAI", "keyEntry"), "keyField")->isVisible());
        type(scene, child(s.inRow("OpenAI", "keyField"), "maskedInput"), openAIKey);
        // Holding keyring writes keeps the first save pending, so the second click of the double
        // click lands while it is still running.
        s.t.holdKeyringWrites();
        QSignalSpy finished(&state.apiKeys(), &APIKeyOperations::finished);
        click(scene, s.inRow("OpenAI", "saveKey"), true);
        QTRY_VERIFY(state.apiKeys().isPending(AgentWritingProvider::OpenAI));
        // Save is disabled for as long as the provider's job is pending.
        QTRY_VERIFY(!s.inRow("OpenAI", "saveKey")->isEnabled());
        s.t.releaseKeyringWrites();
        QTRY_COMPARE(finished.size(), 1);
        // One finished signal and one logged write: the second click started nothing.
        QCOMPARE(s.t.log.count(QStringLiteral("keyring write ") + openAIService), 1);
    }

    void aLockedKeyringIsNotAMissingKey()
    {
        Screen s;
        // The keyring is locked before the state is built, so the key load cannot complete.
        s.t.lockKeyring();
        AppState &state = s.build();
        state.setSelectedSettingsArea(SettingsArea::Account);
        QVERIFY2(s.show(), s.scene->errors());
        for (const char *name : {"OpenAI", "Gemini", "Mistral"})
            QCOMPARE(s.rowDetail(name), QString::fromUtf8("Waiting for the system keyring\u2026"));
        s.t.unlockKeyring();
        // Unlocking lets the load finish, and the row then shows the not-configured detail.
        QTRY_COMPARE(s.rowDetail("Gemini"), QStringLiteral("Required for Gemini writing models"));
    }

    void bannerShowsForKeysAndPermissionsOnly_data()
    {
        // Data columns hold ints, mapped in the test to destinations: 0 a Mistral key, 1
        // permissions, 2 command models.
        QTest::addColumn<int>("destination");
        QTest::addColumn<bool>("shown");
        QTest::newRow("key") << 0 << true;
        QTest::newRow("permissions") << 1 << true;
        QTest::newRow("writing models") << 2 << false;
    }
    void bannerShowsForKeysAndPermissionsOnly()
    {
        QFETCH(int, destination);
        QFETCH(bool, shown);
        Screen s;
        AppState &state = s.build();
        const ErrorResolutionDestination where = destination == 0   ? ErrorResolutionDestination::apiKeys(AgentWritingProvider::Mistral)
                                                 : destination == 1 ? ErrorResolutionDestination::permissions()
                                                                    : ErrorResolutionDestination::commandModels();
        state.setErrorResolution(ErrorResolution(QStringLiteral("Why it failed."), where));
        state.setSelectedSettingsArea(SettingsArea::Account);
        QVERIFY2(s.show(), s.scene->errors());
        // Only key and permission destinations show the Account banner; a writing-model one does
        // not.
        QCOMPARE(s.scene->isShown("accountBanner"), shown);
        if (!shown)
            return;
        // A key banner opens its row.
        QCOMPARE(child(s.inRow("Mistral", "keyEntry"), "keyField")->isVisible(), destination == 0);
        QQuickItem *dismiss = child(s.scene->find("accountBanner"), "dismissButton");
        QVERIFY(dismiss);
        click(*s.scene, dismiss);
        // Dismissing the banner clears the state's error resolution, and the banner hides in turn.
        QTRY_VERIFY(!state.errorResolution());
        QTRY_VERIFY(!s.scene->isShown("accountBanner"));
    }

    void permissionRowsAskForWhatIsMissing()
    {
        Screen s;
        // The microphone starts missing, and the fake grants it when asked.
        s.t.permissions.microphone = false;
        s.t.permissions.grantOnRequest = true;
        AppState &state = s.build();
        state.setSelectedSettingsArea(SettingsArea::Account);
        QVERIFY2(s.show(), s.scene->errors());
        QmlScene &scene = *s.scene;
        QQuickItem *microphone = scene.find("permission_Microphone");
        QQuickItem *accessibility = scene.find("permission_Accessibility");
        QCOMPARE(child(microphone, "rowDetail")->property("text").toString(), QStringLiteral("Required for the full workflow"));
        QCOMPARE(child(accessibility, "rowDetail")->property("text").toString(), QStringLiteral("Granted"));
        // The ready marker exists as a child only for a granted permission, so its presence is
        // what is checked.
        QVERIFY(child(accessibility, "permissionReady"));
        click(scene, child(microphone, "permissionAllow"));
        // Clicking Allow requests the permission, and the row then shows the granted detail and
        // the ready marker.
        QTRY_VERIFY(state.microphoneGranted());
        QTRY_VERIFY(child(microphone, "permissionReady"));
        QCOMPARE(child(microphone, "rowDetail")->property("text").toString(), QStringLiteral("Granted"));
    }

    // A desktop that takes no window screenshots (a Wayland one) has nothing to allow.
    void screenRecordingRowWhereNoScreenshotCanBeTaken_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("allow");
        QTest::newRow("available") << true << QStringLiteral("Required for the full workflow") << true;
        QTest::newRow("not available") << false << QStringLiteral("Not available on this desktop") << false;
    }
    void screenRecordingRowWhereNoScreenshotCanBeTaken()
    {
        QFETCH(bool, available);
        QFETCH(QString, detail);
        QFETCH(bool, allow);
        Screen s;
        s.t.permissions.screenRecording = false;
        // Whether the fake window capture is available decides which detail the row shows and
        // whether it has an Allow button.
        s.t.fakes.windowCapture->available = available;
        AppState &state = s.build();
        state.setSelectedSettingsArea(SettingsArea::Account);
        QVERIFY2(s.show(), s.scene->errors());
        QQuickItem *row = s.scene->find("permission_ScreenRecording");
        QVERIFY(row);
        QCOMPARE(child(row, "rowDetail")->property("text").toString(), detail);
        QCOMPARE(child(row, "permissionAllow") != nullptr, allow);
        // Screen recording is not granted here, so the ready marker is never present in either
        // row.
        QVERIFY(!child(row, "permissionReady"));
    }

    void updatesSwitchFollowsTheUpdater_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("refuses");
        QTest::newRow("not configured") << false << false;
        QTest::newRow("configured") << true << false;
        QTest::newRow("configured, change refused") << true << true;
    }
    void updatesSwitchFollowsTheUpdater()
    {
        QFETCH(bool, configured);
        QFETCH(bool, refuses);
        Screen s;
        // Both settings must be in place before show(), since isConfigured is read as a constant.
        s.updater.configured = configured;
        s.updater.refuses = refuses;
        s.build().setSelectedSettingsArea(SettingsArea::Account);
        QVERIFY2(s.show(), s.scene->errors());
        QmlScene &scene = *s.scene;
        QQuickItem *row = scene.find("updatesRow");
        QCOMPARE(child(row, "rowDetail")->property("text").toString(),
                 configured ? QStringLiteral("Sorvane checks once a day and downloads verified updates")
                            : QStringLiteral("The update feed URL still needs to be added for the public release."));
        QQuickItem *toggle = scene.find("updatesSwitch");
        // Without a configured updater the switch is disabled and there is nothing more to check.
        QCOMPARE(toggle->isEnabled(), configured);
        if (!configured)
            return;
        // Scroll it into view, then flip it.
        auto *scroller = scene.find("settingsScroller");
        // Scrolls to the end: contentY becomes contentHeight minus the view's height, never less
        // than 0.
        scroller->setProperty("contentY", std::max(0.0, scroller->property("contentHeight").toReal() - scroller->height()));
        click(scene, toggle);
        // The click produces exactly one write to the updater, whether or not it is refused.
        QTRY_COMPARE(s.updater.writes, 1);
        // A refused write leaves the switch unchecked; an accepted one leaves it checked.
        QCOMPARE(toggle->property("checked").toBool(), !refuses);
    }

    void versionRowShowsVersionAndBuild()
    {
        Screen s;
        s.build().setSelectedSettingsArea(SettingsArea::Account);
        QVERIFY2(s.show(), s.scene->errors());
        const QString label = child(s.scene->find("versionRow"), "rowDetail")->property("text").toString();
        // The row shows the same label SettingsScreens::buildLabel() returns.
        QCOMPARE(label, SettingsScreens::buildLabel());
        QVERIFY(label.startsWith(QStringLiteral("0.1.0")));
        // The version row has no trailing control shown.
        QVERIFY(!child(s.scene->find("versionRow"), "rowTrailing")->isVisible());
    }

    void vocabularyReplacesTheSettingsAndReturns()
    {
        Screen s;
        s.build().setSelectedSettingsArea(SettingsArea::Behaviour);
        QVERIFY2(s.show(), s.scene->errors());
        QmlScene &scene = *s.scene;
        // The Behaviour area is taller than the window: the scroll bar shows.
        QTRY_VERIFY(scene.isShown("settingsScrollBar"));
        click(scene, scene.find("editVocabulary"));
        QTRY_VERIFY(scene.find("vocabularyView"));
        // The vocabulary view replaces the settings content rather than sitting on top of it.
        QVERIFY(!scene.isShown("settingsContent"));
        QQuickItem *back = scene.find("backButton");
        // The back button is clicked only once it has been laid out with a width, since a
        // zero-sized item has no centre to click.
        QTRY_VERIFY(back->width() > 0);
        click(scene, back);
        QTRY_VERIFY(scene.isShown("settingsContent"));
        // Going back leaves the vocabulary loader with no item, so the vocabulary view is
        // unloaded.
        QVERIFY(!scene.read("vocabularyLoader", "item").value<QObject *>());
    }
};

// Supplies main(), creating the application object before the test slots run in declaration order.
QTEST_MAIN(SettingsScreenTest)
#include "tst_settings_screen.moc"
