/*
 * Owns the shell's top-level QML windows, the main window and the update window. Both are made
 * lazily from the Sorvane/Shell QML folder in one QQmlEngine, created on first need, that exposes
 * the state as the appState context property. Once the main window is hidden it is deleted, then
 * rebuilt on demand at its last geometry. The update window is made once and after that only
 * hidden. Permissions are re-read when the application becomes active and whenever the main window
 * is shown. The keep-running notice is granted once and remembered in the state's defaults.
 */
#include "ShellWindows.h"

#include "State/AppState.h"
#include "MainMenuModel.h"
#include "Services/Shell/ApplicationLocationController.h"
#include "Services/Shell/UpdateController.h"
#include "Services/Shell/Updater/UpdateWindowModel.h"
#include "Platform/SettingsStore.h"
#include "Shell/ShellLaunch.h"
#include "ViewsModule.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QScreen>
#include <QTimer>

namespace sorvane {

Q_LOGGING_CATEGORY(shellLog, "sorvane.shell")

namespace {

const QString qmlFolder = QStringLiteral("qrc:/qt/qml/Sorvane/Shell/");

} // namespace

ShellWindows::ShellWindows(UpdateController *updates, ApplicationLocationController *location, QObject *parent)
    : QObject(parent), m_updates(updates), m_location(location)
{
    if (m_updates) {
        // The update model asks for its window: focus makes and shows it, while close only hides
        // it so it can be shown again.
        connect(m_updates->window(), &UpdateWindowModel::focusRequested, this, &ShellWindows::showUpdateWindow);
        connect(m_updates->window(), &UpdateWindowModel::closeRequested, this, [this] {
            if (m_updateWindow)
                m_updateWindow->hide();
        });
    }
    // The became-active refresh runs on a later turn, as the tray's actions do.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            QTimer::singleShot(0, this, &ShellWindows::refreshPermissions);
    });
}

ShellWindows::~ShellWindows()
{
    // Both windows have C++ ownership, set in makeWindow, so QML never deletes them and this
    // destructor must.
    delete m_mainWindow;
    delete m_updateWindow;
}

void ShellWindows::setState(AppState *state)
{
    m_state = state;
    // Before the engine exists only m_state is stored; engine() sets the property from it when the
    // engine is made.
    if (m_engine)
        m_engine->rootContext()->setContextProperty(QStringLiteral("appState"), state);
}

QQmlEngine *ShellWindows::engine()
{
    if (!m_engine) {
        // The views are initialised before the first engine is built, and prepareEngine runs
        // before any component is created from it.
        views::initialise();
        m_engine = std::make_unique<QQmlEngine>();
        views::prepareEngine(*m_engine);
        m_engine->rootContext()->setContextProperty(QStringLiteral("appState"), m_state.data());
    }
    return m_engine.get();
}

QUrl ShellWindows::rootViewUrl()
{
    static const QString root = QStringLiteral(":/qt/qml/Sorvane/Main/RootView.qml");
    // An empty URL when the root view is not in the resources; MainWindow receives it as
    // rootViewUrl.
    return QFile::exists(root) ? QUrl(QStringLiteral("qrc") + root) : QUrl();
}

QQuickWindow *ShellWindows::makeWindow(const QString &file, const QVariantMap &properties)
{
    QQmlComponent component(engine(), QUrl(qmlFolder + file));
    QObject *object = component.createWithInitialProperties(properties);
    auto *window = qobject_cast<QQuickWindow *>(object);
    // Anything that failed or is not a QQuickWindow is logged with the component's errors and
    // deleted; callers get nullptr.
    if (!window) {
        qCWarning(shellLog) << "could not make" << file << component.errorString();
        delete object;
        return nullptr;
    }
    // Keeps QML's garbage collector from deleting windows that this class deletes itself.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    return window;
}

void ShellWindows::ensureMainWindow()
{
    if (m_mainWindow)
        return;
    m_mainWindow = makeWindow(QStringLiteral("MainWindow.qml"),
                              {{QStringLiteral("menus"), QVariant::fromValue<QObject *>(m_menus.data())},
                               {QStringLiteral("shell"), QVariant::fromValue<QObject *>(this)},
                               {QStringLiteral("updates"), QVariant::fromValue<QObject *>(m_updates.data())},
                               {QStringLiteral("applicationLocation"), QVariant::fromValue<QObject *>(m_location.data())},
                               {QStringLiteral("rootViewUrl"), rootViewUrl()}});
    if (!m_mainWindow)
        return;
    QQuickWindow *window = m_mainWindow;
    // Placed by us, not by the window manager (which may put it under the pointer at
    // the tray, in a corner of the screen).
    if (m_mainWindowGeometry.isValid()) {
        // The geometry saved at the last close wins. The first time, the window is centred on the
        // screen under the pointer, or on the primary screen. Example: an 800x600 window on an
        // available area of (0,0) 1920x1040 gets the centre (959,519) and its top-left at
        // (560,220).
        window->setGeometry(m_mainWindowGeometry);
    } else {
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame(QPoint(), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->setScreen(screen);
            window->setPosition(frame.topLeft());
        }
    }
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        if (visible) {
            refreshPermissions();
            Q_EMIT mainWindowShown();
            return;
        }
        // Closed: let go of the window and all it holds; it is made again when wanted.
        if (m_mainWindow == window) {
            m_mainWindowGeometry = window->geometry();
            m_mainWindow = nullptr;
            window->deleteLater();
            Q_EMIT mainWindowClosed();
        }
    });
}

bool ShellWindows::raiseMainWindow()
{
    ensureMainWindow();
    // False only when MainWindow.qml could not be made.
    if (!m_mainWindow)
        return false;
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->requestActivate();
    return true;
}

void ShellWindows::activateApplication()
{
    // Only activates a window that is already visible; it never creates or shows one.
    if (m_mainWindow && m_mainWindow->isVisible())
        m_mainWindow->requestActivate();
}

bool ShellWindows::explainsClose()
{
    // With no tray check set, the tray counts as available. Whether the notice was already given
    // counts both this run (m_closeExplained) and the stored defaults.
    const bool trayAvailable = !m_trayAvailable || m_trayAvailable();
    bool said = m_closeExplained;
    if (m_state)
        said = said || m_state->defaults().boolValue(keepsRunningNoticeShownKey()).value_or(false);
    if (!saysKeepsRunningOnClose(trayAvailable, said))
        return false;
    // Recorded in memory and, when a state exists, in the defaults, so the notice is given only
    // once, across restarts too.
    m_closeExplained = true;
    if (m_state)
        m_state->defaults().setValue(keepsRunningNoticeShownKey(), true);
    return true;
}

QString ShellWindows::keepsRunningTitle() const
{
    return sorvane::keepsRunningTitle();
}

QString ShellWindows::keepsRunningMessage() const
{
    return sorvane::keepsRunningMessage();
}

void ShellWindows::showUpdateWindow()
{
    if (!m_updates)
        return;
    // Made on first request and then kept; closeRequested only hides it.
    if (!m_updateWindow)
        m_updateWindow = makeWindow(QStringLiteral("UpdateWindow.qml"),
                                    {{QStringLiteral("model"), QVariant::fromValue<QObject *>(m_updates->window())}});
    if (!m_updateWindow)
        return;
    m_updateWindow->show();
    m_updateWindow->raise();
    m_updateWindow->requestActivate();
}

void ShellWindows::refreshPermissions()
{
    // Does nothing without a state; it runs both on activation and each time the main window is
    // shown.
    if (m_state)
        m_state->refreshPermissions();
}

} // namespace sorvane
