/*
 * Registers global hotkeys through the desktop portal's global shortcuts interface. registerHotKey
 * and unregisterHotKey only edit m_registrations and schedule a queued flush. flush compares the
 * whole set with the newest session and either keeps that session or closes every session and
 * opens one new session holding all registrations. open calls CreateSession, then BindShortcuts;
 * answered collects the triggers, and on KDE settleWithKdeKeys and kdeHolders check them against
 * kglobalaccel before settle stores them and refuseUnbound reports the shortcuts without keys. The
 * portal's Activated, Deactivated and ShortcutsChanged signals are matched by session handle and
 * shortcut name and turned into press and release events or bound and refused notices.
 */
#include "Platform/DBus/PortalHotKeyBackend.h"

#include "Platform/DBus/PortalRequest.h"
#include "Platform/VirtualKeyCodes.h"

#include <QCoroDBusPendingCall>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QKeySequence>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <X11/Xlib.h>
#include <algorithm>

using PortalShortcuts = QList<std::pair<QString, QVariantMap>>;
Q_DECLARE_METATYPE(PortalShortcuts)

namespace {
// A key sequence as KDE's global shortcuts service takes it: Qt key combinations.
struct KdeKeySequence {
    // Qt key combinations, one int each, as produced by qtKeys.
    QList<int> keys;
};
} // namespace
Q_DECLARE_METATYPE(KdeKeySequence)

QDBusArgument &operator<<(QDBusArgument &argument, const KdeKeySequence &sequence)
{
    // Marshalled as a D-Bus structure that holds one integer array; actionList in kdeHolders is
    // called with this shape.
    argument.beginStructure();
    argument << sequence.keys;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, KdeKeySequence &sequence)
{
    argument.beginStructure();
    argument >> sequence.keys;
    argument.endStructure();
    return argument;
}

namespace sorvane {

namespace {

const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// How long each question to KDE's global shortcuts service may take.
constexpr int kdeReadTimeoutMs = 2000;

void registerTypes()
{
    // The static local's initializer runs only once, so the D-Bus types are registered once
    // however often this is called.
    static const bool registered = [] {
        qDBusRegisterMetaType<std::pair<QString, QVariantMap>>();
        qDBusRegisterMetaType<PortalShortcuts>();
        qDBusRegisterMetaType<KdeKeySequence>();
        return true;
    }();
    Q_UNUSED(registered);
}

// The Qt key combination of a trigger in the portal's notation ("ALT+space"); 0 for one
// Qt does not name.
int qtKeys(const QString &trigger)
{
    if (trigger.isEmpty())
        return 0;
    // Qt's portable text calls the Super key Meta, so the portal's LOGO+ is renamed first;
    // "ALT+space" reads as Alt+Space.
    const QKeySequence sequence =
        QKeySequence::fromString(QString(trigger).replace(QLatin1String("LOGO+"), QLatin1String("Meta+")),
                                 QKeySequence::PortableText);
    // Multi-chord sequences and keys Qt cannot name give 0, which kdeHolders skips.
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
        return 0;
    return sequence[0].toCombined();
}

PortalShortcuts shortcutsOf(const QVariant &value)
{
    PortalShortcuts shortcuts;
    // A value taken straight from a bus message is still a raw QDBusArgument and must be streamed
    // out; otherwise it already holds the list.
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> shortcuts;
    else
        shortcuts = value.value<PortalShortcuts>();
    return shortcuts;
}

} // namespace

// Reads the interface's version property from the portal object with a blocking Properties.Get.
// The answer is wrapped in a D-Bus variant, and 0 stands for a down bus, an error reply or an
// empty reply.
uint PortalHotKeyBackend::portalVersion(const QDBusConnection &bus, int timeoutMs)
{
    if (!bus.isConnected())
        return 0;
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(PortalRequest::service),
                                                      QLatin1String(PortalRequest::path),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QLatin1String(interface) << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
}

QString PortalHotKeyBackend::preferredTrigger(quint32 keyCode, HotKeyModifiers modifiers)
{
    quint32 keySym = 0;
    // The key code is first looked up as a virtual key. Codes at or above rawXKeyCodeBase are
    // evdev codes offset by that base. A key found by neither way gives no keysym and an empty
    // trigger.
    if (const VirtualKey *key = virtualKeyByCode(keyCode))
        keySym = key->keySym;
    else if (keyCode >= rawXKeyCodeBase)
        if (const VirtualKey *raw = virtualKeyByEvdevKeyCode(keyCode - rawXKeyCodeBase))
            keySym = raw->keySym;
    const char *name = keySym ? XKeysymToString(KeySym(keySym)) : nullptr;
    if (!name)
        return {};
    QString trigger;
    // Modifiers are always written in the order CTRL, ALT, SHIFT, LOGO, so Control, Option and
    // space give "CTRL+ALT+space". keptByDesktop's pattern relies on this order.
    if (modifiers.testFlag(HotKeyModifier::Control))
        trigger += QStringLiteral("CTRL+");
    if (modifiers.testFlag(HotKeyModifier::Option))
        trigger += QStringLiteral("ALT+");
    if (modifiers.testFlag(HotKeyModifier::Shift))
        trigger += QStringLiteral("SHIFT+");
    if (modifiers.testFlag(HotKeyModifier::Command))
        trigger += QStringLiteral("LOGO+");
    return trigger + QString::fromLatin1(name);
}

bool PortalHotKeyBackend::keptByDesktop(const QString &trigger, const QString &desktop)
{
    // XDG_CURRENT_DESKTOP may list several desktops separated by colons; any entry equal to KDE,
    // in any case, counts.
    if (!desktop.toUpper().split(QLatin1Char(':')).contains(QLatin1String("KDE")))
        return false;
    // KRunner's key, and KWin's console switches, which its keymap turns into XF86Switch_VT_n.
    static const QRegularExpression kept(QStringLiteral("^(ALT\\+space|CTRL\\+ALT\\+F([1-9]|1[0-2]))$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Matches only the whole trigger: "CTRL+ALT+F12" is kept, while "CTRL+ALT+F13" and
    // "SHIFT+ALT+space" are not.
    return kept.match(trigger).hasMatch();
}

PortalHotKeyBackend::PortalHotKeyBackend(QDBusConnection bus, QObject *parent) : HotKeyBackend(parent), m_bus(bus)
{
    registerTypes();
    const QString service = QLatin1String(PortalRequest::service);
    const QString path = QLatin1String(PortalRequest::path);
    // These signals are received for every session on the portal object; find and shortcutsChanged
    // filter them by session handle.
    m_bus.connect(service, path, QLatin1String(interface), QStringLiteral("Activated"), this,
                  SLOT(activated(QDBusMessage)));
    m_bus.connect(service, path, QLatin1String(interface), QStringLiteral("Deactivated"), this,
                  SLOT(deactivated(QDBusMessage)));
    m_bus.connect(service, path, QLatin1String(interface), QStringLiteral("ShortcutsChanged"), this,
                  SLOT(shortcutsChanged(QDBusMessage)));
}

PortalHotKeyBackend::~PortalHotKeyBackend()
{
    // Only sessions that got a handle exist on the desktop; the Close calls do not wait for an
    // answer.
    for (auto &[serial, session] : m_sessions)
        if (!session.handle.isEmpty())
            m_bus.call(QDBusMessage::createMethodCall(QLatin1String(PortalRequest::service), session.handle,
                                                      sessionInterface, QStringLiteral("Close")),
                       QDBus::NoBlock);
}

Result<HotKeyReference, HotKeyError> PortalHotKeyBackend::registerHotKey(quint32 keyCode, HotKeyModifiers modifiers,
                                                                         quint32 id)
{
    // The default name is built from the id, so id 7 becomes "shortcut-7".
    return registerHotKey(keyCode, modifiers, id, {QStringLiteral("shortcut-%1").arg(id), QString()});
}

Result<HotKeyReference, HotKeyError> PortalHotKeyBackend::registerHotKey(quint32 keyCode, HotKeyModifiers modifiers,
                                                                         quint32 id,
                                                                         const HotKeyDescription &description)
{
    // Once the portal has refused to make a session, m_unusable stays set for the run and every
    // later registration fails.
    if (m_unusable)
        return HotKeyError(HotKeyError::Kind::Unavailable);
    const QString name = description.name.isEmpty() ? QStringLiteral("shortcut-%1").arg(id) : description.name;
    // One name once at a time: the desktop knows a shortcut by it.
    for (const auto &[reference, registration] : m_registrations)
        if (registration.name == name || registration.id == id)
            return HotKeyError(HotKeyError::Kind::AlreadyRegistered);
    const quint64 reference = m_nextReference++;
    const QString preferred = preferredTrigger(keyCode, modifiers);
    // Keys the desktop keeps for itself would be named in its answer yet never fire for us:
    // asked for none, the shortcut is left for the user to bind, and shown so.
    const QString trigger = keptByDesktop(preferred, qEnvironmentVariable("XDG_CURRENT_DESKTOP")) ? QString() : preferred;
    // trigger may be empty for a kept key while preferred keeps the original, which kdeHolders
    // needs to find the holder; session 0 means the registration is in no session yet.
    m_registrations[reference] = Registration{id, name, description.description.isEmpty() ? name : description.description,
                                              trigger, preferred, 0};
    // Nothing reaches the bus here: several registrations made in one pass of the event loop end
    // up in a single flush and a single session.
    scheduleFlush();
    return HotKeyReference{reference};
}

void PortalHotKeyBackend::unregisterHotKey(HotKeyReference reference)
{
    const auto it = m_registrations.find(reference.value);
    if (it == m_registrations.end())
        return;
    // The reference is removed from its session as well, because signatureOf and refuseUnbound
    // look up each reference a session lists.
    if (const auto session = m_sessions.find(it->second.session); session != m_sessions.end())
        session->second.references.removeAll(reference.value);
    m_registrations.erase(it);
    scheduleFlush();
}

QString PortalHotKeyBackend::triggerDescription(quint32 id) const
{
    for (const auto &[reference, registration] : m_registrations) {
        // A registration in no session has no trigger. The description stays empty until the
        // desktop has answered, and it also stays empty for a shortcut left unbound.
        if (registration.id != id || !registration.session)
            continue;
        const auto session = m_sessions.find(registration.session);
        if (session != m_sessions.end())
            return session->second.triggers.value(registration.name);
    }
    return {};
}

void PortalHotKeyBackend::scheduleFlush()
{
    // m_flushPending folds every request made before the queued call runs into one flush.
    if (m_flushPending)
        return;
    m_flushPending = true;
    QMetaObject::invokeMethod(this, [this] { flush(); }, Qt::QueuedConnection);
}

QStringList PortalHotKeyBackend::signatureOf(const QList<quint64> &references) const
{
    QStringList signature;
    for (quint64 reference : references) {
        // Every reference passed in must still be registered. Each entry joins name, trigger and
        // description with tabs, and sorting makes the signature independent of the order of the
        // references.
        const Registration &registration = m_registrations.at(reference);
        signature.append(registration.name + QLatin1Char('\t') + registration.trigger + QLatin1Char('\t')
                         + registration.description);
    }
    signature.sort();
    return signature;
}

void PortalHotKeyBackend::flush()
{
    m_flushPending = false;
    // One session holds every shortcut of the run. Its token never changes, so a new
    // session is asked for only once the one being made has answered and is closed.
    const auto current = m_sessions.empty() ? m_sessions.end() : std::prev(m_sessions.end());
    // A session with neither a handle nor an answer is still being made. Its token is the same as
    // the next one's, so the flush is deferred until CreateSession answers.
    if (current != m_sessions.end() && current->second.handle.isEmpty() && !current->second.answered) {
        m_flushAfterAnswer = true;
        return;
    }
    QList<quint64> all;
    for (const auto &[reference, registration] : m_registrations)
        all.append(reference);
    const QStringList signature = signatureOf(all);
    if (current != m_sessions.end() && current->second.signature == signature && !current->second.failed) {
        // The same shortcuts asked for again keep the session that holds them, and what
        // the desktop left unbound is refused again.
        current->second.references = all;
        for (quint64 reference : std::as_const(all))
            m_registrations.at(reference).session = current->first;
        if (current->second.answered)
            refuseUnbound(current->first);
    } else {
        // Every session is closed before the new one is opened. An empty registration set leaves
        // no session at all, but triggersChanged is still emitted.
        while (!m_sessions.empty())
            close(m_sessions.begin()->first);
        if (!all.isEmpty()) {
            const int serial = m_nextSession++;
            m_sessions[serial] = Session{.references = all, .signature = signature};
            for (quint64 reference : std::as_const(all))
                m_registrations.at(reference).session = serial;
            open(serial);
        }
    }
    Q_EMIT triggersChanged();
}

void PortalHotKeyBackend::open(int serial)
{
    registerTypes();
    PortalShortcuts shortcuts;
    for (quint64 reference : std::as_const(m_sessions[serial].references)) {
        const Registration &registration = m_registrations.at(reference);
        // A shortcut without a trigger is sent with its description only, so the desktop lists it
        // for the user to bind.
        QVariantMap details{{QStringLiteral("description"), registration.description}};
        if (!registration.trigger.isEmpty())
            details.insert(QStringLiteral("preferred_trigger"), registration.trigger);
        shortcuts.append({registration.name, details});
    }
    // The handle token is the fixed sessionToken. settleWithKdeKeys uses the same token to find
    // the component in kglobalaccel.
    const QVariantMap options{{QStringLiteral("session_handle_token"), QLatin1String(sessionToken)},
                              {QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}};
    PortalRequest::call(
        m_bus, QLatin1String(interface), QStringLiteral("CreateSession"), {options}, 0,
        [this, serial, shortcuts](uint response, const QVariantMap &results) {
            // A flush deferred while the session was being made is scheduled now, whatever the
            // outcome.
            if (std::exchange(m_flushAfterAnswer, false))
                scheduleFlush();
            const auto it = m_sessions.find(serial);
            const QString handle = results.value(QStringLiteral("session_handle")).toString();
            // The session was closed before the answer came; a handle the portal still made is
            // closed here so it does not linger.
            if (it == m_sessions.end()) {
                // Closed while it was being made.
                if (response == 0 && !handle.isEmpty())
                    m_bus.call(QDBusMessage::createMethodCall(QLatin1String(PortalRequest::service), handle,
                                                              sessionInterface, QStringLiteral("Close")),
                               QDBus::NoBlock);
                return;
            }
            if (response != 0 || handle.isEmpty()) {
                qCInfo(lcHotKeys) << "The desktop portal did not make a shortcuts session:" << response
                                  << results.value(QStringLiteral("error")).toString();
                qCInfo(lcHotKeys) << "Global shortcuts: bind the control command (sorvane --help)";
                m_unusable = true;
                // A zero response without a handle is passed on as 2, so answered treats it as a
                // failure and the session's shortcuts are dropped.
                answered(serial, response ? response : 2, {});
                return;
            }
            it->second.handle = handle;
            // Binding reuses the exact list sent to CreateSession, together with the new handle,
            // an empty parent window and empty options.
            PortalRequest::call(
                m_bus, QLatin1String(interface), QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(handle)), QVariant::fromValue(shortcuts), QString(), QVariantMap()},
                3, [this, serial](uint response, const QVariantMap &results) { answered(serial, response, results); },
                this);
        },
        this);
}

void PortalHotKeyBackend::answered(int serial, uint response, const QVariantMap &results)
{
    if (m_sessions.find(serial) == m_sessions.end())
        return;
    // A refused bind settles the session as failed with no triggers, so refuseUnbound drops every
    // registration in it.
    if (response != 0) {
        qCInfo(lcHotKeys) << "The desktop did not bind the shortcuts:" << response;
        settle(serial, true, {});
        return;
    }
    QHash<QString, QString> triggers;
    // Each shortcut the portal lists maps its name to the trigger description the desktop shows
    // for it.
    for (const auto &[name, details] : shortcutsOf(results.value(QStringLiteral("shortcuts"))))
        triggers.insert(name, details.value(QStringLiteral("trigger_description")).toString());
    settleWithKdeKeys(serial, std::move(triggers));
}

QCoro::Task<> PortalHotKeyBackend::settleWithKdeKeys(int serial, QHash<QString, QString> triggers)
{
    // KDE Plasma's portal answers with the triggers asked for, even one that KWin's global
    // shortcuts gave to another component (KRunner's Alt+Space, KWin's own Alt+F4): what
    // KWin really holds for Sorvane's component, named after the session's token, is read
    // from it, and a shortcut it holds no key for is not bound. The session counts as
    // answered only then, so nothing is shown as working in between.
    QPointer<PortalHotKeyBackend> self(this);
    const QString service = QStringLiteral("org.kde.kglobalaccel");
    // Asked whether it runs, not called outright: a call would start it on demand on a
    // desktop where KDE's service is merely installed.
    const QDBusPendingCall running = m_bus.asyncCall(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
            << service,
        kdeReadTimeoutMs);
    const QDBusMessage owner = co_await running;
    if (!self)
        co_return;
    // Where kglobalaccel is not running, or the question fails, the portal's triggers are taken as
    // they are.
    if (owner.type() != QDBusMessage::ReplyMessage || !owner.arguments().value(0).toBool()) {
        settle(serial, false, triggers);
        co_return;
    }
    QDBusMessage unique = QDBusMessage::createMethodCall(service, QStringLiteral("/component/") + QLatin1String(sessionToken),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("Get"));
    unique << QStringLiteral("org.kde.kglobalaccel.Component") << QStringLiteral("uniqueName");
    const QDBusPendingCall named = m_bus.asyncCall(unique, kdeReadTimeoutMs);
    const QDBusMessage component = co_await named;
    if (!self)
        co_return;
    if (component.type() != QDBusMessage::ReplyMessage || component.arguments().isEmpty()) {
        settle(serial, false, triggers);
        co_return;
    }
    // The property arrives wrapped in a D-Bus variant and is unwrapped to a string.
    const QString componentName = component.arguments().constFirst().value<QDBusVariant>().variant().toString();
    // Asked all at once, their answers taken in turn.
    QList<std::pair<QString, QDBusPendingCall>> asked;
    for (auto it = triggers.cbegin(); it != triggers.cend(); ++it) {
        // Shortcuts the portal gave no trigger need no check.
        if (it.value().isEmpty())
            continue;
        QDBusMessage keys = QDBusMessage::createMethodCall(service, QStringLiteral("/kglobalaccel"),
                                                          QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("shortcut"));
        keys << QStringList{componentName, it.key(), QString(), QString()};
        asked.append({it.key(), m_bus.asyncCall(keys, kdeReadTimeoutMs)});
    }
    for (const auto &[name, call] : std::as_const(asked)) {
        const QDBusMessage reply = co_await call;
        if (!self)
            co_return;
        // A failed question leaves the portal's trigger in place.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        QList<int> held;
        const QVariant value = reply.arguments().constFirst();
        if (value.canConvert<QDBusArgument>())
            value.value<QDBusArgument>() >> held;
        else
            held = value.value<QList<int>>();
        // An all-zero list, and also an empty one, since all_of holds on an empty range, counts as
        // no key held.
        if (std::all_of(held.cbegin(), held.cend(), [](int key) { return key == 0; })) {
            qCInfo(lcHotKeys) << "KWin holds no key for" << name << "although the portal named" << triggers.value(name);
            triggers[name].clear();
        }
    }
    const QHash<QString, QString> holders = co_await kdeHolders(serial, service, componentName, triggers);
    if (!self)
        co_return;
    settle(serial, false, triggers, holders);
}

QCoro::Task<QHash<QString, QString>> PortalHotKeyBackend::kdeHolders(int serial, QString service, QString component,
                                                                     QHash<QString, QString> triggers)
{
    // Where the desktop gave a shortcut no keys, the program holding the ones it prefers is
    // what the user looks for in the desktop's settings ("KRunner"). Asked all at once.
    QHash<QString, QString> holders;
    // Returns nothing if the session has been closed in the meantime.
    const auto session = m_sessions.find(serial);
    if (session == m_sessions.end())
        co_return holders;
    QList<std::pair<QString, QDBusPendingCall>> asked;
    for (quint64 reference : std::as_const(session->second.references)) {
        const Registration &registration = m_registrations.at(reference);
        // Only shortcuts that ended without a trigger but have a preferred key Qt can name are
        // looked up.
        const int keys = qtKeys(registration.preferred);
        if (!triggers.value(registration.name).isEmpty() || !keys)
            continue;
        QDBusMessage holder = QDBusMessage::createMethodCall(service, QStringLiteral("/kglobalaccel"),
                                                            QStringLiteral("org.kde.KGlobalAccel"),
                                                            QStringLiteral("actionList"));
        // KDE's key sequence is always four combinations long; a shorter one brings KWin down.
        holder << QVariant::fromValue(KdeKeySequence{{keys, 0, 0, 0}});
        asked.append({registration.name, m_bus.asyncCall(holder, kdeReadTimeoutMs)});
    }
    QPointer<PortalHotKeyBackend> self(this);
    for (const auto &[name, call] : std::as_const(asked)) {
        const QDBusMessage reply = co_await call;
        if (!self)
            co_return holders;
        // The holder's component's name, its shortcut's name, and how the desktop shows each.
        const QStringList holder = reply.arguments().value(0).toStringList();
        // The argument is read before the type check; value(0) on an empty list gives an empty
        // string list, which the size test rejects. Keys held by our own component, or a holder
        // without a display name, are not reported.
        if (reply.type() != QDBusMessage::ReplyMessage || holder.size() < 3 || holder.at(0) == component
            || holder.at(2).isEmpty())
            continue;
        qCInfo(lcHotKeys) << "The keys wanted for" << name << "are held by" << holder.at(2);
        holders.insert(name, holder.at(2));
    }
    co_return holders;
}

void PortalHotKeyBackend::settle(int serial, bool failed, const QHash<QString, QString> &triggers,
                                 const QHash<QString, QString> &holders)
{
    // Closed or made anew while the desktop was asked.
    const auto it = m_sessions.find(serial);
    // answered and failed are set together with the triggers, so flush and triggerDescription see
    // one consistent state.
    if (it == m_sessions.end())
        return;
    Session &session = it->second;
    session.answered = true;
    session.failed = failed;
    session.triggers = triggers;
    session.holders = holders;
    logHeld(session);
    refuseUnbound(serial);
    Q_EMIT triggersChanged();
}

void PortalHotKeyBackend::logHeld(const Session &session)
{
    // Lists, sorted, the names of the shortcuts that have keys, for the debug log only.
    QStringList held;
    for (auto trigger = session.triggers.cbegin(); trigger != session.triggers.cend(); ++trigger)
        if (!trigger.value().isEmpty())
            held.append(trigger.key());
    held.sort();
    qCDebug(lcHotKeys).noquote() << "The desktop holds keys for:" << held.join(QStringLiteral(", "));
}

void PortalHotKeyBackend::refuseUnbound(int serial)
{
    // A shortcut the desktop did not list, or listed without keys, fires from nothing. It
    // stays in the session, where the user may still bind it in the desktop's settings;
    // only a session the desktop refused altogether lets its shortcuts go.
    QList<std::pair<quint64, HotKeyError>> refused;
    // The session must exist; both callers check for it first.
    Session &session = m_sessions.at(serial);
    for (quint64 reference : std::as_const(session.references)) {
        const QString &name = m_registrations.at(reference).name;
        if (session.triggers.value(name).isEmpty())
            refused.append({reference, m_unusable ? HotKeyError(HotKeyError::Kind::Unavailable)
                                                  : HotKeyError(HotKeyError::Kind::NotBound, session.holders.value(name))});
    }
    // Registrations are erased, and an emptied session closed, before any signal is emitted, so
    // handlers see the final state.
    if (session.failed) {
        for (const auto &[reference, error] : std::as_const(refused)) {
            session.references.removeAll(reference);
            m_registrations.erase(reference);
        }
        if (session.references.isEmpty())
            close(serial);
    }
    for (const auto &[reference, error] : std::as_const(refused))
        Q_EMIT registrationRefused(HotKeyReference{reference}, error);
}

void PortalHotKeyBackend::close(int serial)
{
    const auto it = m_sessions.find(serial);
    if (it == m_sessions.end())
        return;
    // A session without a handle is only forgotten; its CreateSession answer later finds it
    // missing and closes the handle it got.
    if (!it->second.handle.isEmpty())
        m_bus.call(QDBusMessage::createMethodCall(QLatin1String(PortalRequest::service), it->second.handle,
                                                  sessionInterface, QStringLiteral("Close")),
                   QDBus::NoBlock);
    for (quint64 reference : std::as_const(it->second.references))
        if (const auto registration = m_registrations.find(reference); registration != m_registrations.end())
            registration->second.session = 0;
    m_sessions.erase(it);
}

std::optional<std::pair<int, quint64>> PortalHotKeyBackend::find(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // The first argument is the session handle and the second the shortcut's name. An empty handle
    // never matches, so a session still being made ignores signals.
    if (arguments.size() < 2)
        return std::nullopt;
    const QString handle = arguments.at(0).value<QDBusObjectPath>().path();
    const QString name = arguments.at(1).toString();
    for (auto &[serial, session] : m_sessions) {
        if (session.handle != handle || handle.isEmpty())
            continue;
        for (quint64 reference : std::as_const(session.references))
            if (m_registrations.at(reference).name == name)
                return std::pair{serial, reference};
    }
    return std::nullopt;
}

void PortalHotKeyBackend::activated(const QDBusMessage &message)
{
    const auto found = find(message);
    if (!found)
        return;
    const Registration &registration = m_registrations.at(found->second);
    // The desktop repeats Activated while the key is held: one press only.
    Session &session = m_sessions.at(found->first);
    // session.held records pressed shortcuts, so repeated Activated signals for a held key are
    // ignored.
    if (session.held.contains(registration.name))
        return;
    session.held.insert(registration.name);
    Q_EMIT hotKeyEvent(registration.id, HotKeyEventKind::Pressed);
}

void PortalHotKeyBackend::deactivated(const QDBusMessage &message)
{
    const auto found = find(message);
    if (!found)
        return;
    const Registration &registration = m_registrations.at(found->second);
    // A release is emitted only for a recorded press, so a Deactivated without an Activated gives
    // nothing.
    if (!m_sessions.at(found->first).held.remove(registration.name))
        return;
    Q_EMIT hotKeyEvent(registration.id, HotKeyEventKind::Released);
}

void PortalHotKeyBackend::shortcutsChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString handle = arguments.at(0).value<QDBusObjectPath>().path();
    for (auto &[serial, session] : m_sessions) {
        if (session.handle != handle || handle.isEmpty())
            continue;
        // The user bound or changed the keys in the desktop's settings: a shortcut that
        // has keys now works from this moment, one that lost them no longer does.
        for (const auto &[name, details] : shortcutsOf(arguments.at(1))) {
            const QString trigger = details.value(QStringLiteral("trigger_description")).toString();
            // Signals are emitted only when a shortcut goes from unbound to bound or back; a move
            // from one key to another only updates the stored description.
            const bool wasBound = !session.triggers.value(name).isEmpty();
            session.triggers.insert(name, trigger);
            for (quint64 reference : std::as_const(session.references)) {
                if (m_registrations.at(reference).name != name || wasBound == !trigger.isEmpty())
                    continue;
                if (trigger.isEmpty())
                    Q_EMIT registrationRefused(HotKeyReference{reference}, HotKeyError(HotKeyError::Kind::NotBound));
                else
                    Q_EMIT registrationBound(HotKeyReference{reference});
            }
        }
        logHeld(session);
        Q_EMIT triggersChanged();
    }
}

} // namespace sorvane
