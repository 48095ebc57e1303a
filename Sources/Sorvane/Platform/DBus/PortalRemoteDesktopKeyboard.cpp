#include "Platform/DBus/PortalRemoteDesktopKeyboard.h"

#include "Platform/DBus/PortalRequest.h"
#include "Platform/SettingsStore.h"
#include "Platform/VirtualKeyCodes.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace sorvane {

namespace {

Q_LOGGING_CATEGORY(lcRemoteDesktop, "sorvane.keystrokes")

const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The portal's device types and key states.
constexpr uint keyboardDevice = 1;
constexpr uint keyReleased = 0;
constexpr uint keyPressed = 1;
// Kept until the user revokes it in the desktop's settings.
constexpr uint persistUntilRevoked = 2;

// Linux input key codes of the modifiers (linux/input-event-codes.h).
constexpr int keyLeftCtrl = 29;
constexpr int keyLeftShift = 42;
constexpr int keyLeftAlt = 56;

// Starts tried by one send, and the pause between them.
constexpr int startAttempts = 3;
constexpr std::chrono::milliseconds startRetryDelay{300};

// X key codes on an evdev server are the Linux key codes plus this.
constexpr int evdevOffset = 8;

// One property of the portal's interface; invalid where none answers.
QVariant portalProperty(const QDBusConnection &bus, const QString &name, int timeoutMs)
{
    if (!bus.isConnected())
        return {};
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(PortalRequest::service),
                                                      QLatin1String(PortalRequest::path),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QLatin1String(PortalRemoteDesktopKeyboard::interface) << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

} // namespace

bool PortalRemoteDesktopKeyboard::isOffered(const QDBusConnection &bus, int timeoutMs)
{
    return portalProperty(bus, QStringLiteral("AvailableDeviceTypes"), timeoutMs).toUInt() & keyboardDevice;
}

uint PortalRemoteDesktopKeyboard::interfaceVersion(const QDBusConnection &bus, int timeoutMs)
{
    return portalProperty(bus, QStringLiteral("version"), timeoutMs).toUInt();
}

std::optional<int> PortalRemoteDesktopKeyboard::evdevKeyCode(const QString &keyName)
{
    KeySym symbol = XStringToKeysym(keyName.toLatin1().constData());
    if (symbol == NoSymbol)
        return std::nullopt;
    switch (symbol) {
    case XK_Control_L:
        return keyLeftCtrl;
    case XK_Shift_L:
        return keyLeftShift;
    case XK_Alt_L:
        return keyLeftAlt;
    default:
        break;
    }
    // "V" and "v" are one key: the table names the unshifted symbol.
    KeySym lower = symbol, upper = symbol;
    XConvertCase(symbol, &lower, &upper);
    for (const VirtualKey &key : virtualKeys())
        if (key.keySym == lower)
            return int(key.evdevKeyCode) - evdevOffset;
    return std::nullopt;
}

PortalRemoteDesktopKeyboard::PortalRemoteDesktopKeyboard(QDBusConnection bus, SettingsStore *answers, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_answers(answers)
{
}

PortalRemoteDesktopKeyboard::~PortalRemoteDesktopKeyboard()
{
    closeSession();
}

bool PortalRemoteDesktopKeyboard::isAvailable()
{
    if (m_state == State::Refused)
        return false;
    if (!m_offered)
        m_offered = isOffered(m_bus);
    return *m_offered;
}

bool PortalRemoteDesktopKeyboard::keepsAnswer()
{
    if (!m_answers)
        return false;
    if (!m_version)
        m_version = interfaceVersion(m_bus);
    return *m_version >= firstVersionKeepingAnswer;
}

void PortalRemoteDesktopKeyboard::prepare()
{
    if (m_state != State::Idle || !isAvailable())
        return;
    m_state = State::Starting;
    createSession();
}

void PortalRemoteDesktopKeyboard::createSession()
{
    const QVariantMap options{{QStringLiteral("session_handle_token"), PortalRequest::newToken()}};
    PortalRequest::call(
        m_bus, QLatin1String(interface), QStringLiteral("CreateSession"), {options}, 0,
        [this](uint response, const QVariantMap &results) {
            const QString handle = results.value(QStringLiteral("session_handle")).toString();
            if (response != 0 || handle.isEmpty())
                return failed("CreateSession", response, results);
            m_session = handle;
            m_bus.connect(QLatin1String(PortalRequest::service), m_session, sessionInterface, QStringLiteral("Closed"),
                          this, SLOT(sessionClosed(QDBusMessage)));
            selectDevices();
        },
        this);
}

void PortalRemoteDesktopKeyboard::selectDevices()
{
    QVariantMap options{{QStringLiteral("types"), keyboardDevice}};
    if (keepsAnswer()) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        // The answer the user gave in an earlier run, which spares the question.
        const QString token = m_answers->stringValue(QLatin1String(restoreTokenKey)).value_or(QString());
        if (!token.isEmpty())
            options.insert(QStringLiteral("restore_token"), token);
    }
    PortalRequest::call(
        m_bus, QLatin1String(interface), QStringLiteral("SelectDevices"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), options}, 1,
        [this](uint response, const QVariantMap &results) {
            if (response != 0)
                return failed("SelectDevices", response, results);
            start();
        },
        this);
}

void PortalRemoteDesktopKeyboard::start()
{
    PortalRequest::call(
        m_bus, QLatin1String(interface), QStringLiteral("Start"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QString(), QVariantMap()}, 2,
        [this](uint response, const QVariantMap &results) {
            if (response != 0)
                return failed("Start", response, results);
            if (!(results.value(QStringLiteral("devices")).toUInt() & keyboardDevice))
                return refuse(QStringLiteral("the keyboard was not granted"));
            // A token serves one start: each start hands back the next one.
            if (keepsAnswer()) {
                const QString token = results.value(QStringLiteral("restore_token")).toString();
                if (token.isEmpty())
                    m_answers->remove(QLatin1String(restoreTokenKey));
                else
                    m_answers->setValue(QLatin1String(restoreTokenKey), token);
            }
            m_state = State::Started;
            qCInfo(lcRemoteDesktop) << "The desktop's remote keyboard is ready";
            Q_EMIT sessionAnswered();
        },
        this);
}

void PortalRemoteDesktopKeyboard::failed(const char *step, uint response, const QVariantMap &results)
{
    if (m_state == State::Refused)
        return;
    // The user's "no" (1) is kept for the run. Anything else (2: ended otherwise, or a
    // call that failed) may be passing, a portal still starting up: tried again at the
    // next paste.
    if (response == 1)
        return refuse(QStringLiteral("%1 answered %2").arg(QLatin1String(step)).arg(response));
    qCInfo(lcRemoteDesktop) << "The desktop's remote keyboard did not start:" << step << response
                            << results.value(QStringLiteral("error")).toString();
    closeSession();
    m_state = State::Idle;
    Q_EMIT sessionAnswered();
}

void PortalRemoteDesktopKeyboard::refuse(const QString &why)
{
    if (m_state == State::Refused)
        return;
    qCInfo(lcRemoteDesktop) << "The desktop refused the remote keyboard:" << why;
    closeSession();
    m_state = State::Refused;
    Q_EMIT sessionAnswered();
    Q_EMIT refused();
}

void PortalRemoteDesktopKeyboard::sessionClosed(const QDBusMessage &message)
{
    // A session given up already may still report its end: only ours counts.
    if (m_session.isEmpty() || message.path() != m_session)
        return;
    m_bus.disconnect(QLatin1String(PortalRequest::service), m_session, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed(QDBusMessage)));
    m_session.clear(); // closed already: nothing to close
    refuse(QStringLiteral("the desktop closed the session"));
}

void PortalRemoteDesktopKeyboard::closeSession()
{
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(QLatin1String(PortalRequest::service), m_session, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed(QDBusMessage)));
    m_bus.call(QDBusMessage::createMethodCall(QLatin1String(PortalRequest::service), m_session, sessionInterface,
                                              QStringLiteral("Close")),
               QDBus::NoBlock);
    m_session.clear();
}

QCoro::Task<bool> PortalRemoteDesktopKeyboard::send(KeyChord chord)
{
    if (!isAvailable())
        co_return false;
    const std::optional<int> key = evdevKeyCode(chord.key);
    if (!key)
        co_return false;
    QPointer<PortalRemoteDesktopKeyboard> self(this);
    // A start that failed without a refusal (a portal that has just started may not know
    // the screens yet) is tried again, a few times within the wait.
    const QDeadlineTimer deadline(sessionStartWait);
    for (int attempt = 0; m_state != State::Started && attempt < startAttempts; ++attempt) {
        if (attempt > 0)
            co_await QCoro::sleepFor(startRetryDelay);
        if (!self || deadline.hasExpired())
            co_return false;
        prepare();
        if (m_state == State::Starting)
            co_await qCoro(this, &PortalRemoteDesktopKeyboard::sessionAnswered,
                           std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        if (!self || m_state == State::Refused || m_state == State::Starting)
            co_return false;
    }
    if (m_state != State::Started)
        co_return false;

    QList<int> held;
    if (chord.control)
        held.append(keyLeftCtrl);
    if (chord.shift)
        held.append(keyLeftShift);
    if (chord.alt)
        held.append(keyLeftAlt);
    QList<std::pair<int, uint>> events;
    bool delivered = true;
    for (int modifier : std::as_const(held))
        events.append({modifier, keyPressed});
    events.append({*key, keyPressed});
    events.append({*key, keyReleased});
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        events.append({*it, keyReleased});

    // One at a time, each answered before the next: the portal hands them on to the
    // compositor on its own, and a release overtaking its press leaves the key held.
    for (const auto &[code, state] : events) {
        QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(PortalRequest::service),
                                                              QLatin1String(PortalRequest::path),
                                                              QLatin1String(interface),
                                                              QStringLiteral("NotifyKeyboardKeycode"));
        message << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << code << state;
        QDBusPendingCall call = m_bus.asyncCall(message);
        co_await call;
        if (call.isError()) {
            qCInfo(lcRemoteDesktop) << "The desktop did not take a key:" << call.error().message();
            delivered = false;
        }
        if (!self)
            co_return false;
    }
    co_return delivered;
}

} // namespace sorvane
