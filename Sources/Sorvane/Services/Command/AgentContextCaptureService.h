#pragma once

#include "Command/AgentConversation.h"
#include "Platform/CapturePlatform.h"
#include "Support/Result.h"
#include "Command/AgentCaptureError.h"

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

namespace sorvane {

// Where a Command's answer or a dictation goes: the application in front, the
// element with keyboard focus, and what was selected there.
struct AgentTargetSnapshot {
    std::optional<RunningApplication> application;
    QString applicationName; // empty without an application or a name
    std::optional<AccessibleElement> focusedElement;
    std::optional<TextRange> selectedRange; // UTF-16 units of the element's value

    friend bool operator==(const AgentTargetSnapshot &, const AgentTargetSnapshot &) = default;
};

// The target with the context captured for one Command: at most the selected text,
// then the window screenshot, in that order.
struct AgentInvocationContext {
    AgentTargetSnapshot target;
    QList<AgentContextAttachment> attachments;

    friend bool operator==(const AgentInvocationContext &, const AgentInvocationContext &) = default;
};

// Reaches into the application the user works in: records the target, reads the
// selected text (by accessibility, else by a synthetic copy with the clipboard put
// back), takes the window screenshot into the pending attachments folder, brings the
// target back to the front and pastes into it. It keeps no state of its own: every
// operation works from its arguments and the live system. Main thread only; the
// platform's services must outlive it. An operation still waiting when the service goes
// (the program ends meanwhile) ends at its next step without touching anything.
class AgentContextCaptureService : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Where screenshots wait until their conversation exists.
        QString pendingAttachmentsFolder;
        // How long a synthetic copy has to reach the clipboard.
        std::chrono::milliseconds copyWait{600};
        // This program's process: its own windows are never a target.
        qint64 ownProcessId = 0;
        // Whether a synthetic copy may read the selection. Not in a Wayland session, where
        // only AT-SPI and PRIMARY are read: a copy keystroke there reaches any focused
        // window, ours or a terminal the compositor's interface does not name.
        bool copyKeystroke = true;
    };
    // <AppPaths::agentAttachments()>/pending, 600 ms for a copy, this process, a copy
    // keystroke outside a Wayland session.
    static Options defaultOptions();

    // With the default options.
    explicit AgentContextCaptureService(CapturePlatform platform, QObject *parent = nullptr);
    AgentContextCaptureService(CapturePlatform platform, Options options, QObject *parent = nullptr);
    ~AgentContextCaptureService() override;

    // No target (so the result is only copied) when the window in front is one of ours:
    // a paste into it would put nothing anywhere the user meant.
    AgentTargetSnapshot captureTarget();
    // The application in front as the window system alone tells it: no element, no
    // range, and no call to any other application, so it costs next to nothing. What a
    // recording takes before its microphone opens.
    AgentTargetSnapshot frontTarget();
    // The same, of an application the window system said was in front (what the capture
    // that follows is then given, so that it too knows our own window).
    AgentTargetSnapshot frontTarget(const std::optional<RunningApplication> &frontmost) const;
    std::optional<RunningApplication> frontmostApplication() const;
    // The application with what accessibility shows of its focused element: one whose
    // element has a terminal's role is a terminal for the paste, as for a Command's
    // (isTerminalWindow). Unchanged where accessibility tells nothing of it.
    std::optional<RunningApplication> withFocusedElementRole(std::optional<RunningApplication> application);
    // The front window that is not one of ours (on screen, not the desktop): what is
    // photographed when the window in front is ours, or the conversation's own
    // application is not known in this run of the program.
    std::optional<RunningApplication> frontmostOtherApplication() const;
    // The application whose window a screenshot shows: the target's, else the front
    // window that is not ours (a conversation's camera, whatever is in front).
    std::optional<RunningApplication> screenshotApplication(const AgentTargetSnapshot &target) const;
    // The same for a Command begun with `frontmost` in front: the front window that is not
    // ours only when the one in front is ours (its menu); none when nothing is in front.
    std::optional<RunningApplication> screenshotApplication(const AgentTargetSnapshot &target,
                                                            const std::optional<RunningApplication> &frontmost) const;

    // Whether a paste keystroke can be sent on this desktop at all.
    bool pasteKeystrokesAvailable() const { return m_platform.keystrokes.isAvailable(); }
    // Whether none can be sent only because the desktop would ask the user at every run.
    bool pasteKeystrokesAskEachTime() const { return m_platform.keystrokes.asksEachTime(); }
    // Whether this desktop lets a window screenshot be taken at all (asked for or not).
    bool screenshotsAvailable() const { return m_platform.windowCapture.isAvailable(); }
    // Whether what is put on the clipboard reaches other programs.
    bool clipboardWritable() const { return m_platform.clipboard.isWritable(); }

    // The target and the asked-for attachments. Only the screenshot can fail.
    QCoro::Task<Result<AgentInvocationContext, AgentCaptureError>> capture(bool includeSelectedText,
                                                                          bool includeScreenshot);
    // The same, for the application that was in front when it began (see frontTarget()).
    QCoro::Task<Result<AgentInvocationContext, AgentCaptureError>>
    capture(std::optional<RunningApplication> frontmost, bool includeSelectedText, bool includeScreenshot);

    // The target's selected text: by accessibility when its focused element has text
    // (an empty selection there is nothing selected, and the end of it); else from the
    // PRIMARY selection when the target's window holds a current one; else by a
    // synthetic copy, but only into a window known not to be a terminal (one that has a
    // focused element, without a terminal's role or a web document around it, and is
    // not on the terminal table): a terminal reads the copy keystroke as an interrupt.
    // Absent when nothing could be read.
    QCoro::Task<std::optional<QString>> selectedText(AgentTargetSnapshot target);

    // Activates the application and sends the paste keystroke; true when it was sent.
    // Nothing is activated where no keystroke can be sent or the clipboard is not
    // ours to write (a paste would insert whatever was there).
    // `beforeKeystroke` runs just before the keystroke goes out. Into a window that
    // pastes PRIMARY, the clipboard's text is put on PRIMARY for the keystroke and the
    // earlier PRIMARY is put back once the window has read it (or after
    // primaryFetchWait), unless someone else took PRIMARY meanwhile.
    QCoro::Task<bool> paste(std::optional<RunningApplication> application, std::function<void()> beforeKeystroke = {});

    // Whether `text` still stands in the target element at its stored range.
    bool exactText(const QString &text, const AgentTargetSnapshot &target);
    // Selects the stored range in the target element again.
    bool selectStoredRange(const AgentTargetSnapshot &target);

    // Where window screenshots wait until their instruction is stored.
    const QString &pendingAttachmentsFolder() const { return m_options.pendingAttachmentsFolder; }
    // Removes what waits there: at start no Command is under way, so a file there was left
    // by one that ended without its conversation (the program stopped meanwhile).
    void discardPendingAttachments() const;

    // Activation checks the front application this often, this many times.
    static constexpr int activationChecks = 20;
    static constexpr std::chrono::milliseconds activationCheckInterval{25};
    // Around the paste keystroke: after activation, and after the keystroke.
    static constexpr std::chrono::milliseconds pasteSettle{75};
    static constexpr std::chrono::milliseconds pasteLand{150};
    static constexpr std::chrono::milliseconds primaryFetchWait{2000};

    // A screenshot of the application's front window into the pending attachments folder.
    QCoro::Task<Result<AgentContextAttachment, AgentCaptureError>>
    captureWindowScreenshot(std::optional<RunningApplication> application, QString applicationName);

private:
    // A window of this program is never a target.
    bool isOwnApplication(const std::optional<RunningApplication> &application) const;
    AgentTargetSnapshot captureTarget(std::optional<RunningApplication> frontmost);
    bool takesCopyKeystroke(const AgentTargetSnapshot &target);
    QCoro::Task<bool> activate(std::optional<RunningApplication> application);
    QCoro::Task<std::optional<QString>> copySelection(RunningApplication application);

    CapturePlatform m_platform;
    Options m_options;
};

} // namespace sorvane
