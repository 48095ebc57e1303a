#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <optional>

namespace sorvane::testing {

// Makes, in `folder`, a certificate authority of the test's own and a certificate it
// signs for 127.0.0.1 (with the openssl program), and has every client of this process
// trust that authority from then on; nothing else changes in the clients' checks.
// Gives the server side's configuration for LoopbackHttpServer::listenSecure(), or
// nothing when openssl failed (it says why).
std::optional<QSslConfiguration> trustedLoopbackTls(const QString &folder);

// An update feed of two releases: `version`, whose image is at `imageUrl`, announced
// `length` bytes long and signed with `signature` (base64), and an old 0.5.
QByteArray updateFeed(const QString &imageUrl, qint64 length, const QByteArray &signature,
                      const QByteArray &version = "2.0");

} // namespace sorvane::testing
