/*
 * Lists the state's Command prompt profiles as rows keyed by profile id, rebuilt by reload
 * whenever the bound state emits agentSettingsChanged. Edits from QML copy the whole settings
 * record, change the profile with the given id and hand the record back to the state. The rows
 * themselves change only on the next reload.
 */
#include "PromptProfileListModel.h"

#include "State/AppState.h"

namespace sorvane {

PromptProfileListModel::PromptProfileListModel(QObject *parent) : KeyedListModel<PromptProfileRow>(parent)
{
    // count follows row inserts and removals only.
    connect(this, &QAbstractItemModel::rowsInserted, this, &PromptProfileListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &PromptProfileListModel::countChanged);
}

void PromptProfileListModel::setState(AppState *state)
{
    // Setting the same state again is a no-op, so a QML rebinding does not reload.
    if (m_state == state)
        return;
    disconnect(m_connection);
    m_state = state;
    if (state)
        m_connection = connect(state, &AppState::agentSettingsChanged, this, &PromptProfileListModel::reload);
    // A null state, including one whose QPointer has cleared, reloads to no rows.
    reload();
    Q_EMIT stateChanged();
}

void PromptProfileListModel::reload()
{
    QList<PromptProfileRow> rows;
    if (m_state)
        for (const AgentPromptProfile &profile : m_state->agentSettings().promptProfiles)
            rows.append(PromptProfileRow{profile});
    replaceRows(rows);
}

QVariant PromptProfileListModel::data(const QModelIndex &index, int role) const
{
    // isValid rules out negative rows; the size check covers rows past the end.
    if (!index.isValid() || index.row() >= rows().size())
        return {};
    const AgentPromptProfile &profile = rows().at(index.row()).profile;
    switch (role) {
    case IdRole: return profile.idText();
    case NameRole: return profile.name;
    case PromptRole: return profile.prompt;
    case ShortcutRole: return QVariant::fromValue(profile.shortcut);
    default: return {};
    }
}

QHash<int, QByteArray> PromptProfileListModel::roleNames() const
{
    return {{IdRole, "profileId"}, {NameRole, "name"}, {PromptRole, "prompt"}, {ShortcutRole, "shortcut"}};
}

template <typename F>
void PromptProfileListModel::edit(const QString &id, Edit kind, F &&change)
{
    if (!m_state)
        return;
    // A copy: the stored settings change only through the state call below, and an id that matches
    // no profile writes nothing.
    AgentSettings settings = m_state->agentSettings();
    const QUuid key(id);
    for (AgentPromptProfile &profile : settings.promptProfiles) {
        // Only the first profile with this id is changed, then the loop returns.
        if (profile.id == key) {
            change(profile);
            if (kind == Edit::Typed)
                m_state->typeAgentSettings(settings);
            else
                m_state->setAgentSettings(settings);
            return;
        }
    }
}

void PromptProfileListModel::setName(const QString &id, const QString &name)
{
    edit(id, Edit::Typed, [&](AgentPromptProfile &profile) { profile.name = name; });
}

void PromptProfileListModel::setPrompt(const QString &id, const QString &prompt)
{
    edit(id, Edit::Typed, [&](AgentPromptProfile &profile) { profile.prompt = prompt; });
}

void PromptProfileListModel::setShortcut(const QString &id, const KeyboardShortcutSetting &shortcut)
{
    edit(id, Edit::Set, [&](AgentPromptProfile &profile) { profile.shortcut = shortcut; });
}

void PromptProfileListModel::remove(const QString &id)
{
    if (!m_state)
        return;
    // Removal goes through the state, not the rows; the row goes away on the next reload.
    m_state->removePromptProfile(QUuid(id));
}

} // namespace sorvane
