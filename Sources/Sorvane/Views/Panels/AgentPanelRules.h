#pragma once

#include "Command/AgentConversation.h"
#include "Shared/Enumerations.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUuid>
#include <optional>

namespace sorvane::AgentPanelRules {

// The toast's size and its distance from the top-right corner of the screen's free area.
inline constexpr QSize toastSize{350, 116};
inline constexpr int toastMargin = 18;
// The conversation window's first and smallest sizes.
inline constexpr QSize conversationSize{560, 680};
inline constexpr QSize conversationMinimumSize{440, 520};

// Where the toast's top-left corner goes in `available` (a screen's free area, Qt's
// top-down coordinates).
QPoint toastTopLeft(const QRect &available, QSize toast = toastSize);
// Which of the screens (by their geometries) the toast goes on: the one holding the
// active window's centre, else the primary one; -1 when there is no screen.
int toastScreenIndex(const QList<QRect> &screenGeometries, int primaryIndex, std::optional<QPoint> activeWindowCentre);
// Where a window of `size` goes to sit in the middle of `available`.
QPoint centredTopLeft(const QRect &available, QSize size);

bool usesDarkAppearance(OverlayAppearance appearance, bool systemPrefersDark);

// Transcribing, loading the model and writing: a run of the conversation is under way.
bool isBusy(AgentPhase phase);
// "Transcribing", "Loading model", "Writing"; empty for the other phases.
QString phaseWord(AgentPhase phase);
QString senderLabel(AgentMessageRole role);

// The line under a turn that got no answer: what the next follow-up does with it.
QString failureNote(AgentTurnFailureKind kind);
// The line under a user turn that follows-ups leave out; empty for any other turn.
QString setAsideNote(const AgentMessage &message);

// The follow-up can be sent: it has words, a conversation is shown, and no run is under
// way or listening (a text sent then would be refused and lost).
bool canSend(const QString &followUp, AgentPhase phase, bool conversationShown);

// The streamed answer shows as an extra bubble under the stored ones: only under the
// conversation that runs, while it runs, and not once its answer is stored.
bool showsStreamingBubble(AgentPhase phase, const std::optional<QUuid> &shownConversation,
                          const std::optional<QUuid> &runningConversation, const QString &streamedText,
                          const QList<AgentMessage> &storedMessages);

// "Paste" is offered (on the toast when the result still waits to be pasted, always in the
// conversation window) only where a keystroke can paste here and the clipboard takes the
// text: elsewhere the button would only copy again.
bool offersPaste(bool keystrokesPaste, bool clipboardWritable);
// What stands where "Paste" would on a desktop where no keystroke can paste, once the
// result is on the clipboard: "Copied · press Ctrl+V to paste", with the key that pastes
// in the target ("Copied to clipboard" where no key is known). Empty where Paste is offered
// or the result is not on the clipboard.
QString copiedNote(bool onClipboard, bool keystrokesPaste, bool clipboardWritable, const QString &pasteKeyName);
// Why "Copy latest" cannot be used; empty when it can.
QString copyUnavailableReason(bool clipboardWritable);

} // namespace sorvane::AgentPanelRules
