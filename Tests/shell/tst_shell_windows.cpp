/*
 * Tests the shell's windows, menus, tray and update window in this process, over a TestAppState of
 * fakes. init builds a fresh chain for each test: the state, an UpdateController with no feed, an
 * ApplicationLocationController, ShellWindows over those two, ShellActions whose raise callback
 * goes to ShellWindows, and MainMenuModel over the state, updates and actions; ShellWindows then
 * receives the menus and the state. cleanup destroys the chain in reverse, so no object outlives
 * one it points into. Most tests raise the main window, wait for it to show, and find QML objects
 * by objectName through findNamed to read their properties or invoke their methods. The fakes
 * record calls as strings, which the tests count.
 */
#include "Services/Shell/ApplicationLocationController.h"
#include "Services/Shell/UpdateController.h"
#include "Services/Shell/Updater/UpdateWindowModel.h"
#include "Shared/ErrorResolution.h"
#include "TestAppState.h"
#include "Views/Shell/MainMenuModel.h"
#include "Views/Shell/ShellActions.h"
#include "Views/Shell/ShellWindows.h"
#include "Views/Shell/TrayController.h"
#include "Views/Shell/TrayGlyph.h"
#include "ViewsModule.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Upper bound in milliseconds for each QTRY wait, since window mapping and QML loading happen
// asynchronously.
constexpr int wait = 20000;

// Reads titles from MainMenuModel's QVariantMap form of a group, where "entries" is a list of maps
// and a true "separator" key marks a separator. Separators come back as "-".
QStringList entryTitles(const QVariantMap &group)
{
    QStringList titles;
    for (const QVariant &entry : group.value(QStringLiteral("entries")).toList()) {
        const QVariantMap map = entry.toMap();
        titles << (map.value(QStringLiteral("separator")).toBool() ? QStringLiteral("-")
                                                                    : map.value(QStringLiteral("title")).toString());
    }
    return titles;
}

// Looks for the root itself, then for any descendant with that name. For a QQuickWindow where that
// finds nothing, it searches again from the window's contentItem, where its scene items hang. It
// returns null for a null root or no match, which is why callers wrap it in QTRY until the QML has
// loaded.
QObject *findNamed(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    if (QObject *found = root->findChild<QObject *>(name))
        return found;
    if (auto *window = qobject_cast<QQuickWindow *>(root))
        return findNamed(window->contentItem(), name);
    return nullptr;
}

} // namespace

// The shell's windows and menus in this process, over a state of fakes.
class ShellWindowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestAppState> t;
    // Rebuilt for each test in init, in declaration order, and reset in reverse in cleanup.
    std::unique_ptr<UpdateController> updates;
    std::unique_ptr<ApplicationLocationController> location;
    std::unique_ptr<ShellWindows> windows;
    std::unique_ptr<ShellActions> actions;
    std::unique_ptr<MainMenuModel> menus;

private Q_SLOTS:
    void initTestCase()
    {
        // Closing the main window must not end the test application, since several tests close the
        // window and raise it again.
        QApplication::setQuitOnLastWindowClosed(false);
        // Run once for the whole case, before any test makes a window.
        views::initialise();
    }

    void init()
    {
        t = std::make_unique<TestAppState>();
        AppState &state = t->build();
        // No feed fields and version 1.0, so updates cannot be checked; the menu and tray tests
        // expect Check for Updates to be disabled.
        updates = std::make_unique<UpdateController>(UpdateController::Configuration{{}, {}, QStringLiteral("1.0"), {}});
        location = std::make_unique<ApplicationLocationController>(QProcessEnvironment());
        windows = std::make_unique<ShellWindows>(updates.get(), location.get());
        // The callback captures this and reads windows only when it runs, so actions must not
        // outlive windows; cleanup resets actions first.
        actions = std::make_unique<ShellActions>(&state, updates.get(), [this] { windows->raiseMainWindow(); });
        menus = std::make_unique<MainMenuModel>(&state, updates.get(), actions.get());
        // Both are set here, before any test raises the window.
        windows->setMenus(menus.get());
        windows->setState(&state);
    }

    void cleanup()
    {
        // Reverse of init: menus and actions point into the state and updates, and windows into
        // updates and location, so each is destroyed before what it uses.
        menus.reset();
        actions.reset();
        windows.reset();
        location.reset();
        updates.reset();
        t.reset();
    }

    void windowIsMadeOnFirstUse()
    {
        // No window exists until something asks for one.
        QVERIFY(!windows->mainWindow());
        QVERIFY(windows->raiseMainWindow());
        QQuickWindow *window = windows->mainWindow();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), wait);
        // The starting size is 1160x700; screensFitTheSmallestWindow shrinks the window to this
        // 640x480 minimum.
        QCOMPARE(window->minimumSize(), QSize(640, 480));
        QCOMPARE(window->size(), QSize(1160, 700));
        QCOMPARE(window->title(), QStringLiteral("Sorvane"));
        QVERIFY(findNamed(window, QStringLiteral("rootView")));
        QVERIFY(findNamed(window, QStringLiteral("menuBar")));
        // Raising again keeps the one window.
        QVERIFY(windows->raiseMainWindow());
        QCOMPARE(windows->mainWindow(), window);
    }

    void permissionsAreReadWhenTheWindowComesOnScreen()
    {
        // Cleared first, so only reads made for this window are seen. The fake records each read
        // as "read " plus the permission's name.
        t->permissions.calls.clear();
        QVERIFY(windows->raiseMainWindow());
        // The microphone read is awaited, and the other two are then expected to have happened
        // too.
        QTRY_VERIFY_WITH_TIMEOUT(t->permissions.calls.contains(QStringLiteral("read microphone")), wait);
        QVERIFY(t->permissions.calls.contains(QStringLiteral("read accessibility")));
        QVERIFY(t->permissions.calls.contains(QStringLiteral("read screenRecording")));
    }

    void closingHidesAndReleasesTheWindow()
    {
        // Spying starts before the raise, so only closes from this test are counted.
        QSignalSpy closed(windows.get(), &ShellWindows::mainWindowClosed);
        QVERIFY(windows->raiseMainWindow());
        // The QPointer turns null once the window object is deleted, which is how its release is
        // seen.
        QPointer<QQuickWindow> window = windows->mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), wait);
        // close() returns true when the close is accepted. The signal and the deletion follow
        // later, hence the waits.
        QVERIFY(window->close());
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, wait);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), wait);
        QVERIFY(!windows->mainWindow());
        // "Open Sorvane" makes it again.
        // The state's own window raising is a fake here; the shell's makes a new window.
        QVERIFY(windows->raiseMainWindow());
        QVERIFY(windows->mainWindow());
        // A different object shows that the old window was released rather than shown again.
        QVERIFY(windows->mainWindow() != window.data());
    }

    // The first window opens centred on the screen with the pointer; one made again (from
    // the tray) comes back where the last one was closed.
    void theWindowComesBackWhereItWas()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        // Puts the pointer at the centre of the primary screen, so centring on the pointer's
        // screen is tested on a known screen.
        QCursor::setPos(screen, screen->geometry().center());
        QVERIFY(windows->raiseMainWindow());
        QPointer<QQuickWindow> window = windows->mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), wait);
        // The window is centred against availableGeometry, which leaves out panels. A Manhattan
        // distance of up to 2 allows for rounding: an offset of (1, 1) passes, (2, 1) fails.
        const QPoint offCentre = window->geometry().center() - screen->availableGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 2, qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())));

        window->setPosition(QPoint(123, 97));
        // Waits for the move to land, since the window manager places the window asynchronously;
        // the position remembered on close is the one the window has then.
        QTRY_COMPARE_WITH_TIMEOUT(window->position(), QPoint(123, 97), wait);
        QVERIFY(window->close());
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), wait);
        QVERIFY(windows->raiseMainWindow());
        QTRY_VERIFY_WITH_TIMEOUT(windows->mainWindow()->isVisible(), wait);
        QCOMPARE(windows->mainWindow()->position(), QPoint(123, 97));
    }

    // Where no tray item can bring the window back, the first close stays and says that
    // Sorvane keeps running and how to return; it is said once, remembered in the settings.
    void firstCloseWithoutATraySaysItKeepsRunning()
    {
        // Tray availability is a callback read at close time, so tests can switch it without a
        // panel.
        windows->setTrayAvailable([] { return false; });
        QSignalSpy closed(windows.get(), &ShellWindows::mainWindowClosed);
        QVERIFY(windows->raiseMainWindow());
        QPointer<QQuickWindow> window = windows->mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), wait);
        // The close is refused: close() returns false and the window stays visible for the notice.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QObject *notice = findNamed(window, QStringLiteral("keepsRunningNotice"));
        QVERIFY(notice);
        QTRY_VERIFY_WITH_TIMEOUT(notice->property("opened").toBool(), wait);
        QCOMPARE(findNamed(window, QStringLiteral("keepsRunningTitle"))->property("text").toString(),
                 QStringLiteral("Sorvane keeps running"));
        const QString message = findNamed(window, QStringLiteral("keepsRunningMessage"))->property("text").toString();
        QVERIFY2(message.contains(QLatin1String("open Sorvane again")) && message.contains(QLatin1String("Quit Sorvane")),
                 qPrintable(message));
        // The flag is already written while the notice is open, before it is dismissed.
        QCOMPARE(t->state().defaults().boolValue(QStringLiteral("keepsRunningNoticeShown")), std::optional<bool>(true));

        // "Close Window" closes it now.
        QMetaObject::invokeMethod(findNamed(window, QStringLiteral("keepsRunningClose")), "clicked");
        // Pressing the notice's button emits mainWindowClosed, although the earlier close was
        // refused.
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, wait);

        // Said once, also for a window made again.
        QVERIFY(windows->raiseMainWindow());
        window = windows->mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), wait);
        // With the flag set and still no tray, the close is accepted at once.
        QVERIFY(window->close());
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 2, wait);
    }

    void closeWithATraySaysNothing()
    {
        windows->setTrayAvailable([] { return true; });
        QSignalSpy closed(windows.get(), &ShellWindows::mainWindowClosed);
        QVERIFY(windows->raiseMainWindow());
        QPointer<QQuickWindow> window = windows->mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), wait);
        QVERIFY(window->close());
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, wait);
        // With a tray the flag is not written, so a later start without a tray still shows the
        // notice once.
        QVERIFY(!t->state().defaults().contains(QStringLiteral("keepsRunningNoticeShown")));
    }

    // Every menu is as wide as its longest title: no entry is cut short.
    void menusAreAsWideAsTheirLongestTitle()
    {
        KeyboardShortcutSetting shortcut = t->state().agentShortcut();
        // Adding Shift and Control lengthens the Command shortcut's name, making the titles that
        // carry it longer.
        shortcut.shift = true;
        shortcut.control = true;
        t->state().setAgentShortcut(shortcut);
        QVERIFY(windows->raiseMainWindow());
        QQuickWindow *window = windows->mainWindow();
        // Waits for exposed rather than visible, so the window is on screen before the menus are
        // measured.
        QTRY_VERIFY_WITH_TIMEOUT(window->isExposed(), wait);
        for (const char *title : {"Sorvane", "Dictation", "Command"}) {
            QObject *menu = nullptr;
            // Menus are named "menu:" plus their group title and may appear after the window does.
            QTRY_VERIFY_WITH_TIMEOUT((menu = findNamed(window, QStringLiteral("menu:") + QLatin1String(title))), wait);
            QVERIFY(QMetaObject::invokeMethod(menu, "open"));
            QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), wait);
            const int count = menu->property("count").toInt();
            QVERIFY(count > 0);
            int checked = 0;
            for (int i = 0; i < count; ++i) {
                QQuickItem *item = nullptr;
                QVERIFY(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i)));
                // Hidden items, such as the screenshot entry without an image model, are skipped;
                // the check after the loop still needs at least one visible item per menu.
                if (!item || !item->isVisible())
                    continue;
                auto *text = item->findChild<QQuickItem *>(QStringLiteral("menuItemTitle"));
                QVERIFY(text);
                QVERIFY2(!text->property("truncated").toBool(),
                         qPrintable(item->property("text").toString() + QStringLiteral(" is cut short")));
                // Besides its title not being cut short, the item itself must be at least as wide
                // as its implicit width.
                QVERIFY(item->width() >= item->implicitWidth());
                ++checked;
            }
            QVERIFY(checked > 0);
            QMetaObject::invokeMethod(menu, "close");
            // Each menu is closed before the next one opens.
            QTRY_VERIFY_WITH_TIMEOUT(!menu->property("visible").toBool(), wait);
        }
    }

    // A click on the overlay's error opens the main window where the error is fixed.
    void overlayErrorOpensItsDestination_data()
    {
        QTest::addColumn<ErrorResolutionDestination>("destination");
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("provider");
        QTest::addColumn<int>("attentionRequests");
        QTest::addColumn<QString>("screen");
        // -1 marks a column that the tap must leave as it was.
        const int unchanged = -1;
        QTest::newRow("api keys") << ErrorResolutionDestination::apiKeys(AgentWritingProvider::Mistral)
                                  << int(AppSection::Settings) << int(SettingsArea::Account)
                                  << int(AgentWritingProvider::Mistral) << 0 << QStringLiteral("settingsView");
        QTest::newRow("dictation models") << ErrorResolutionDestination::dictationModels() << int(AppSection::Models)
                                          << unchanged << unchanged << 0 << QStringLiteral("modelsView");
        QTest::newRow("command models") << ErrorResolutionDestination::commandModels() << int(AppSection::Models)
                                        << unchanged << unchanged << 0 << QStringLiteral("modelsView");
        QTest::newRow("command settings") << ErrorResolutionDestination::commandSettings()
                                          << int(AppSection::Settings) << int(SettingsArea::Behaviour) << unchanged
                                          << 0 << QStringLiteral("settingsView");
        // Only the permissions destination raises the attention request count, by one.
        QTest::newRow("permissions") << ErrorResolutionDestination::permissions() << int(AppSection::Settings)
                                     << int(SettingsArea::Account) << unchanged << 1
                                     << QStringLiteral("settingsView");
    }
    void overlayErrorOpensItsDestination()
    {
        QFETCH(ErrorResolutionDestination, destination);
        QFETCH(int, section);
        QFETCH(int, area);
        QFETCH(int, provider);
        QFETCH(int, attentionRequests);
        QFETCH(QString, screen);
        AppState &state = t->state();
        // Onboarding is complete and the section is Home, so any change of section comes from the
        // tap.
        state.setOnboardingComplete(true);
        state.setSelectedSection(AppSection::Home);
        const SettingsArea areaBefore = state.selectedSettingsArea();
        const AgentWritingProvider providerBefore = state.selectedAPIKeyProvider();
        const int requestsBefore = state.permissionAttentionRequest();
        // The status carries the same message as the resolution, so the overlay shows an error
        // with a destination.
        const ErrorResolution error(QStringLiteral("Something to fix."), destination);
        state.setStatus(CaptureStatus::error(error.message));
        state.setErrorResolution(error);
        // Cleared so the count below sees only raises caused by the tap.
        t->windows.calls.clear();

        state.handleOverlayTap();

        QCOMPARE(int(state.selectedSection()), section);
        // For -1 rows the value is compared with what it was before the tap.
        QCOMPARE(int(state.selectedSettingsArea()), area < 0 ? int(areaBefore) : area);
        QCOMPARE(int(state.selectedAPIKeyProvider()), provider < 0 ? int(providerBefore) : provider);
        QCOMPARE(state.permissionAttentionRequest(), requestsBefore + attentionRequests);
        // The banner stays for the screen to show.
        QCOMPARE(state.errorResolution(), std::optional<ErrorResolution>(error));
        // The fake records either "raise" or "raise (none)"; exactly one raise, in either form,
        // must come from the tap.
        QCOMPARE(t->windows.calls.count(QStringLiteral("raise")) + t->windows.calls.count(QStringLiteral("raise (none)")), 1);

        // The window the shell raises shows that section's screen.
        QVERIFY(windows->raiseMainWindow());
        QQuickWindow *window = windows->mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), wait);
        QObject *shell = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((shell = findNamed(window, QStringLiteral("mainShell"))), wait);
        // mainShell's section property is the int value of AppSection.
        QCOMPARE(shell->property("section").toInt(), section);
        // Waits until sectionScreen holds an item, since the screen appears after the section is
        // set.
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, QStringLiteral("sectionScreen"))
                                     && findNamed(window, QStringLiteral("sectionScreen"))->property("item").value<QObject *>(),
                                 wait);
        auto *shown = findNamed(window, QStringLiteral("sectionScreen"))->property("item").value<QObject *>();
        // The Models and Settings screens of this version are their placeholders.
        QCOMPARE(shown->objectName(), screen);
    }

    // Every screen fits the smallest window or scrolls: its last item can be brought
    // inside the window, below the menu bar.
    void screensFitTheSmallestWindow_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<int>("section");
        QTest::addColumn<QStringList>("lastItems");
        // Each row names the items at the bottom of one screen. Each item must end inside the
        // window, or inside the scrolled view that holds it.
        QTest::newRow("first run") << false << int(AppSection::Home) << QStringList{"primaryButton", "onboardingDots"};
        QTest::newRow("home") << true << int(AppSection::Home) << QStringList{"dictationButton", "versionText"};
        QTest::newRow("history") << true << int(AppSection::History) << QStringList{"emptyLine", "versionText"};
        QTest::newRow("models") << true << int(AppSection::Models) << QStringList{"modelsFooter", "versionText"};
        QTest::newRow("settings") << true << int(AppSection::Settings) << QStringList{"addProfile", "versionText"};
        // Vocabulary uses the Settings section; the test then switches that screen to the
        // vocabulary editor.
        QTest::newRow("vocabulary") << true << int(AppSection::Settings) << QStringList{"emptyHint", "addTermButton"};
    }
    void screensFitTheSmallestWindow()
    {
        QFETCH(bool, onboarded);
        QFETCH(int, section);
        QFETCH(QStringList, lastItems);
        AppState &state = t->state();
        // Everything Home can ask for at once makes it as long as it gets.
        t->permissions.microphone = false;
        t->permissions.accessibility = false;
        // Makes the state read the fake's new false values, so Home shows its permission requests.
        state.refreshPermissions();
        state.setOnboardingComplete(onboarded);
        state.setSelectedSection(AppSection(section));
        // Settings opens on its first area; the rows above may have left another one.
        state.setSelectedSettingsArea(SettingsArea::Shortcuts);
        QVERIFY(windows->raiseMainWindow());
        QQuickWindow *window = windows->mainWindow();
        // Shrinks the window to its 640x480 minimum and waits for the size to apply before
        // measuring.
        window->resize(window->minimumSize());
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), QSize(640, 480), wait);
        QTRY_VERIFY_WITH_TIMEOUT(window->isExposed(), wait);
        // The vocabulary editor shows in the Settings section's place.
        if (QTest::currentDataTag() == QByteArrayLiteral("vocabulary")) {
            QObject *settings = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((settings = findNamed(window, QStringLiteral("settingsView"))), wait);
            // showsVocabulary is set on the object held in settingsView's screen property.
            settings->property("screen").value<QObject *>()->setProperty("showsVocabulary", true);
        }
        for (const QString &name : lastItems) {
            QQuickItem *item = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((item = qobject_cast<QQuickItem *>(findNamed(window, name))), wait);
            // A zero height means the item is not laid out yet.
            QTRY_VERIFY_WITH_TIMEOUT(item->height() > 0, wait);
            // A screen that scrolls is scrolled to its end first.
            QQuickItem *view = item->parentItem();
            // The nearest Flickable ancestor is what scrolls. With none, the item must fit the
            // window as it stands.
            while (view && !view->inherits("QQuickFlickable"))
                view = view->parentItem();
            qreal viewBottom = window->height();
            if (view) {
                // Scrolls to the end: contentY = contentHeight − view height, clamped at 0.
                // Content of 900 in a 400-high view gives 500; content of 300 gives 0.
                const qreal end = view->property("contentHeight").toReal() - view->height();
                view->setProperty("contentY", std::max<qreal>(0, end));
                // The limit becomes the view's bottom edge in window coordinates when that lies
                // above the window's bottom.
                viewBottom = std::min(viewBottom, view->mapToScene(QPointF(0, view->height())).y());
            }
            const QPointF bottomRight = item->mapToScene(QPointF(item->width(), item->height()));
            // Half a pixel allows for fractional layout.
            QVERIFY2(bottomRight.y() <= viewBottom + 0.5 && bottomRight.x() <= window->width() + 0.5,
                     qPrintable(QStringLiteral("%1 ends at %2,%3 in a %4x%5 window")
                                    .arg(name)
                                    .arg(bottomRight.x())
                                    .arg(bottomRight.y())
                                    .arg(window->width())
                                    .arg(viewBottom)));
            // The item's top must also lie inside the window.
            QVERIFY(item->mapToScene(QPointF(0, 0)).y() >= 0);
        }
    }

    void menuBarFollowsTheState()
    {
        // Read straight from the model, with no window made yet.
        const QVariantList groups = menus->groups();
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups.at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Sorvane"));
        const QString toggle = t->state().toggleShortcut().displayName();
        QCOMPARE(entryTitles(groups.at(1).toMap()),
                 (QStringList{"Start Dictation (" + toggle + ")",
                              "Cancel Dictation (" + t->state().cancelShortcut().displayName() + ")",
                              "Cancel Recording"}));
        // Only shown entries reach the screen: no screenshot entry without an image model.
        const bool images = t->state().selectedAgentModel() && t->state().selectedAgentModel()->takesImages();
        // Two Command entries without an image model, three with one, since the hidden screenshot
        // entry is left out.
        QCOMPARE(entryTitles(groups.at(2).toMap()).size(), images ? 3 : 2);

        QSignalSpy changed(menus.get(), &MainMenuModel::groupsChanged);
        KeyboardShortcutSetting shortcut = t->state().toggleShortcut();
        shortcut.keyCode = 0x28;
        shortcut.keyLabel = QStringLiteral("K");
        t->state().setToggleShortcut(shortcut);
        // At least one change signal: the model may emit more than once for a single setting.
        QVERIFY(changed.count() >= 1);
        QVERIFY(entryTitles(menus->groups().at(1).toMap()).first().endsWith(shortcut.displayName() + ")"));

        // The window's menu bar shows the same entries.
        QVERIFY(windows->raiseMainWindow());
        QQuickWindow *window = windows->mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, QStringLiteral("menu:Dictation")), wait);
        // Menu items are named "menuItem:" plus their title, so the new shortcut name must already
        // be in the bar's item name.
        QTRY_VERIFY_WITH_TIMEOUT(findNamed(window, QStringLiteral("menuItem:Start Dictation (") + shortcut.displayName()
                                                       + QStringLiteral(")")),
                                 wait);
        // With no conversation and no update feed, both items exist but are disabled.
        QVERIFY(findNamed(window, QStringLiteral("menuItem:Open Current Conversation")));
        QCOMPARE(findNamed(window, QStringLiteral("menuItem:Open Current Conversation"))->property("enabled").toBool(),
                 false);
        QCOMPARE(findNamed(window, QStringLiteral("menuItem:Check for Updates\u2026"))->property("enabled").toBool(),
                 false);
    }

    // "About Sorvane" opens over the window it was chosen in, with the version and build.
    void aboutShowsTheVersionInTheWindow()
    {
        QVERIFY(windows->raiseMainWindow());
        QPointer<QQuickWindow> window = windows->mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), wait);
        QObject *panel = findNamed(window, QStringLiteral("aboutPanel"));
        QVERIFY(panel);
        QVERIFY(!panel->property("opened").toBool());
        // Triggering About through the model opens the panel inside this window.
        menus->trigger(int(MenuAction::About));
        QTRY_VERIFY_WITH_TIMEOUT(panel->property("opened").toBool(), wait);
        QCOMPARE(findNamed(window, QStringLiteral("aboutVersion"))->property("text").toString(),
                 QStringLiteral("Version ") + MainMenuModel::aboutVersion());
        QVERIFY(!MainMenuModel::aboutVersion().isEmpty());
        QMetaObject::invokeMethod(findNamed(window, QStringLiteral("aboutClose")), "clicked");
        QTRY_VERIFY_WITH_TIMEOUT(!panel->property("opened").toBool(), wait);
    }

    void menuActionsReachTheStateAtOnce()
    {
        menus->trigger(int(MenuAction::OpenApp));
        // Counted right after trigger, with no turn of the event loop, so menu actions act
        // synchronously.
        QCOMPARE(t->windows.calls.count(QStringLiteral("raise")), 1);
    }

    void trayActionsRunOnALaterTurn()
    {
        TrayController tray(false, actions.get());
        QAction *open = nullptr;
        QAction *check = nullptr;
        // Actions are found by their text; only Open and Check are needed.
        for (QAction *action : tray.menu().actions()) {
            if (action->text() == QLatin1String("Open Sorvane"))
                open = action;
            if (action->text() == QStringLiteral("Check for Updates\u2026"))
                check = action;
        }
        QVERIFY(open && check);
        QVERIFY(!check->isEnabled()); // no feed in this build
        const auto raises = [this] { return t->windows.calls.count(QStringLiteral("raise")); };
        const qsizetype before = raises();
        open->trigger();
        // Tray actions are queued, so the count is unchanged until the event loop runs.
        QCOMPARE(raises(), before); // not yet: on a later turn
        QTRY_COMPARE_WITH_TIMEOUT(raises(), before + 1, wait);
        // Without a feed the check does nothing at all.
        check->trigger();
        // One turn of the event loop lets a queued check run; the presentation staying idle shows
        // it did nothing.
        QCoreApplication::processEvents();
        QCOMPARE(updates->presentation(), UpdatePresentation::idle());
        // The tray icon has a non-null image.
        QVERIFY(!tray.icon().icon().isNull());
    }

    void updateWindowIsMadeWhenAskedFor()
    {
        QVERIFY(!windows->updateWindow());
        // Showing an error through the update window's model makes ShellWindows create the update
        // window; an empty callback is passed with the error.
        updates->window()->showUpdaterError(QStringLiteral("The update feed has no channel."), [] {});
        QTRY_VERIFY_WITH_TIMEOUT(windows->updateWindow() && windows->updateWindow()->isVisible(), wait);
        QQuickWindow *window = windows->updateWindow();
        QCOMPARE(findNamed(window, QStringLiteral("updateTitle"))->property("text").toString(), QStringLiteral("Update failed"));
        QCOMPARE(findNamed(window, QStringLiteral("updateMessage"))->property("text").toString(),
                 QStringLiteral("The update feed has no channel."));
        QCOMPARE(findNamed(window, QStringLiteral("updatePrimaryButton"))->property("title").toString(), QStringLiteral("OK"));
        // Laid out across the window, not squeezed to nothing.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QQuickItem *>(findNamed(window, QStringLiteral("updateMessage")))->width() >= 300,
                                 wait);
        // Dismissing through the model hides the window again.
        updates->window()->dismissUpdateInstallation();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), wait);
    }

    void settingsScreenMakesItsOwnLoginItem()
    {
        QQmlComponent component(windows->engine());
        // An inline component importing Sorvane, made with the windows' engine, which must resolve
        // LoginItemController.
        component.setData("import Sorvane\nLoginItemController {}", QUrl());
        std::unique_ptr<QObject> made(component.create());
        QVERIFY2(made, qPrintable(component.errorString()));
        // Starts disabled with an empty message; setEnabled changes isEnabled at once, with no
        // wait.
        QCOMPARE(made->property("isEnabled").toBool(), false);
        QCOMPARE(made->property("message").toString(), QString());
        QVERIFY(QMetaObject::invokeMethod(made.get(), "setEnabled", Q_ARG(bool, true)));
        QCOMPARE(made->property("isEnabled").toBool(), true);
        QVERIFY(QMetaObject::invokeMethod(made.get(), "setEnabled", Q_ARG(bool, false)));
        QCOMPARE(made->property("isEnabled").toBool(), false);
    }

    void glyphInks_data()
    {
        // As the row names show, scheme 1 is dark, 2 is light and 0 is no preference. With 0 the
        // colour passed decides: white, as on a dark palette, gives light ink, and black gives
        // dark ink.
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QColor>("palette");
        QTest::addColumn<bool>("lightInk");
        QTest::newRow("dark desktop") << 1 << QColor(Qt::black) << true;
        QTest::newRow("light desktop") << 2 << QColor(Qt::white) << false;
        QTest::newRow("no preference, dark palette") << 0 << QColor(Qt::white) << true;
        QTest::newRow("no preference, light palette") << 0 << QColor(Qt::black) << false;
    }
    void glyphInks()
    {
        QFETCH(int, scheme);
        QFETCH(QColor, palette);
        QFETCH(bool, lightInk);
        const QColor ink = TrayGlyph::inkFor(scheme, palette);
        // Light ink means a lightness above 128 on the 0–255 scale.
        QCOMPARE(ink.lightness() > 128, lightInk);
        // At size 32, (16, 2) lies on the top rim, (16, 16) at the centre and (0, 0) in the
        // corner.
        const QImage glyph = TrayGlyph::glyph(32, ink);
        // Painted in that ink at the rim, cut out at the middle bar, clear at the corner.
        QCOMPARE(glyph.pixelColor(16, 2).rgb(), ink.rgb());
        QCOMPARE(glyph.pixelColor(16, 16).alpha(), 0);
        QCOMPARE(glyph.pixelColor(0, 0).alpha(), 0);
    }
};

// A full application loop, unlike the menu test, since windows and a tray icon are made here.
QTEST_MAIN(ShellWindowsTest)
#include "tst_shell_windows.moc"
