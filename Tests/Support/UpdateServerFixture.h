#pragma once

#include "Ed25519TestKey.h"
#include "LoopbackHttpServer.h"
#include "LoopbackTls.h"
#include "Services/Shell/UpdateController.h"
#include "Services/Shell/Updater/UpdateWindowModel.h"
#include "TestPaths.h"

#include <QDebug>
#include <QFile>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace sorvane::testing {

// What the updater's tests stand on: an HTTPS server on the loopback interface whose
// certificate comes from a certificate authority the test makes and trusts, the key that
// signs the releases, and a copy of an old image in a folder of its own. A test class
// derives from it and calls trust() once, start() before and stop() after each case.
struct UpdateServerFixture {
    static constexpr int wait = 20000;
    inline static const QByteArray oldImage = "#!/bin/sh\necho old image\n";

    QTemporaryDir pki;
    Ed25519TestKey key;
    QSslConfiguration serverConfiguration;
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<QTemporaryDir> folder;
    QString target;

    bool trust()
    {
        if (!pki.isValid() || !key.isValid())
            return false;
        const auto tls = trustedLoopbackTls(pki.path());
        if (!tls)
            return false;
        serverConfiguration = *tls;
        return true;
    }

    // A fresh server, and the old image at `target`.
    bool start()
    {
        server = std::make_unique<LoopbackHttpServer>();
        if (!server->listenSecure(serverConfiguration))
            return false;
        folder = std::make_unique<QTemporaryDir>();
        target = folder->path() + QStringLiteral("/Sorvane.AppImage");
        return writeFile(target, oldImage)
            && QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void stop()
    {
        server.reset();
        folder.reset();
    }

    static bool waitForStage(UpdateController &c, const QString &stage)
    {
        if (QTest::qWaitFor([&] { return c.window()->stageText() == stage; }, wait))
            return true;
        qWarning() << "the update window shows" << c.window()->stageText() << "instead of" << stage << ":"
                   << c.window()->message();
        return false;
    }
};

} // namespace sorvane::testing
