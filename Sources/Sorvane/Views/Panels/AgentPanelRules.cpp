/*
 * Stateless helpers for the agent panels: the placement arithmetic for the toast and the
 * conversation window, the choice of screen and theme, and the texts and switches the view models
 * show, worked out from the agent phase, the messages and the desktop's clipboard and keystroke
 * abilities. Callers pass in everything they need.
 */
#include "AgentPanelRules.h"

namespace sorvane::AgentPanelRules {

QPoint toastTopLeft(const QRect &available, QSize toast)
{
    // Example: free area (0, 0, 1920×1040) and a toast 350 wide give x = 1920 - 350 - 18 = 1552
    // and y = 18.
    return {available.x() + available.width() - toast.width() - toastMargin, available.y() + toastMargin};
}

int toastScreenIndex(const QList<QRect> &screenGeometries, int primaryIndex, std::optional<QPoint> activeWindowCentre)
{
    if (screenGeometries.isEmpty())
        return -1;
    if (activeWindowCentre) {
        // The first screen holding the centre wins, so where geometries overlap the lower index is
        // chosen.
        for (int i = 0; i < screenGeometries.size(); ++i)
            if (screenGeometries[i].contains(*activeWindowCentre))
                return i;
    }
    // A primary index out of range falls back to the first screen.
    return primaryIndex >= 0 && primaryIndex < screenGeometries.size() ? primaryIndex : 0;
}

QPoint centredTopLeft(const QRect &available, QSize size)
{
    // Example: free area (0, 0, 1920×1080) and size 560×680 give (680, 200); integer division
    // rounds an odd leftover toward zero.
    return {available.x() + (available.width() - size.width()) / 2,
            available.y() + (available.height() - size.height()) / 2};
}

bool usesDarkAppearance(OverlayAppearance appearance, bool systemPrefersDark)
{
    switch (appearance) {
    case OverlayAppearance::Dark: return true;
    case OverlayAppearance::Light: return false;
    case OverlayAppearance::Automatic: return systemPrefersDark;
    }
    // Reached only for a value outside the three enumerators.
    return systemPrefersDark;
}

bool isBusy(AgentPhase phase)
{
    // Listening is not busy: no run has started while the user is still speaking.
    return phase == AgentPhase::Transcribing || phase == AgentPhase::LoadingModel || phase == AgentPhase::Generating;
}

QString phaseWord(AgentPhase phase)
{
    switch (phase) {
    case AgentPhase::Transcribing: return QStringLiteral("Transcribing");
    case AgentPhase::LoadingModel: return QStringLiteral("Loading model");
    case AgentPhase::Generating: return QStringLiteral("Writing");
    default: return {};
    }
}

QString senderLabel(AgentMessageRole role)
{
    return role == AgentMessageRole::User ? QStringLiteral("YOU") : QStringLiteral("SORVANE");
}

bool canSend(const QString &followUp, AgentPhase phase, bool conversationShown)
{
    // Trimming means a follow-up made only of whitespace cannot be sent.
    return conversationShown && !followUp.trimmed().isEmpty() && !isBusy(phase) && phase != AgentPhase::Listening;
}

bool showsStreamingBubble(AgentPhase phase, const std::optional<QUuid> &shownConversation,
                          const std::optional<QUuid> &runningConversation, const QString &streamedText,
                          const QList<AgentMessage> &storedMessages)
{
    // The explicit shownConversation test is needed because two empty optionals compare equal.
    if (!isBusy(phase) || streamedText.isEmpty() || !shownConversation || shownConversation != runningConversation)
        return false;
    // The answer is stored before it is delivered, while the run still counts as busy.
    const bool stored = !storedMessages.isEmpty() && storedMessages.last().role == AgentMessageRole::Assistant
                        && storedMessages.last().text == streamedText;
    return !stored;
}

QString failureNote(AgentTurnFailureKind kind)
{
    switch (kind) {
    case AgentTurnFailureKind::Retry:
        return QStringLiteral("No answer. A follow-up asks again.");
    case AgentTurnFailureKind::Cancelled:
        return QStringLiteral("No answer. A follow-up sends this instruction again, before yours.");
    case AgentTurnFailureKind::SetAside:
        return QStringLiteral("No answer. Follow-ups leave this instruction and its context out.");
    case AgentTurnFailureKind::Final:
        return QStringLiteral("No answer.");
    }
    return {};
}

QString setAsideNote(const AgentMessage &message)
{
    return message.role == AgentMessageRole::User && message.setAside ? QStringLiteral("Not sent with follow-ups")
                                                                       : QString();
}

bool offersPaste(bool keystrokesPaste, bool clipboardWritable)
{
    return keystrokesPaste && clipboardWritable;
}

QString copiedNote(bool onClipboard, bool keystrokesPaste, bool clipboardWritable, const QString &pasteKeyName)
{
    // Also empty when the clipboard takes no text, since nothing could have been copied.
    if (!onClipboard || keystrokesPaste || !clipboardWritable)
        return {};
    if (pasteKeyName.isEmpty())
        return QStringLiteral("Copied to clipboard");
    // The separator is a middle dot, as in "Copied · press Ctrl+V to paste".
    return QStringLiteral("Copied \u00b7 press ") + pasteKeyName + QStringLiteral(" to paste");
}

QString copyUnavailableReason(bool clipboardWritable)
{
    return clipboardWritable ? QString() : QStringLiteral("Copying is not available on this desktop");
}

} // namespace sorvane::AgentPanelRules
