/*
 * Tests the conversation window of the Command panels by opening a stored conversation through
 * AppState, then checking what the QML window shows and what its view model reports as the store,
 * the agent phase and the streamed text change. Items are found by objectName, and countShown
 * counts only those actually visible. Most tests share the Open fixture: a harness built, one
 * conversation added with a request and an answer, and that conversation opened before the model
 * and window are taken from the panel. Each test builds its own harness, so nothing carries over
 * between them.
 */
#include "PanelHarness.h"


#include <QSignalSpy>

using namespace sorvane;
using namespace sorvane::testing;
using namespace std::chrono_literals;

namespace {

// Starts from the state's current settings and only switches the writing provider and the OpenAI
// model, so nothing else changes; the camera test then expects the camera button to appear for
// this choice.
AgentSettings imageModelSettings(const AppState &state)
{
    AgentSettings settings = state.agentSettings();
    settings.writingProvider = AgentWritingProvider::OpenAI;
    settings.selectedOpenAIModelID = QStringLiteral("openai-luna");
    return settings;
}

// Counts items named name in the tree under under, skipping a hidden item together with its whole
// subtree, since a visible child of a hidden parent is not on screen. under itself counts if it
// matches, and it must not be null.
int countShown(QQuickItem *under, const QString &name)
{
    int count = 0;
    // The lambda takes itself as its first argument so it can recurse without std::function; the
    // call below passes it in.
    const auto visit = [&](auto &self, QQuickItem *item) -> void {
        if (!item->isVisible())
            return;
        if (item->objectName() == name)
            ++count;
        for (QQuickItem *child : item->childItems())
            self(self, child);
    };
    visit(visit, under);
    return count;
}

} // namespace

class AgentConversationViewTest : public QObject {
    Q_OBJECT

    // The window open on a conversation with one turn.
    struct Open {
        // Declared first, so it is built before the pointers below are filled from it and is
        // destroyed last.
        PanelHarness h;
        QUuid id;
        // Not owned here; both are read from the panel only after the conversation is opened.
        AgentConversationViewModel *model = nullptr;
        QQuickWindow *window = nullptr;

        Open()
        {
            // build must come before addConversation; the conversation added holds two messages,
            // the request and the answer, which the tests below count.
            AppState &state = h.build();
            id = h.addConversation(QStringLiteral("Reply to Ana"), QStringLiteral("Dear Ana, thank you."));
            state.openAgentConversation(id);
            model = h.panel->conversationModel();
            window = h.panel->conversationWindow();
        }
        // Counts only visible message bubbles; the streaming bubble has its own name and is
        // counted by streamingBubbles.
        int bubbles() const { return countShown(window->contentItem(), QStringLiteral("messageBubble")); }
        int streamingBubbles() const { return countShown(window->contentItem(), QStringLiteral("streamingBubble")); }
    };

private Q_SLOTS:
    void showsTheConversationsTurns()
    {
        Open o;
        QVERIFY(QTest::qWaitForWindowExposed(o.window));
        QCOMPARE(o.h.conversationItem(QStringLiteral("conversationTitle"))->property("text").toString(),
                 QStringLiteral("Reply to Ana"));
        QCOMPARE(o.h.conversationItem(QStringLiteral("conversationTarget"))->property("text").toString(),
                 QStringLiteral("Text Editor"));
        // Two bubbles for the one turn, the user's request and the stored answer, in that order by
        // SenderRole.
        QTRY_COMPARE_WITH_TIMEOUT(o.bubbles(), 2, 10000);
        QCOMPARE(o.model->messages()->data(o.model->messages()->index(0), AgentMessageListModel::SenderRole),
                 QVariant(QStringLiteral("YOU")));
        QCOMPARE(o.model->messages()->data(o.model->messages()->index(1), AgentMessageListModel::SenderRole),
                 QVariant(QStringLiteral("SORVANE")));
        // Idle and stored, so neither the busy label nor the unavailable view shows.
        QVERIFY(!PanelHarness::isShown(o.h.conversationItem(QStringLiteral("busyLabel"))));
        QVERIFY(!PanelHarness::isShown(o.h.conversationItem(QStringLiteral("conversationUnavailable"))));
    }

    // A turn that got no answer says why below it, until a follow-up asks again.
    void aFailedTurnShowsItsReasonBelowIt()
    {
        // Built on the store directly, so the conversation has a request but no answer and the
        // failure is what shows under it.
        PanelHarness h;
        AppState &state = h.build();
        const QUuid id = QUuid::createUuid();
        h.store().createConversation(id, QStringLiteral("Shorter"), {}, QStringLiteral("Mail"));
        // The failure is tied to this conversation by its id, passed as the second argument.
        h.store().setFailure(QStringLiteral("Choose a writing model."), id);
        state.openAgentConversation(id);
        QQuickWindow *window = h.panel->conversationWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE_WITH_TIMEOUT(countShown(window->contentItem(), QStringLiteral("conversationFailure")), 1, 10000);
        QCOMPARE(h.conversationItem(QStringLiteral("conversationFailureText"))->property("text").toString(),
                 QStringLiteral("Choose a writing model."));
        QQuickItem *bubble = h.conversationItem(QStringLiteral("messageBubble"));
        QQuickItem *failure = h.conversationItem(QStringLiteral("conversationFailure"));
        // The failure's top must be at or below the bubble's bottom edge in scene coordinates, so
        // it sits under the turn rather than over it.
        QVERIFY(failure->mapToScene({0, 0}).y() >= bubble->mapToScene({0, bubble->height()}).y());

        // A new user message counts as asking again, so the failure must go away.
        h.store().addUserMessage(QStringLiteral("Shorter, please"), {}, id);
        QTRY_COMPARE_WITH_TIMEOUT(countShown(window->contentItem(), QStringLiteral("conversationFailure")), 0, 10000);
    }

    void attachmentsShowAsChips()
    {
        PanelHarness h;
        AppState &state = h.build();
        const QUuid id = QUuid::createUuid();
        // A single SelectedText attachment; the chip's symbol comes from its kind and is checked
        // as text.quote below.
        AgentContextAttachment quote;
        quote.id = QUuid::createUuid();
        quote.kind = AgentAttachmentKind::SelectedText;
        quote.displayName = QStringLiteral("Selected text");
        quote.text = QStringLiteral("Hello");
        quote.createdAt = QDateTime::currentDateTimeUtc();
        h.store().createConversation(id, QStringLiteral("Shorter"), {quote}, QStringLiteral("Mail"));
        state.openAgentConversation(id);
        QQuickWindow *window = h.panel->conversationWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE_WITH_TIMEOUT(countShown(window->contentItem(), QStringLiteral("attachmentChip")), 1, 10000);
        // Chip data is read from AttachmentsRole of the first message, the user's turn that
        // carries the attachment.
        const QVariantList chips =
            h.panel->conversationModel()->messages()->data(h.panel->conversationModel()->messages()->index(0),
                                                          AgentMessageListModel::AttachmentsRole).toList();
        QCOMPARE(chips.size(), 1);
        QCOMPARE(chips[0].toMap().value(QStringLiteral("symbol")).toString(), QStringLiteral("text.quote"));
        QCOMPARE(chips[0].toMap().value(QStringLiteral("displayName")).toString(), QStringLiteral("Selected text"));
    }

    void streamsTheAnswerAsOneMoreBubbleThenShowsItOnce()
    {
        Open o;
        AppState &state = o.h.state();
        QVERIFY(QTest::qWaitForWindowExposed(o.window));
        // A follow-up run of the shown conversation.
        o.h.store().addUserMessage(QStringLiteral("Shorter"), {}, o.id);
        // LoadingModel is a busy phase, and the label reads "Loading model" until Generating
        // switches it to "Writing".
        state.setAgentPhase(AgentPhase::LoadingModel);
        QVERIFY(o.model->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(PanelHarness::isShown(o.h.conversationItem(QStringLiteral("busyLabel"))), 10000);
        QCOMPARE(o.h.conversationItem(QStringLiteral("busyLabelText"))->property("text").toString(),
                 QStringLiteral("Loading model"));
        state.setAgentPhase(AgentPhase::Generating);
        QCOMPARE(o.h.conversationItem(QStringLiteral("busyLabelText"))->property("text").toString(),
                 QStringLiteral("Writing"));
        // Generating with no streamed text yet shows no streaming bubble.
        QCOMPARE(o.streamingBubbles(), 0);

        // Each update is the full text so far, so the bubble shows the latest one, not the two
        // joined.
        state.setAgentStreamedText(QStringLiteral("Thanks"));
        state.setAgentStreamedText(QStringLiteral("Thanks, Ana"));
        QTRY_COMPARE_WITH_TIMEOUT(o.streamingBubbles(), 1, 10000);
        // Three message bubbles are the stored turn plus the follow-up; the streaming bubble is
        // not among them.
        QCOMPARE(o.bubbles(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(o.h.conversationItem(QStringLiteral("streamingBubble"))->property("text").toString(),
                                  QStringLiteral("Thanks, Ana"), 10000);
        // Sending stays off while a run is in progress.
        QVERIFY(!o.model->isSendEnabled());

        // The flow stores the answer and then delivers it while still busy.
        o.h.store().addAssistantMessage(QStringLiteral("Thanks, Ana"), o.id);
        // Once the answer is stored, the streaming bubble gives way to the stored message while
        // the phase is still Generating, so the answer never shows twice; Completed then changes
        // neither count.
        QTRY_COMPARE_WITH_TIMEOUT(o.streamingBubbles(), 0, 10000);
        QCOMPARE(o.bubbles(), 4);
        state.setAgentPhase(AgentPhase::Completed);
        QCOMPARE(o.streamingBubbles(), 0);
        QCOMPARE(o.bubbles(), 4);
        QVERIFY(!PanelHarness::isShown(o.h.conversationItem(QStringLiteral("busyLabel"))));
    }

    void theStreamShowsOnlyUnderTheRunningConversation()
    {
        Open o;
        AppState &state = o.h.state();
        // LoadingModel first, as a real run goes, before Generating.
        state.setAgentPhase(AgentPhase::LoadingModel);
        state.setAgentPhase(AgentPhase::Generating);
        state.setAgentStreamedText(QStringLiteral("Thanks"));
        // flushStream pushes pending streamed text into the list at once instead of waiting for
        // the stream interval, so the checks need not wait.
        o.model->flushStream();
        QVERIFY(o.model->messages()->hasStreamedBubble());

        // The user opens another conversation from the history meanwhile.
        const QUuid other = o.h.addConversation(QStringLiteral("Summarise"), QStringLiteral("In short"));
        state.openAgentConversation(other);
        o.model->flushStream();
        QVERIFY(!o.model->messages()->hasStreamedBubble());
        QVERIFY(!o.model->isBusy());
        // The run stays tied to the first conversation; viewing another one hides its stream and
        // busy state, yet sending stays off while that run goes on.
        QCOMPARE(o.model->runningConversationID(), std::optional(o.id));
        QVERIFY(!o.model->isSendEnabled());
        // And back.
        state.openAgentConversation(o.id);
        o.model->flushStream();
        // Coming back shows the stream and busy state again from the same run.
        QVERIFY(o.model->messages()->hasStreamedBubble());
        QVERIFY(o.model->isBusy());
    }

    void streamedRedrawsAreGathered()
    {
        Open o;
        AppState &state = o.h.state();
        // A 200 ms interval gathers rapid updates into one list change.
        o.model->setStreamInterval(200ms);
        state.setAgentPhase(AgentPhase::LoadingModel);
        state.setAgentPhase(AgentPhase::Generating);
        state.setAgentStreamedText(QStringLiteral("a"));
        // This first flush puts the bubble in place before the spies start, so they see only the
        // gathered update.
        o.model->flushStream();
        QSignalSpy changes(o.model->messages(), &QAbstractItemModel::dataChanged);
        QSignalSpy streamed(&state, &AppState::agentStreamedTextChanged);
        for (int i = 0; i < 50; ++i)
            state.appendAgentStreamedText(QStringLiteral("b"));
        // An empty append emits no agentStreamedTextChanged, so the count stays at 50.
        state.appendAgentStreamedText(QString());
        QCOMPARE(streamed.count(), 50);
        // None of the 50 appends touches the list model at once; wait then sees exactly one
        // dataChanged carrying all 51 characters, "a" then 50 "b".
        QCOMPARE(changes.count(), 0);
        QVERIFY(changes.wait(20000));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(o.model->messages()->streamedText(), QStringLiteral("a") + QString(50, QLatin1Char('b')));
    }

    void deletingTheConversationShowsTheUnavailableView()
    {
        Open o;
        QVERIFY(QTest::qWaitForWindowExposed(o.window));
        QVERIFY(o.model->isAvailable());
        // Deleting from the store flips isAvailable at once; the window follows later, hence the
        // timed wait.
        o.h.store().deleteConversation(o.id);
        QVERIFY(!o.model->isAvailable());
        QQuickItem *missing = o.h.conversationItem(QStringLiteral("conversationUnavailable"));
        QTRY_VERIFY_WITH_TIMEOUT(PanelHarness::isShown(missing), 10000);
        QVERIFY(!PanelHarness::isShown(o.h.conversationItem(QStringLiteral("conversationContent"))));
        const QStringList texts{QStringLiteral("Conversation unavailable"), QStringLiteral("It may have been deleted.")};
        QStringList shown;
        // Only children with a text property are collected, in child order, so the heading must
        // come before the detail line.
        for (QQuickItem *child : missing->childItems())
            if (child->property("text").isValid())
                shown << child->property("text").toString();
        QCOMPARE(shown, texts);
    }

    void ctrlEnterSendsTheFollowUpAndClearsTheField()
    {
        Open o;
        QVERIFY(QTest::qWaitForWindowActive(o.window));
        QQuickItem *field = o.h.conversationItem(QStringLiteral("followUpField"));
        QVERIFY(field);
        // Key clicks go to the window, so the field needs active focus first.
        field->forceActiveFocus();
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 10000);
        // The range of a QByteArrayLiteral excludes the terminating NUL, so exactly the 15
        // characters are typed.
        for (const char key : QByteArrayLiteral("Make it shorter"))
            QTest::keyClick(o.window, key);
        QTRY_COMPARE_WITH_TIMEOUT(o.model->followUp(), QStringLiteral("Make it shorter"), 10000);
        QVERIFY(o.h.conversationItem(QStringLiteral("sendButton"))->isEnabled());

        QTest::keyClick(o.window, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(o.model->followUp(), QString());
        QCOMPARE(field->property("text").toString(), QString());
        const auto conversation = o.h.store().conversation(o.id);
        QVERIFY(conversation);
        // Ctrl+Return appends a third message, the user's follow-up, and clears both the model's
        // text and the field.
        QCOMPARE(conversation->messages.size(), 3);
        QCOMPARE(conversation->messages.last().text, QStringLiteral("Make it shorter"));
        QCOMPARE(conversation->messages.last().role, AgentMessageRole::User);
    }

    void aBlankFollowUpIsNotSent()
    {
        Open o;
        QVERIFY(QTest::qWaitForWindowActive(o.window));
        // Whitespace only counts as blank, so the button is disabled and Ctrl+Return adds nothing.
        o.model->setFollowUp(QStringLiteral("  \n  "));
        QVERIFY(!o.h.conversationItem(QStringLiteral("sendButton"))->isEnabled());
        QQuickItem *field = o.h.conversationItem(QStringLiteral("followUpField"));
        field->forceActiveFocus();
        QTest::keyClick(o.window, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(o.h.store().conversation(o.id)->messages.size(), 2);
    }

    void theSendButtonSendsToTheShownConversation()
    {
        Open o;
        QVERIFY(QTest::qWaitForWindowExposed(o.window));
        // Surrounding spaces are trimmed before the message is stored.
        o.model->setFollowUp(QStringLiteral("  More formal  "));
        PanelHarness::click(o.h.conversationItem(QStringLiteral("sendButton")));
        QTRY_COMPARE_WITH_TIMEOUT(o.h.store().conversation(o.id)->messages.size(), 3, 10000);
        QCOMPARE(o.h.store().conversation(o.id)->messages.last().text, QStringLiteral("More formal"));
        QCOMPARE(o.model->followUp(), QString());
    }

    void aFollowUpTypedWhileListeningIsKept()
    {
        Open o;
        AppState &state = o.h.state();
        o.model->setFollowUp(QStringLiteral("Shorter"));
        // While listening, submit is refused and the typed text is kept rather than cleared; once
        // the phase ends as Cancelled, sending is allowed again.
        state.setAgentPhase(AgentPhase::Listening);
        QVERIFY(!o.model->isSendEnabled());
        QVERIFY(!o.h.conversationItem(QStringLiteral("sendButton"))->isEnabled());
        o.model->submit();
        QCOMPARE(o.model->followUp(), QStringLiteral("Shorter"));
        QCOMPARE(o.h.store().conversation(o.id)->messages.size(), 2);
        state.setAgentPhase(AgentPhase::Cancelled);
        QVERIFY(o.model->isSendEnabled());
    }

    void theMicrophoneShowsStopWhileListening()
    {
        Open o;
        QQuickItem *mic = o.h.conversationItem(QStringLiteral("micButton"));
        // The mic symbol follows the phase: mic.fill when idle, stop.fill while Listening.
        QCOMPARE(mic->property("symbol").toString(), QStringLiteral("mic.fill"));
        o.h.state().setAgentPhase(AgentPhase::Listening);
        QCOMPARE(mic->property("symbol").toString(), QStringLiteral("stop.fill"));
    }

    void theCameraShowsOnlyForModelsThatTakeImages()
    {
        Open o;
        AppState &state = o.h.state();
        // Hidden with the default settings; isCameraShown changes at once after setAgentSettings,
        // while the button shows only later.
        QVERIFY(!PanelHarness::isShown(o.h.conversationItem(QStringLiteral("cameraButton"))));
        state.setAgentSettings(imageModelSettings(state));
        QVERIFY(o.model->isCameraShown());
        QTRY_VERIFY_WITH_TIMEOUT(PanelHarness::isShown(o.h.conversationItem(QStringLiteral("cameraButton"))), 10000);
    }

};

QTEST_MAIN(AgentConversationViewTest)
#include "tst_agent_conversation_view.moc"
