// Run inside a GNOME (mutter) Wayland session, on its XWayland as the program runs: builds
// the services the program would choose there, prints the choice, reads the clipboard a
// Wayland GTK window set, then writes ours and waits until that window has read it.
//   gnome-clipboard-probe EXPECTED_FROM_GTK OURS READER_LOG
#include "Platform/DBus/AtSpiAccessibility.h"
#include "Platform/WaylandPlatform.h"
#include "Platform/Wayland/WaylandClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <QThread>

using namespace sorvane;

namespace {

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4) {
        out << "usage: gnome-clipboard-probe EXPECTED_FROM_GTK OURS READER_LOG\n";
        return 2;
    }
    out << "platform: " << application.platformName() << "\n";
    const std::shared_ptr<WaylandClient> client = WaylandClient::connect();
    const WaylandServiceChoice choice = chooseWaylandServices(detectWaylandSessionOffers(client.get()));
    out << "choice: " << QDebug::toString(choice) << "\n";
    out.flush();

    AtSpiAccessibility accessibility([] { return true; });
    WaylandCaptureServices services = waylandCaptureServices(choice, client, accessibility);
    out << "writable: " << (services.clipboard->isWritable() ? "yes" : "no") << "\n";

    // What a Wayland window put on the clipboard reaches us (the snapshot for the restore).
    const QString fromGtk = arguments.at(1);
    std::optional<QString> read;
    waitFor([&] { return (read = services.clipboard->text()) && *read == fromGtk; }, 10000);
    out << "read: " << read.value_or(QStringLiteral("<nothing>")) << "\n";
    out.flush();

    // What we put there reaches the Wayland window, which has the focus: ours has none.
    const QString ours = arguments.at(2);
    const qint64 fetchesBefore = services.clipboard->fetchCount();
    services.clipboard->setText(ours);
    QFile log(arguments.at(3));
    const bool arrived = waitFor(
        [&] {
            if (!log.open(QIODevice::ReadOnly))
                return false;
            const bool seen = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')).contains(ours);
            log.close();
            return seen;
        },
        10000);
    out << "reader saw ours: " << (arrived ? "yes" : "no") << "\n";
    out << "fetched: " << (services.clipboard->fetchCount() > fetchesBefore ? "yes" : "no") << "\n";
    out << "keystrokes: " << (services.keystrokes->isAvailable() ? "yes" : "no") << "\n";
    out << "screenshots: " << (services.windowCapture->isAvailable() ? "yes" : "no") << "\n";
    out.flush();
    return 0;
}
