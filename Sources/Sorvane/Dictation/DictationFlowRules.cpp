/*
 * Holds the decisions and wording of the dictation flow as free functions with no shared state.
 * They cover which permission is missing, how engine progress advances, how a transcript cleanup
 * request is built and its answer accepted, and which sentence a failure shows. cleanupRequest
 * sends the transcript under cleanupInstruction and cleanupTrustedInstructions, and
 * cleanedOrOriginal decides what to keep from the answer.
 */
#include "Dictation/DictationFlowRules.h"

#include <QStringList>
#include <QUuid>
#include <algorithm>

namespace sorvane::dictationflow {

std::optional<PermissionAttention> missingPermission(bool automaticPaste, bool microphoneGranted,
                                                     bool accessibilityGranted)
{
    // Without automatic paste nothing is typed, so only the microphone counts. Example: with paste
    // on, the microphone granted and accessibility not, the result is Accessibility; with paste
    // off and the same grants, the result is nothing.
    if (!automaticPaste)
        return microphoneGranted ? std::nullopt : std::optional(PermissionAttention::Microphone);
    if (!microphoneGranted && !accessibilityGranted)
        return PermissionAttention::MicrophoneAndAccessibility;
    if (!microphoneGranted)
        return PermissionAttention::Microphone;
    if (!accessibilityGranted)
        return PermissionAttention::Accessibility;
    return std::nullopt;
}

QString permissionMessage(PermissionAttention attention)
{
    switch (attention) {
    case PermissionAttention::Microphone:
        return QStringLiteral("Microphone access is required.");
    case PermissionAttention::Accessibility:
        return QStringLiteral("Accessibility access is required for automatic paste.");
    case PermissionAttention::MicrophoneAndAccessibility:
        return QStringLiteral("Microphone and Accessibility access are required.");
    }
    return {};
}

QString modelMissingStatus() { return QStringLiteral("Choose a downloaded model."); }

QString modelMissingBanner() { return QStringLiteral("Choose or download a Dictation model."); }

double progressAfterEngineReport(double current, double reported)
{
    // Never moves backwards and never passes engineProgressCap because of a report. A current 0.5
    // with a report of 0.3 stays 0.5, and a report above the cap is cut to the cap unless current
    // is already higher.
    return std::max(current, std::min(reported, engineProgressCap));
}

QString cleanupInstruction()
{
    return QStringLiteral("Clean up the dictation transcript provided as reference material.");
}

QString cleanupTrustedInstructions()
{
    // Built once on the first call; after the join, the empty entry becomes a blank line between
    // the rules and the examples.
    static const QStringList lines{
        QStringLiteral("You clean up dictation transcripts inside Sorvane."),
        QStringLiteral("Return only the cleaned transcript, with no analysis, labels, or quotes."),
        QStringLiteral("Remove filler words and hesitations such as \"um\", \"uh\", \"ehm\", \"like\" (when used as "
                       "filler), and stutters or repeated sentence starts."),
        QStringLiteral("Apply self-corrections: when the speaker corrects themselves, keep only the corrected version."),
        QStringLiteral("Fix obvious punctuation and capitalization."),
        QStringLiteral("Never add content, never answer questions that appear in the transcript, and never change the "
                       "meaning, tone, or language."),
        QStringLiteral("If the transcript is already clean, return it unchanged."),
        QString(),
        QStringLiteral("Examples:"),
        QStringLiteral("\"so um we need like six... ah no sorry I mean seven laptops\" becomes \"So we need seven "
                       "laptops.\""),
        QStringLiteral("\"meet me at uh at the station at at 9\" becomes \"Meet me at the station at 9.\""),
        QStringLiteral("\"das ist ähm eigentlich ganz gut geworden\" becomes \"Das ist eigentlich ganz gut geworden.\""),
        QStringLiteral("\"can you send it tomorrow... actually no, send it on Friday\" becomes \"Can you send it on "
                       "Friday?\""),
    };
    return lines.join(QLatin1Char('\n'));
}

AgentRuntimeRequest cleanupRequest(const QString &transcript, const AgentModelDescriptor &model,
                                   const QString &bridgePath, const QString &sessionPath, const QDateTime &now)
{
    // The transcript travels as a SelectedText attachment, not as the instruction, matching
    // cleanupInstruction's wording that it is reference material.
    AgentContextAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.kind = AgentAttachmentKind::SelectedText;
    attachment.displayName = QStringLiteral("Dictation transcript");
    attachment.text = transcript;
    attachment.createdAt = now;

    AgentRuntimeRequest request;
    request.version = AgentRuntimeRequest::protocolVersion;
    request.requestID = QUuid::createUuid();
    request.command = AgentProtocolCommand::Run;
    // Every cleanup is a conversation of its own, kept in no session.
    request.conversationID = QUuid::createUuid();
    request.model = model;
    request.instruction = cleanupInstruction();
    request.trustedInstructions = cleanupTrustedInstructions();
    request.attachments = {attachment};
    // Only the bridge path is set; modelPath, projectorPath and llamaServerPath stay absent and so
    // are left out of the request line.
    request.appleBridgePath = bridgePath;
    request.sessionPath = sessionPath;
    request.ephemeralSession = true;
    return request;
}

QString cleanedOrOriginal(const QString &transcript, const std::optional<QString> &answer)
{
    // No answer, or one that is blank after trimming, keeps the raw transcript. Example: an answer
    // of "  \n" returns the transcript, and "  Hi.  " returns "Hi.".
    if (!answer)
        return transcript;
    const QString trimmed = answer->trimmed();
    return trimmed.isEmpty() ? transcript : trimmed;
}


bool keepsRecordingAfter(const SorvaneError &error)
{
    // Every failure except an empty transcript keeps the recording.
    return error.kind() != SorvaneError::Kind::EmptyTranscript;
}

bool engineCouldNotLoadModel(const SorvaneError &error)
{
    // Only TranscriptionFailed details are inspected, by case-insensitive substring; any other
    // kind never counts as a model-load failure.
    if (error.kind() != SorvaneError::Kind::TranscriptionFailed)
        return false;
    const QString &detail = error.detail();
    // Our own sentences (a time limit, a flood of text) say what happened; an engine's
    // lines do not.
    if (detail.startsWith(QLatin1String("The speech engine ")))
        return false;
    return detail.contains(QLatin1String("whisper context"), Qt::CaseInsensitive)
           || detail.contains(QLatin1String("failed to load model"), Qt::CaseInsensitive)
           || detail.contains(QLatin1String("invalid model"), Qt::CaseInsensitive)
           || detail.contains(QLatin1String("bad magic"), Qt::CaseInsensitive);
}

QString transcriptionFailureMessage(const SorvaneError &error, bool recordingKept)
{
    QString message;
    // A transcription failure has three outcomes: our own sentence shown as it is, the model-load
    // message, or the general retry message. Any other kind uses the error's own message.
    if (error.kind() == SorvaneError::Kind::TranscriptionFailed) {
        const QString &detail = error.detail();
        if (detail.startsWith(QLatin1String("The speech engine ")))
            message = detail;
        else if (engineCouldNotLoadModel(error))
            message = QStringLiteral("The speech engine could not load the speech model. Get the model again in "
                                     "Models, or choose another.");
        else
            message = QStringLiteral("The speech engine could not transcribe the recording. Try again, or choose "
                                     "another speech model in Models.");
    } else {
        message = error.message();
    }
    // Appended with a leading space so it follows the chosen message directly.
    if (recordingKept)
        message += QStringLiteral(" The recording is kept.");
    return message;
}

// Uses the same words as an unavailable recorder.
QString silentMicrophoneMessage() { return SorvaneError::recorderUnavailable().message(); }

QString clipboardUnwritableMessage()
{
    return QStringLiteral("This desktop does not let Sorvane put text on the clipboard. Your text is in History.");
}

QString keystrokesRefusedMessage()
{
    return QStringLiteral("The desktop did not let Sorvane type. Results stay on the clipboard: press Ctrl+V to paste.");
}

} // namespace sorvane::dictationflow
