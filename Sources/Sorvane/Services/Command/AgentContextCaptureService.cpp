#include "Services/Command/AgentContextCaptureService.h"

#include "Platform/HotKeyBackend.h"
#include "Shared/AppPaths.h"
#include "Support/SignalWait.h"
#include "Services/Command/AgentTextRangeVerifier.h"
#include "Services/Shared/PasteboardSnapshot.h"
#include "Support/StoredJson.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QPointer>
#include <QUuid>

namespace sorvane {

AgentContextCaptureService::Options AgentContextCaptureService::defaultOptions()
{
    Options options;
    options.pendingAttachmentsFolder = AppPaths::agentAttachments() + QStringLiteral("/pending");
    options.ownProcessId = QCoreApplication::applicationPid();
    options.copyKeystroke = !isWaylandSession();
    return options;
}

AgentContextCaptureService::AgentContextCaptureService(CapturePlatform platform, QObject *parent)
    : AgentContextCaptureService(platform, defaultOptions(), parent)
{
}

AgentContextCaptureService::AgentContextCaptureService(CapturePlatform platform, Options options, QObject *parent)
    : QObject(parent), m_platform(platform), m_options(std::move(options))
{
}

AgentContextCaptureService::~AgentContextCaptureService() = default;

bool AgentContextCaptureService::isOwnApplication(const std::optional<RunningApplication> &application) const
{
    return application && m_options.ownProcessId != 0 && application->processId == m_options.ownProcessId;
}

AgentTargetSnapshot AgentContextCaptureService::frontTarget()
{
    return frontTarget(frontmostApplication());
}

AgentTargetSnapshot AgentContextCaptureService::frontTarget(const std::optional<RunningApplication> &frontmost) const
{
    if (isOwnApplication(frontmost))
        return {};
    AgentTargetSnapshot snapshot;
    snapshot.application = frontmost;
    snapshot.applicationName = frontmost ? frontmost->name : QString();
    return snapshot;
}

std::optional<RunningApplication> AgentContextCaptureService::frontmostApplication() const
{
    return m_platform.windowSystem.frontmostApplication();
}

std::optional<RunningApplication>
AgentContextCaptureService::withFocusedElementRole(std::optional<RunningApplication> application)
{
    if (!application || application->terminalRole || isOwnApplication(application)
        || !m_platform.accessibility.isTrusted())
        return application;
    const auto element = m_platform.accessibility.focusedElement(application->processId);
    if (!element)
        return application;
    // The focus of some other program says nothing of this one.
    if (const auto pid = m_platform.accessibility.processId(*element); pid && *pid != application->processId)
        return application;
    if (m_platform.accessibility.isTerminal(*element))
        application->terminalRole = true;
    return application;
}

std::optional<RunningApplication> AgentContextCaptureService::frontmostOtherApplication() const
{
    for (const WindowInfo &window : m_platform.windowSystem.windowsFrontToBack()) {
        if (!window.isViewable || window.isDesktop || window.geometry.width() <= 1 || window.geometry.height() <= 1)
            continue;
        if (m_options.ownProcessId != 0 && window.processId == m_options.ownProcessId)
            continue;
        if (auto application = m_platform.windowSystem.applicationForWindow(window.id))
            if (!isOwnApplication(application))
                return application;
    }
    return std::nullopt;
}

std::optional<RunningApplication> AgentContextCaptureService::screenshotApplication(const AgentTargetSnapshot &target) const
{
    return target.application ? target.application : frontmostOtherApplication();
}

std::optional<RunningApplication>
AgentContextCaptureService::screenshotApplication(const AgentTargetSnapshot &target,
                                                  const std::optional<RunningApplication> &frontmost) const
{
    if (target.application)
        return target.application;
    return isOwnApplication(frontmost) ? frontmostOtherApplication() : std::nullopt;
}

AgentTargetSnapshot AgentContextCaptureService::captureTarget()
{
    return captureTarget(m_platform.windowSystem.frontmostApplication());
}

AgentTargetSnapshot AgentContextCaptureService::captureTarget(std::optional<RunningApplication> frontmost)
{
    AgentTargetSnapshot snapshot;
    // Nor is our own accessibility tree asked, which this thread would have to answer.
    if (isOwnApplication(frontmost))
        return {};
    snapshot.application = frontmost;

    std::optional<AccessibleElement> element;
    if (m_platform.accessibility.isTrusted())
        element = m_platform.accessibility.focusedElement(frontmost ? frontmost->processId : 0);
    if (element) {
        snapshot.focusedElement = element;
        // A focused field in another process's window names that process.
        if (const auto pid = m_platform.accessibility.processId(*element)) {
            if (frontmost && frontmost->processId == *pid)
                snapshot.application = frontmost;
            else if (auto owner = m_platform.windowSystem.applicationForProcess(*pid))
                snapshot.application = owner;
        }
        snapshot.selectedRange = m_platform.accessibility.selectedRange(*element);
        // A terminal that its window's class does not tell: the copy and the paste both
        // treat it as one (isTerminalWindow).
        if (snapshot.application && m_platform.accessibility.isTerminal(*element))
            snapshot.application->terminalRole = true;
    }
    if (isOwnApplication(snapshot.application))
        return {};
    snapshot.applicationName = snapshot.application ? snapshot.application->name : QString();
    return snapshot;
}

QCoro::Task<Result<AgentInvocationContext, AgentCaptureError>>
AgentContextCaptureService::capture(bool includeSelectedText, bool includeScreenshot)
{
    return capture(m_platform.windowSystem.frontmostApplication(), includeSelectedText, includeScreenshot);
}

QCoro::Task<Result<AgentInvocationContext, AgentCaptureError>>
AgentContextCaptureService::capture(std::optional<RunningApplication> frontmost, bool includeSelectedText,
                                    bool includeScreenshot)
{
    const QPointer<AgentContextCaptureService> self(this);
    AgentInvocationContext context;
    const std::optional<RunningApplication> inFront = frontmost;
    context.target = captureTarget(std::move(frontmost));
    if (includeSelectedText) {
        const std::optional<QString> text = co_await selectedText(context.target);
        if (!self)
            co_return context;
        if (text && !text->trimmed().isEmpty()) {
            AgentContextAttachment attachment;
            attachment.id = QUuid::createUuid();
            attachment.kind = AgentAttachmentKind::SelectedText;
            attachment.displayName = QStringLiteral("Selected text");
            attachment.text = *text;
            attachment.createdAt = QDateTime::currentDateTimeUtc();
            context.attachments.append(attachment);
        }
    }
    if (includeScreenshot) {
        // Started from our own window (its menu): the window in front before ours.
        const auto application = screenshotApplication(context.target, inFront);
        const QString name = context.target.application ? context.target.applicationName
                                                        : (application ? application->name : QString());
        auto screenshot = co_await captureWindowScreenshot(application, name);
        if (!screenshot)
            co_return screenshot.error();
        context.attachments.append(std::move(screenshot).value());
    }
    co_return context;
}

QCoro::Task<std::optional<QString>> AgentContextCaptureService::selectedText(AgentTargetSnapshot target)
{
    if (target.focusedElement) {
        // An element with text answers for itself: an empty selection there means that
        // nothing is selected. PRIMARY would still hold the last selection, which a
        // click took away, and a copy keystroke would copy nothing (or interrupt).
        const std::optional<QString> text = m_platform.accessibility.selectedText(*target.focusedElement);
        if (text)
            co_return text->isEmpty() ? std::nullopt : text;
    }
    if (!m_platform.accessibility.isTrusted() || !target.application)
        co_return std::nullopt;
    // No element with text answered (xterm and its kin show none). What is selected on X11
    // is the PRIMARY selection: read from its owner, while it is still the current one,
    // it needs no keystroke and leaves the clipboard alone.
    if (m_platform.windowSystem.ownsPrimarySelection(*target.application)) {
        const std::optional<QString> text = m_platform.primarySelection.text();
        if (text && !text->isEmpty())
            co_return text;
    }
    if (!takesCopyKeystroke(target))
        co_return std::nullopt;
    // A false activation also stands for a service that went meanwhile.
    if (!co_await activate(target.application))
        co_return std::nullopt;
    co_return co_await copySelection(*target.application);
}

bool AgentContextCaptureService::takesCopyKeystroke(const AgentTargetSnapshot &target)
{
    // A window that shows us nothing may be a terminal: it gets no keystroke. Nor does
    // an element in a web document: a page's own terminal (a browser tab's, an editor's
    // built on one) shows itself as a plain text entry.
    if (!m_options.copyKeystroke || !target.focusedElement || !target.application)
        return false;
    return !isTerminalWindow(*target.application) && !m_platform.accessibility.isTerminal(*target.focusedElement)
        && !m_platform.accessibility.isInWebDocument(*target.focusedElement);
}

QCoro::Task<std::optional<QString>> AgentContextCaptureService::copySelection(RunningApplication application)
{
    // Without a copy keystroke the user's clipboard is left alone: putting it back
    // would keep only the formats we could read.
    const auto chord = standardShortcut(StandardShortcut::Copy, application);
    if (!chord)
        co_return std::nullopt;

    SystemClipboard &clipboard = m_platform.clipboard;
    const PasteboardSnapshot saved = PasteboardSnapshot::capture(clipboard);
    clipboard.clear();
    const qint64 clearedCount = clipboard.changeCount();

    // Every wait below may outlive this service (the program ends meanwhile); once it is
    // gone, nothing it reached for is touched again.
    const QPointer<AgentContextCaptureService> self(this);
    std::optional<QString> copied;
    const bool sent = co_await m_platform.keystrokes.send(*chord);
    if (!self)
        co_return std::nullopt;
    if (sent) {
        // The copy lands when the clipboard changes to something with text; a change
        // to other data only (an image) is waited past.
        (void)co_await waitUntil(&clipboard, &SystemClipboard::changed, m_options.copyWait, [&clipboard, clearedCount, &copied] {
            if (clipboard.changeCount() == clearedCount)
                return false;
            copied = clipboard.text();
            return copied.has_value();
        });
        if (!self)
            co_return std::nullopt;
    }
    saved.restore(clipboard);
    co_return copied;
}

QCoro::Task<bool> AgentContextCaptureService::activate(std::optional<RunningApplication> application)
{
    if (!application || !m_platform.windowSystem.isRunning(*application))
        co_return false;
    const QPointer<AgentContextCaptureService> self(this);
    const auto isFront = [this, &application] {
        const auto frontmost = m_platform.windowSystem.frontmostApplication();
        return frontmost && frontmost->isSameApplication(*application);
    };
    if (!isFront())
        m_platform.windowSystem.requestActivation(*application);
    for (int check = 0; check < activationChecks; ++check) {
        if (isFront())
            co_return true;
        co_await QCoro::sleepFor(activationCheckInterval);
        if (!self)
            co_return false;
    }
    co_return false;
}

QCoro::Task<bool> AgentContextCaptureService::paste(std::optional<RunningApplication> application,
                                                    std::function<void()> beforeKeystroke)
{
    if (!m_platform.accessibility.isTrusted() || !m_platform.keystrokes.isAvailable()
        || !m_platform.clipboard.isWritable())
        co_return false;
    // A false activation also stands for a service that went meanwhile; after every
    // later wait, a service that is gone ends the paste without touching anything.
    const QPointer<AgentContextCaptureService> self(this);
    if (!co_await activate(application))
        co_return false;
    co_await QCoro::sleepFor(pasteSettle);
    if (!self)
        co_return false;
    const auto chord = standardShortcut(StandardShortcut::Paste, *application);
    if (!chord)
        co_return false;

    // xterm and its kin insert PRIMARY, not the clipboard: the clipboard's text goes on
    // PRIMARY too for this one keystroke, and PRIMARY is given back once it was read.
    SystemClipboard &primary = m_platform.primarySelection;
    std::optional<PasteboardSnapshot> earlierPrimary;
    qint64 ourPrimary = 0;
    qint64 primaryFetches = 0;
    if (pastesPrimarySelection(*application)) {
        const std::optional<QString> text = m_platform.clipboard.text();
        if (!text)
            co_return false;
        earlierPrimary = PasteboardSnapshot::capture(primary);
        primary.clear();
        primary.setText(*text);
        ourPrimary = primary.changeCount();
        primaryFetches = primary.fetchCount();
    }
    // Under the clipboard's rule: only while PRIMARY still holds our text.
    const auto givePrimaryBack = [&primary, &earlierPrimary, ourPrimary] {
        if (earlierPrimary && primary.changeCount() == ourPrimary)
            earlierPrimary->restore(primary);
    };

    if (beforeKeystroke)
        beforeKeystroke();
    const bool sent = co_await m_platform.keystrokes.send(*chord);
    if (!self)
        co_return false;
    if (!sent) {
        givePrimaryBack();
        co_return false;
    }
    if (earlierPrimary) {
        // The terminal reads PRIMARY from us when it handles the keystroke; giving it
        // back before that would insert the earlier selection.
        (void)co_await waitUntil(&primary, &SystemClipboard::fetched, primaryFetchWait,
                                 [&primary, primaryFetches] { return primary.fetchCount() != primaryFetches; });
        if (!self)
            co_return false;
        givePrimaryBack();
    }
    co_await QCoro::sleepFor(pasteLand);
    co_return true;
}

void AgentContextCaptureService::discardPendingAttachments() const
{
    QDir folder(m_options.pendingAttachmentsFolder);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(name);
}

bool AgentContextCaptureService::exactText(const QString &text, const AgentTargetSnapshot &target)
{
    if (!target.focusedElement || !target.selectedRange)
        return false;
    const TextRange range = *target.selectedRange;
    if (range.location < 0 || range.length != text.size())
        return false;
    const std::optional<QString> value = m_platform.accessibility.value(*target.focusedElement);
    return value && AgentTextRangeVerifier::matches(text, *value, range);
}

bool AgentContextCaptureService::selectStoredRange(const AgentTargetSnapshot &target)
{
    if (!target.focusedElement || !target.selectedRange)
        return false;
    return m_platform.accessibility.setSelectedRange(*target.focusedElement, *target.selectedRange);
}

QCoro::Task<Result<AgentContextAttachment, AgentCaptureError>>
AgentContextCaptureService::captureWindowScreenshot(std::optional<RunningApplication> application,
                                                    QString applicationName)
{
    WindowCapture &capture = m_platform.windowCapture;
    if (!capture.isAccessGranted()) {
        capture.requestAccess();
        co_return AgentCaptureError::screenRecordingDenied();
    }
    if (!application)
        co_return AgentCaptureError::noQualifyingWindow();
    const auto window = chooseCaptureWindow(m_platform.windowSystem.windowsFrontToBack(), *application);
    if (!window)
        co_return AgentCaptureError::noQualifyingWindow();

    const QPointer<AgentContextCaptureService> self(this);
    auto grabbing = capture.grab(window->id, screenshotPixelSize(window->geometry.size()));
    const std::optional<QImage> image = co_await std::move(grabbing);
    if (!self)
        co_return AgentCaptureError::imageCaptureFailed();
    if (!image || image->isNull())
        co_return AgentCaptureError::imageCaptureFailed();

    const QString folder = m_options.pendingAttachmentsFolder;
    if (!QDir().mkpath(folder))
        co_return AgentCaptureError::folderCreationFailed(folder);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image->save(&buffer, "PNG") || png.isEmpty())
        co_return AgentCaptureError::encodingFailed();

    const QString path = folder + QLatin1Char('/') + storedjson::uuidText(QUuid::createUuid()) + QStringLiteral(".png");
    QString writeError;
    if (!storedjson::writeFileAtomically(path, png, &writeError))
        co_return AgentCaptureError::writeFailed(writeError);

    AgentContextAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.kind = AgentAttachmentKind::Screenshot;
    attachment.displayName =
        applicationName.isEmpty() ? QStringLiteral("Application window") : applicationName + QStringLiteral(" window");
    attachment.filePath = path;
    attachment.createdAt = QDateTime::currentDateTimeUtc();
    co_return attachment;
}

} // namespace sorvane
