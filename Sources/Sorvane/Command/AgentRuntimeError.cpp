/*
 * Words the user-facing message for each Command failure and for the end of a failed run. Kinds
 * built from a message return that detail unchanged, while the request-limit kind builds its
 * sentence around the stored count. A run failure defers to its runtime error, its fixed cancel
 * text or the stored system reason.
 */
#include "Command/AgentRuntimeError.h"

namespace sorvane {

QString AgentRuntimeError::message() const
{
    switch (m_kind) {
    case Kind::CloudRequestLimitReached:
        // For example, a count of 20 gives "Sorvane paused cloud requests after 20 commands in one
        // minute."
        return QStringLiteral("Sorvane paused cloud requests after ") + QString::number(m_count) +
               QStringLiteral(" commands in one minute. Wait briefly and try again.");
    case Kind::WritingModelUnavailable:
    case Kind::ModelImportFailed:
    case Kind::AttachmentUnreadable:
    case Kind::ConversationGone:
        return m_detail;
    case Kind::Busy:
        return QStringLiteral("Command is already working.");
    case Kind::SpeechModelUnavailable:
        return QStringLiteral("Download the selected speech model first.");
    case Kind::ScreenshotsUnsupported:
        return QStringLiteral("Switch to an image-capable model to include a screenshot.");
    case Kind::ScreenRecordingDenied:
        return QStringLiteral("Screen Recording access is required for the screenshot shortcut.");
    case Kind::NoInstruction:
        return QStringLiteral("No instruction was detected.");
    case Kind::ContextTooLarge:
        return QStringLiteral("The selected context is too large for this writing model.");
    case Kind::RuntimeMissing:
        return QStringLiteral("The bundled Command runtime is missing.");
    case Kind::InvalidRuntimeResponse:
        return QStringLiteral("Command returned an invalid response.");
    }
    // Reached only for a kind value outside the enumeration.
    return {};
}

QString AgentRunFailure::message() const
{
    switch (m_kind) {
    case Kind::Runtime:
        // Only the public constructor makes a Runtime failure, and it always stores an error; the
        // empty fallback just guards the optional.
        return m_error ? m_error->message() : QString();
    case Kind::Cancelled:
        return QStringLiteral("The Command was cancelled.");
    case Kind::WriteFailed:
        // The system's reason is shown as given, with nothing added.
        return m_reason;
    }
    return {};
}

} // namespace sorvane
