/*
 * Keeps a QML-ready copy of the main menu in m_groups. Every listed AppState change signal, and
 * the update controller's canCheckForUpdatesChanged, runs refresh. refresh rebuilds the menu
 * through menuInputs and mainMenu and flattens it into lists of maps. It emits groupsChanged only
 * when that copy differs from the last one. trigger carries a chosen entry's action back: About
 * goes out as aboutRequested, and every other action goes to ShellActions.
 */
#include "MainMenuModel.h"

#include "State/AppState.h"
#include "State/ShellMenuInputs.h"
#include "Services/Shell/UpdateController.h"
#include "ShellActions.h"
#include "Settings/SettingsTexts.h"
#include "BuildConfig.h"

namespace sorvane {

MainMenuModel::MainMenuModel(AppState *state, UpdateController *updates, ShellActions *actions, QObject *parent)
    : QObject(parent), m_updates(updates), m_actions(actions)
{
    // This connection lives as long as the model; setState replaces only the state's connections.
    if (m_updates)
        connect(m_updates, &UpdateController::canCheckForUpdatesChanged, this, &MainMenuModel::refresh);
    setState(state);
}

void MainMenuModel::setState(AppState *state)
{
    // The previous state's connections are dropped first, so a replaced state can no longer
    // trigger refresh on this model.
    for (const auto &connection : std::as_const(m_stateConnections))
        disconnect(connection);
    m_stateConnections.clear();
    m_state = state;
    if (m_state) {
        for (auto signal : {&AppState::statusChanged, &AppState::agentPhaseChanged, &AppState::toggleShortcutChanged,
                            &AppState::cancelShortcutChanged, &AppState::agentShortcutChanged,
                            &AppState::agentScreenshotShortcutChanged, &AppState::selectedAgentModelChanged,
                            &AppState::activeAgentConversationIDChanged, &AppState::shortcutStandingChanged,
                            &AppState::desktopTriggersChanged})
            m_stateConnections.append(connect(m_state, signal, this, &MainMenuModel::refresh));
    }
    // Runs even for a null state, so the menu at once matches the detached inputs.
    refresh();
}

QList<MenuGroup> MainMenuModel::currentMenu() const
{
    MenuInputs in;
    if (m_state)
        in = menuInputs(*m_state, m_updates);
    else
        in.canCheckForUpdates = m_updates && m_updates->canCheckForUpdates();
    return mainMenu(in);
}

void MainMenuModel::refresh()
{
    QVariantList groups;
    for (const MenuGroup &group : currentMenu()) {
        QVariantList entries;
        for (const MenuEntry &entry : group.entries) {
            // Hidden entries never reach QML. Each kept entry carries its action as a plain int,
            // which QML hands back to trigger.
            if (!entry.shown)
                continue;
            entries.append(QVariantMap{{QStringLiteral("title"), entry.title},
                                       {QStringLiteral("enabled"), entry.enabled},
                                       {QStringLiteral("action"), int(entry.action)},
                                       {QStringLiteral("separator"), entry.isSeparator()},
                                       {QStringLiteral("shortcut"), entry.shortcut}});
        }
        groups.append(QVariantMap{{QStringLiteral("title"), group.title}, {QStringLiteral("entries"), entries}});
    }
    // Whole-list comparison keeps the many state signals that leave the menu as it was from
    // emitting groupsChanged.
    if (groups == m_groups)
        return;
    m_groups = groups;
    Q_EMIT groupsChanged();
}

QString MainMenuModel::aboutVersion()
{
    return SettingsTexts::buildLabel(QStringLiteral(SORVANE_VERSION), QStringLiteral(SORVANE_BUILD));
}

void MainMenuModel::trigger(int action)
{
    // About is answered here and never reaches ShellActions. Other actions are dropped when no
    // ShellActions was given.
    if (MenuAction(action) == MenuAction::About) {
        Q_EMIT aboutRequested();
        return;
    }
    if (m_actions)
        m_actions->perform(MenuAction(action));
}

} // namespace sorvane
