/*
 * Checks the pure placement, wording and enablement rules of AgentPanelRules without any window:
 * where the toast goes and on which screen, where the conversation window is centred, when the
 * overlay is dark, which phases count as busy and what word they show, when a follow-up can be
 * sent, when the streaming bubble appears and how paste and copy are offered. Most checks are
 * data-driven: a _data slot adds named rows, and the matching slot reads the columns back with
 * QFETCH, using the same names and types.
 */
#include "Panels/AgentPanelRules.h"

#include <QTest>

using namespace sorvane;

// QTest columns and QFETCH need a registered metatype for each column type, so these registrations
// let std::optional values travel through the data rows.
Q_DECLARE_METATYPE(std::optional<QPoint>)
Q_DECLARE_METATYPE(std::optional<QUuid>)

namespace {

// Builds a stored message with a fresh id and the current UTC time and leaves the last field
// default; the streaming-bubble test varies only the role and the text.
AgentMessage message(AgentMessageRole role, const QString &text)
{
    return AgentMessage{QUuid::createUuid(), role, text, QDateTime::currentDateTimeUtc(), {}};
}

} // namespace

class AgentPanelRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toastSitsInTheTopRightCorner_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("topLeft");
        // 1920 - 350 - 18 = 1552; the free area starts below a 32-pixel top panel.
        QTest::newRow("one screen, top panel") << QRect(0, 32, 1920, 1048) << QPoint(1552, 50);
        // The same rule holds on any screen: x = 1920 + 1280 - 350 - 18 = 2832 and y = 0 + 18
        // here.
        QTest::newRow("second screen to the right") << QRect(1920, 0, 1280, 1024) << QPoint(2832, 18);
        // This screen has a negative y, so the margin must be added to its top edge, giving -900 +
        // 18 = -882 and 1440 - 350 - 18 = 1072; it is never clamped to zero.
        QTest::newRow("screen above the first") << QRect(0, -900, 1440, 900) << QPoint(1072, -882);
    }
    void toastSitsInTheTopRightCorner()
    {
        QFETCH(QRect, available);
        QFETCH(QPoint, topLeft);
        QCOMPARE(AgentPanelRules::toastTopLeft(available), topLeft);
        // The toast stays inside the free area with its margin on two sides.
        const QRect toast(topLeft, AgentPanelRules::toastSize);
        // QRect::right() is left + width - 1 for both rects, so the off-by-one cancels: for the
        // first row 1919 - (1552 + 349) = 18, which is the margin.
        QCOMPARE(available.right() - toast.right(), AgentPanelRules::toastMargin);
        QCOMPARE(toast.top() - available.top(), AgentPanelRules::toastMargin);
    }

    // The rows fix the fallback order: the screen holding the active window's centre, else the
    // primary index, else the first screen, and -1 when there are no screens at all.
    void toastGoesOnTheActiveWindowsScreen_data()
    {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<int>("primary");
        QTest::addColumn<std::optional<QPoint>>("activeCentre");
        QTest::addColumn<int>("expected");
        const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        QTest::newRow("no screen") << QList<QRect>() << -1 << std::optional(QPoint(10, 10)) << -1;
        QTest::newRow("one screen") << QList<QRect>{two[0]} << 0 << std::optional<QPoint>() << 0;
        QTest::newRow("active on the second") << two << 0 << std::optional(QPoint(2500, 400)) << 1;
        QTest::newRow("active on the first, primary second") << two << 1 << std::optional(QPoint(100, 100)) << 0;
        QTest::newRow("unknown active window: primary") << two << 1 << std::optional<QPoint>() << 1;
        // A centre at (-500, -500) lies in neither rectangle, so primary index 0 wins, just as
        // when the centre is unknown.
        QTest::newRow("active window off every screen: primary") << two << 0 << std::optional(QPoint(-500, -500)) << 0;
        QTest::newRow("no primary known: the first") << two << -1 << std::optional<QPoint>() << 0;
    }
    void toastGoesOnTheActiveWindowsScreen()
    {
        QFETCH(QList<QRect>, screens);
        QFETCH(int, primary);
        QFETCH(std::optional<QPoint>, activeCentre);
        QFETCH(int, expected);
        QCOMPARE(AgentPanelRules::toastScreenIndex(screens, primary, activeCentre), expected);
    }

    // Centring splits the spare space evenly from the area's origin: (1920 - 560) / 2 = 680 and 32
    // + (1048 - 680) / 2 = 216; on the second screen 1920 + 360 = 2280 and (1024 - 680) / 2 = 172.
    void conversationWindowIsCentred()
    {
        QCOMPARE(AgentPanelRules::centredTopLeft(QRect(0, 32, 1920, 1048), QSize(560, 680)), QPoint(680, 216));
        QCOMPARE(AgentPanelRules::centredTopLeft(QRect(1920, 0, 1280, 1024), QSize(560, 680)), QPoint(2280, 172));
    }

    // Automatic follows the desktop's preference, while Light and Dark override it whatever the
    // desktop says.
    void darkAppearance_data()
    {
        QTest::addColumn<OverlayAppearance>("appearance");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("automatic, light desktop") << OverlayAppearance::Automatic << false << false;
        QTest::newRow("automatic, dark desktop") << OverlayAppearance::Automatic << true << true;
        QTest::newRow("light on a dark desktop") << OverlayAppearance::Light << true << false;
        QTest::newRow("dark on a light desktop") << OverlayAppearance::Dark << false << true;
    }
    void darkAppearance()
    {
        QFETCH(OverlayAppearance, appearance);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        QCOMPARE(AgentPanelRules::usesDarkAppearance(appearance, systemDark), dark);
    }

    // Only Transcribing, LoadingModel and Generating are busy, and only those phases have a status
    // word; Generating shows as Writing, and the idle and finished phases give an empty string.
    void phaseWords_data()
    {
        QTest::addColumn<AgentPhase>("phase");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("word");
        QTest::newRow("idle") << AgentPhase::Idle << false << QString();
        QTest::newRow("listening") << AgentPhase::Listening << false << QString();
        QTest::newRow("transcribing") << AgentPhase::Transcribing << true << QStringLiteral("Transcribing");
        QTest::newRow("loading") << AgentPhase::LoadingModel << true << QStringLiteral("Loading model");
        QTest::newRow("generating") << AgentPhase::Generating << true << QStringLiteral("Writing");
        QTest::newRow("completed") << AgentPhase::Completed << false << QString();
        QTest::newRow("cancelled") << AgentPhase::Cancelled << false << QString();
        QTest::newRow("error") << AgentPhase::Error << false << QString();
    }
    void phaseWords()
    {
        QFETCH(AgentPhase, phase);
        QFETCH(bool, busy);
        QFETCH(QString, word);
        QCOMPARE(AgentPanelRules::isBusy(phase), busy);
        QCOMPARE(AgentPanelRules::phaseWord(phase), word);
    }

    void senderLabels()
    {
        QCOMPARE(AgentPanelRules::senderLabel(AgentMessageRole::User), QStringLiteral("YOU"));
        QCOMPARE(AgentPanelRules::senderLabel(AgentMessageRole::Assistant), QStringLiteral("SORVANE"));
    }

    // Sending needs three things at once: text that is not blank once whitespace is ignored, a
    // phase other than a busy one or Listening, and a conversation on show. Listening blocks
    // sending even though isBusy calls it not busy, while finished, failed and cancelled runs all
    // allow a new message.
    void sendEnabled_data()
    {
        QTest::addColumn<QString>("followUp");
        QTest::addColumn<AgentPhase>("phase");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("words, idle") << QStringLiteral("Shorter") << AgentPhase::Idle << true << true;
        QTest::newRow("words, after a run") << QStringLiteral("Shorter") << AgentPhase::Completed << true << true;
        QTest::newRow("words, after an error") << QStringLiteral("Shorter") << AgentPhase::Error << true << true;
        QTest::newRow("words, cancelled") << QStringLiteral("Shorter") << AgentPhase::Cancelled << true << true;
        QTest::newRow("empty") << QString() << AgentPhase::Idle << true << false;
        QTest::newRow("spaces and line breaks") << QStringLiteral("  \n\t \n") << AgentPhase::Idle << true << false;
        QTest::newRow("listening") << QStringLiteral("Shorter") << AgentPhase::Listening << true << false;
        QTest::newRow("transcribing") << QStringLiteral("Shorter") << AgentPhase::Transcribing << true << false;
        QTest::newRow("loading") << QStringLiteral("Shorter") << AgentPhase::LoadingModel << true << false;
        QTest::newRow("writing") << QStringLiteral("Shorter") << AgentPhase::Generating << true << false;
        QTest::newRow("no conversation") << QStringLiteral("Shorter") << AgentPhase::Idle << false << false;
    }
    void sendEnabled()
    {
        QFETCH(QString, followUp);
        QFETCH(AgentPhase, phase);
        QFETCH(bool, shown);
        QFETCH(bool, enabled);
        QCOMPARE(AgentPanelRules::canSend(followUp, phase, shown), enabled);
    }

    // The streamed-text bubble is expected only while Generating or LoadingModel for the
    // conversation on show, with something streamed, and with a newest stored assistant answer
    // that differs from that text. Once the answer is stored with equal text, the stored bubble
    // takes over; showing both would print the answer twice.
    void streamingBubble_data()
    {
        QTest::addColumn<AgentPhase>("phase");
        QTest::addColumn<bool>("shownIsRunning");
        QTest::addColumn<QString>("streamed");
        QTest::addColumn<QString>("lastStoredAnswer");
        QTest::addColumn<bool>("shows");
        const QString part = QStringLiteral("Dear Ana, thank");
        QTest::newRow("writing the shown one") << AgentPhase::Generating << true << part << QString() << true;
        QTest::newRow("loading with text") << AgentPhase::LoadingModel << true << part << QString() << true;
        QTest::newRow("nothing streamed yet") << AgentPhase::Generating << true << QString() << QString() << false;
        QTest::newRow("another conversation runs") << AgentPhase::Generating << false << part << QString() << false;
        QTest::newRow("answer stored, being delivered")
            << AgentPhase::Generating << true << part << part << false;
        // A stored answer that differs from the streamed text belongs to an earlier turn, so the
        // bubble still shows.
        QTest::newRow("an earlier answer stored") << AgentPhase::Generating << true << part
                                                  << QStringLiteral("Dear Ana") << true;
        QTest::newRow("completed") << AgentPhase::Completed << true << part << part << false;
        QTest::newRow("error") << AgentPhase::Error << true << part << QString() << false;
    }
    void streamingBubble()
    {
        QFETCH(AgentPhase, phase);
        QFETCH(bool, shownIsRunning);
        QFETCH(QString, streamed);
        QFETCH(QString, lastStoredAnswer);
        QFETCH(bool, shows);
        const QUuid shown = QUuid::createUuid();
        // When shownIsRunning is false, the running id is freshly created and so can never equal
        // the shown id.
        const std::optional<QUuid> running = shownIsRunning ? shown : QUuid::createUuid();
        // The stored list always opens with the user's message, and an assistant answer is
        // appended only for rows that give one, so an empty lastStoredAnswer means no answer is
        // stored.
        QList<AgentMessage> stored{message(AgentMessageRole::User, QStringLiteral("Reply to Ana"))};
        if (!lastStoredAnswer.isEmpty())
            stored.append(message(AgentMessageRole::Assistant, lastStoredAnswer));
        QCOMPARE(AgentPanelRules::showsStreamingBubble(phase, shown, running, streamed, stored), shows);
    }

    void noStreamingBubbleWithoutAShownConversation()
    {
        // With neither a shown nor a running conversation, the bubble stays hidden even while
        // Generating with text.
        QVERIFY(!AgentPanelRules::showsStreamingBubble(AgentPhase::Generating, std::nullopt, std::nullopt,
                                                       QStringLiteral("text"), {}));
    }

    // Paste is offered only where a keystroke can paste the text the clipboard took;
    // elsewhere, once the result is on the clipboard, a line says how to paste it.
    void pasteOrCopiedNote_data()
    {
        QTest::addColumn<bool>("onClipboard");
        QTest::addColumn<bool>("keystrokes");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("offersPaste");
        QTest::addColumn<QString>("note");
        // offersPaste needs both keystrokes and a writable clipboard. The note is empty when paste
        // is offered, when nothing is on the clipboard yet, or when the clipboard cannot be
        // written; otherwise it names the paste key, or with an empty key only says the text was
        // copied.
        QTest::newRow("keystrokes paste") << true << true << true << "Ctrl+V" << true << "";
        QTest::newRow("copy only") << true << false << true << "Ctrl+V" << false << "Copied \u00b7 press Ctrl+V to paste";
        QTest::newRow("copy only, a terminal") << true << false << true << "Ctrl+Shift+V" << false
                                               << "Copied \u00b7 press Ctrl+Shift+V to paste";
        QTest::newRow("copy only, no key pastes the clipboard there") << true << false << true << "" << false
                                                                       << "Copied to clipboard";
        QTest::newRow("copy only, not on the clipboard yet") << false << false << true << "Ctrl+V" << false << "";
        // Nothing reaches the clipboard: neither a paste nor a line that says it was copied.
        QTest::newRow("clipboard not writable") << true << true << false << "Ctrl+V" << false << "";
        QTest::newRow("clipboard not writable, no keystrokes") << true << false << false << "Ctrl+V" << false << "";
    }
    void pasteOrCopiedNote()
    {
        QFETCH(bool, onClipboard);
        QFETCH(bool, keystrokes);
        QFETCH(bool, writable);
        QFETCH(QString, key);
        QFETCH(bool, offersPaste);
        QFETCH(QString, note);
        // One row drives both calls, so the button and the note never appear together: the only
        // row with offersPaste true has an empty note.
        QCOMPARE(AgentPanelRules::offersPaste(keystrokes, writable), offersPaste);
        QCOMPARE(AgentPanelRules::copiedNote(onClipboard, keystrokes, writable, key), note);
    }

    void copyLatestSaysWhyItCannotCopy()
    {
        // A true argument gives an empty reason, and false gives one fixed sentence.
        QCOMPARE(AgentPanelRules::copyUnavailableReason(true), QString());
        QCOMPARE(AgentPanelRules::copyUnavailableReason(false), QStringLiteral("Copying is not available on this desktop"));
    }
};

// The rules are checked without a GUI, so a core application and its event loop are enough.
QTEST_GUILESS_MAIN(AgentPanelRulesTest)
#include "tst_agent_panel_rules.moc"
