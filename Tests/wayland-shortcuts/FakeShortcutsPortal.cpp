// A stand-in for the desktop portal's GlobalShortcuts interface on the test session's bus,
// as its documented interface describes it: CreateSession and BindShortcuts answer through
// a request object's Response signal, a session is closed through its own object, and
// Activated / Deactivated carry the session and the shortcut's id. A test drives it over
// com.sorvane.test.FakeShortcutsPortal: Press, Release, which names to leave without keys
// (Unbind), the answer to the next bindings (Answer), and what is bound now (Bound).
// FAKE_PORTAL_KDE=1 makes it behave as KDE Plasma 5.27: BindShortcuts ignores its list
// and binds what CreateSession was given.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QTimer>
#include <cstdio>

using PortalShortcuts = QList<std::pair<QString, QVariantMap>>;
Q_DECLARE_METATYPE(PortalShortcuts)

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

struct Session {
    QString owner;
    PortalShortcuts created; // given at CreateSession
    PortalShortcuts bound;   // after BindShortcuts
    bool bindCalled = false;
};

QMap<QString, Session> s_sessions; // by handle
QSet<QString> s_unbound;
uint s_answer = 0;
bool s_kde = false;

QString senderElement(const QString &sender)
{
    QString element = sender;
    if (element.startsWith(QLatin1Char(':')))
        element.remove(0, 1);
    return element.replace(QLatin1Char('.'), QLatin1Char('_'));
}

void respondLater(const QString &sender, const QVariantMap &options, uint response, const QVariantMap &results)
{
    const QString path = portalPath + QStringLiteral("/request/") + senderElement(sender) + QLatin1Char('/')
                       + options.value(QStringLiteral("handle_token")).toString();
    // After the method's reply, as a real portal does.
    QTimer::singleShot(0, [path, response, results] {
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << response << results;
        QDBusConnection::sessionBus().send(signal);
    });
}

PortalShortcuts shortcutsOf(const QVariant &value)
{
    PortalShortcuts shortcuts;
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> shortcuts;
    else
        shortcuts = value.value<PortalShortcuts>();
    return shortcuts;
}

void emitShortcut(const QString &member, const QString &name)
{
    for (auto it = s_sessions.cbegin(); it != s_sessions.cend(); ++it)
        for (const auto &[bound, details] : it->bound)
            if (bound == name && !details.value(QStringLiteral("trigger_description")).toString().isEmpty()) {
                QDBusMessage signal = QDBusMessage::createSignal(portalPath, shortcutsInterface, member);
                signal << QVariant::fromValue(QDBusObjectPath(it.key())) << name
                       << qulonglong(QDateTime::currentMSecsSinceEpoch()) * 1000 << QVariantMap();
                QDBusConnection::sessionBus().send(signal);
            }
}

} // namespace

class SessionObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    explicit SessionObject(QString handle) : m_handle(std::move(handle)) {}
public Q_SLOTS:
    void Close()
    {
        s_sessions.remove(m_handle);
        QDBusConnection::sessionBus().unregisterObject(m_handle);
        deleteLater();
    }

private:
    QString m_handle;
};

class Portal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    uint version() const { return 1; }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap &options)
    {
        const QString handle = portalPath + QStringLiteral("/session/") + senderElement(message().service())
                             + QLatin1Char('/') + options.value(QStringLiteral("session_handle_token")).toString();
        // A backend that is not the desktop's own (KDE's under sway) makes no session.
        if (qEnvironmentVariable("FAKE_PORTAL_NO_SESSION") == QLatin1String("1")) {
            respondLater(message().service(), options, 2, {});
            return QDBusObjectPath(handle);
        }
        Session session;
        session.owner = message().service();
        session.created = shortcutsOf(options.value(QStringLiteral("shortcuts")));
        s_sessions.insert(handle, session);
        QDBusConnection::sessionBus().registerObject(handle, new SessionObject(handle), QDBusConnection::ExportAllSlots);
        respondLater(message().service(), options, 0, {{QStringLiteral("session_handle"), handle}});
        return QDBusObjectPath(handle);
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath &sessionHandle, const PortalShortcuts &shortcuts,
                                  const QString &, const QVariantMap &options)
    {
        const auto it = s_sessions.find(sessionHandle.path());
        if (it == s_sessions.end() || it->bindCalled || it->owner != message().service()) {
            respondLater(message().service(), options, 2, {});
            return QDBusObjectPath(QStringLiteral("/"));
        }
        it->bindCalled = true;
        if (s_answer != 0) {
            respondLater(message().service(), options, s_answer, {});
            return QDBusObjectPath(QStringLiteral("/"));
        }
        for (const auto &[name, details] : s_kde ? it->created : shortcuts) {
            const QString trigger = s_unbound.contains(name) ? QString()
                                                             : details.value(QStringLiteral("preferred_trigger")).toString();
            it->bound.append({name,
                              {{QStringLiteral("description"), details.value(QStringLiteral("description"))},
                               {QStringLiteral("trigger_description"), trigger}}});
        }
        respondLater(message().service(), options, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(it->bound)}});
        return QDBusObjectPath(QStringLiteral("/"));
    }
};

class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sorvane.test.FakeShortcutsPortal")
public Q_SLOTS:
    void Press(const QString &name) { emitShortcut(QStringLiteral("Activated"), name); }
    void Release(const QString &name) { emitShortcut(QStringLiteral("Deactivated"), name); }
    void Unbind(const QStringList &names) { s_unbound = QSet<QString>(names.begin(), names.end()); }
    void Answer(uint response) { s_answer = response; }
    int Sessions() { return int(s_sessions.size()); }
    QStringList Handles() { return s_sessions.keys(); }
    // The user gives a shortcut keys in the desktop's settings: ShortcutsChanged follows.
    void Bind(const QString &name, const QString &trigger)
    {
        s_unbound.remove(name);
        for (auto it = s_sessions.begin(); it != s_sessions.end(); ++it) {
            bool changed = false;
            for (auto &[bound, details] : it->bound)
                if (bound == name) {
                    details.insert(QStringLiteral("trigger_description"), trigger);
                    changed = true;
                }
            if (!changed)
                continue;
            QDBusMessage signal = QDBusMessage::createSignal(portalPath, shortcutsInterface,
                                                             QStringLiteral("ShortcutsChanged"));
            signal << QVariant::fromValue(QDBusObjectPath(it.key())) << QVariant::fromValue(it->bound);
            QDBusConnection::sessionBus().send(signal);
        }
    }
    // "name<TAB>trigger" of every bound shortcut of the open sessions, in name order.
    QStringList Bound()
    {
        QStringList bound;
        for (const Session &session : std::as_const(s_sessions))
            for (const auto &[name, details] : session.bound)
                bound.append(name + QLatin1Char('\t') + details.value(QStringLiteral("trigger_description")).toString());
        bound.sort();
        return bound;
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<std::pair<QString, QVariantMap>>();
    qDBusRegisterMetaType<PortalShortcuts>();
    s_kde = qEnvironmentVariable("FAKE_PORTAL_KDE") == QLatin1String("1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    Portal portal;
    Control control;
    // A desktop whose portal has no GlobalShortcuts (GNOME 43): the name is held, so the
    // session's real portal is not started in its place, and the interface is missing.
    const bool withShortcuts = qEnvironmentVariable("FAKE_PORTAL_WITHOUT_SHORTCUTS") != QLatin1String("1");
    if ((withShortcuts
         && !bus.registerObject(portalPath, &portal,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties))
        || !bus.registerObject(QStringLiteral("/com/sorvane/test/FakeShortcutsPortal"), &control,
                               QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake-shortcuts-portal: cannot take the portal's name: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    // Ends with the bus, or when the test ends it.
    return app.exec();
}

#include "FakeShortcutsPortal.moc"
