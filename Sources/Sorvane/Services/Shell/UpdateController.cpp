/*
 * Ties the updater to the menu label and the update window: UpdateTrackingUserDriver passes each
 * updater step to UpdateWindowModel and reports it to the controller, which folds it into a single
 * UpdatePresentation and emits presentationChanged only when that value changes. Updating counts
 * as configured only with an https feed that has a host, a non-empty public key and a target path;
 * otherwise the Updater is still built but never started, and menu checks and download switches do
 * nothing. The automatic-download switch is mirrored into a SettingsStore once keepSettingsIn has
 * been called. The destructor drops the updater before the driver and window it still reports to.
 */
#include "Services/Shell/UpdateController.h"

#include "BuildConfig.h"
#include "Platform/PortableImage.h"
#include "Platform/SettingsStore.h"
#include "Services/Shell/Updater/UpdateWindowModel.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QUrl>

namespace sorvane {

namespace {

// The updater's own key for the switch, as its settings have always named it.
const QString automaticDownloadsKey = QStringLiteral("SUAutomaticallyUpdate");

} // namespace

// Records each step for the controller, then hands it on unchanged to the window's
// driver; it never answers the updater itself.
class UpdateTrackingUserDriver : public UpdateUserDriver {
public:
    // The observer is held as a QPointer, so once the controller is destroyed each step still
    // reaches the window but the reports are skipped.
    UpdateTrackingUserDriver(UpdateWindowModel *standardDriver, UpdateController *observer)
        : m_standard(standardDriver), m_observer(observer)
    {
    }

    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override
    {
        m_standard->showUserInitiatedUpdateCheck(std::move(cancellation));
    }
    void showUpdateFound(const AppcastItem &item, UpdateStage stage, std::function<void(UpdateChoice)> reply) override
    {
        if (m_observer)
            m_observer->updateDriverFoundUpdate(item.displayVersion, stage);
        m_standard->showUpdateFound(item, stage, std::move(reply));
    }
    void showUpdateNotFound(const QString &message, std::function<void()> acknowledgement) override
    {
        if (m_observer)
            m_observer->updateDriverDidNotFindUpdate();
        m_standard->showUpdateNotFound(message, std::move(acknowledgement));
    }
    void showUpdaterError(const QString &message, std::function<void()> acknowledgement) override
    {
        if (m_observer)
            m_observer->updateDriverFailed();
        m_standard->showUpdaterError(message, std::move(acknowledgement));
    }
    void showDownloadInitiated(std::function<void()> cancellation) override
    {
        if (m_observer)
            m_observer->updateDriverStartedDownloading();
        m_standard->showDownloadInitiated(std::move(cancellation));
    }
    void showDownloadDidReceiveExpectedContentLength(quint64 length) override
    {
        if (m_observer)
            m_observer->updateDriverReceivedExpectedContentLength(length);
        m_standard->showDownloadDidReceiveExpectedContentLength(length);
    }
    void showDownloadDidReceiveData(quint64 length) override
    {
        if (m_observer)
            m_observer->updateDriverReceivedData(length);
        m_standard->showDownloadDidReceiveData(length);
    }
    void showDownloadDidStartExtractingUpdate() override
    {
        if (m_observer)
            m_observer->updateDriverStartedExtracting();
        m_standard->showDownloadDidStartExtractingUpdate();
    }
    void showExtractionReceivedProgress(double fraction) override
    {
        if (m_observer)
            m_observer->updateDriverExtractionProgress(fraction);
        m_standard->showExtractionReceivedProgress(fraction);
    }
    void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override
    {
        if (m_observer)
            m_observer->updateDriverReadyToInstall();
        m_standard->showReadyToInstallAndRelaunch(std::move(reply));
    }
    void showInstallingUpdate() override
    {
        if (m_observer)
            m_observer->updateDriverStartedInstalling();
        m_standard->showInstallingUpdate();
    }
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override
    {
        if (m_observer)
            m_observer->updateDriverFinishedInstalling();
        m_standard->showUpdateInstalledAndRelaunched(relaunched, std::move(acknowledgement));
    }
    void dismissUpdateInstallation() override
    {
        // A dismissed check or download must not leave the label on "checking".
        if (m_observer)
            m_observer->updateDriverDismissed();
        m_standard->dismissUpdateInstallation();
    }

private:
    UpdateWindowModel *m_standard;
    QPointer<UpdateController> m_observer;
};

// The feed, key and version come from build constants; an empty portable image path leaves the
// controller unconfigured in the constructor.
UpdateController::Configuration UpdateController::buildConfiguration()
{
    Configuration configuration;
    configuration.feedUrl = QStringLiteral(SORVANE_FEED_URL);
    configuration.publicKey = QStringLiteral(SORVANE_PUBLIC_ED_KEY);
    configuration.currentVersion = QStringLiteral(SORVANE_VERSION);
    configuration.targetPath = portableImagePath();
    return configuration;
}

bool UpdateController::isConfiguredBy(const QString &feedUrl, const QString &publicKey)
{
    const QUrl url(feedUrl.trimmed(), QUrl::StrictMode);
    // An "https:" address without a host names no server.
    return url.isValid() && !url.scheme().isEmpty() && url.scheme().toLower() == QLatin1String("https")
        && !url.host().isEmpty() && !publicKey.trimmed().isEmpty();
}

UpdateController::UpdateController(const Configuration &configuration, bool startingUpdater, QObject *parent)
    : QObject(parent)
{
    // Only a portable image can be replaced by its own updater; a packaged copy is left
    // to the system, and an offer to it could only end in a failure.
    const bool hasFeed = isConfiguredBy(configuration.feedUrl, configuration.publicKey);
    // Example: a valid feed with an empty target gives m_isConfigured false and m_updatedBySystem
    // true; a missing feed leaves both false.
    m_isConfigured = hasFeed && !configuration.targetPath.isEmpty();
    m_updatedBySystem = hasFeed && !m_isConfigured;
    m_window = std::make_unique<UpdateWindowModel>(configuration.currentVersion);
    m_userDriver = std::make_unique<UpdateTrackingUserDriver>(m_window.get(), this);

    Updater::Configuration updaterConfiguration;
    updaterConfiguration.feedUrl = QUrl(configuration.feedUrl.trimmed());
    updaterConfiguration.publicKey = configuration.publicKey.trimmed().toLatin1();
    updaterConfiguration.currentVersion = configuration.currentVersion;
    updaterConfiguration.targetPath = configuration.targetPath;
    updaterConfiguration.firstCheckDelay = configuration.firstCheckDelay;
    // Made whether or not updating is configured; started only when it is.
    m_updater = std::make_unique<Updater>(updaterConfiguration, m_userDriver.get(), this);
    connect(m_updater.get(), &Updater::relaunchRequested, this, &UpdateController::relaunchRequested);

    // A start that fails shows "failed" at once instead of leaving the label idle.
    if (startingUpdater && m_isConfigured) {
        if (!m_updater->start())
            setPresentation(UpdatePresentation::failed());
    }
    // Automatic checks are switched on for every configured copy; no stored setting is read for
    // them.
    if (m_isConfigured)
        m_updater->setAutomaticallyChecksForUpdates(true);
    // Takes the starting values before the change signals are connected, so the first signal
    // compares against a real value.
    mirrorCanCheck();
    m_automaticallyDownloadsUpdates = m_updater->automaticallyDownloadsUpdates();
    connect(m_updater.get(), &Updater::canCheckForUpdatesChanged, this, &UpdateController::mirrorCanCheck);
    connect(m_updater.get(), &Updater::automaticallyDownloadsUpdatesChanged, this, [this] {
        // Repeated signals with an unchanged value neither write settings nor emit.
        if (m_automaticallyDownloadsUpdates == m_updater->automaticallyDownloadsUpdates())
            return;
        m_automaticallyDownloadsUpdates = m_updater->automaticallyDownloadsUpdates();
        if (m_settings)
            m_settings->setValue(automaticDownloadsKey, m_automaticallyDownloadsUpdates);
        Q_EMIT automaticallyDownloadsUpdatesChanged();
    });
}

void UpdateController::keepSettingsIn(SettingsStore &settings)
{
    // Cleared while the stored value is applied, so the change signal it causes does not write the
    // same value straight back; restored afterwards so later changes are saved.
    m_settings = nullptr; // reading the value back is no change to store
    if (m_isConfigured)
        if (const auto stored = settings.boolValue(automaticDownloadsKey))
            m_updater->setAutomaticallyDownloadsUpdates(*stored);
    m_settings = &settings;
}

UpdateController::~UpdateController()
{
    // The updater goes first: it may still tell its driver that its session ended.
    m_updater.reset();
}

void UpdateController::mirrorCanCheck()
{
    // An unconfigured controller always reports false, whatever the updater says.
    const bool can = m_isConfigured && m_updater->canCheckForUpdates();
    if (can == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = can;
    Q_EMIT canCheckForUpdatesChanged();
}

void UpdateController::setAutomaticallyDownloadsUpdates(bool on)
{
    if (m_isConfigured)
        m_updater->setAutomaticallyDownloadsUpdates(on);
}

void UpdateController::setPresentation(const UpdatePresentation &presentation)
{
    // Unchanged presentations emit nothing, so repeated reports of one state cost no redraw.
    if (m_presentation == presentation)
        return;
    m_presentation = presentation;
    Q_EMIT presentationChanged();
}

void UpdateController::checkForUpdatesFromMenu()
{
    if (!m_isConfigured || !m_updater->canCheckForUpdates())
        return;
    // Shown before the check starts; the driver's later reports (found, not found, failed) replace
    // it.
    setPresentation(UpdatePresentation::checking());
    m_updater->checkForUpdates();
}

void UpdateController::presentCurrentUpdate()
{
    if (!m_isConfigured)
        return;
    // Three cases in turn: nothing known yet starts a check; a session with an open window brings
    // it to front; otherwise a check is started if the updater allows one.
    if (m_presentation.kind == UpdatePresentation::Kind::Idle && m_updater->canCheckForUpdates()) {
        m_updater->checkForUpdates();
        return;
    }
    if (m_updater->sessionInProgress() && m_window->isActive()) {
        m_window->showUpdateInFocus();
        return;
    }
    // Nothing on show (the offer was put off, or the last attempt failed): a check
    // brings the current update, or the reason there is none, into the window.
    if (m_updater->canCheckForUpdates())
        m_updater->checkForUpdates();
}

void UpdateController::refreshDownloadProgress()
{
    std::optional<double> progress;
    // With no expected length yet the progress stays empty (indeterminate). Example: 3 MB of 4 MB
    // gives 0.75; 5 MB of 4 MB is held at 1.0.
    if (m_expectedDownloadBytes != 0)
        progress = std::min(1.0, double(m_downloadedBytes) / double(m_expectedDownloadBytes));
    setPresentation(UpdatePresentation::downloading(m_availableVersion, progress));
}

void UpdateController::updaterDidFindValidUpdate(const AppcastItem &item)
{
    m_availableVersion = item.displayVersion;
    setPresentation(UpdatePresentation::available(item.displayVersion));
}

void UpdateController::updaterFailedToDownloadUpdate(const AppcastItem &, const QString &)
{
    setPresentation(UpdatePresentation::failed());
}

void UpdateController::updaterWillInstallUpdate(const AppcastItem &)
{
    setPresentation(UpdatePresentation::installing());
}

void UpdateController::updaterWillRelaunchApplication()
{
    setPresentation(UpdatePresentation::restarting());
}

void UpdateController::updateDriverFoundUpdate(const QString &version, UpdateStage stage)
{
    m_availableVersion = version;
    // An update already downloaded or being installed is offered as ready to install, not as a new
    // download.
    if (stage == UpdateStage::Downloaded || stage == UpdateStage::Installing)
        setPresentation(UpdatePresentation::readyToInstall(version));
    else
        setPresentation(UpdatePresentation::available(version));
}

void UpdateController::updateDriverDidNotFindUpdate()
{
    setPresentation(UpdatePresentation::idle());
}

void UpdateController::updateDriverFailed()
{
    setPresentation(UpdatePresentation::failed());
}

void UpdateController::updateDriverStartedDownloading()
{
    // Both counters restart so a second download does not add to the first one's bytes.
    m_downloadedBytes = 0;
    m_expectedDownloadBytes = 0;
    setPresentation(UpdatePresentation::downloading(m_availableVersion, std::nullopt));
}

void UpdateController::updateDriverReceivedExpectedContentLength(quint64 length)
{
    m_expectedDownloadBytes = length;
    refreshDownloadProgress();
}

void UpdateController::updateDriverReceivedData(quint64 length)
{
    m_downloadedBytes += length;
    refreshDownloadProgress();
}

void UpdateController::updateDriverStartedExtracting()
{
    setPresentation(UpdatePresentation::preparing(m_availableVersion));
}

void UpdateController::updateDriverExtractionProgress(double)
{
    // The fraction is not used; the label stays "preparing" without a figure.
    setPresentation(UpdatePresentation::preparing(m_availableVersion));
}

void UpdateController::updateDriverReadyToInstall()
{
    setPresentation(UpdatePresentation::readyToInstall(m_availableVersion));
}

void UpdateController::updateDriverStartedInstalling()
{
    setPresentation(UpdatePresentation::installing());
}

void UpdateController::updateDriverFinishedInstalling()
{
    // After installing the label returns to idle, like a check that found nothing.
    setPresentation(UpdatePresentation::idle());
}

void UpdateController::updateDriverDismissed()
{
    using Kind = UpdatePresentation::Kind;
    switch (m_presentation.kind) {
    case Kind::Checking:
        // A dismissed check has nothing to show.
        setPresentation(UpdatePresentation::idle());
        break;
    case Kind::Downloading:
    case Kind::Preparing:
    case Kind::ReadyToInstall:
        // An update put off once verified stays ready: it is installed at the next restart.
        if (m_availableVersion && m_updater && m_updater->hasReadyUpdate())
            setPresentation(UpdatePresentation::readyToInstall(m_availableVersion));
        else
            setPresentation(m_availableVersion ? UpdatePresentation::available(*m_availableVersion)
                                               : UpdatePresentation::idle());
        break;
    default:
        break; // available, failed, installing, restarting and idle stay
    }
}

} // namespace sorvane
