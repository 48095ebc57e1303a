// Which conversation a Command in progress works on, and deleting conversations: at once
// when no Command is using them, else once it has ended.

#include "State/AppState.h"
#include "Services/Command/AgentRuntimeService.h"
#include "Shared/AppPaths.h"
#include "Support/StoredJson.h"

#include <QPointer>

#include <algorithm>

namespace sorvane {

std::optional<QUuid> AppState::agentWorkingConversationID() const
{
    if (!isRunInFlight(m_agentPhase) && !m_activeAgentRequestID)
        return std::nullopt;
    return m_agentWorkingConversationID;
}

bool AppState::isAgentConversationInUse(const QUuid &conversationID) const
{
    return agentWorkingConversationID() == conversationID;
}

bool AppState::deleteAgentConversation(const QUuid &conversationID)
{
    if (isAgentConversationInUse(conversationID)) {
        if (!m_conversationsToDeleteAfterRun.contains(conversationID))
            m_conversationsToDeleteAfterRun.append(conversationID);
        return false;
    }
    m_conversationsToDeleteAfterRun.removeAll(conversationID);
    // The conversation window lets go of it before it goes away.
    if (m_activeAgentConversationID == conversationID)
        setActiveAgentConversationID(std::nullopt);
    agentConversationStore().deleteConversation(conversationID);
    m_agentConversationTargets.remove(conversationID);
    // The runtime's copy of its turns (selected text included) goes with it.
    agentRuntime().forgetTurns(AppPaths::agentSessions(), {conversationID});
    return true;
}

void AppState::deleteConversationsLeftByRun()
{
    const auto working = agentWorkingConversationID();
    if (std::all_of(m_conversationsToDeleteAfterRun.cbegin(), m_conversationsToDeleteAfterRun.cend(),
                    [&](const QUuid &id) { return id == working; }))
        return;
    // After the ended run's last steps in this turn of the loop (its answer shown and
    // announced), which still name its conversation.
    QMetaObject::invokeMethod(this, [self = QPointer<AppState>(this)] {
        if (!self)
            return;
        const QList<QUuid> waiting = std::exchange(self->m_conversationsToDeleteAfterRun, {});
        for (const QUuid &id : waiting)
            self->deleteAgentConversation(id);
    }, Qt::QueuedConnection);
}

bool AppState::deleteAgentConversation(const QString &conversationID)
{
    const auto id = storedjson::parseUuid(conversationID);
    return id && deleteAgentConversation(*id);
}

QVariant AppState::agentWorkingConversationIDValue() const
{
    const auto id = agentWorkingConversationID();
    return id ? QVariant(storedjson::uuidText(*id)) : QVariant();
}

} // namespace sorvane
