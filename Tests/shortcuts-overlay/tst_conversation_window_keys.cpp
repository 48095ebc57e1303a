/*
 * Drives the conversation window through PanelHarness with real key events and accessibility
 * queries. Each test builds an Open, which adds one conversation to the harness store, opens it
 * through AppState and keeps the window the panel shows for it. The tests then check three things.
 * The follow-up field takes focus on every opening. Ctrl with Return or keypad Enter sends the
 * follow-up from any focused item, while a blank one is not sent. The send and microphone buttons
 * expose a button role and a name.
 */
#include "../command-panels/PanelHarness.h"

#include <QAccessible>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

// The conversation window under the keyboard and a screen reader: it opens ready to
// type, sends with Ctrl+Enter wherever its focus is, and its send button has a name.
class ConversationWindowKeysTest : public QObject {
    Q_OBJECT

    struct Open {
        PanelHarness h;
        QUuid id;
        QQuickWindow *window = nullptr;

        Open()
        {
            // build() yields the app state that opens the conversation, and the window is fetched
            // only after opening.
            AppState &state = h.build();
            id = h.addConversation(QStringLiteral("Reply to Ana"), QStringLiteral("Dear Ana, thank you."));
            state.openAgentConversation(id);
            window = h.panel->conversationWindow();
        }
        // Counts messages in the stored conversation, so sends are checked in the store rather
        // than in the window.
        qsizetype messages() { return h.store().conversation(id)->messages.size(); }
    };

private Q_SLOTS:
    void theFieldHasTheFocusEachTimeTheWindowOpens()
    {
        Open o;
        QVERIFY(QTest::qWaitForWindowActive(o.window));
        QQuickItem *field = o.h.conversationItem(QStringLiteral("followUpField"));
        QVERIFY(field);
        // Focus may arrive after the window turns active, so it is polled for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 10000);

        // The user reads an answer, closes the window, and opens the conversation again.
        QQuickItem *answer = o.h.conversationItem(QStringLiteral("messageText"));
        QVERIFY(answer);
        answer->forceActiveFocus();
        // Moving focus to the answer first proves that the later check sees focus given again on
        // reopening, not focus kept from before.
        QVERIFY(!field->hasActiveFocus());
        o.window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!o.window->isVisible(), 10000);
        // Reopening goes through the app state just as the first opening did.
        o.h.state().openAgentConversation(o.id);
        QVERIFY(QTest::qWaitForWindowActive(o.window));
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 10000);
    }

    void ctrlEnterSendsWhereverTheFocusIs_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("key");
        QTest::newRow("an answer's text, Return") << "messageText" << int(Qt::Key_Return);
        QTest::newRow("an answer's text, keypad Enter") << "messageText" << int(Qt::Key_Enter);
        // An empty name stands for the window's content item, with no control in particular
        // focused.
        QTest::newRow("nothing in particular") << "" << int(Qt::Key_Return);
        QTest::newRow("the field") << "followUpField" << int(Qt::Key_Return);
    }
    void ctrlEnterSendsWhereverTheFocusIs()
    {
        QFETCH(QString, focused);
        QFETCH(int, key);
        Open o;
        QVERIFY(QTest::qWaitForWindowActive(o.window));
        QQuickItem *target = focused.isEmpty() ? o.window->contentItem() : o.h.conversationItem(focused);
        QVERIFY(target);
        target->forceActiveFocus();
        QTRY_VERIFY_WITH_TIMEOUT(target->hasActiveFocus(), 10000);
        // The follow-up is set through the model so that the key press alone decides whether it is
        // sent.
        o.h.panel->conversationModel()->setFollowUp(QStringLiteral("Make it shorter"));

        QTest::keyClick(o.window, Qt::Key(key), Qt::ControlModifier);
        // One send takes this conversation to three messages, and the field is cleared afterwards.
        QCOMPARE(o.messages(), 3);
        QCOMPARE(o.h.store().conversation(o.id)->messages.last().text, QStringLiteral("Make it shorter"));
        QCOMPARE(o.h.panel->conversationModel()->followUp(), QString());

        // A blank follow-up is not sent, from anywhere either.
        o.h.panel->conversationModel()->setFollowUp(QStringLiteral("  \n "));
        QTest::keyClick(o.window, Qt::Key(key), Qt::ControlModifier);
        // Whitespace-only text is not sent, so the count stays at three.
        QCOMPARE(o.messages(), 3);
    }

    void theSendButtonIsNamedSendForScreenReaders()
    {
        // Accessibility is switched on first so that queryAccessibleInterface returns interfaces
        // for the items.
        QAccessible::setActive(true);
        Open o;
        QVERIFY(QTest::qWaitForWindowExposed(o.window));
        const QHash<QString, QString> names{{QStringLiteral("sendButton"), QStringLiteral("Send")},
                                            {QStringLiteral("micButton"), QStringLiteral("Speak a follow-up")}};
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            QAccessibleInterface *button = QAccessible::queryAccessibleInterface(o.h.conversationItem(it.key()));
            QVERIFY2(button, qPrintable(it.key()));
            QCOMPARE(button->role(), QAccessible::Button);
            // The accessible name must match the expected text exactly.
            QCOMPARE(button->text(QAccessible::Name), it.value());
        }
    }
};

// QTEST_MAIN creates a GUI application, which the Quick windows need.
QTEST_MAIN(ConversationWindowKeysTest)
#include "tst_conversation_window_keys.moc"
