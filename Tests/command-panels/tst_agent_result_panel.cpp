/*
 * Drives the agent result panel through PanelHarness and checks its two windows: the toast that
 * reports a finished run, and the conversation window. Each test sets any harness options before
 * build(), adds conversations with addConversation, and then calls showResult or the state's
 * openAgentConversation; neither window exists before that first use. The timing tests check the
 * toast's hide wait, which a new show restarts and a pointer over the card holds back. The
 * conversation tests check its flags, size, centring, minimize and close handling, and how closing
 * reaches the app state.
 */
#include "PanelHarness.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QSignalSpy>

using namespace sorvane;
using namespace sorvane::testing;
using namespace std::chrono_literals;

class AgentResultPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // After build the panel exists but has created neither window; they are made on the first show
    // or open.
    void windowsAreMadeOnFirstUse()
    {
        PanelHarness h;
        h.build();
        QVERIFY(h.panel);
        QVERIFY(!h.panel->toastWindow());
        QVERIFY(!h.panel->conversationWindow());
        QVERIFY(!h.panel->isConversationPanelVisible());
    }

    void toastShowsAtTheTopRightWithoutTakingFocus()
    {
        PanelHarness h;
        h.build();
        const QUuid id = h.addConversation(QStringLiteral("Reply to Ana"), QStringLiteral("Dear Ana"));
        h.panel->showResult(id);
        QQuickWindow *toast = h.panel->toastWindow();
        QVERIFY(toast);
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->size(), QSize(350, 116));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // right() + 1 is the area's exclusive right edge, so on a 1920-wide screen starting at x 0
        // the toast's x is 1920 - 350 - 18 = 1552, and it sits 18 pixels below the top of the free
        // area.
        QCOMPARE(toast->position(), QPoint(available.right() + 1 - 350 - 18, available.top() + 18));
        // The toast must not take focus, so showing it leaves keyboard focus in the window that
        // had it.
        QVERIFY(toast->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(toast->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(toast->flags().testFlag(Qt::FramelessWindowHint));
        // Masking with WindowType_Mask separates the window type from the hint bits, so the type
        // itself must be Tool.
        QCOMPARE(toast->flags() & Qt::WindowType_Mask, Qt::Tool);
        // A shown toast starts its hide wait at once.
        QVERIFY(h.panel->isHideScheduled());
        QCOMPARE(h.panel->resultConversationID(), std::optional(id));
    }

    void toastHidesByItselfAndASecondShowRestartsTheWait()
    {
        PanelHarness h;
        const auto delay = 3000ms;
        h.options.toastHideDelay = delay;
        h.build();
        const QUuid id = h.addConversation(QStringLiteral("Reply"), QStringLiteral("Answer"));
        h.panel->showResult(id);
        QQuickWindow *toast = h.panel->toastWindow();

        // A third into the wait, the toast is shown again (the margin lets a busy
        // machine run late without the first wait running out).
        QTimer later;
        later.setSingleShot(true);
        QSignalSpy laterSpy(&later, &QTimer::timeout);
        later.start(1000ms);
        QVERIFY(laterSpy.wait(20000));
        QVERIFY(toast->isVisible());
        // This second show comes about 1 s into a 3 s wait and must start the full 3 s again, so
        // the hide is expected about 3 s later; the check below accepts 2.8 s or more.
        h.panel->showResult(id);
        QElapsedTimer sinceSecondShow;
        sinceSecondShow.start();

        QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 20000);
        // Without the restart it would have gone at most 2 s after the second show; a
        // timer may fire a little early, never a third early.
        QVERIFY2(sinceSecondShow.elapsed() >= 2800, qPrintable(QString::number(sinceSecondShow.elapsed())));
        // Once the toast has hidden itself, no wait remains scheduled.
        QVERIFY(!h.panel->isHideScheduled());
    }

    void pointerOverTheToastHoldsTheHideBack()
    {
        PanelHarness h;
        h.options.toastHideDelay = 2000ms;
        h.build();
        const QUuid id = h.addConversation(QStringLiteral("Reply"), QStringLiteral("Answer"));
        h.panel->showResult(id);
        QQuickWindow *toast = h.panel->toastWindow();
        QVERIFY(QTest::qWaitForWindowExposed(toast));

        // A real pointer move over the card, through the view's hover handling, while
        // a wait just begun still runs.
        h.panel->showResult(id);
        QVERIFY(h.panel->isHideScheduled());
        // (175, 58) is the centre of the 350 by 116 toast, so the move lands on the card, and
        // hovering it must cancel the scheduled hide.
        QTest::mouseMove(toast, QPoint(175, 58));
        QTRY_VERIFY_WITH_TIMEOUT(!h.panel->isHideScheduled(), 10000);
        QVERIFY(toast->isVisible());
        // A show while the pointer is over it does not start the wait either.
        h.panel->showResult(*h.panel->resultConversationID());
        QVERIFY(!h.panel->isHideScheduled());

        // The pointer leaves: the whole wait starts again and then the toast goes.
        h.panel->setToastHovered(false);
        QVERIFY(h.panel->isHideScheduled());
        QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 20000);
    }

    // Hiding before any show must not create the toast window, and a second hide after the first
    // must leave it hidden with no wait scheduled.
    void hideOnAHiddenToastChangesNothing()
    {
        PanelHarness h;
        h.build();
        h.panel->hideResult();
        QVERIFY(!h.panel->toastWindow());
        QVERIFY(!h.panel->isHideScheduled());
        h.panel->showResult(h.addConversation(QStringLiteral("Reply"), QStringLiteral("Answer")));
        h.panel->hideResult();
        h.panel->hideResult();
        QVERIFY(!h.panel->toastWindow()->isVisible());
        QVERIFY(!h.panel->isHideScheduled());
    }

    void openOpensTheConversationOfTheRunThatFinished()
    {
        PanelHarness h;
        AppState &state = h.build();
        const QUuid finished = h.addConversation(QStringLiteral("Reply to Ana"), QStringLiteral("Dear Ana"));
        const QUuid other = h.addConversation(QStringLiteral("Summarise"), QStringLiteral("In short"));
        h.panel->showResult(finished);
        // Something else became active before the click.
        state.setActiveAgentConversationID(other);
        QVERIFY(QTest::qWaitForWindowExposed(h.panel->toastWindow()));

        PanelHarness::click(h.toastItem(QStringLiteral("toastOpenButton")));
        QTRY_VERIFY_WITH_TIMEOUT(h.panel->isConversationPanelVisible(), 10000);
        // The open button opens the conversation given to showResult, overriding the one made
        // active in between.
        QCOMPARE(state.activeAgentConversationID(), std::optional(finished));
        QVERIFY(state.agentPanelVisible());
        QVERIFY(!h.panel->toastWindow()->isVisible());
        // The recorded call list must hold exactly one activate.
        QCOMPARE(h.t.windows.calls, QStringList{QStringLiteral("activate")});
        QCOMPARE(h.panel->conversationModel()->title(), QStringLiteral("Reply to Ana"));
    }

    // Both the dismiss and the close button must hide the toast, cancel its wait, leave the panel
    // marked not visible and never create the conversation window.
    void dismissAndCloseHideTheToast_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("dismiss") << QStringLiteral("toastDismissButton");
        QTest::newRow("close") << QStringLiteral("toastCloseButton");
    }
    void dismissAndCloseHideTheToast()
    {
        QFETCH(QString, button);
        PanelHarness h;
        AppState &state = h.build();
        const QUuid id = h.addConversation(QStringLiteral("Reply"), QStringLiteral("Answer"));
        h.panel->showResult(id);
        QVERIFY(QTest::qWaitForWindowExposed(h.panel->toastWindow()));
        PanelHarness::click(h.toastItem(button));
        QTRY_VERIFY_WITH_TIMEOUT(!h.panel->toastWindow()->isVisible(), 10000);
        QVERIFY(!h.panel->isHideScheduled());
        QVERIFY(!state.agentPanelVisible());
        QVERIFY(!h.panel->conversationWindow());
    }

    void pasteShowsOnlyWhenNeeded()
    {
        PanelHarness h;
        AppState &state = h.build();
        h.panel->showResult(h.addConversation(QStringLiteral("Reply"), QStringLiteral("Dear Ana")));
        QVERIFY(QTest::qWaitForWindowExposed(h.panel->toastWindow()));
        // The paste button exists from the first show but stays hidden until the state says the
        // result needs pasting, and it appears without any wait on the event loop.
        QQuickItem *paste = h.toastItem(QStringLiteral("toastPasteButton"));
        QVERIFY(paste);
        QVERIFY(!paste->isVisible());
        state.setAgentResultNeedsPaste(true);
        QVERIFY(paste->isVisible());
        // At the right end of the action row.
        QQuickItem *dismiss = h.toastItem(QStringLiteral("toastDismissButton"));
        QVERIFY(paste->mapToScene(QPointF(0, 0)).x() > dismiss->mapToScene(QPointF(dismiss->width(), 0)).x());
        // Its right edge in scene coordinates must equal 4 + 342 - 13 = 333, and its left edge
        // lies past the dismiss button's right edge.
        QCOMPARE(paste->mapToScene(QPointF(paste->width(), 0)).x(), 4.0 + 342.0 - 13.0);
    }

    void toastShowsTheResultOnOneLine()
    {
        PanelHarness h;
        AppState &state = h.build();
        // A result of 400 characters set before the show must still render on one line, marked
        // truncated, with the text's right edge inside the 350-wide toast.
        state.setAgentResultText(QString(400, QLatin1Char('w')));
        h.panel->showResult(h.addConversation(QStringLiteral("Reply"), QStringLiteral("Answer")));
        QQuickItem *text = h.toastItem(QStringLiteral("toastResultText"));
        QVERIFY(text);
        QCOMPARE(text->property("lineCount").toInt(), 1);
        QVERIFY(text->property("truncated").toBool());
        QVERIFY(text->mapToScene(QPointF(text->width(), 0)).x() <= 350);
    }

    void toastFollowsTheOverlayAppearance()
    {
        PanelHarness h;
        bool systemDark = false;
        // The lambda reads systemDark by reference, so changing the variable later changes what
        // the panel sees the next time it asks.
        h.options.systemPrefersDark = [&systemDark] { return systemDark; };
        AppState &state = h.build();
        state.setOverlayAppearance(OverlayAppearance::Light);
        h.panel->showResult(h.addConversation(QStringLiteral("Reply"), QStringLiteral("Answer")));
        QQuickItem *card = h.toastItem(QStringLiteral("toastCard"));
        // Light gives a near-opaque white fill and Dark a near-opaque black one.
        QCOMPARE(card->property("fill").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.98f));
        state.setOverlayAppearance(OverlayAppearance::Dark);
        QCOMPARE(card->property("fill").value<QColor>(), QColor::fromRgbF(0, 0, 0, 0.95f));
        // The desktop preference is flipped before Automatic is chosen, so choosing Automatic must
        // give the dark fill.
        systemDark = true;
        state.setOverlayAppearance(OverlayAppearance::Automatic);
        QVERIFY(h.panel->usesDarkAppearance());
        QCOMPARE(card->property("fill").value<QColor>(), QColor::fromRgbF(0, 0, 0, 0.95f));
    }

    void conversationWindowIsANormalWindow()
    {
        PanelHarness h;
        AppState &state = h.build();
        state.openAgentConversation(h.addConversation(QStringLiteral("Reply"), QStringLiteral("Answer")));
        QQuickWindow *window = h.panel->conversationWindow();
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Sorvane \u2014 Command"));
        QCOMPARE(window->flags() & Qt::WindowType_Mask, Qt::Window);
        QVERIFY(!window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QCOMPARE(window->size(), QSize(560, 680));
        QCOMPARE(window->minimumSize(), QSize(440, 520));
        QVERIFY(window->isVisible());
        const QRect available = window->screen()->availableGeometry();
        // The window is centred in its screen's free area, with each side getting half of the
        // spare space, the same arithmetic that centredTopLeft is tested with.
        QCOMPARE(window->position(), QPoint(available.x() + (available.width() - 560) / 2,
                                            available.y() + (available.height() - 680) / 2));
    }

    void closingTheWindowTellsTheState()
    {
        PanelHarness h;
        AppState &state = h.build();
        const QUuid first = h.addConversation(QStringLiteral("Reply"), QStringLiteral("Answer"));
        state.openAgentConversation(first);
        QQuickWindow *window = h.panel->conversationWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(state.agentPanelVisible());

        // Hiding for another reason is not a close.
        window->hide();
        QVERIFY(state.agentPanelVisible());
        state.openAgentConversation(first);
        QVERIFY(window->isVisible());

        QSignalSpy spy(&state, &AppState::agentPanelVisibleChanged);
        // close() returns true, and a single agentPanelVisibleChanged emission shows that a real
        // close, unlike hide(), reaches the state exactly once.
        QVERIFY(window->close());
        QCOMPARE(spy.count(), 1);
        QVERIFY(!state.agentPanelVisible());
        QVERIFY(!window->isVisible());
        // The same window comes back, in the centre again.
        window->setPosition(10, 10);
        state.openAgentConversation(first);
        QCOMPARE(h.panel->conversationWindow(), window);
        QVERIFY(window->isVisible());
        QVERIFY(window->position() != QPoint(10, 10));
    }

    void openingAnotherConversationKeepsTheWindowsPlace()
    {
        PanelHarness h;
        AppState &state = h.build();
        state.openAgentConversation(h.addConversation(QStringLiteral("Reply"), QStringLiteral("Answer")));
        QQuickWindow *window = h.panel->conversationWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // An open while the window is already shown must keep the moved position and only swap the
        // conversation.
        window->setPosition(40, 60);
        state.openAgentConversation(h.addConversation(QStringLiteral("Summarise"), QStringLiteral("In short")));
        QCOMPARE(window->position(), QPoint(40, 60));
        QCOMPARE(h.panel->conversationModel()->title(), QStringLiteral("Summarise"));
    }

    void openingRestoresAMinimizedWindow()
    {
        PanelHarness h;
        AppState &state = h.build();
        const QUuid id = h.addConversation(QStringLiteral("Reply"), QStringLiteral("Answer"));
        state.openAgentConversation(id);
        QQuickWindow *window = h.panel->conversationWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->setWindowStates(Qt::WindowMinimized);
        // Minimizing goes through the platform, so the test polls until the state applies before
        // opening again.
        QTRY_VERIFY_WITH_TIMEOUT(window->windowStates().testFlag(Qt::WindowMinimized), 10000);
        state.openAgentConversation(id);
        // Opening must clear the minimized state at once.
        QVERIFY(!window->windowStates().testFlag(Qt::WindowMinimized));
        QVERIFY(window->isVisible());
    }

    void openingAConversationHidesTheToast()
    {
        PanelHarness h;
        AppState &state = h.build();
        const QUuid id = h.addConversation(QStringLiteral("Reply"), QStringLiteral("Answer"));
        h.panel->showResult(id);
        QVERIFY(h.panel->toastWindow()->isVisible());
        // Opening the conversation hides the toast and cancels its wait within the same call, with
        // no turn of the event loop in between.
        state.openAgentConversation(id);
        QVERIFY(!h.panel->toastWindow()->isVisible());
        QVERIFY(!h.panel->isHideScheduled());
    }
};

// QTEST_MAIN creates a GUI application, which both windows need.
QTEST_MAIN(AgentResultPanelTest)
#include "tst_agent_result_panel.moc"
