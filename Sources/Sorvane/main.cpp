#include "Shared/AppPaths.h"
#include "BuildConfig.h"
#include "State/MakeAppState.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/SettingsStore.h"
#include "Platform/UnixSignalWatcher.h"
#include "Services/Dictation/AudioRecorder.h"
#include "Services/Shell/ApplicationLocationController.h"
#include "Services/Shell/SingleInstance.h"
#include "Services/Shell/UpdateController.h"
#include "Services/Shell/Updater/Updater.h"
#include "Shell/ControlCommand.h"
#include "Shell/SessionNotice.h"
#include "Shell/ShellLaunch.h"
#include "Views/Kit/ProgramMark.h"
#include "Views/Overlay/OverlayPanelController.h"
#include "Views/Panels/AgentResultPanelController.h"
#include "Views/Shell/AccessibilityBusJoin.h"
#include "Views/Shell/MainMenuModel.h"
#include "Views/Shell/ShellActions.h"
#include "Views/Shell/ShellWindows.h"
#include "Views/Shell/TrayAvailability.h"
#include "Views/Shell/TrayController.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdio>
#include <cstdlib>

using namespace sorvane;

Q_LOGGING_CATEGORY(programLog, "sorvane")
// When the program is ready for its shortcuts, told only when asked for (the launch
// benchmark asks with QT_LOGGING_RULES=sorvane.start.info=true).
Q_LOGGING_CATEGORY(startLog, "sorvane.start", QtWarningMsg)

namespace {

QtMessageHandler passOnMessage = nullptr;

// Qt ends the program at once when the display connection breaks (the X server or the
// compositor gone), right after saying so: a recording running then is kept, for the
// next start to offer, rather than left unfinished among the temporary recordings. The
// words are the only sign on Wayland, which ends the process without running any exit
// hook; on X11 Qt calls exit(), whose hook (keepRecordingAtExit) keeps it whatever was said.
void watchForTheDisplayGoing(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg
        && (message.startsWith(QLatin1String("The X11 connection broke"))
            || message.startsWith(QLatin1String("The Wayland connection broke"))
            || message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"))))
        AudioRecorder::keepRunningRecordingBeforeExit();
    if (passOnMessage)
        passOnMessage(type, context, message);
}

// Run by exit() called anywhere but at the end of main, which ends otherwise: Qt's own
// when the X11 connection breaks.
void keepRecordingAtExit() { AudioRecorder::keepRunningRecordingBeforeExit(); }

// The tray, the menus and the windows, over the application state.
struct Shell {
    Shell(UpdateController &updates, ApplicationLocationController &location)
        : windows(&updates, &location),
          actions(nullptr, &updates, [this] { windows.raiseMainWindow(); }),
          menus(nullptr, &updates, &actions), tray(updates.isConfigured(), &actions)
    {
        windows.setMenus(&menus);
        windows.setTrayAvailable([this] { return trayHost.isAvailable(); });
        // A panel that comes (back) gets the item again.
        QObject::connect(&trayHost, &TrayAvailability::availableChanged, &tray, [this](bool available) {
            if (available)
                tray.show();
        });
    }

    void setState(AppState *state)
    {
        actions.setState(state);
        menus.setState(state);
        windows.setState(state);
    }

    TrayAvailability trayHost;
    ShellWindows windows;
    ShellActions actions;
    MainMenuModel menus;
    TrayController tray;
};

// The control command: hands its action to the running copy and ends, without a window,
// a QML engine or a store of its own (it is what the desktop's key bindings run).
int sendControlRequest(int argc, char *argv[], const Result<ControlRequest, QString> &request)
{
    if (!request) {
        std::fprintf(stderr, "sorvane: %s\nTry 'sorvane --help'.\n", qPrintable(request.error()));
        return 2;
    }
    ControlRequest made = request.value();
    made.madeAt = controlcommand::processStartTime();
    QCoreApplication core(argc, argv);
    SingleInstance instance;
    if (auto sent = instance.send(made); !sent) {
        std::fprintf(stderr, "sorvane: %s\n", qPrintable(sent.error()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    UnixSignalWatcher::ignoreBrokenPipes();
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        if (controlcommand::asksForHelp(arguments)) {
            std::fputs(qPrintable(controlcommand::helpText()), stdout);
            return 0;
        }
        if (const auto request = controlcommand::requestFromArguments(arguments))
            return sendControlRequest(argc, argv, *request);
    }
    // In a Wayland session the windows stay X11 windows through XWayland, so that the
    // overlay and the toast keep their place and never take the focus (where the session
    // runs no XWayland, Qt chooses as it would).
    if (isWaylandSession() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    passOnMessage = qInstallMessageHandler(watchForTheDisplayGoing);
    // The tray item and its menu are widgets; every window is QML.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("sorvane.local"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SORVANE_VERSION));
    // Notifications, the tray and the window manager name the program by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.sorvane.local"));
    // Every window shows the program's one mark.
    QGuiApplication::setWindowIcon(ProgramMark::icon());
    // Only Quit ends the program: closing its window does not.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second copy brings the first one's window forward and ends.
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Claim::HandedOff)
        return 0;

    UnixSignalWatcher signals;
    QObject::connect(&signals, &UnixSignalWatcher::terminationRequested, &app, [] { QCoreApplication::quit(); });

    // Start-up failures leave defaults in place and never stop the program.
    if (auto prepared = AppPaths::prepare(); !prepared)
        std::fprintf(stderr, "sorvane: %s\n", qPrintable(prepared.error()));
    AppPaths::secureAtStart();

    // The screens are flat and small: the software scene graph draws them at a fraction
    // of a GL context's memory (QT_QUICK_BACKEND still chooses another).
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The screens' module and fonts are loaded with the first window (ShellWindows).

    UpdateController updates(UpdateController::buildConfiguration());
    ApplicationLocationController applicationLocation;
    auto shell = std::make_unique<Shell>(updates, applicationLocation);
    // The tray item first: the panel registers it while the state is made. Its menu's
    // actions run on a later turn, once the state is there.
    shell->tray.show();

    // The application state over the desktop's services; it lives until the program ends.
    std::unique_ptr<DesktopPlatform> platform = DesktopPlatform::forDesktop();
    DesktopAppState::Windows windows;
    windows.bell = [] { QApplication::beep(); };
    windows.activation = &shell->windows;
    windows.makeOverlay = OverlayPanelController::factory();
    windows.makeResultPanel = AgentResultPanelController::factory();
    std::unique_ptr<DesktopAppState> appState = makeAppState(*platform, std::move(windows));
    // After the state and its sound input: exit() runs this before tearing down anything
    // made before it.
    std::atexit(keepRecordingAtExit);
    // The shortcuts are registered by now.
    qCInfo(startLog) << "ready: the tray item is shown and the shortcuts are registered";
    // The memory benchmark measures an idle program once its history has been read.
    HistoryStore &history = appState->state().historyStore();
    if (history.isLoaded())
        qCInfo(startLog) << "history read";
    else
        QObject::connect(&history, &HistoryStore::loaded, &history, [] { qCInfo(startLog) << "history read"; });
    shell->setState(&appState->state());
    // "Allow" switches the desktop's accessibility on: our windows join the bus at once.
    AccessibilityBusJoin accessibilityBusJoin(appState->state());
    updates.keepSettingsIn(platform->settings());

    QObject::connect(&instance, &SingleInstance::activationRequested, &shell->actions,
                     [&shell] { shell->actions.perform(MenuAction::OpenApp); });
    instance.setControlHandler(
        [&appState](const ControlRequest &request) { return appState->state().performControlRequest(request); });
    // A new image is in place: end, and let a waiter start it once this process is gone.
    QObject::connect(&updates, &UpdateController::relaunchRequested, &app, [](const QString &program) {
        if (!Updater::relaunchAfterExit(program, QCoreApplication::applicationPid()))
            qCWarning(programLog) << "could not arrange the relaunch of" << program;
        QCoreApplication::quit();
    });

    // The window opens at every start but the login item's, which stays quiet only
    // when the set-up is done and a tray item can bring the window back.
    const LaunchInputs launch{QCoreApplication::arguments().contains(QLatin1String(autostartArgument)),
                              appState->state().onboardingComplete(), shell->trayHost.isAvailable()};
    if (opensMainWindowAtLaunch(launch))
        shell->actions.perform(MenuAction::OpenApp);

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Where the desktop portal holds the shortcuts there is nothing to bind by hand.
    const bool bindByHand = platform->hotKeys().service() == HotKeyService::ControlCommand;
    if (const auto notice = bindByHand ? shortcutsUnavailableNotice(environment, controlcommand::bindingCommand({ShortcutAction::ToggleDictation, {}}))
                                         : std::nullopt) {
        qCWarning(programLog).noquote() << *notice;
        // Told once for each kind of session, not at every start.
        SettingsStore &settings = appState->state().defaults();
        const QString sessionType = noticeSessionType(environment);
        QStringList shown = settings.stringListValue(sessionNoticeShownKey()).value_or(QStringList());
        if (sessionNoticeDue(sessionType, shown)) {
            postDesktopNotice(QStringLiteral("Bind Sorvane\u2019s shortcuts in your desktop"), *notice);
            shown.append(sessionType);
            settings.setValue(sessionNoticeShownKey(), shown);
        }
    }

    const int status = app.exec();

    // An update the user put off is put in place now, so the next start runs it.
    if (auto installed = updates.updater()->installReadyUpdateAtExit(); !installed)
        qCWarning(programLog).noquote() << "the downloaded update could not be installed:" << installed.error();

    // Ours ends in order: the screens, the state (its stores write as they go), then the
    // platform. Qt Multimedia's PulseAudio engine, torn down after main, can abort inside
    // libpulse when its connection is freed before its loop has run again; nothing is
    // left to save by then, so the process ends here.
    shell.reset();
    instance.setControlHandler({});
    appState.reset();
    platform.reset();
    std::fflush(nullptr);
    std::_Exit(status);
}
