#include "Services/Shell/HotKeyManager.h"

#include "Shared/ShortcutStanding.h"

#include <algorithm>
#include <limits>

namespace sorvane {

HotKeyManager::HotKeyManager(HotKeyBackend &backend, QObject *parent) : QObject(parent), m_backend(&backend)
{
    connect(m_backend, &HotKeyBackend::registrationRefused, this, &HotKeyManager::refusedLater);
    connect(m_backend, &HotKeyBackend::registrationBound, this, &HotKeyManager::boundLater);
    connect(m_backend, &HotKeyBackend::triggersChanged, this, &HotKeyManager::triggersChanged);
}

HotKeyDescription HotKeyManager::description(quint32 id) const
{
    switch (id) {
    case ToggleId:
        return {QStringLiteral("dictation-toggle"), QStringLiteral("Start or finish a Dictation")};
    case PushToTalkId:
        return {QStringLiteral("push-to-talk"), QStringLiteral("Dictate while the keys are held")};
    case CancelId:
        return {QStringLiteral("cancel"), QStringLiteral("Cancel the recording or the running Command")};
    case AgentId:
        return {QStringLiteral("command"), QStringLiteral("Start or finish a Command")};
    case AgentScreenshotId:
        return {QStringLiteral("command-screenshot"), QStringLiteral("Start or finish a Command with a screenshot")};
    default:
        break;
    }
    if (id >= ProfileIdBase && id - ProfileIdBase < quint32(m_profileDescriptions.size()))
        return m_profileDescriptions.at(qsizetype(id - ProfileIdBase));
    return {QStringLiteral("shortcut-%1").arg(id), QString()};
}

void HotKeyManager::refusedLater(HotKeyReference reference, HotKeyError error)
{
    const auto held = m_held.find(reference.value);
    if (held == m_held.end())
        return;
    const auto [id, shortcut] = *held;
    m_held.erase(held);
    if (std::optional<HotKeyReference> *slot = slotOf(id))
        slot->reset();
    m_profileHotKeys.removeAll(reference);
    // The desktop may still bind it when the user gives it keys there.
    m_unbound.insert(reference.value, {id, shortcut});
    // A portal that turned out to hold nothing took the cancel with the rest: like the
    // others' cancel, it is refused only while something could be cancelled.
    if (id == CancelId && !m_cancelArmed && !cancelStaysRegistered())
        return;
    qCInfo(lcHotKeys).noquote() << "The shortcut" << shortcut.displayName() << "was refused:" << error.message();
    auto refused = m_refused;
    refused.insert(id, Refusal{shortcut, error});
    setRefused(refused);
}

void HotKeyManager::boundLater(HotKeyReference reference)
{
    const auto unbound = m_unbound.find(reference.value);
    if (unbound == m_unbound.end())
        return;
    const auto [id, shortcut] = *unbound;
    m_unbound.erase(unbound);
    m_held.insert(reference.value, {id, shortcut});
    if (std::optional<HotKeyReference> *slot = slotOf(id))
        *slot = reference;
    else
        m_profileHotKeys.append(reference);
    auto refused = m_refused;
    refused.remove(id);
    setRefused(refused);
}

std::optional<HotKeyReference> *HotKeyManager::slotOf(quint32 id)
{
    switch (id) {
    case ToggleId:
        return &m_toggleHotKey;
    case PushToTalkId:
        return &m_pushToTalkHotKey;
    case CancelId:
        return &m_cancelHotKey;
    case AgentId:
        return &m_agentHotKey;
    case AgentScreenshotId:
        return &m_agentScreenshotHotKey;
    default:
        return nullptr;
    }
}

HotKeyManager::~HotKeyManager()
{
    unregister();
}

HotKeyModifiers HotKeyManager::modifiers(const KeyboardShortcutSetting &shortcut)
{
    HotKeyModifiers mask;
    mask.setFlag(HotKeyModifier::Command, shortcut.command);
    mask.setFlag(HotKeyModifier::Shift, shortcut.shift);
    mask.setFlag(HotKeyModifier::Option, shortcut.option);
    mask.setFlag(HotKeyModifier::Control, shortcut.control);
    return mask;
}

void HotKeyManager::registerShortcuts(const KeyboardShortcutSetting &toggle, const KeyboardShortcutSetting &pushToTalk,
                                      const KeyboardShortcutSetting &agent,
                                      const std::optional<KeyboardShortcutSetting> &agentScreenshot,
                                      const QList<KeyboardShortcutSetting> &profiles,
                                      const KeyboardShortcutSetting &cancel)
{
    m_cancelShortcut = cancel;
    if (m_suspended)
        return;
    // Asked for again as they stand (a setting that moves no shortcut, the keyring read
    // after the start), they are kept: given back and taken again, they would leave a
    // moment in which a press reaches the application in front instead.
    QList<std::pair<quint32, KeyboardShortcutSetting>> wanted{
        {ToggleId, toggle}, {PushToTalkId, pushToTalk}, {AgentId, agent}};
    if (agentScreenshot)
        wanted.append({AgentScreenshotId, *agentScreenshot});
    for (qsizetype i = 0; i < profiles.size(); ++i)
        wanted.append({ProfileIdBase + quint32(i), profiles[i]});
    if (cancelStaysRegistered())
        wanted.append({CancelId, cancel});
    if (holdsExactly(wanted))
        return;
    unregister();
    installHandler();
    m_registeredProfileDescriptions = m_profileDescriptions;
    m_refusedNow.clear();
    for (const auto &[id, shortcut] : std::as_const(wanted)) {
        const std::optional<HotKeyReference> reference = registerHotKey(shortcut, id);
        if (std::optional<HotKeyReference> *slot = slotOf(id))
            *slot = reference;
        // A refused profile leaves no entry; the ones after it keep the identifiers of their own index.
        else if (reference)
            m_profileHotKeys.append(*reference);
    }
    if (!cancelStaysRegistered() && m_refused.contains(CancelId)) // stays on record until the next registerCancel()
        m_refusedNow.insert(CancelId, m_refused.value(CancelId));
    setRefused(m_refusedNow);
}

bool HotKeyManager::holdsExactly(const QList<std::pair<quint32, KeyboardShortcutSetting>> &wanted) const
{
    // Anything refused or left unbound is asked for again; a profile renamed goes to the
    // desktop under its new name.
    if (!m_refused.isEmpty() || !m_unbound.isEmpty() || m_held.size() != wanted.size()
        || m_registeredProfileDescriptions != m_profileDescriptions)
        return false;
    return std::all_of(wanted.cbegin(), wanted.cend(), [this](const auto &registration) {
        return std::find(m_held.cbegin(), m_held.cend(), registration) != m_held.cend();
    });
}

void HotKeyManager::registerCancel()
{
    m_cancelArmed = true;
    if (cancelStaysRegistered())
        return;
    release(m_cancelHotKey);
    if (m_suspended)
        return;
    // Registered without a handler, the grab would swallow the key and do nothing.
    installHandler();
    m_refusedNow = m_refused;
    m_refusedNow.remove(CancelId);
    m_cancelHotKey = registerHotKey(m_cancelShortcut, CancelId);
    setRefused(m_refusedNow);
}

void HotKeyManager::unregisterCancel()
{
    m_cancelArmed = false;
    if (cancelStaysRegistered())
        return;
    release(m_cancelHotKey);
    auto refused = m_refused;
    refused.remove(CancelId);
    setRefused(refused);
}

void HotKeyManager::setSuspended(bool suspended)
{
    m_suspended = suspended;
    if (suspended)
        unregister();
}

void HotKeyManager::trigger(quint32 id, HotKeyEventKind kind)
{
    if (m_suspended)
        return;
    handle(id, kind);
}

QSet<KeyboardShortcutSetting> HotKeyManager::refusedShortcuts() const
{
    QSet<KeyboardShortcutSetting> shortcuts;
    for (const Refusal &refusal : m_refused)
        shortcuts.insert(refusal.shortcut);
    return shortcuts;
}

QString HotKeyManager::refusalReason(const KeyboardShortcutSetting &shortcut) const
{
    // A combination held under another of our own ids is a conflict, which the settings
    // tell once for all; the row itself says nothing.
    for (const Refusal &refusal : m_refused)
        if (refusal.shortcut == shortcut && refusal.error.kind() != HotKeyError::Kind::AlreadyRegistered)
            return refusalReason(refusal.error);
    return {};
}

QString HotKeyManager::refusalReason(HotKeyError error)
{
    return ShortcutStanding::systemReason(error);
}

std::optional<HotKeyError> HotKeyManager::refusal(quint32 id) const
{
    if (const auto it = m_refused.constFind(id); it != m_refused.cend())
        return it->error;
    return std::nullopt;
}

void HotKeyManager::setRefused(QMap<quint32, Refusal> refused)
{
    const bool changed = m_refused != refused;
    m_refused = std::move(refused);
    if (changed)
        Q_EMIT refusedShortcutsChanged();
}

void HotKeyManager::unregister()
{
    release(m_toggleHotKey);
    release(m_pushToTalkHotKey);
    release(m_agentHotKey);
    release(m_agentScreenshotHotKey);
    for (const HotKeyReference &reference : std::as_const(m_profileHotKeys)) {
        m_held.remove(reference.value);
        m_backend->unregisterHotKey(reference);
    }
    m_profileHotKeys.clear();
    release(m_cancelHotKey);
    for (auto it = m_unbound.cbegin(); it != m_unbound.cend(); ++it)
        m_backend->unregisterHotKey(HotKeyReference{it.key()});
    m_unbound.clear();
    if (m_handler) {
        disconnect(m_handler);
        m_handler = {};
    }
}

void HotKeyManager::installHandler()
{
    if (!m_handler)
        m_handler = connect(m_backend, &HotKeyBackend::hotKeyEvent, this, &HotKeyManager::handle);
}

void HotKeyManager::handle(quint32 id, HotKeyEventKind kind)
{
    // Delivered on a later turn of the main loop; a manager destroyed meanwhile
    // takes the pending call with it.
    QMetaObject::invokeMethod(
        this, [this, id, kind] { deliver(id, kind); }, Qt::QueuedConnection);
}

void HotKeyManager::deliver(quint32 id, HotKeyEventKind kind) const
{
    // Copies, so a callback may replace itself while it runs.
    auto call = [](const std::function<void()> &callback) {
        if (auto copy = callback)
            copy();
    };
    if (kind == HotKeyEventKind::Released) {
        if (id == PushToTalkId)
            call(onPushToTalkEnded);
        return;
    }
    switch (id) {
    case ToggleId:
        call(onToggle);
        return;
    case PushToTalkId:
        call(onPushToTalkBegan);
        return;
    case CancelId:
        // Held for the whole run by a desktop session: it acts only while something runs.
        if (m_cancelArmed || !cancelStaysRegistered())
            call(onCancel);
        return;
    case AgentId:
        call(onAgentToggle);
        return;
    case AgentScreenshotId:
        call(onAgentScreenshotToggle);
        return;
    default:
        break;
    }
    if (id >= ProfileIdBase && id - ProfileIdBase <= quint32(std::numeric_limits<int>::max())) {
        if (auto callback = onAgentProfileToggle)
            callback(int(id - ProfileIdBase));
    }
}

std::optional<HotKeyReference> HotKeyManager::registerHotKey(const KeyboardShortcutSetting &shortcut, quint32 id)
{
    auto result = m_backend->registerHotKey(shortcut.keyCode, modifiers(shortcut), id, description(id));
    if (!result) {
        // The default toggle, Alt+Space, is the window menu of many window managers:
        // say so plainly, since nothing else tells the user why the key does nothing.
        qCInfo(lcHotKeys).noquote() << "The shortcut" << shortcut.displayName()
                                    << "was refused:" << result.error().message();
        m_refusedNow.insert(id, Refusal{shortcut, result.error()});
        return std::nullopt;
    }
    m_held.insert(result.value().value, {id, shortcut});
    return result.value();
}

void HotKeyManager::release(std::optional<HotKeyReference> &slot)
{
    if (!slot)
        return;
    m_held.remove(slot->value);
    m_backend->unregisterHotKey(*slot);
    slot.reset();
}

} // namespace sorvane
