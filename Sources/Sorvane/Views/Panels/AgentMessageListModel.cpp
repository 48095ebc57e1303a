/*
 * The list model behind the conversation bubbles: rows 0 to n-1 are the stored messages, and while
 * a streamed text is set, row n is an extra assistant bubble. setMessages resets the whole model,
 * while setStreamedText inserts, updates or removes only that last row, so a growing answer
 * signals one row at a time. countChanged follows every change in row count for the QML count
 * property.
 */
#include "AgentMessageListModel.h"

#include "AgentPanelRules.h"

#include <QVariantMap>

namespace sorvane {

int AgentMessageListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no index has children.
    if (parent.isValid())
        return 0;
    return int(m_messages.size()) + (m_streamed ? 1 : 0);
}

QVariant AgentMessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    // Example: three stored messages and a streamed text give rows 0 to 3, and row 3 is the
    // streamed bubble; the bound above lets this row exist only while m_streamed is set.
    const bool streamed = index.row() == m_messages.size();
    const AgentMessageRole sender = streamed ? AgentMessageRole::Assistant : m_messages[index.row()].role;
    switch (role) {
    case SenderRole: return AgentPanelRules::senderLabel(sender);
    case TextRole: return streamed ? *m_streamed : m_messages[index.row()].text;
    case IsUserRole: return sender == AgentMessageRole::User;
    case StreamingRole: return streamed;
    case SetAsideNoteRole: return streamed ? QString() : AgentPanelRules::setAsideNote(m_messages[index.row()]);
    case MessageIdRole:
        // The ID is given upper-case and without braces.
        return streamed ? QString() : m_messages[index.row()].id.toString(QUuid::WithoutBraces).toUpper();
    case AttachmentsRole: {
        QVariantList chips;
        if (!streamed) {
            for (const AgentContextAttachment &attachment : m_messages[index.row()].attachments) {
                // Each attachment becomes a chip: a photo symbol for a screenshot, a quote symbol
                // for anything else.
                chips.append(QVariantMap{
                    {QStringLiteral("displayName"), attachment.displayName},
                    {QStringLiteral("symbol"), attachment.isScreenshot() ? QStringLiteral("photo") : QStringLiteral("text.quote")},
                });
            }
        }
        return chips;
    }
    default: return {};
    }
}

QHash<int, QByteArray> AgentMessageListModel::roleNames() const
{
    return {{SenderRole, "sender"},       {TextRole, "text"},           {IsUserRole, "isUser"},
            {AttachmentsRole, "attachments"}, {StreamingRole, "streaming"}, {MessageIdRole, "messageId"},
            {SetAsideNoteRole, "setAsideNote"}};
}

void AgentMessageListModel::setMessages(const QList<AgentMessage> &messages)
{
    if (messages == m_messages)
        return;
    // A reset can keep the same size, so countChanged is sent only when the count actually
    // differs.
    const int before = rowCount();
    beginResetModel();
    m_messages = messages;
    endResetModel();
    if (rowCount() != before)
        Q_EMIT countChanged();
}

void AgentMessageListModel::setStreamedText(const std::optional<QString> &text)
{
    // The streamed bubble always sits just after the stored messages.
    const int row = int(m_messages.size());
    if (text && m_streamed) {
        if (*text == *m_streamed)
            return;
        m_streamed = text;
        // Only its text changed, so views redraw the one row without a reset.
        Q_EMIT dataChanged(index(row), index(row), {TextRole});
    } else if (text) {
        beginInsertRows({}, row, row);
        m_streamed = text;
        endInsertRows();
        Q_EMIT countChanged();
    } else if (m_streamed) {
        beginRemoveRows({}, row, row);
        m_streamed.reset();
        endRemoveRows();
        Q_EMIT countChanged();
    }
}

} // namespace sorvane
