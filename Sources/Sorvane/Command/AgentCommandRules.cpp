/*
 * Holds the stateless decisions of the Command flow: the ordered refusals before a start, the
 * overlay's detail lines, how unanswered turns fold into a follow-up, how a run failure maps to a
 * turn failure kind, how the runtime request is built, how progress advances, and how pending
 * attachment files are moved. Callers pass in their current values and use the results directly;
 * nothing is kept between calls. carryUnansweredTurns is meant to run on a RunInput before
 * runRequest, because it can change the instruction, the attachments and the continuation flag
 * that runRequest turns into Run or Continue.
 */
#include "Command/AgentCommandRules.h"

#include "Command/AgentCaptureError.h"
#include "Command/AgentRuntimeError.h"
#include "Command/CloudAPIKeychainError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace sorvane::AgentCommandRules {

// Checks are appended in a fixed order, so the first element is the most pressing one, and several
// can hold at once: for example, no microphone and no model give two refusals.
QList<Refusal> startRefusals(const StartConditions &c)
{
    QList<Refusal> refusals;
    // Nothing the user grants or chooses mends it: told first.
    if (c.includeScreenshot && !c.screenshotAvailable)
        refusals.append({screenshotUnavailableMessage(), ErrorResolutionDestination::commandSettings()});
    if (!c.microphoneGranted)
        refusals.append({QStringLiteral("Microphone access is required."), ErrorResolutionDestination::permissions()});
    // Paste needs accessibility only when automatic paste is on and this desktop pastes by
    // keystroke; with pasteKeystrokes false the result is copied, so automatic paste alone asks
    // for nothing.
    const bool pasteCanHappen = c.settings.automaticPaste && c.pasteKeystrokes;
    // pasteCanHappen is passed as the automaticPaste argument, so the message names only the needs
    // that actually apply here.
    if ((c.settings.includeSelectedText || pasteCanHappen) && !c.accessibilityGranted)
        refusals.append({accessibilityRequirementMessage(c.settings.includeSelectedText, pasteCanHappen),
                         ErrorResolutionDestination::permissions()});
    // The image, key and download checks need a model; without one, only the choose-a-model
    // refusal is added from this block.
    if (!c.model) {
        refusals.append({QStringLiteral("Choose a writing model."), ErrorResolutionDestination::commandModels()});
    } else {
        if (c.includeScreenshot && !c.model->capabilities.images)
            refusals.append({AgentRuntimeError::screenshotsUnsupported().message(), ErrorResolutionDestination::commandModels()});
        // Only cloud providers map to a writing provider, so a local model never gets a
        // missing-key refusal.
        if (const auto provider = cloudProvider(c.model->provider); provider && !c.cloudKeyConfigured)
            refusals.append({missingKeyMessage(*provider), ErrorResolutionDestination::apiKeys(*provider)});
        if (!c.modelAvailable)
            refusals.append({QStringLiteral("Download ") + c.model->name + QStringLiteral(" before using it."),
                             ErrorResolutionDestination::commandModels()});
    }
    // The speech model check runs whether or not a writing model is chosen, and it comes last.
    if (!c.speechModelAvailable)
        refusals.append({AgentRuntimeError::speechModelUnavailable().message(), ErrorResolutionDestination::dictationModels()});
    return refusals;
}

QString screenshotUnavailableMessage()
{
    return QStringLiteral("A screenshot is not available on this desktop.");
}

QString clipboardUnwritableMessage()
{
    return QStringLiteral("This desktop does not let Sorvane put text on the clipboard. The answer is in the conversation.");
}

std::optional<Refusal> startRefusal(const StartConditions &c)
{
    const QList<Refusal> refusals = startRefusals(c);
    // Builds the whole list and keeps its first entry; an empty list means the Command may start.
    return refusals.isEmpty() ? std::nullopt : std::optional(refusals.first());
}

// Each text is split on runs of line breaks, each piece is trimmed and empty pieces are dropped,
// and all pieces are joined with single spaces. For example, {"a\n\n b ", "c"} gives "a b c".
// Spaces inside a line are not collapsed, and an empty list gives an empty string.
QString oneLine(const QStringList &texts)
{
    // Line feed, vertical tab, form feed, carriage return, next line and the Unicode
    // line and paragraph separators.
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]+"));
    QStringList pieces;
    for (const QString &text : texts)
        for (const QString &piece : text.split(lineBreaks, Qt::SkipEmptyParts))
            if (const QString trimmed = piece.trimmed(); !trimmed.isEmpty())
                pieces.append(trimmed);
    return pieces.join(QLatin1Char(' '));
}

QString accessibilityRequirementMessage(bool includeSelectedText, bool automaticPaste)
{
    if (includeSelectedText && automaticPaste)
        return QStringLiteral("Accessibility access is required for selected-text context and automatic paste.");
    if (includeSelectedText)
        return QStringLiteral("Accessibility access is required to send selected text to Command.");
    if (automaticPaste)
        return QStringLiteral("Accessibility access is required for automatic paste.");
    // Reached only when neither need holds; startRefusals calls this only when at least one of
    // them does.
    return QStringLiteral("Accessibility access is not required.");
}

// The local providers break out to nullopt. The result decides both the missing-key refusal and
// whether runRequest sends the cloud key.
std::optional<AgentWritingProvider> cloudProvider(AgentModelProvider provider)
{
    switch (provider) {
    case AgentModelProvider::OpenAI:
        return AgentWritingProvider::OpenAI;
    case AgentModelProvider::Gemini:
        return AgentWritingProvider::Gemini;
    case AgentModelProvider::Mistral:
        return AgentWritingProvider::Mistral;
    case AgentModelProvider::AppleSystem:
    case AgentModelProvider::LlamaCPP:
        break;
    }
    return std::nullopt;
}

QString missingKeyMessage(AgentWritingProvider provider)
{
    return QStringLiteral("Add your ") + providerDisplayName(provider) + QStringLiteral(" API key before using this model.");
}

QString listeningDetail(const AgentSettings &settings, const std::optional<QUuid> &profileID, bool includeScreenshot)
{
    // A profile found for profileID whose name is not blank wins; otherwise the line depends on
    // whether a screenshot is attached.
    if (const auto profile = settings.promptProfile(profileID); profile && !profile->name.trimmed().isEmpty())
        return profile->name;
    return includeScreenshot ? QStringLiteral("Window attached") : QStringLiteral("Speak your writing instruction");
}

QString loadingDetail(const AgentModelDescriptor &model)
{
    switch (model.provider) {
    case AgentModelProvider::AppleSystem:
        return QStringLiteral("Checking the on-device model");
    case AgentModelProvider::LlamaCPP:
        return QStringLiteral("Loading ") + model.name;
    case AgentModelProvider::OpenAI:
        return QStringLiteral("Connecting to OpenAI · ") + model.name;
    case AgentModelProvider::Gemini:
        return QStringLiteral("Connecting to Gemini · ") + model.name;
    case AgentModelProvider::Mistral:
        return QStringLiteral("Connecting to Mistral · ") + model.name;
    }
    // Reached only for a provider value outside the enumeration.
    return model.name;
}

ErrorResolutionDestination captureFailureDestination(const AgentCaptureError &error)
{
    // Every other kind points to the Command settings, since no permission would help.
    return error.kind() == AgentCaptureError::Kind::ScreenRecordingDenied ? ErrorResolutionDestination::permissions()
                                                                           : ErrorResolutionDestination::commandSettings();
}

namespace {

// Each cloud provider has its own effort setting; local providers get none, so their request
// carries no reasoning effort.
std::optional<AgentReasoningEffort> reasoningEffort(const AgentSettings &settings, AgentModelProvider provider)
{
    switch (provider) {
    case AgentModelProvider::OpenAI:
        return settings.openAIReasoningEffort;
    case AgentModelProvider::Gemini:
        return settings.geminiReasoningEffort;
    case AgentModelProvider::Mistral:
        return settings.mistralReasoningEffort;
    case AgentModelProvider::AppleSystem:
    case AgentModelProvider::LlamaCPP:
        break;
    }
    return std::nullopt;
}

} // namespace

// Finds the newest assistant message, then gathers every user turn after it that is not set aside,
// oldest first. For example, user A, assistant X, user B (failed), user C gives "B\n\nC" with the
// attachments of B and C. Without any qualifying user turn the input is left as it was.
void carryUnansweredTurns(RunInput &input, const AgentConversation &conversation)
{
    if (!input.isContinuation)
        return;
    const auto lastAnswer = std::find_if(conversation.messages.crbegin(), conversation.messages.crend(),
                                         [](const AgentMessage &message) { return message.role == AgentMessageRole::Assistant; });
    QStringList instructions;
    QList<AgentContextAttachment> attachments;
    // base() of a reverse iterator points one past the element it refers to, so the loop starts
    // just after the answer; when no answer was found, it starts at the first message.
    for (auto message = lastAnswer.base(); message != conversation.messages.cend(); ++message) {
        if (message->role != AgentMessageRole::User || message->setAside)
            continue;
        instructions.append(message->text);
        attachments.append(message->attachments);
    }
    if (instructions.isEmpty())
        return;
    // With no answer in the conversation the runtime holds no turns for it, so the gathered turns
    // go out as a fresh Run instead of a Continue.
    if (lastAnswer == conversation.messages.crend())
        input.isContinuation = false;
    input.instruction = instructions.join(QStringLiteral("\n\n"));
    input.attachments = attachments;
}

// Cancellation is checked first. A failure without a runtime error, such as a write failure, is
// retried. The two content errors set the turn aside, a lost conversation is final, and every
// other runtime error is retried.
AgentTurnFailureKind turnFailureKind(const AgentRunFailure &failure)
{
    if (failure.isCancelled())
        return AgentTurnFailureKind::Cancelled;
    if (!failure.runtimeError())
        return AgentTurnFailureKind::Retry;
    switch (failure.runtimeError()->kind()) {
    case AgentRuntimeError::Kind::ContextTooLarge:
    case AgentRuntimeError::Kind::AttachmentUnreadable:
        return AgentTurnFailureKind::SetAside;
    case AgentRuntimeError::Kind::ConversationGone:
        return AgentTurnFailureKind::Final;
    default:
        return AgentTurnFailureKind::Retry;
    }
}

// The cloud key is copied only for cloud providers, so a local model never receives one even when
// input.cloudKey is set.
AgentRuntimeRequest runRequest(const RunInput &input, const AgentModelDescriptor &model, const AgentSettings &settings,
                               const RunLocations &locations)
{
    AgentRuntimeRequest request;
    request.requestID = input.requestID;
    request.command = input.isContinuation ? AgentProtocolCommand::Continue : AgentProtocolCommand::Run;
    request.conversationID = input.conversationID;
    request.model = model;
    request.instruction = input.instruction;
    request.trustedInstructions = settings.composedTrustedInstructions(input.profileID);
    request.attachments = input.attachments;

    const QDir modelFolder(locations.modelFolder);
    // Model and projector paths are the artifacts' file names joined to the model folder; the
    // projector is sent only for image-capable models.
    if (const auto artifact = model.modelArtifact())
        request.modelPath = modelFolder.filePath(artifact->fileName);
    if (model.capabilities.images)
        if (const auto projector = model.projectorArtifact())
            request.projectorPath = modelFolder.filePath(projector->fileName);

    request.llamaServerPath = locations.llamaServer;
    request.appleBridgePath = locations.appleBridge;
    request.sessionPath = locations.sessions;
    if (cloudProvider(model.provider))
        request.cloudAPIKey = input.cloudKey;
    request.personalContext = settings.personalContext;
    request.reasoningEffort = reasoningEffort(settings, model.provider);
    return request;
}

// Completed jumps to 1.0, Generating raises progress to at least 0.38, and LoadingModel raises it
// to at least 0.08; other phases leave it unchanged. For example, 0.02 at LoadingModel becomes
// 0.08, and 0.5 at Generating stays 0.5.
double progressAfterPhase(double progress, AgentPhase phase)
{
    switch (phase) {
    case AgentPhase::Completed:
        return 1.0;
    case AgentPhase::Generating:
        return std::max(progress, 0.38);
    case AgentPhase::LoadingModel:
        return progress <= 0.08 ? 0.08 : progress;
    default:
        return progress;
    }
}

bool isPendingFile(const QString &path, const QString &pendingFolder)
{
    // Compares the canonical path of the file's parent folder with that of pendingFolder.
    // canonicalFilePath is empty for a path that does not exist, so the second test stops a
    // missing pending folder from matching a missing parent. Only direct children match.
    return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() == QFileInfo(pendingFolder).canonicalFilePath()
        && !QFileInfo(pendingFolder).canonicalFilePath().isEmpty();
}

QList<AgentContextAttachment> moveAttachments(const QList<AgentContextAttachment> &attachments, const QString &folder,
                                              const QString &pendingFolder)
{
    const QDir destinationFolder(folder);
    // mkpath(".") creates the destination folder and any missing parents; its result is not
    // checked.
    destinationFolder.mkpath(QStringLiteral("."));
    QList<AgentContextAttachment> moved;
    moved.reserve(attachments.size());
    // Each attachment is taken by value, so its filePath can be rewritten in the copy that is
    // returned.
    for (AgentContextAttachment attachment : attachments) {
        if (attachment.filePath && isPendingFile(*attachment.filePath, pendingFolder)) {
            const QString source = QFileInfo(*attachment.filePath).absoluteFilePath();
            const QString destination = destinationFolder.absoluteFilePath(QFileInfo(source).fileName());
            // A file already in the destination keeps its place. The result of rename is not
            // checked, and the attachment points at destination either way.
            if (source != destination)
                QFile::rename(source, destination);
            attachment.filePath = destination;
        }
        moved.append(attachment);
    }
    return moved;
}

} // namespace sorvane::AgentCommandRules
