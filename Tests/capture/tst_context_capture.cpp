/*
 * Checks how AgentContextCaptureService finds a target application and its focused element. It
 * also checks how selected text is read through accessibility, PRIMARY or a synthetic copy
 * keystroke, how window screenshots are written to the pending attachments folder, how results are
 * pasted, and how a stored text range is checked or reselected. QtTest runs init() before every
 * test function: it gives each one a fresh temporary data home, a fresh FakeDesktop and a service
 * built on that desktop's platform, and puts userClipboard on the clipboard as another program
 * would. The tests await the service's coroutines with awaitTask and then read what the fakes
 * recorded: keystrokes sent, activation requests, the grabbed window, the requested size and the
 * clipboard's items and change count.
 */
#include "Shared/AppPaths.h"
#include "FakeDesktop.h"
#include "Services/Command/AgentContextCaptureService.h"
#include "Services/Shared/PasteboardSnapshot.h"
#include "TestPaths.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// Two formats in one item, plain text and HTML, so a restore that brought back only the text would
// fail every comparison against this list.
const QList<ClipboardItem> userClipboard = {ClipboardItem{{QStringLiteral("text/plain"), QByteArray("user text")},
                                                          {QStringLiteral("text/html"), QByteArray("<b>user</b>")}}};

} // namespace

class ContextCaptureTest : public QObject {
    Q_OBJECT
private:
    // Replaced by a default-constructed desktop in init(), so a flag set by one test or data row
    // never reaches the next.
    FakeDesktop desktop;
    // Built from this desktop's platform, so it has to be rebuilt whenever the desktop is
    // replaced; cleanup() drops it first.
    std::unique_ptr<AgentContextCaptureService> service;
    // Held for the whole test so that the data home, and with it the paths under
    // AppPaths::agentAttachments(), stays in this fresh directory until the next init() replaces
    // it.
    std::unique_ptr<QTemporaryDir> home;

private Q_SLOTS:
    void init()
    {
        // Set before the service exists, so the pending screenshot folders the tests inspect
        // belong to this test alone.
        home = temporaryDataHome();
        desktop = FakeDesktop();
        // The service keeps the platform made here; building it before the desktop was reset would
        // tie it to the previous test's fakes.
        service = std::make_unique<AgentContextCaptureService>(desktop.makePlatform());
        // Written the way another program would write it, so the later checks of items and change
        // count measure only what the service did.
        desktop.clipboard->writeByOtherProgram(userClipboard);
    }
    // The service goes before init() reassigns the desktop whose platform it was built on.
    void cleanup() { service.reset(); }

    void targetSnapshot()
    {
        // The front target, taken before a recording starts, asks accessibility nothing.
        AgentTargetSnapshot snapshot = service->frontTarget();
        // frontTarget reports the application in front and its name without any accessibility
        // query.
        QCOMPARE(snapshot.application, std::optional(desktop.target));
        QCOMPARE(snapshot.applicationName, QStringLiteral("Fixture"));
        QVERIFY(!snapshot.focusedElement);
        QVERIFY(!snapshot.selectedRange);
        // No focus search at all: the front target must stay cheap enough to take before a
        // recording starts.
        QCOMPARE(desktop.accessibility->focusSearches, 0);

        // captureTarget adds the focused element and its selection. In the default field "Hello
        // brave new world", the range {6, 5} starts at offset 6 and spans the five characters of
        // "brave".
        snapshot = service->captureTarget();
        QCOMPARE(snapshot.application, std::optional(desktop.target));
        QCOMPARE(snapshot.applicationName, QStringLiteral("Fixture"));
        QCOMPARE(snapshot.focusedElement, desktop.accessibility->focused);
        QCOMPARE(snapshot.selectedRange, std::optional(TextRange{6, 5}));

        // A focused field in a window of another process names that process.
        desktop.accessibility->elementProcess = 200;
        // Process 200 is desktop.other's, so the focused field's process, not the front
        // application, becomes the target.
        snapshot = service->captureTarget();
        QCOMPARE(snapshot.application, std::optional(desktop.other));
        QCOMPARE(snapshot.applicationName, QStringLiteral("Other"));

        // A process with no window of its own: the application in front stays the target.
        desktop.accessibility->elementProcess = 300;
        // No application with a window is known for process 300, so the capture falls back to the
        // front application.
        QCOMPARE(service->captureTarget().application, std::optional(desktop.target));

        // An element without text: the element, and no range.
        desktop.accessibility->hasText = false;
        snapshot = service->captureTarget();
        // The element is still recorded, so a later paste can aim at it, but a range needs a text
        // interface.
        QVERIFY(snapshot.focusedElement);
        QVERIFY(!snapshot.selectedRange);

        // Not trusted: the application in front only.
        desktop.accessibility->trusted = false;
        // Without trust, captureTarget skips accessibility altogether and keeps only the front
        // application.
        snapshot = service->captureTarget();
        QCOMPARE(snapshot.application, std::optional(desktop.target));
        QVERIFY(!snapshot.focusedElement);
        QVERIFY(!snapshot.selectedRange);

        // Nothing in front.
        desktop.windows->frontmost.reset();
        // With no front application and nothing focused, both the application and its name come
        // back empty.
        snapshot = service->captureTarget();
        QVERIFY(!snapshot.application);
        QCOMPARE(snapshot.applicationName, QString());
    }

    // A window of this program in front, or its field focused, is no target: the result
    // is only copied, and nothing is selected or pasted into it.
    void ourOwnWindowIsNoTarget_data()
    {
        // true puts this program's window in front; false keeps the fixture in front but focuses a
        // field owned by this process.
        QTest::addColumn<bool>("inFront");
        QTest::newRow("our window in front") << true;
        QTest::newRow("our field focused") << false;
    }
    void ourOwnWindowIsNoTarget()
    {
        QFETCH(bool, inFront);
        // Uses this test process's own pid, which is what the service compares against to
        // recognise itself; the window id only has to differ from the fixture's.
        const RunningApplication self{QCoreApplication::applicationPid(), QStringLiteral("Sorvane"), 0x999, {}, {}};
        // Appended so the application can also be found by pid when only the focused element names
        // this process.
        desktop.windows->applications.append(self);
        if (inFront)
            desktop.windows->frontmost = self;
        else
            desktop.accessibility->elementProcess = self.processId;
        // A default AgentTargetSnapshot has no application, element or range, so the whole capture
        // is dropped, not just the application.
        QCOMPARE(service->captureTarget(), AgentTargetSnapshot{});
        // capture(true, false) asks for selected text without a screenshot, and the screenshot
        // tests below use the second flag for the picture.
        const auto context = awaitTask(service->capture(true, false));
        QVERIFY(context);
        QCOMPARE(context.value().target, AgentTargetSnapshot{});
        // No selected text is looked for either, so no attachment is made and no copy keystroke is
        // sent to this program's own window.
        QVERIFY(context.value().attachments.isEmpty());
        QVERIFY(desktop.keystrokes->sent.isEmpty());
    }

    // How the selected text is found, and that the user's clipboard survives every way.
    void selectedTextAttachment_data()
    {
        // A key into the setup branches of selectedTextAttachment() below, not a displayed value.
        QTest::addColumn<QString>("situation");
        // The text expected in the single SelectedText attachment, or nullopt when no attachment
        // may appear.
        QTest::addColumn<std::optional<QString>>("attached");
        // The exact chords the fake keystroke sink must record, in order; an empty list also means
        // the clipboard's change count may not move.
        QTest::addColumn<QList<KeyChord>>("keystrokes");

        // The letter C with only the first modifier flag set, the chord the comments call Ctrl+C;
        // the paste test's plain chord uses V the same way.
        const KeyChord copy{QStringLiteral("c"), true, false, false};
        using Text = std::optional<QString>;
        // The field "Hello brave world" with selection {5, 7} covers offsets 5 to 11, which is "
        // brave " with its spaces kept.
        QTest::newRow("read by accessibility, untrimmed") << "spaced selection" << Text(" brave ") << QList<KeyChord>{};
        // An element with text that reports no selection has none: neither PRIMARY (which
        // keeps the selection a click took away) nor a copy keystroke is asked.
        QTest::newRow("empty selection text: nothing selected") << "reported empty" << Text() << QList<KeyChord>{};
        // A zero-length selection at offset 3 outranks the old text that PRIMARY still holds for
        // the target's own window.
        QTest::newRow("nothing selected, an old selection on PRIMARY") << "deselected primary" << Text()
                                                                      << QList<KeyChord>{};
        // Without a text interface and without PRIMARY from the target, the copy chord is sent and
        // the fake's copy returns "brave".
        QTest::newRow("element without text: copy route") << "no text interface" << Text("brave") << QList<KeyChord>{copy};
        // A page's own terminal shows itself as a plain entry: no copy into a web document.
        QTest::newRow("element in a web document: no keystroke") << "web document" << Text() << QList<KeyChord>{};
        // Where the target's window holds PRIMARY, the selection is read there, with no
        // keystroke, whatever the window is.
        QTest::newRow("selection on PRIMARY") << "primary" << Text("on primary") << QList<KeyChord>{};
        // A terminal window class does not matter when PRIMARY is read, because no keystroke is
        // involved.
        QTest::newRow("xterm's selection on PRIMARY") << "xterm primary" << Text("on primary") << QList<KeyChord>{};
        // The focused element is removed, yet PRIMARY from the target's window still gives the
        // text.
        QTest::newRow("unknown window's selection on PRIMARY") << "unknown primary" << Text("on primary")
                                                              << QList<KeyChord>{};
        // PRIMARY belongs to desktop.other's window, so it says nothing about the target, and the
        // copy route is taken instead.
        QTest::newRow("PRIMARY held by another window: copy route") << "elsewhere primary" << Text("brave")
                                                                    << QList<KeyChord>{copy};
        // A window that may be a terminal gets no copy keystroke: Ctrl+C interrupts there.
        QTest::newRow("window that shows no element: no keystroke") << "no element" << Text() << QList<KeyChord>{};
        // The window class alone marks the target as a terminal, so no Ctrl+C is sent.
        QTest::newRow("terminal on the table: no keystroke") << "terminal" << Text() << QList<KeyChord>{};
        // Here the terminal is known only from the focused element's role.
        QTest::newRow("terminal by its role: no keystroke") << "terminal role" << Text() << QList<KeyChord>{};
        // Accessibility returns text, but all of it is white space, so no attachment is made.
        QTest::newRow("whitespace only: no attachment") << "whitespace" << Text() << QList<KeyChord>{};
        // The copy is sent but only a PNG item comes back, so there is no text to attach.
        QTest::newRow("copy gives an image only") << "image copy" << Text() << QList<KeyChord>{copy};
        // The chord is recorded as sent, but the target never changes the clipboard.
        QTest::newRow("copy ignored") << "copy ignored" << Text() << QList<KeyChord>{copy};
        // The sink records the chord but does not deliver it, so nothing is copied.
        QTest::newRow("keys still held") << "keys held" << Text() << QList<KeyChord>{copy};
        // A terminal window class with no other route: no copy keystroke and no text.
        QTest::newRow("terminal without clipboard keys") << "xterm" << Text() << QList<KeyChord>{};
        // Without trust neither accessibility nor a synthetic keystroke is used.
        QTest::newRow("not trusted") << "not trusted" << Text() << QList<KeyChord>{};
        // Process 100, the target's, has quit, so nothing is read and nothing is sent.
        QTest::newRow("target has quit") << "quit" << Text() << QList<KeyChord>{};
        // The target is behind desktop.other and cannot be brought forward, so no copy is sent
        // into the wrong window.
        QTest::newRow("target cannot be activated") << "no activation" << Text() << QList<KeyChord>{};
    }
    void selectedTextAttachment()
    {
        QFETCH(QString, situation);
        QFETCH(std::optional<QString>, attached);
        QFETCH(QList<KeyChord>, keystrokes);

        // An element without text leaves the selection to PRIMARY or to a copy.
        const auto copyRoute = [&] { desktop.accessibility->hasText = false; };
        if (situation == "spaced selection") {
            desktop.field.value = QStringLiteral("Hello brave world");
            // Selection {5, 7} covers " brave " in the new value; see the data row.
            desktop.field.selection = {5, 7};
        } else if (situation == "reported empty") {
            // Has text but reports an empty selected string, which the capture takes as nothing
            // selected.
            desktop.accessibility->reportedSelectedText = QString();
        } else if (situation == "deselected primary") {
            // An empty selection at offset 3, while PRIMARY still holds an older text from the
            // target's own window.
            desktop.field.selection = {3, 0};
            desktop.primary->writeByOtherProgram({textItem(QStringLiteral("the old selection"))});
            desktop.windows->primaryOwner = desktop.target.window;
        } else if (situation == "web document") {
            copyRoute();
            // The copy route is open, but a focused element inside a web document blocks the
            // keystroke.
            desktop.accessibility->inWebDocument = true;
        } else if (situation == "no text interface") {
            desktop.accessibility->hasText = false;
        } else if (situation == "no element") {
            // No focused element at all: the window may be a terminal, so the copy is not risked.
            desktop.accessibility->focused.reset();
        } else if (situation == "terminal") {
            copyRoute();
            // desktop.target is a copy held by value, so the applications list and the front
            // application are assigned again to carry the new class.
            desktop.target.windowClass = QStringLiteral("kitty");
            desktop.windows->applications = {desktop.target};
            desktop.windows->frontmost = desktop.target;
        } else if (situation == "terminal role") {
            copyRoute();
            // Only the focused element's role says terminal; the window class stays as it was.
            desktop.accessibility->terminalRole = true;
        } else if (situation.endsWith(QLatin1String("primary"))) {
            copyRoute();
            desktop.primary->writeByOtherProgram({textItem(QStringLiteral("on primary"))});
            // Only "elsewhere primary" gives PRIMARY to desktop.other's window; the other three
            // rows give it to the target's window.
            desktop.windows->primaryOwner = situation == "elsewhere primary" ? desktop.other.window : desktop.target.window;
            if (situation == "xterm primary")
                desktop.target.windowClass = QStringLiteral("XTerm");
            if (situation == "unknown primary")
                desktop.accessibility->focused.reset();
            // Both applications are listed so the owner of PRIMARY can be matched to a window and
            // its process.
            desktop.windows->applications = {desktop.target, desktop.other};
            desktop.windows->frontmost = desktop.target;
        } else if (situation == "whitespace") {
            desktop.field.value = QStringLiteral("a \n\t b");
            // Offsets 1 to 4 of "a \n\t b" give " \n\t ", which is only white space.
            desktop.field.selection = {1, 4};
        } else if (situation == "image copy") {
            copyRoute();
            // The fake's copy answers with an image item and no text.
            desktop.copyProduces = QList<ClipboardItem>{ClipboardItem{{QStringLiteral("image/png"), QByteArray("PNG")}}};
        } else if (situation == "copy ignored") {
            copyRoute();
            desktop.targetAnswersCopy = false;
        } else if (situation == "keys held") {
            copyRoute();
            // The copy chord stays in the sent list, which is why the row still expects it.
            desktop.keystrokes->delivers = false;
        } else if (situation == "xterm") {
            copyRoute();
            // Reassigned below for the same reason as in the "terminal" branch.
            desktop.target.windowClass = QStringLiteral("XTerm");
            desktop.windows->applications = {desktop.target};
            desktop.windows->frontmost = desktop.target;
        } else if (situation == "not trusted") {
            copyRoute();
            desktop.accessibility->trusted = false;
        } else if (situation == "quit") {
            copyRoute();
            // Process 100 is desktop.target's, so the target counts as gone.
            desktop.windows->quitProcesses = {100};
        } else if (situation == "no activation") {
            copyRoute();
            desktop.windows->frontmost = desktop.other;
            // Both lines are needed: the target has to be behind, and the attempt to bring it
            // forward has to fail.
            desktop.windows->activationWorks = false;
        }

        // Read before the capture so that the rows without keystrokes can prove the clipboard was
        // not written at all.
        const qint64 changesBefore = desktop.clipboard->changeCount();
        const auto context = awaitTask(service->capture(true, false));
        QVERIFY(context.ok());
        if (attached) {
            // At most one selected-text attachment, whichever route found the text.
            QCOMPARE(context.value().attachments.size(), 1);
            const AgentContextAttachment &attachment = context.value().attachments.first();
            QCOMPARE(attachment.kind, AgentAttachmentKind::SelectedText);
            QCOMPARE(attachment.displayName, QStringLiteral("Selected text"));
            QCOMPARE(attachment.text, attached);
            // Selected text travels as text only, never as a file.
            QVERIFY(!attachment.filePath);
            QVERIFY(!attachment.id.isNull());
            QVERIFY(attachment.createdAt.isValid());
        } else {
            QVERIFY(context.value().attachments.isEmpty());
        }
        // The exact list, so an extra keystroke or a missing one fails the row.
        QCOMPARE(desktop.keystrokes->sent, keystrokes);
        // In every row, including those that sent a copy, the user's two-format item is back
        // afterwards.
        QCOMPARE(desktop.clipboard->items(), userClipboard);
        // Unless a copy was tried, the clipboard is not even touched.
        if (keystrokes.isEmpty())
            QCOMPARE(desktop.clipboard->changeCount(), changesBefore);
    }

    void copyRouteActivatesTheTargetFirst()
    {
        // Forces the copy route, so that activation matters.
        desktop.accessibility->hasText = false;
        desktop.windows->frontmost = desktop.other;
        // Built by hand: the target is named even though desktop.other is in front, which is the
        // case a delayed selectedText call meets.
        AgentTargetSnapshot target;
        target.application = desktop.target;
        target.focusedElement = desktop.accessibility->focused;
        const auto copied = awaitTask(service->selectedText(target));
        // Exactly one activation request, aimed at the target, before the copy chord goes out.
        QCOMPARE(desktop.windows->activationRequests, QList<RunningApplication>{desktop.target});
        // The fake's copy gives the field's selection "brave".
        QCOMPARE(copied, std::optional<QString>(QStringLiteral("brave")));
        // The user's clipboard comes back after the copy.
        QCOMPARE(desktop.clipboard->items(), userClipboard);
    }

    void screenshotAttachment()
    {
        // Process 200's large window belongs to another application; 0x101 is the target's but
        // only one pixel wide; 0x100 is the only one that qualifies.
        desktop.windows->windows = {
            WindowInfo{0x200, 200, QRect(0, 0, 900, 700), true, false},
            WindowInfo{0x101, 100, QRect(0, 0, 1, 300), true, false},
            WindowInfo{0x100, 100, QRect(50, 60, 420, 120), true, false},
        };
        // Both flags, so the attachments come in the order selected text first, then screenshot.
        const auto context = awaitTask(service->capture(true, true));
        QVERIFY(context.ok());
        const auto &attachments = context.value().attachments;
        QCOMPARE(attachments.size(), 2);
        QCOMPARE(attachments.at(0).kind, AgentAttachmentKind::SelectedText);
        const AgentContextAttachment &shot = attachments.at(1);
        QCOMPARE(shot.kind, AgentAttachmentKind::Screenshot);
        // The application's name "Fixture" followed by "window".
        QCOMPARE(shot.displayName, QStringLiteral("Fixture window"));
        QVERIFY(!shot.text);
        // The grab went to 0x100, proving that the tiny 0x101 was passed over.
        QCOMPARE(desktop.capture->grabbedWindow, quint64(0x100));

        const QFileInfo file(*shot.filePath);
        // New pictures go to the pending folder under the attachments root, not to any
        // conversation's folder yet.
        QCOMPARE(file.absolutePath(), AppPaths::agentAttachments() + QStringLiteral("/pending"));
        // The file is named by an upper-case UUID in its 8-4-4-4-12 groups, with .png as the
        // extension.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.png$"))
                    .match(file.fileName())
                    .hasMatch());
        QImageReader reader(file.filePath());
        QCOMPARE(reader.format(), QByteArray("png"));
        // The written PNG keeps the window's 420 by 120 size.
        QCOMPARE(reader.size(), QSize(420, 120));
    }

    // Our own window in front (a Command from its menu): the picture is of the front
    // window that is not ours, the target stays empty (the answer is only copied); with
    // no such window there is none to take.
    void screenshotFromOurOwnWindow_data()
    {
        // true shows the fixture's window behind ours; false minimises it too, which leaves
        // nothing that qualifies.
        QTest::addColumn<bool>("otherWindowShown");
        QTest::newRow("the window behind ours") << true;
        QTest::newRow("nothing but ours") << false;
    }
    void screenshotFromOurOwnWindow()
    {
        QFETCH(bool, otherWindowShown);
        // This process's pid and window 0x999, as in ourOwnWindowIsNoTarget.
        const RunningApplication self{QCoreApplication::applicationPid(), QStringLiteral("Sorvane"), 0x999, {}, {}};
        desktop.windows->applications = {self, desktop.target, desktop.other};
        desktop.windows->frontmost = self;
        // The last flag marks 0x300 as a panel and the second to last marks 0x200 as not shown;
        // both are skipped, so only 0x100 can be chosen, and only when it is shown.
        desktop.windows->windows = {
            WindowInfo{0x999, self.processId, QRect(0, 0, 900, 700), true, false},
            WindowInfo{0x300, 300, QRect(0, 0, 1280, 30), true, true},          // a panel
            WindowInfo{0x200, 200, QRect(0, 0, 800, 600), false, false},        // minimised
            WindowInfo{0x100, 100, QRect(50, 60, 420, 120), otherWindowShown, false},
        };
        // With no target known, the picture is taken of the front window that is not ours, which
        // here is desktop.target's 0x100.
        QCOMPARE(service->screenshotApplication(AgentTargetSnapshot{}),
                 otherWindowShown ? std::optional(desktop.target) : std::nullopt);
        // A known target is photographed whatever is in front.
        AgentTargetSnapshot known;
        known.application = desktop.other;
        // A known application in the snapshot wins over any window order.
        QCOMPARE(service->screenshotApplication(known), std::optional(desktop.other));

        const auto context = awaitTask(service->capture(true, true));
        // The target is ours, so no copy chord is sent for selected text.
        QCOMPARE(desktop.keystrokes->sent, QList<KeyChord>{});
        if (!otherWindowShown) {
            QVERIFY(!context.ok());
            // Without a qualifying window the whole capture fails instead of returning no
            // screenshot.
            QCOMPARE(context.error(), AgentCaptureError::noQualifyingWindow());
            return;
        }
        QVERIFY(context.ok());
        // The screenshot comes from the fixture, but the target stays empty, so the answer is not
        // pasted there.
        QCOMPARE(context.value().target, AgentTargetSnapshot{});
        // One attachment: there is no selected text, because our own window gave no target.
        QCOMPARE(context.value().attachments.size(), 1);
        QCOMPARE(context.value().attachments.first().displayName, QStringLiteral("Fixture window"));
        QCOMPARE(desktop.capture->grabbedWindow, quint64(0x100));
    }

    void screenshotOfAWideWindowKeepsItsShape()
    {
        // An empty application name makes the picture's display name fall back to "Application
        // window".
        desktop.target.name.clear();
        desktop.windows->frontmost = desktop.target;
        // 5000 by 2500 is wider than the largest size requested.
        desktop.windows->windows = {WindowInfo{0x100, 100, QRect(0, 0, 5000, 2500), true, false}};
        // Screenshot only, so attachments.first() is the picture.
        const auto context = awaitTask(service->capture(false, true));
        QVERIFY(context.ok());
        // Scaled by 4096/5000: the width becomes 4096 and the height 2500 × 0.8192 = 2048, keeping
        // the 2:1 shape.
        QCOMPARE(desktop.capture->requestedSize, QSize(4096, 2048));
        QCOMPARE(context.value().attachments.first().displayName, QStringLiteral("Application window"));
    }

    void screenshotFailures_data()
    {
        QTest::addColumn<QString>("situation");
        // Compared as a whole value, so both its kind and its message must match.
        QTest::addColumn<AgentCaptureError>("error");

        QTest::newRow("no access") << "no access" << AgentCaptureError::screenRecordingDenied();
        QTest::newRow("no application") << "no application" << AgentCaptureError::noQualifyingWindow();
        QTest::newRow("only tiny or hidden windows") << "no window" << AgentCaptureError::noQualifyingWindow();
        QTest::newRow("image unreadable") << "grab fails" << AgentCaptureError::imageCaptureFailed();
    }
    void screenshotFailures()
    {
        QFETCH(QString, situation);
        QFETCH(AgentCaptureError, error);
        // One window that qualifies by default, so each row removes exactly one precondition.
        desktop.windows->windows = {WindowInfo{0x100, 100, QRect(0, 0, 300, 200), true, false}};
        if (situation == "no access") {
            // Access not granted: the service asks for it once and then gives up.
            desktop.capture->granted = false;
        } else if (situation == "no application") {
            // No front application and no focused element, so no application to photograph.
            desktop.windows->frontmost.reset();
            desktop.accessibility->focused.reset();
        } else if (situation == "no window") {
            // One window only one pixel wide and one that is not shown: neither qualifies.
            desktop.windows->windows = {WindowInfo{0x100, 100, QRect(0, 0, 1, 200), true, false},
                                        WindowInfo{0x102, 100, QRect(0, 0, 300, 200), false, false}};
        } else if (situation == "grab fails") {
            // The grab itself returns nothing usable.
            desktop.capture->works = false;
        }
        const auto context = awaitTask(service->capture(true, true));
        QVERIFY(!context.ok());
        QCOMPARE(context.error(), error);
        // Access is requested only in the denial row; the other failures never reach the
        // permission.
        QCOMPARE(desktop.capture->accessRequests, situation == "no access" ? 1 : 0);
        // Whether or not the pending folder was made, a failed capture leaves no picture in it.
        QVERIFY(!QFileInfo::exists(AppPaths::agentAttachments() + QStringLiteral("/pending"))
                || QDir(AppPaths::agentAttachments() + QStringLiteral("/pending")).isEmpty());
    }

    void screenshotFolderThatCannotBeMade()
    {
        desktop.windows->windows = {WindowInfo{0x100, 100, QRect(0, 0, 300, 200), true, false}};
        // A plain file at the attachments root, so the pending folder below it cannot be made.
        QVERIFY(writeFile(AppPaths::agentAttachments(), "in the way"));
        // Screenshot only, so the selected-text path plays no part in this failure.
        const auto context = awaitTask(service->capture(false, true));
        QVERIFY(!context.ok());
        // Only the kind is compared, because the error also carries a folder path.
        QCOMPARE(context.error().kind(), AgentCaptureError::Kind::FolderCreationFailed);
    }

    void onlyTheDenialSpeaksOfPermission()
    {
        const QString denial = AgentCaptureError::screenRecordingDenied().message();
        // The one message that names access, and the text a user sees.
        QCOMPARE(denial, QStringLiteral("Screen Recording access is required for the screenshot shortcut."));
        // Only this error maps to a runtime error, which the Command flow uses to send the user to
        // the permissions settings.
        QCOMPARE(AgentCaptureError::screenRecordingDenied().runtimeError(),
                 std::optional(AgentRuntimeError::screenRecordingDenied()));
        // Every other capture error, including those that carry a path or a reason.
        for (const AgentCaptureError &other :
             {AgentCaptureError::noQualifyingWindow(), AgentCaptureError::imageCaptureFailed(),
              AgentCaptureError::encodingFailed(), AgentCaptureError::folderCreationFailed(QStringLiteral("/x")),
              AgentCaptureError::writeFailed(QStringLiteral("disk full"))}) {
            QVERIFY(!other.message().isEmpty());
            QVERIFY(!other.runtimeError());
            // The failing message is printed with the check, to show which one mentions access.
            QVERIFY2(!other.message().contains(QLatin1String("access")), qPrintable(other.message()));
        }
    }

    void paste_data()
    {
        QTest::addColumn<QString>("situation");
        // Whether paste() reports that the keystroke was delivered.
        QTest::addColumn<bool>("sent");
        // How many times the fake was asked to bring an application forward.
        QTest::addColumn<int>("activationRequests");
        QTest::addColumn<QList<KeyChord>>("keystrokes");

        // V with only the first modifier, the chord the comments call Ctrl+V.
        const KeyChord paste{QStringLiteral("v"), true, false, false};
        // Already in front: pasted without an activation request.
        QTest::newRow("already in front: no activation") << "front" << true << 0 << QList<KeyChord>{paste};
        // Behind desktop.other: one activation request, then the paste.
        QTest::newRow("behind: activated first") << "behind" << true << 1 << QList<KeyChord>{paste};
        // A terminal gets the chord with the second modifier set as well.
        QTest::newRow("terminal") << "terminal" << true << 0
                                  << QList<KeyChord>{KeyChord{QStringLiteral("v"), true, true, false}};
        // Known as a terminal only by its focused element's role, as the copy knows it:
        // Ctrl+V would insert the next key literally there.
        QTest::newRow("terminal by its role") << "terminal role" << true << 0
                                              << QList<KeyChord>{KeyChord{QStringLiteral("v"), true, true, false}};
        // Without trust no keystroke is sent.
        QTest::newRow("not trusted") << "not trusted" << false << 0 << QList<KeyChord>{};
        // The target's process 100 has quit.
        QTest::newRow("target has quit") << "quit" << false << 0 << QList<KeyChord>{};
        // With no target there is nowhere to paste.
        QTest::newRow("no target") << "none" << false << 0 << QList<KeyChord>{};
        // It is asked once to come forward, never does, and so gets no keystroke.
        QTest::newRow("never comes to the front") << "stuck" << false << 1 << QList<KeyChord>{};
        // The chord is recorded but not delivered, so paste() reports failure.
        QTest::newRow("keys still held") << "held" << false << 0 << QList<KeyChord>{paste};
    }
    void paste()
    {
        QFETCH(QString, situation);
        QFETCH(bool, sent);
        QFETCH(int, activationRequests);
        QFETCH(QList<KeyChord>, keystrokes);

        // A copy, so the terminal row can change its instance without touching the desktop's own
        // target.
        std::optional<RunningApplication> target = desktop.target;
        if (situation == "behind") {
            desktop.windows->frontmost = desktop.other;
        } else if (situation == "terminal") {
            // The instance name alone marks the window as a terminal.
            target->windowInstance = QStringLiteral("gnome-terminal-server");
            // The front application carries that instance too, so no activation is needed.
            desktop.windows->frontmost = target;
        } else if (situation == "terminal role") {
            // The target as the Command's capture records it.
            desktop.accessibility->terminalRole = true;
            // The application that captureTarget returns is the one expected to carry the terminal
            // mark from the focused element's role into paste().
            target = service->captureTarget().application;
            QVERIFY(target);
        } else if (situation == "not trusted") {
            desktop.accessibility->trusted = false;
        } else if (situation == "quit") {
            desktop.windows->quitProcesses = {100};
        } else if (situation == "none") {
            // No target application at all.
            target.reset();
        } else if (situation == "stuck") {
            desktop.windows->frontmost = desktop.other;
            // The target is behind and cannot be activated.
            desktop.windows->activationWorks = false;
        } else if (situation == "held") {
            // The keystroke is recorded but not delivered.
            desktop.keystrokes->delivers = false;
        }
        bool hookRan = false;
        // The hook is handed to paste() alongside the target.
        QCOMPARE(awaitTask(service->paste(target, [&] { hookRan = true; })), sent);
        QCOMPARE(desktop.windows->activationRequests.size(), activationRequests);
        QCOMPARE(desktop.keystrokes->sent, keystrokes);
        // The hook runs exactly in the rows where a chord went out, including the undelivered one,
        // and never where paste() stopped earlier.
        QCOMPARE(hookRan, !keystrokes.isEmpty());
    }

    void storedRangeCheckAndReselection()
    {
        // The default field "Hello brave new world" with range {6, 5}, the span of "brave".
        AgentTargetSnapshot target = service->captureTarget();
        QVERIFY(service->exactText(QStringLiteral("brave"), target));
        // Same length but different text.
        QVERIFY(!service->exactText(QStringLiteral("grave"), target));
        // A prefix of the text at the range is not an exact match.
        QVERIFY(!service->exactText(QStringLiteral("brav"), target));

        // Offsets 6 to 10 now read "grave", so the stored text no longer matches.
        desktop.field.value = QStringLiteral("Hello grave new world");
        QVERIFY(!service->exactText(QStringLiteral("brave"), target));

        desktop.field.selection = {0, 0};
        // Puts the stored range back as the field's selection.
        QVERIFY(service->selectStoredRange(target));
        // Exactly the captured {6, 5}, not the {0, 0} it replaced.
        QCOMPARE(desktop.field.selection, (TextRange{6, 5}));
        desktop.accessibility->selectionSettable = false;
        // A field that refuses selection changes makes this fail.
        QVERIFY(!service->selectStoredRange(target));

        AgentTargetSnapshot withoutRange = target;
        withoutRange.selectedRange.reset();
        // Without a range neither check is possible.
        QVERIFY(!service->exactText(QStringLiteral("brave"), withoutRange));
        QVERIFY(!service->selectStoredRange(withoutRange));
        AgentTargetSnapshot withoutElement = target;
        withoutElement.focusedElement.reset();
        // Without an element neither check is possible.
        QVERIFY(!service->exactText(QStringLiteral("brave"), withoutElement));
        QVERIFY(!service->selectStoredRange(withoutElement));
        AgentTargetSnapshot negative = target;
        negative.selectedRange = TextRange{-1, 0};
        // A negative offset is refused even when the expected text is empty.
        QVERIFY(!service->exactText(QString(), negative));
    }

    void clipboardSnapshotRoundTrip()
    {
        FakeClipboard &clipboard = *desktop.clipboard;
        // Takes every item and format, here the two-format userClipboard.
        const PasteboardSnapshot saved = PasteboardSnapshot::capture(clipboard);
        QCOMPARE(saved.items, userClipboard);
        clipboard.setText(QStringLiteral("other"));
        // The restore writes the saved items back over "other".
        saved.restore(clipboard);
        QCOMPARE(clipboard.items(), userClipboard);

        // An empty clipboard comes back empty, but cleared: its change count moves.
        clipboard.clear();
        // Captured from an empty clipboard.
        const PasteboardSnapshot empty = PasteboardSnapshot::capture(clipboard);
        QVERIFY(empty.items.isEmpty());
        clipboard.setText(QStringLiteral("x"));
        // Read after the "x" write, so the comparison below measures only the restore.
        const qint64 before = clipboard.changeCount();
        empty.restore(clipboard);
        QVERIFY(clipboard.items().isEmpty());
        // The restore wrote to the clipboard (clearing it), not just left it alone, so the "x" is
        // gone.
        QVERIFY(clipboard.changeCount() > before);
    }
};

// Runs without a GUI application object; the picture checks read files with QImageReader.
QTEST_GUILESS_MAIN(ContextCaptureTest)
#include "tst_context_capture.moc"
