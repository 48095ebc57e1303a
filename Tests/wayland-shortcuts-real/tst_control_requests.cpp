// What the running program does with the control command's requests: an action that
// cannot act says why in one sentence, and push-to-talk's press and release, two
// processes that may arrive in either order, pair in the order they were made.
#include "Platform/DBus/PortalHotKeyBackend.h"
#include "Shell/PushToTalkOrder.h"
#include "TestAppState.h"
#include "TestPaths.h"

#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// A push-to-talk event as the desktop made it: press or release, and when (ms since boot).
struct Made {
    bool press = true;
    qint64 at = 0;
};

ControlRequest pushToTalk(const Made &made)
{
    return {made.press ? ShortcutAction::PushToTalkPress : ShortcutAction::PushToTalkRelease, {}, made.at};
}

} // namespace

Q_DECLARE_METATYPE(QList<Made>)

class ControlRequestsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestAppState> t;

    AppState &build()
    {
        t = std::make_unique<TestAppState>();
        t->engineLocator = [](SpeechEngine) { return std::optional<QString>(testProgram(QStringLiteral("fake-speech-engine"))); };
        t->runtimeExecutable = testProgram(QStringLiteral("fake-sorvane-agent"));
        t->placeSpeechModelFile(QStringLiteral("pocket"));
        return t->build();
    }

    // Waits for what the hot-key manager delivers on a later turn.
    static void settle() { QTest::qWait(0); QCoreApplication::processEvents(); }

private Q_SLOTS:
    // Arrivals in order; whether each acts.
    void order_data()
    {
        QTest::addColumn<QList<Made>>("arrivals");
        QTest::addColumn<QList<bool>>("admitted");
        QTest::newRow("press, then its release") << QList<Made>{{true, 1000}, {false, 1100}} << QList<bool>{true, true};
        QTest::newRow("the release overtook its press")
            << QList<Made>{{false, 1100}, {true, 1000}} << QList<bool>{true, false};
        QTest::newRow("the release and its press in the same tick, the release first")
            << QList<Made>{{false, 1000}, {true, 1000}} << QList<bool>{true, false};
        QTest::newRow("a late release of the press before the held one")
            << QList<Made>{{true, 1000}, {true, 2000}, {false, 1100}, {false, 2100}}
            << QList<bool>{true, true, false, true};
        QTest::newRow("after a lost release the next pair still acts")
            << QList<Made>{{true, 1000}, {true, 5000}, {false, 5100}, {true, 6000}, {false, 6100}}
            << QList<bool>{true, true, true, true, true};
        QTest::newRow("from an older command, with no time") << QList<Made>{{false, 0}, {true, 0}} << QList<bool>{true, true};
    }

    void order()
    {
        QFETCH(QList<Made>, arrivals);
        QFETCH(QList<bool>, admitted);
        PushToTalkOrder order;
        QList<bool> acted;
        for (const Made &made : arrivals)
            acted.append(made.press ? order.admitPress(made.at) : order.admitRelease(made.at));
        QCOMPARE(acted, admitted);
    }

    // Keys KDE keeps for itself are not asked of its portal: they would be named in its
    // answer and never fire.
    void keysTheDesktopKeeps_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("kept");
        QTest::newRow("KRunner's") << "ALT+space" << "KDE" << true;
        QTest::newRow("a console switch") << "CTRL+ALT+F2" << "KDE" << true;
        QTest::newRow("the last console switch") << "CTRL+ALT+F12" << "KDE" << true;
        QTest::newRow("no thirteenth") << "CTRL+ALT+F13" << "KDE" << false;
        QTest::newRow("with Shift it is free") << "CTRL+ALT+SHIFT+space" << "KDE" << false;
        QTest::newRow("Command's") << "CTRL+ALT+c" << "KDE" << false;
        QTest::newRow("elsewhere Alt+Space is ours") << "ALT+space" << "Hyprland" << false;
        QTest::newRow("KDE among others") << "ALT+space" << "foo:KDE" << true;
    }

    void keysTheDesktopKeeps()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, desktop);
        QFETCH(bool, kept);
        QCOMPARE(PortalHotKeyBackend::keptByDesktop(trigger, desktop), kept);
    }

    // Through the state: a release that overtook its press leaves nothing recording, and a
    // release older than the held press does not end it.
    void pushToTalkInTheOrderMade()
    {
        AppState &state = build();
        QVERIFY(state.performControlRequest(pushToTalk({false, 2100})));
        QVERIFY(state.performControlRequest(pushToTalk({true, 2000})));
        settle();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Idle);

        QVERIFY(state.performControlRequest(pushToTalk({true, 3000})));
        QTRY_COMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        QVERIFY(state.performControlRequest(pushToTalk({false, 2500})));
        settle();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        t->fakes.audioInput->pushSamples(QVector<qint16>(1600, 900));
        QVERIFY(state.performControlRequest(pushToTalk({false, 3100})));
        QTRY_VERIFY(state.status().kind() != CaptureStatus::Kind::Recording);
        QVERIFY(!state.pushToTalkActive());
    }

    // A request that cannot act is refused with one sentence, and nothing happens.
    void whatCannotActSaysWhy()
    {
        AppState &state = build();
        const auto cancel = state.performControlRequest({ShortcutAction::Cancel, {}});
        QVERIFY(!cancel);
        QCOMPARE(cancel.error(), QStringLiteral("Nothing is recording or running, so there is nothing to cancel."));

        const QUuid stranger = QUuid::fromString(QStringLiteral("{6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f}"));
        const auto profile = state.performControlRequest({ShortcutAction::ToggleCommandProfile, stranger});
        QVERIFY(!profile);
        QCOMPARE(profile.error(), QStringLiteral("No Command profile has the id 6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f."));

        // No writing model is chosen here, so none takes images.
        QVERIFY(!state.screenshotShortcutRegistered());
        const auto screenshot = state.performControlRequest({ShortcutAction::ToggleCommandScreenshot, {}});
        QVERIFY(!screenshot);
        QVERIFY(screenshot.error().contains(QLatin1String("does not take images")));
        settle();
        QCOMPARE(state.agentPhase(), AgentPhase::Idle);

        // While a shortcut is being recorded every shortcut rests.
        state.setHotKeysSuspended(true);
        const auto suspended = state.performControlRequest({ShortcutAction::ToggleDictation, {}});
        QVERIFY(!suspended);
        QVERIFY(suspended.error().contains(QLatin1String("recording a shortcut")));
        settle();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Idle);
        state.setHotKeysSuspended(false);

        // With a recording running the cancel acts.
        QVERIFY(state.performControlRequest({ShortcutAction::ToggleDictation, {}}));
        QTRY_COMPARE(state.status().kind(), CaptureStatus::Kind::Recording);
        QVERIFY(state.performControlRequest({ShortcutAction::Cancel, {}}));
        QTRY_COMPARE(state.status().kind(), CaptureStatus::Kind::Idle);
    }
};

QTEST_MAIN(ControlRequestsTest)
#include "tst_control_requests.moc"
