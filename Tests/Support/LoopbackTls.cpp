#include "LoopbackTls.h"

#include "TestPaths.h"

#include <QDebug>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>

namespace sorvane::testing {

namespace {

// Each command runs in `folder`, so its relative file names land there. Waiting more than a
// minute, a crash or a nonzero exit counts as failure, and openssl's error output is logged.
bool openssl(const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "openssl" << arguments << process.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

std::optional<QSslConfiguration> trustedLoopbackTls(const QString &folder)
{
    if (!writeFile(folder + QStringLiteral("/server.ext"),
                   "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n"))
        return std::nullopt;
    // The steps run in order: the authority's key and its self-signed certificate, then the
    // server's key and request, then that request signed by the authority. The first failure stops
    // the chain, and both certificates last two days.
    if (!openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                  "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Sorvane Test Authority", "-addext",
                  "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
                 folder)
        || !openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
                    folder)
        || !openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                     "-out", "server.crt", "-days", "2", "-extfile", "server.ext"},
                    folder))
        return std::nullopt;
    const auto authority = QSslCertificate::fromPath(folder + QStringLiteral("/ca.crt"));
    const auto certificate = QSslCertificate::fromPath(folder + QStringLiteral("/server.crt"));
    const QSslKey serverKey(readFile(folder + QStringLiteral("/server.key")), QSsl::Ec);
    // Each certificate file must hold exactly one certificate, and the key must read as an EC key.
    if (authority.size() != 1 || certificate.size() != 1 || serverKey.isNull()) {
        qWarning() << "openssl made no usable certificate in" << folder;
        return std::nullopt;
    }

    QSslConfiguration server = QSslConfiguration::defaultConfiguration();
    server.setLocalCertificate(certificate.first());
    server.setPrivateKey(serverKey);
    QSslConfiguration client = QSslConfiguration::defaultConfiguration();
    client.addCaCertificates(authority);
    // This replaces the process-wide default, so sockets set up after this call trust the
    // authority.
    QSslConfiguration::setDefaultConfiguration(client);
    return server;
}

QByteArray updateFeed(const QString &imageUrl, qint64 length, const QByteArray &signature, const QByteArray &version)
{
    // The second item is a fixed old release: version 0.5 with a 3-byte enclosure.
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:s=\"urn:sorvane:updates\"><channel>"
           "<title>Sorvane</title><item><title>Sorvane "
        + version + "</title><enclosure url=\"" + imageUrl.toUtf8() + "\" length=\"" + QByteArray::number(length)
        + "\" type=\"application/octet-stream\" s:version=\"" + version + "\" s:shortVersionString=\"" + version
        + "\" s:edSignature=\"" + signature + "\"/></item>"
        + "<item><title>Old</title><enclosure url=\"https://127.0.0.1/old\" length=\"3\" s:version=\"0.5\"/></item>"
          "</channel></rss>";
}

} // namespace sorvane::testing
