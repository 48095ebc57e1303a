/*
 * Maps conversations, messages and attachments to and from JSON and binds the three enumerations
 * to their stored texts. Each fromJson fills a fresh value through an ObjectReader and checks
 * reader.ok() only after every field is read, so any failed read makes the result nullopt. toJson
 * leaves out absent optionals and default flags, and fromJson reads their absence back as the same
 * defaults, so a round trip keeps the value.
 */
#include "Command/AgentConversation.h"

#include "Support/StoredJson.h"

#include <QJsonArray>

namespace sorvane {

using storedjson::ObjectReader;

namespace {

// Each table pairs an enumeration value with its stored text. The second template argument is the
// entry count and must grow with the enumeration.
constexpr TextTable<AgentMessageRole, 2> roles{{
    {AgentMessageRole::User, "user"}, {AgentMessageRole::Assistant, "assistant"}}};
constexpr TextTable<AgentAttachmentKind, 2> attachmentKinds{{
    {AgentAttachmentKind::SelectedText, "selectedText"}, {AgentAttachmentKind::Screenshot, "screenshot"}}};
constexpr TextTable<AgentTurnFailureKind, 4> turnFailureKinds{{{AgentTurnFailureKind::Retry, "retry"},
                                                               {AgentTurnFailureKind::Cancelled, "cancelled"},
                                                               {AgentTurnFailureKind::SetAside, "setAside"},
                                                               {AgentTurnFailureKind::Final, "final"}}};

} // namespace

// These specialisations hand the tables to toText, fromText and reader.enumeration.
TextEntries<AgentMessageRole> EnumText<AgentMessageRole>::table() { return roles; }
TextEntries<AgentAttachmentKind> EnumText<AgentAttachmentKind>::table() { return attachmentKinds; }
TextEntries<AgentTurnFailureKind> EnumText<AgentTurnFailureKind>::table() { return turnFailureKinds; }

QJsonObject AgentContextAttachment::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), storedjson::uuidText(id)},
                       {QStringLiteral("kind"), toText(kind)},
                       {QStringLiteral("displayName"), displayName},
                       {QStringLiteral("createdAt"), storedjson::dateText(createdAt)}};
    // The text and file path are written only when present, and optionalString reads an absent key
    // back as nullopt.
    if (text)
        object.insert(QStringLiteral("text"), *text);
    if (filePath)
        object.insert(QStringLiteral("filePath"), *filePath);
    return object;
}

std::optional<AgentContextAttachment> AgentContextAttachment::fromJson(const QJsonValue &value)
{
    ObjectReader reader(value);
    AgentContextAttachment attachment;
    attachment.id = reader.uuid(QStringLiteral("id"));
    attachment.kind = reader.enumeration<AgentAttachmentKind>(QStringLiteral("kind"));
    attachment.displayName = reader.string(QStringLiteral("displayName"));
    attachment.text = reader.optionalString(QStringLiteral("text"));
    attachment.filePath = reader.optionalString(QStringLiteral("filePath"));
    attachment.createdAt = reader.date(QStringLiteral("createdAt"));
    if (!reader.ok())
        return std::nullopt;
    return attachment;
}

QJsonObject AgentMessage::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), storedjson::uuidText(id)},
                       {QStringLiteral("role"), toText(role)},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("createdAt"), storedjson::dateText(createdAt)},
                       {QStringLiteral("attachments"), storedjson::recordArray(attachments)}};
    // setAside is stored only when true; fromJson's value_or(false) restores the default for
    // records without the key.
    if (setAside)
        object.insert(QStringLiteral("setAside"), true);
    return object;
}

std::optional<AgentMessage> AgentMessage::fromJson(const QJsonValue &value)
{
    ObjectReader reader(value);
    AgentMessage message;
    message.id = reader.uuid(QStringLiteral("id"));
    message.role = reader.enumeration<AgentMessageRole>(QStringLiteral("role"));
    message.text = reader.string(QStringLiteral("text"));
    message.createdAt = reader.date(QStringLiteral("createdAt"));
    message.attachments = reader.records<AgentContextAttachment>(QStringLiteral("attachments"));
    message.setAside = reader.optionalBoolean(QStringLiteral("setAside")).value_or(false);
    if (!reader.ok())
        return std::nullopt;
    return message;
}

QJsonObject AgentConversation::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), storedjson::uuidText(id)},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("createdAt"), storedjson::dateText(createdAt)},
                       {QStringLiteral("updatedAt"), storedjson::dateText(updatedAt)},
                       {QStringLiteral("targetApplicationName"), targetApplicationName},
                       {QStringLiteral("messages"), storedjson::recordArray(messages)}};
    if (lastPastedText)
        object.insert(QStringLiteral("lastPastedText"), *lastPastedText);
    if (failure)
        object.insert(QStringLiteral("failure"), *failure);
    // failureKind is stored only alongside a failure and only when it is not Retry, the kind
    // fromJson falls back to. A Cancelled failure writes both keys; a Retry failure writes only
    // failure.
    if (failure && failureKind != AgentTurnFailureKind::Retry)
        object.insert(QStringLiteral("failureKind"), toText(failureKind));
    return object;
}

std::optional<AgentConversation> AgentConversation::fromJson(const QJsonValue &value)
{
    ObjectReader reader(value);
    AgentConversation conversation;
    conversation.id = reader.uuid(QStringLiteral("id"));
    conversation.title = reader.string(QStringLiteral("title"));
    conversation.createdAt = reader.date(QStringLiteral("createdAt"));
    conversation.updatedAt = reader.date(QStringLiteral("updatedAt"));
    conversation.targetApplicationName = reader.string(QStringLiteral("targetApplicationName"));
    conversation.messages = reader.records<AgentMessage>(QStringLiteral("messages"));
    conversation.lastPastedText = reader.optionalString(QStringLiteral("lastPastedText"));
    conversation.failure = reader.optionalString(QStringLiteral("failure"));
    // A kind this version does not know reads as the plain one: asked again.
    if (const auto kind = reader.optionalString(QStringLiteral("failureKind")); kind && conversation.failure)
        conversation.failureKind = fromText<AgentTurnFailureKind>(*kind).value_or(AgentTurnFailureKind::Retry);
    if (!reader.ok())
        return std::nullopt;
    return conversation;
}

// Scans from the newest message back and returns the first assistant text, skipping any user turns
// after it. An empty list, or one with no assistant turn, gives an empty string.
QString AgentConversation::lastAnswer() const
{
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if (it->role == AgentMessageRole::Assistant)
            return it->text;
    return {};
}

} // namespace sorvane
