/*
 * Turns a capture failure into the text the user reads and, for the one permission case, into the
 * matching Command error. The denied case borrows AgentRuntimeError's wording, so both paths show
 * the same sentence.
 */
#include "Command/AgentCaptureError.h"

namespace sorvane {

QString AgentCaptureError::message() const
{
    switch (m_kind) {
    case Kind::ScreenRecordingDenied:
        return AgentRuntimeError::screenRecordingDenied().message();
    case Kind::NoQualifyingWindow:
        return QStringLiteral("No window of the application in front could be found for the screenshot.");
    case Kind::ImageCaptureFailed:
        return QStringLiteral("The window screenshot could not be taken.");
    case Kind::EncodingFailed:
        return QStringLiteral("The window screenshot could not be saved as a PNG image.");
    case Kind::FolderCreationFailed:
        // The folder and write cases append the detail given at construction: the folder path or
        // the system's reason.
        return QStringLiteral("The screenshot folder could not be created: ") + m_detail;
    case Kind::WriteFailed:
        return QStringLiteral("The screenshot could not be saved: ") + m_detail;
    }
    return {};
}

// Every kind except ScreenRecordingDenied yields nothing, so callers treat those as capture faults
// rather than as a Command error.
std::optional<AgentRuntimeError> AgentCaptureError::runtimeError() const
{
    if (m_kind == Kind::ScreenRecordingDenied)
        return AgentRuntimeError::screenRecordingDenied();
    return std::nullopt;
}

} // namespace sorvane
