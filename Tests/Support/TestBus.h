#pragma once

// The session buses the tests start, all made from one configuration (Tests/bus/test-bus.conf.in):
// none reads the system's service folders, so what a desktop package installs there cannot
// start on demand and change what a test finds. A bus starts on demand only the services of
// its folder under Tests/bus/, or none.

#include <QString>
#include <QStringList>

class QProcess;

namespace sorvane::testing {

struct TestBusConfiguration {
    // The address the bus listens on ("unix:path=…", "unix:tmpdir=…").
    QString listen;
    // A folder of .service files under Tests/bus/ ("kde-services"), or a test's own folder
    // by its full path, or empty for none.
    QString services;
    // Whether programs of other users may join (a compositor run as another user).
    bool anyUser = false;
};

// The configuration's text.
QString testBusConfiguration(const TestBusConfiguration &configuration);
// The full path of a service folder of the suite's, by its name under Tests/bus/.
QString testBusServiceFolder(const QString &name);
// The bus names that the .service files of a folder declare, sorted.
QStringList serviceNamesIn(const QString &folder);
// Empty when the bus at `address` can start on demand no name but `listed` ones; else a
// sentence naming the others (or why it could not be asked).
QString unlistedActivatableNames(const QString &address, const QStringList &listed);
// Starts `launcher` as the accessibility bus (at-spi-bus-launcher) of the session bus at
// `busAddress`, its sockets in `runtimeFolder`, and switches it on as the "Allow" action
// does. Without an X display, so that the test session's own keeps its root property.
// Empty when it runs; else why not.
QString startAccessibilityBus(QProcess &launcher, const QString &busAddress, const QString &runtimeFolder);

} // namespace sorvane::testing
