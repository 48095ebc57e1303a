#pragma once

// The test session's window manager (openbox) with the key bindings of its own default
// configuration, as most desktops have them: it then holds Alt+Space for its window
// menu, and a program's grab of it is refused.

#include "E2eTools.h"

#include <QDeadlineTimer>
#include <QTest>
#include <utility>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace sorvane::testing {

// Whether another program holds Alt+Space: a grab of it is refused.
inline bool altSpaceTaken()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    static int refused = 0;
    refused = 0;
    const XErrorHandler previous = XSetErrorHandler([](Display *, XErrorEvent *error) {
        if (error->error_code == BadAccess)
            refused = 1;
        return 0;
    });
    XGrabKey(display, XKeysymToKeycode(display, XK_space), Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(previous);
    // Closing the connection lets a grab that was granted go.
    XCloseDisplay(display);
    return refused != 0;
}

// Xlib's macros that clash with Qt's names, for the files that include this one.
#undef Bool
#undef Status
#undef None
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef Unsorted
#undef CursorShape
#undef Always
#undef Success

// The window manager's default key bindings for as long as it lives; the session's own
// (none) come back with restore() or at its end.
class DefaultKeyBindings {
public:
    // True once the window manager holds Alt+Space.
    bool use(int timeoutMs = 20000)
    {
        m_configuration = configurationFile();
        if (m_configuration.isEmpty())
            return false;
        const QByteArray session = readFile(m_configuration);
        const QByteArray defaults = readFile(QStringLiteral("/etc/xdg/openbox/rc.xml"));
        const auto [sessionStart, sessionLength] = keyboardSection(session);
        const auto [defaultStart, defaultLength] = keyboardSection(defaults);
        if (sessionLength <= 0 || defaultLength <= 0)
            return false;
        m_sessionConfiguration = session;
        QByteArray configuration = session;
        configuration.replace(sessionStart, sessionLength, defaults.mid(defaultStart, defaultLength));
        return writeFile(m_configuration, configuration) && reconfigure() && waitUntilTaken(true, timeoutMs);
    }

    // True once Alt+Space is free again (or the bindings were never changed).
    bool restore(int timeoutMs = 20000)
    {
        if (m_sessionConfiguration.isEmpty())
            return true;
        return writeFile(m_configuration, std::exchange(m_sessionConfiguration, {})) && reconfigure()
            && waitUntilTaken(false, timeoutMs);
    }

    ~DefaultKeyBindings() { restore(); }

private:
    // The configuration file the window manager names on the root window.
    static QString configurationFile()
    {
        const auto property = runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_OB_CONFIG_FILE")});
        return property ? QString::fromUtf8(*property).section(QLatin1Char('"'), 1, 1) : QString();
    }
    static bool reconfigure() { return runTool(QStringLiteral("openbox"), {QStringLiteral("--reconfigure")}).has_value(); }
    static std::pair<qsizetype, qsizetype> keyboardSection(const QByteArray &configuration)
    {
        const qsizetype start = configuration.indexOf("<keyboard>");
        const qsizetype end = configuration.indexOf("</keyboard>", start);
        return {start, start < 0 || end < 0 ? -1 : end + qsizetype(sizeof("</keyboard>") - 1) - start};
    }
    static bool waitUntilTaken(bool taken, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (altSpaceTaken() != taken && !deadline.hasExpired())
            QTest::qWait(50);
        return altSpaceTaken() == taken;
    }

    QString m_configuration;
    QByteArray m_sessionConfiguration;
};

} // namespace sorvane::testing
