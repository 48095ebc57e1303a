// The key stores against a locked keyring: GNOME Keyring on a session bus of this test's
// own (the test runs under dbus-run-session), whose login keyring is locked once a key is
// stored. Nothing on that bus can show the unlock prompt, so every unlock is dismissed,
// as when the user dismisses the prompt.
#include "AwaitTask.h"
#include "Platform/Keyring/QtKeychainSecretStore.h"
#include "Services/Command/CloudAPIKeychainStore.h"
#include "TestPaths.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// The D-Bus name of the secret service. initTestCase requires that no one owns it before the
// daemon starts, and waits for it to be owned afterwards.
const QString secrets = QStringLiteral("org.freedesktop.secrets");
// The read and update wordings of the store, each with the system's lock message appended after a
// colon.
const QString lockedReadMessage =
    QStringLiteral("The OpenAI API key could not be read from the system keyring: The keyring is locked.");
const QString lockedRemoveMessage =
    QStringLiteral("The OpenAI API key could not be updated in the system keyring: The keyring is locked.");

// Calls one Secret Service method with a single argument on the session bus and blocks for up to
// 20 seconds for the reply.
QDBusMessage secretService(const QString &method, const QVariant &argument)
{
    QDBusMessage call = QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"), method);
    call << argument;
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
}

// The items of the OpenAI key that the keyring holds locked.
int lockedItems(const CloudAPIKeychainStore &store)
{
    const QDBusMessage reply = secretService(
        QStringLiteral("SearchItems"),
        QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("server"), store.service()},
                                                   {QStringLiteral("user"), store.account()}}));
    // SearchItems replies with the unlocked paths and then the locked ones, so argument 1 counts
    // the locked items. -1 marks a failed or malformed reply and never equals an expected count.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    return int(qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).size());
}

} // namespace

class LockedKeyringTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_daemon;
    // The real keyring adapter, shared by every store in this test.
    std::shared_ptr<SecretStore> m_keyring = std::make_shared<QtKeychainSecretStore>();
    // Filled in by initTestCase; the test slots dereference it.
    std::optional<CloudAPIKeychainStore> m_openAI;

private Q_SLOTS:
    void initTestCase()
    {
        // Registering the metatype lets QMap<QString, QString> be marshalled as the attribute
        // dictionary that SearchItems takes.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QVERIFY(m_dir.isValid());
        const auto bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected() && !bus.interface()->isServiceRegistered(secrets),
                 "not on a session bus of its own: the test runs under dbus-run-session");
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::ForwardedChannels);
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        QVERIFY2(m_daemon.waitForStarted(10000), "gnome-keyring-daemon is needed (package gnome-keyring)");
        // With --unlock the daemon reads the login password from standard input; closing the write
        // channel ends that input.
        m_daemon.write("login password");
        m_daemon.closeWriteChannel();
        // The daemon takes the secrets name only some time after it starts, so this polls instead
        // of calling at once.
        QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(secrets), 20000);

        m_openAI = CloudAPIKeychainStore::forProvider(AgentWritingProvider::OpenAI, m_keyring);
        // The key is saved and read back while the keyring is still open, so later failures can
        // only come from the lock.
        QVERIFY(awaitTask(m_openAI->save(QStringLiteral("sk-locked-key-0000000000"))));
        const auto stored = awaitTask(m_openAI->load());
        QVERIFY(stored && stored.value());
        const QDBusMessage locked = secretService(
            QStringLiteral("Lock"),
            QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))}));
        QCOMPARE(locked.type(), QDBusMessage::ReplyMessage);
        // Exactly one locked item confirms that the lock took hold of the stored key before any
        // test slot runs.
        QCOMPARE(lockedItems(*m_openAI), 1);
    }

    void aKeyBehindTheLockIsNoMissingKey()
    {
        // The locked key must fail with the lock's message rather than load as an empty optional.
        const auto loaded = awaitTask(m_openAI->load());
        QVERIFY(!loaded);
        QCOMPARE(loaded.error().message(), lockedReadMessage);
        // A provider with no key at all has none, locked or not.
        const auto gemini = CloudAPIKeychainStore::forProvider(AgentWritingProvider::Gemini, m_keyring);
        const auto none = awaitTask(gemini->load());
        QVERIFY(none);
        QVERIFY(!none.value());
    }

    void aKeyBehindTheLockIsNotRemoved()
    {
        // Remove must fail with the update wording and leave the locked item in place, which is
        // counted again through SearchItems.
        const auto removed = awaitTask(m_openAI->remove());
        QVERIFY(!removed);
        QCOMPARE(removed.error().message(), lockedRemoveMessage);
        QCOMPARE(lockedItems(*m_openAI), 1);
    }

    void cleanupTestCase()
    {
        // The daemon is killed rather than asked to stop, and the wait of up to 5 seconds lets it
        // exit before the test ends.
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(LockedKeyringTest)
#include "tst_locked_keyring.moc"
