// What every screen says on a desktop where no keystroke can paste (GNOME's Wayland
// session, a KDE session whose RemoteDesktop prompt was refused) or where the clipboard
// takes nothing: the toast, the conversation window, the set-up's accessibility page,
// Settings > Account and Home, offscreen by their objectNames, on the Command flow of the
// fake desktop (the fake engine and runtime are real child processes).
#include "../command-panels/PanelFlow.h"
#include "Kit/Fonts.h"
#include "Panels/AgentConversationViewModel.h"
#include "Services/Shell/HotKeyManager.h"
#include "QmlScene.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

constexpr int runWait = PanelFlow::runWait;
const QString copiedNote = QStringLiteral("Copied \u00b7 press Ctrl+V to paste");

QQuickItem *itemIn(QQuickWindow *window, const QString &name)
{
    return qobject_cast<QQuickItem *>(QmlScene::findObject(window->contentItem(), name));
}

// Shown, with every item above it.
bool shownIn(QQuickWindow *window, const QString &name)
{
    QQuickItem *item = itemIn(window, name);
    if (!item)
        return false;
    for (; item; item = item->parentItem())
        if (!item->isVisible())
            return false;
    return true;
}

struct Desktop {
    bool keystrokes = true;
    bool writable = true;
};

} // namespace

Q_DECLARE_METATYPE(Desktop)

class CopyOnlyScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_logFolder;

    // The panels' Command flow on a desktop shaped as the row has it.
    struct Flow : PanelFlow {
        explicit Flow(Desktop desktop)
        {
            h.desktop.keystrokes->available = desktop.keystrokes;
            h.desktop.clipboard->writable = desktop.writable;
        }
        void runCommand() { PanelFlow::runCommand("stream a reply"); }
    };

private Q_SLOTS:
    void initTestCase() { QVERIFY(Fonts::load()); }
    void init()
    {
        m_logFolder = std::make_unique<QTemporaryDir>();
        qputenv("SORVANE_FAKE_AGENT_LOG", m_logFolder->filePath(QStringLiteral("fake-agent.log")).toUtf8());
    }
    void cleanup() { qunsetenv("SORVANE_FAKE_AGENT_LOG"); }

    // The finished Command's toast offers Paste only where a keystroke can paste; on a
    // copy-only desktop it says where the answer is and how to paste it.
    void toastOffersPasteOnlyWhereAKeystrokePastes()
    {
        // A target that takes no paste keystroke leaves the result waiting on both desktops.
        for (const bool keystrokes : {true, false}) {
            Flow f({keystrokes, true});
            if (keystrokes)
                f.h.desktop.keystrokes->delivers = false;
            AppState &state = f.start();
            f.runCommand();
            QVERIFY(state.agentResultNeedsPaste());
            QTRY_VERIFY_WITH_TIMEOUT(f.panel->toastWindow() && f.panel->toastWindow()->isVisible(), runWait);
            QCOMPARE(shownIn(f.panel->toastWindow(), QStringLiteral("toastPasteButton")), keystrokes);
            QCOMPARE(shownIn(f.panel->toastWindow(), QStringLiteral("toastCopiedNote")), !keystrokes);
            if (!keystrokes)
                QCOMPARE(itemIn(f.panel->toastWindow(), QStringLiteral("toastCopiedNote"))->property("text").toString(),
                         copiedNote);
        }
    }

    // KDE: the RemoteDesktop prompt refused during the run's life. The toast that showed
    // Paste says at once that the result is only copied.
    void aRefusedKeyboardTurnsPasteIntoTheCopiedNote()
    {
        Flow f({true, true});
        f.h.desktop.keystrokes->delivers = false;
        AppState &state = f.start();
        f.runCommand();
        QTRY_VERIFY_WITH_TIMEOUT(f.panel->toastWindow() && f.panel->toastWindow()->isVisible(), runWait);
        QVERIFY(shownIn(f.panel->toastWindow(), QStringLiteral("toastPasteButton")));

        QSignalSpy changed(state.delivery(), &DesktopDelivery::changed);
        f.h.desktop.keystrokes->available = false;
        state.tellKeystrokesRefused();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!state.delivery()->keystrokesPaste());
        QTRY_VERIFY(!shownIn(f.panel->toastWindow(), QStringLiteral("toastPasteButton")));
        QVERIFY(shownIn(f.panel->toastWindow(), QStringLiteral("toastCopiedNote")));
    }

    void conversationWindowLinks_data()
    {
        QTest::addColumn<Desktop>("desktop");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<bool>("copyEnabled");
        QTest::addColumn<QString>("note");
        QTest::newRow("keystrokes paste") << Desktop{true, true} << true << true << QString();
        QTest::newRow("copy only") << Desktop{false, true} << false << true << copiedNote;
        QTest::newRow("clipboard not writable") << Desktop{true, false} << false << false
                                                << QStringLiteral("Copying is not available on this desktop");
        QTest::newRow("nothing reaches other programs") << Desktop{false, false} << false << false
                                                        << QStringLiteral("Copying is not available on this desktop");
    }
    // The composer's links: Paste only where it can paste, "Copy latest" disabled with its
    // reason where the clipboard takes nothing, and on a copy-only desktop the line that
    // says the answer is on the clipboard.
    void conversationWindowLinks()
    {
        QFETCH(Desktop, desktop);
        QFETCH(bool, paste);
        QFETCH(bool, copyEnabled);
        QFETCH(QString, note);
        Flow f(desktop);
        AppState &state = f.start();
        f.runCommand();
        state.openAgentConversation(*state.activeAgentConversationID());
        QTRY_VERIFY_WITH_TIMEOUT(f.panel->isConversationPanelVisible(), runWait);
        QQuickWindow *window = f.panel->conversationWindow();
        QCOMPARE(shownIn(window, QStringLiteral("pasteButton")), paste);
        QVERIFY(shownIn(window, QStringLiteral("copyLatestButton")));
        QCOMPARE(itemIn(window, QStringLiteral("copyLatestButton"))->isEnabled(), copyEnabled);
        QCOMPARE(shownIn(window, QStringLiteral("copiedNote")), !note.isEmpty());
        QCOMPARE(itemIn(window, QStringLiteral("copiedNote"))->property("text").toString(), note);
    }

    // An older answer is not on the clipboard until "Copy latest" puts it there; then the
    // line says so.
    void copyLatestOnACopyOnlyDesktopSaysHowToPaste()
    {
        AgentSettings settings;
        settings.copyResult = false;
        settings.automaticPaste = false;
        Flow f({false, true});
        f.h.setAgentSettings(settings);
        AppState &state = f.start();
        f.runCommand();
        state.openAgentConversation(*state.activeAgentConversationID());
        QTRY_VERIFY_WITH_TIMEOUT(f.panel->isConversationPanelVisible(), runWait);
        AgentConversationViewModel *model = f.panel->conversationModel();
        QCOMPARE(model->copiedNote(), QString());
        QVERIFY(!model->isPasteOffered());
        f.h.desktop.clipboard->writeByOtherProgram({textItem(QStringLiteral("something else"))});

        model->copyLatest();
        QCOMPARE(f.h.desktop.clipboard->text(), std::optional(QStringLiteral("Hello, world")));
        QCOMPARE(model->copiedNote(), copiedNote);
        QTRY_VERIFY(shownIn(f.panel->conversationWindow(), QStringLiteral("copiedNote")));
    }

    void copyLatestDoesNothingWhereTheClipboardTakesNothing()
    {
        Flow f({true, false});
        f.h.desktop.clipboard->writeByOtherProgram({textItem(QStringLiteral("the user's"))});
        f.h.desktop.clipboard->writable = false;
        AppState &state = f.start();
        f.runCommand();
        state.openAgentConversation(*state.activeAgentConversationID());
        AgentConversationViewModel *model = f.panel->conversationModel();
        QVERIFY(!model->isCopyEnabled());
        model->copyLatest();
        QCOMPARE(f.h.desktop.clipboard->text(), std::optional(QStringLiteral("the user's")));
        QCOMPARE(model->copiedNote(), QString());
    }

    void setUpAndAccountWhereNoKeystrokePastes_data()
    {
        QTest::addColumn<bool>("keystrokes");
        QTest::addColumn<bool>("asksEachTime");
        QTest::newRow("copy only") << false << false;
        QTest::newRow("copy only, the desktop would ask every time") << false << true;
        QTest::newRow("keystrokes paste") << true << false;
    }
    // The set-up's accessibility page and Settings > Account say that auto-paste is not
    // available (Account still allows the access that reading selected text needs); Home
    // asks for nothing that would not help. Where the desktop would ask for the keystrokes
    // every time, the set-up, Account and Behaviour say so.
    void setUpAndAccountWhereNoKeystrokePastes()
    {
        QFETCH(bool, keystrokes);
        QFETCH(bool, asksEachTime);
        Flow f({keystrokes, true});
        f.h.desktop.keystrokes->wouldAskEachTime = asksEachTime;
        const QString unavailable = asksEachTime
                                        ? QStringLiteral("Auto-paste is not available: this desktop would ask for permission "
                                                         "each time Sorvane starts")
                                        : QStringLiteral("Auto-paste is not available on this desktop");
        f.h.t.permissions.accessibility = false;
        f.h.desktop.accessibility->trusted = false;
        AppState &state = f.start();

        QmlScene setUp(&state);
        QVERIFY2(setUp.load("import Sorvane\nPermissionPage { microphone: false; granted: appState.accessibilityGranted;"
                            " autoPasteAvailable: appState.delivery.keystrokesPaste;"
                            " asksEachTime: appState.delivery.keystrokesAskEachTime }"),
                 setUp.errors());
        QCOMPARE(setUp.read("permissionButton", "title").toString(),
                 keystrokes ? QStringLiteral("Allow auto-paste") : QStringLiteral("Auto-paste not available"));
        QCOMPARE(setUp.read("permissionButton", "enabled").toBool(), keystrokes);
        QCOMPARE(setUp.read("permissionExplanation", "text").toString().startsWith(unavailable + QLatin1Char('.')),
                 !keystrokes);

        QmlScene settings(&state);
        QVERIFY2(settings.load("import Sorvane\nAccountArea { width: 700 }"), settings.errors());
        QQuickItem *row = settings.find("permission_Accessibility");
        QVERIFY(row);
        QCOMPARE(row->property("detail").toString(),
                 keystrokes ? QStringLiteral("Required for the full workflow")
                            : unavailable + QStringLiteral("; allow it to send selected text to Command"));
        // Selected text needs the accessibility bus on every desktop: it can be allowed here.
        QVERIFY(QmlScene::findObject(row, QStringLiteral("permissionAllow")));

        QmlScene home(&state);
        QVERIFY2(home.load("import Sorvane\nHomeView {}", QSize(907, 700)), home.errors());
        QCOMPARE(home.find("attention_accessibility") != nullptr, keystrokes);

        // Settings > Behaviour: the automatic paste switches show off and cannot be changed,
        // and their rows say why; the stored choices stay.
        QVERIFY(state.automaticPaste() && state.agentSettings().automaticPaste);
        QmlScene behaviour(&state);
        QVERIFY2(behaviour.load("import Sorvane\nBehaviourArea { width: 700 }"), behaviour.errors());
        const QString copied =
            asksEachTime ? unavailable + QStringLiteral(". The result is copied, press Ctrl+V to paste it")
                         : unavailable + QStringLiteral(": the result is copied, press Ctrl+V to paste it");
        for (const char *name : {"pasteRow", "agentPasteRow"}) {
            QQuickItem *row = behaviour.find(QString::fromLatin1(name));
            QVERIFY(row);
            QCOMPARE(row->property("detail").toString() == copied, !keystrokes);
        }
        for (const char *name : {"pasteSwitch", "agentPasteSwitch", "restoreSwitch"})
            QCOMPARE(behaviour.read(QString::fromLatin1(name), "enabled").toBool(), keystrokes);
        QCOMPARE(behaviour.read("pasteSwitch", "value").toBool(), keystrokes);
        QCOMPARE(behaviour.read("agentPasteSwitch", "value").toBool(), keystrokes);
        QVERIFY(state.automaticPaste() && state.agentSettings().automaticPaste);
    }

    void screenshotShortcutOnlyWhereAScreenshotCanBeTaken_data()
    {
        QTest::addColumn<bool>("screenshots");
        QTest::newRow("window screenshots") << true;
        QTest::newRow("no window screenshots") << false;
    }
    // With a writing model that reads images, the screenshot shortcut is registered and
    // offered in Settings > Shortcuts only where the desktop takes window screenshots.
    void screenshotShortcutOnlyWhereAScreenshotCanBeTaken()
    {
        QFETCH(bool, screenshots);
        Flow f({true, true});
        f.h.desktop.capture->available = screenshots;
        f.h.desktop.capture->granted = screenshots;
        AppState &state = f.start();
        AgentSettings settings = state.agentSettings();
        settings.writingProvider = AgentWritingProvider::OpenAI;
        settings.selectedOpenAIModelID = QStringLiteral("openai-luna");
        state.setAgentSettings(settings);
        QVERIFY(state.selectedAgentModel() && state.selectedAgentModel()->capabilities.images);

        const auto &held = f.h.t.fakes.hotKeys->registrations;
        QCOMPARE(std::any_of(held.begin(), held.end(),
                             [](const auto &r) { return r.id == HotKeyManager::AgentScreenshotId; }),
                 screenshots);
        const QList<ShortcutSlot> slots = state.shortcutSlots();
        QCOMPARE(std::any_of(slots.begin(), slots.end(),
                             [](const ShortcutSlot &slot) { return slot.recorder == QLatin1String("agentScreenshot"); }),
                 screenshots);

        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nShortcutsArea { width: 700 }"), scene.errors());
        QCOMPARE(scene.isShown("agentScreenshotRow"), screenshots);
        QVERIFY(scene.isShown("agentRow"));
    }
};

QTEST_MAIN(CopyOnlyScreensTest)
#include "tst_copy_only_screens.moc"
