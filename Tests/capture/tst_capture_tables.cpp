/*
 * Table-driven checks of the pure helpers behind window capture and paste. These cover: whether a
 * text range still holds an expected string, conversion between UTF-16 and code-point offsets and
 * guessing which one a toolkit reports, picking the window to capture, limiting screenshot size,
 * clipboard keystrokes per window, application names from desktop entries, and desktop file
 * parsing. Each slot ending in _data fills rows that QTest feeds, one at a time, to the slot of
 * the same name without the suffix, which calls the helper and compares. No state is shared
 * between slots: each builds its own inputs.
 */
#include "Platform/DesktopEntries.h"
#include "Platform/Keystrokes.h"
#include "Platform/TextOffsets.h"
#include "Platform/WindowCapture.h"
#include "Platform/WindowSystem.h"
#include "Services/Command/AgentTextRangeVerifier.h"

#include <QTest>

using namespace sorvane;

// These registrations let QTest::addColumn and QFETCH store and read these types in rows; without
// them the typed columns below do not compile.
Q_DECLARE_METATYPE(sorvane::TextOffsetUnit)
Q_DECLARE_METATYPE(std::optional<sorvane::KeyChord>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// "a😀b": the emoji is one code point and two UTF-16 units.
const QString emojiText = QStringLiteral("a\U0001F600b");

// Sets only the fields the window-choice rows vary; by default the window is viewable and not a
// desktop window, so a plain call gives an ordinary candidate.
WindowInfo window(quint64 id, qint64 pid, QRect geometry, bool viewable = true, bool desktop = false)
{
    WindowInfo info;
    info.id = id;
    info.processId = pid;
    info.geometry = geometry;
    info.isViewable = viewable;
    info.isDesktop = desktop;
    return info;
}

// Always holds Control, so chord("v", true) is Ctrl+Shift+V; the key stays in the case given, and
// the display name test expects it shown in upper case.
KeyChord chord(const char *key, bool shift)
{
    KeyChord value;
    value.key = QString::fromLatin1(key);
    value.control = true;
    value.shift = shift;
    return value;
}

// Shift+Insert without Control: the rows use it to mark the terminals whose paste key inserts
// PRIMARY rather than the clipboard.
KeyChord shiftInsert()
{
    KeyChord value;
    value.key = QStringLiteral("Insert");
    value.shift = true;
    return value;
}

} // namespace

class CaptureTablesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row matches only when the range lies wholly inside value and the UTF-16 units there equal
    // expected. Example: "Hello brave world" at 6 for 5 reads "brave", while at 5 it reads "
    // brav".
    void rangeCheck_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("location");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("matches");

        QTest::newRow("empty at start of anything") << "" << "whatever" << 0LL << 0LL << true;
        QTest::newRow("empty in empty") << "" << "" << 0LL << 0LL << true;
        QTest::newRow("exact middle") << "brave" << "Hello brave world" << 6LL << 5LL << true;
        QTest::newRow("text differs") << "brave" << "Hello grave world" << 6LL << 5LL << false;
        QTest::newRow("shifted by one") << "brave" << "Hello brave world" << 5LL << 5LL << false;
        QTest::newRow("negative location") << "" << "abc" << -1LL << 0LL << false;
        // The range holds 2 units against a 3-unit expectation, so the row fails although "ab" is
        // a prefix of "abc".
        QTest::newRow("length mismatch") << "abc" << "abcdef" << 0LL << 2LL << false;
        // 5 + 3 = 8 runs past the 7 units of value; the next row ends at 4 + 3 = 7, exactly the
        // size, and matches.
        QTest::newRow("past the end") << "abc" << "1234567" << 5LL << 3LL << false;
        QTest::newRow("ends exactly at the end") << "567" << "1234567" << 4LL << 3LL << true;
        // Location plus length exceeds qint64; the row expects false rather than a wrapped end
        // that would look in range.
        QTest::newRow("huge location does not wrap") << "ab" << "abab" << (std::numeric_limits<qint64>::max)() << 2LL
                                                     << false;
        // Offsets count UTF-16 units: the emoji takes units 1 and 2, so a length of 2 covers it, a
        // length of 1 cuts the pair, and "b" sits at unit 3.
        QTest::newRow("surrogate pair counts two") << QStringLiteral("\U0001F600") << emojiText << 1LL << 2LL << true;
        QTest::newRow("surrogate pair as one unit") << QStringLiteral("\U0001F600") << emojiText << 1LL << 1LL << false;
        QTest::newRow("after the pair") << "b" << emojiText << 3LL << 1LL << true;
    }
    void rangeCheck()
    {
        QFETCH(QString, expected);
        QFETCH(QString, value);
        QFETCH(qint64, location);
        QFETCH(qint64, length);
        QFETCH(bool, matches);
        QCOMPARE(AgentTextRangeVerifier::matches(expected, value, TextRange{location, length}), matches);
    }

    // native is an offset in the given unit and utf16 the same position in UTF-16 units. In "a😀b"
    // the code points 0, 1, 2 and 3 fall at units 0, 1, 3 and 4.
    void offsetConversion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextOffsetUnit>("unit");
        QTest::addColumn<qint64>("native");
        QTest::addColumn<qint64>("utf16");

        QTest::newRow("code point before pair") << emojiText << TextOffsetUnit::CodePoint << 1LL << 1LL;
        QTest::newRow("code point after pair") << emojiText << TextOffsetUnit::CodePoint << 2LL << 3LL;
        QTest::newRow("code point at end") << emojiText << TextOffsetUnit::CodePoint << 3LL << 4LL;
        // Code point 2 comes after both emoji, each two units, so it is unit 4.
        QTest::newRow("two pairs") << QStringLiteral("\U0001F600\U0001F601x") << TextOffsetUnit::CodePoint << 2LL << 4LL;
        QTest::newRow("utf16 is unchanged") << emojiText << TextOffsetUnit::Utf16 << 3LL << 3LL;
        QTest::newRow("start") << emojiText << TextOffsetUnit::CodePoint << 0LL << 0LL;
    }
    void offsetConversion()
    {
        QFETCH(QString, text);
        QFETCH(TextOffsetUnit, unit);
        QFETCH(qint64, native);
        QFETCH(qint64, utf16);
        QCOMPARE(toUtf16Offset(text, native, unit), utf16);
        // Each row is checked in both directions, so the two conversions must be inverses at pair
        // boundaries.
        QCOMPARE(fromUtf16Offset(text, utf16, unit), native);
    }

    // Out-of-range offsets clamp to the text: 99 code points or units become 4 units, -3 becomes
    // 0, and 99 units become all 3 code points.
    void offsetConversionClampsAndRoundsDown()
    {
        QCOMPARE(toUtf16Offset(emojiText, 99, TextOffsetUnit::CodePoint), qint64(emojiText.size()));
        QCOMPARE(toUtf16Offset(emojiText, 99, TextOffsetUnit::Utf16), qint64(emojiText.size()));
        QCOMPARE(toUtf16Offset(emojiText, -3, TextOffsetUnit::CodePoint), 0LL);
        QCOMPARE(fromUtf16Offset(emojiText, 99, TextOffsetUnit::CodePoint), 3LL);
        // Between the two halves of the emoji: the emoji's own start.
        QCOMPARE(fromUtf16Offset(emojiText, 2, TextOffsetUnit::CodePoint), 1LL);
        // Even with the Utf16 unit, offset 2 lies inside the pair and comes back as 1, the pair's
        // start.
        QCOMPARE(fromUtf16Offset(emojiText, 2, TextOffsetUnit::Utf16), 1LL);
        // A lone high surrogate at the end is one character.
        const QString broken = QStringLiteral("a") + QChar(0xD83D);
        // Code point 2 lands at unit 2 because the lone surrogate at unit 1 counts as one
        // character on its own.
        QCOMPARE(toUtf16Offset(broken, 2, TextOffsetUnit::CodePoint), 2LL);
    }

    // count is the character count the toolkit reported for text. "a😀b" has 3 code points and 4
    // units, so 3 means CodePoint and 4 means Utf16. An unknown count of -1 falls back on the
    // toolkit name: Utf16 for "Qt", CodePoint for the others.
    void offsetUnitDetection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("toolkit");
        QTest::addColumn<TextOffsetUnit>("unit");

        QTest::newRow("count in code points") << emojiText << 3LL << "GAIL" << TextOffsetUnit::CodePoint;
        QTest::newRow("count in utf16 (Qt's habit)") << emojiText << 4LL << "GAIL" << TextOffsetUnit::Utf16;
        QTest::newRow("unknown count, Qt") << emojiText << -1LL << "Qt" << TextOffsetUnit::Utf16;
        QTest::newRow("unknown count, other") << emojiText << -1LL << "Gecko" << TextOffsetUnit::CodePoint;
        // Without surrogate pairs both units give 5, and the row expects Utf16.
        QTest::newRow("no pairs: either is right") << "plain" << 5LL << "GTK" << TextOffsetUnit::Utf16;
    }
    void offsetUnitDetection()
    {
        QFETCH(QString, text);
        QFETCH(qint64, count);
        QFETCH(QString, toolkit);
        QFETCH(TextOffsetUnit, unit);
        QCOMPARE(detectTextOffsetUnit(text, count, toolkit), unit);
    }

    // The list runs front to back, and the first acceptable window of the process is taken. For
    // process 7, windows 2 and 3 are one pixel thin, 4 is not viewable and 5 is a desktop window,
    // so the 2x2 window 6 wins over the larger window 7 behind it.
    void windowChoice()
    {
        const QRect normal(0, 0, 300, 200);
        // Front to back: another process on top, then the target's tiny, hidden and
        // desktop windows, then its real window, then a second real one further back.
        const QList<WindowInfo> windows = {
            window(1, 99, normal),
            window(2, 7, QRect(0, 0, 1, 500)),
            window(3, 7, QRect(0, 0, 500, 1)),
            window(4, 7, normal, false),
            window(5, 7, normal, true, true),
            window(6, 7, QRect(10, 10, 2, 2)),
            window(7, 7, normal),
        };
        // A window id of 0 means the application names no window of its own.
        const auto app = [](qint64 pid, quint64 window = 0) {
            RunningApplication application;
            application.processId = pid;
            application.window = window;
            return application;
        };
        QCOMPARE(chooseCaptureWindow(windows, app(7))->id, quint64(6));
        QCOMPARE(chooseCaptureWindow(windows, app(99))->id, quint64(1));
        // Process 42 owns no window, so the result is empty; the same holds for the slice of
        // windows 2 to 5, all rejected.
        QVERIFY(!chooseCaptureWindow(windows, app(42)));
        QVERIFY(!chooseCaptureWindow(windows.mid(1, 4), app(7)));
        // Without a process, only the application's own window is its.
        const QList<WindowInfo> anonymous = {window(8, 0, normal), window(9, 0, normal)};
        // With process id 0, windows are not matched by process: only the window the application
        // names is taken, and with none named nothing is.
        QCOMPARE(chooseCaptureWindow(anonymous, app(0, 9))->id, quint64(9));
        QVERIFY(!chooseCaptureWindow(anonymous, app(0, 0)));
    }

    // Sizes up to 4096 on each side are kept. A larger size is scaled by one factor so its longer
    // side becomes 4096: 5000x2500 times 0.8192 gives 4096x2048, and 1000x8192 halves to 500x4096.
    void screenshotSize_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("captured");

        QTest::newRow("ordinary window keeps its pixels") << QSize(800, 600) << QSize(800, 600);
        QTest::newRow("2500 wide stays") << QSize(2500, 1400) << QSize(2500, 1400);
        QTest::newRow("exactly the maximum") << QSize(4096, 100) << QSize(4096, 100);
        QTest::newRow("too wide scales evenly") << QSize(5000, 2500) << QSize(4096, 2048);
        QTest::newRow("too tall scales evenly") << QSize(1000, 8192) << QSize(500, 4096);
        // 1 times 0.4096 would round to 0; the row expects each side kept at least 1 pixel, as for
        // the empty size below.
        QTest::newRow("thin strip keeps one pixel") << QSize(10000, 1) << QSize(4096, 1);
        QTest::newRow("empty becomes one pixel") << QSize(0, 0) << QSize(1, 1);
    }
    void screenshotSize()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, captured);
        QCOMPARE(screenshotPixelSize(window), captured);
    }

    // Ordinary windows get Ctrl+C and Ctrl+V, and terminals get no copy and Ctrl+Shift+V; the
    // xterm and urxvt rows get Shift+Insert. A terminal is recognised by class, by instance or by
    // an accessibility terminal role.
    void clipboardKeystrokes_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("windowInstance");
        QTest::addColumn<bool>("terminalRole");
        QTest::addColumn<std::optional<KeyChord>>("copy");
        QTest::addColumn<std::optional<KeyChord>>("paste");

        QTest::newRow("editor") << "Gedit" << "gedit" << false << std::optional(chord("c", false)) << std::optional(chord("v", false));
        // With neither class nor instance the window is treated as an ordinary one.
        QTest::newRow("no class") << "" << "" << false << std::optional(chord("c", false)) << std::optional(chord("v", false));
        // No terminal gets a copy keystroke: its selection is read from PRIMARY.
        QTest::newRow("terminal by class") << "Gnome-terminal" << "gnome-terminal-server" << false << std::optional<KeyChord>()
                                           << std::optional(chord("v", true));
        QTest::newRow("terminal by instance") << "UnknownClass" << "kitty" << false << std::optional<KeyChord>()
                                              << std::optional(chord("v", true));
        QTest::newRow("konsole") << "konsole" << "konsole" << false << std::optional<KeyChord>() << std::optional(chord("v", true));
        QTest::newRow("xterm: no copy, Shift+Insert") << "XTerm" << "xterm" << false << std::optional<KeyChord>()
                                                       << std::optional(shiftInsert());
        QTest::newRow("urxvt: no copy, Shift+Insert") << "URxvt" << "urxvt" << false << std::optional<KeyChord>()
                                                       << std::optional(shiftInsert());
        QTest::newRow("xterm by instance") << "UnknownClass" << "uxterm" << false << std::optional<KeyChord>()
                                           << std::optional(shiftInsert());
        // One rule for the copy and the paste: a window that accessibility shows as a
        // terminal is one, whatever its class.
        QTest::newRow("terminal by its role") << "Code" << "code" << true << std::optional<KeyChord>()
                                              << std::optional(chord("v", true));
        // A terminal role does not replace xterm's own Shift+Insert.
        QTest::newRow("xterm with a terminal's role") << "XTerm" << "xterm" << true << std::optional<KeyChord>()
                                                      << std::optional(shiftInsert());
    }
    // The expected values of the other helpers are derived from copy and paste, so each row also
    // checks that they all agree: terminal means no copy, PRIMARY means Shift+Insert, and the
    // paste key name is absent exactly then.
    void clipboardKeystrokes()
    {
        QFETCH(QString, windowClass);
        QFETCH(QString, windowInstance);
        QFETCH(bool, terminalRole);
        QFETCH(std::optional<KeyChord>, copy);
        QFETCH(std::optional<KeyChord>, paste);
        RunningApplication application;
        application.windowClass = windowClass;
        application.windowInstance = windowInstance;
        application.terminalRole = terminalRole;
        QCOMPARE(standardShortcut(StandardShortcut::Copy, application), copy);
        QCOMPARE(standardShortcut(StandardShortcut::Paste, application), paste);
        QCOMPARE(isTerminalWindow(application), !copy.has_value());
        // Only the terminals without a clipboard paste keystroke paste from PRIMARY.
        QCOMPARE(pastesPrimarySelection(application), paste == shiftInsert());
        QCOMPARE(clipboardPasteKeyName(application),
                 paste == shiftInsert() ? std::optional<QString>() : std::optional(displayName(*paste)));
        // The class-only overloads take no role, so rows that are terminals only by role are left
        // out: by class alone "Code" would be an editor.
        if (!terminalRole) {
            // The window's class alone says the same.
            QCOMPARE(standardShortcut(StandardShortcut::Copy, windowClass, windowInstance), copy);
            QCOMPARE(standardShortcut(StandardShortcut::Paste, windowClass, windowInstance), paste);
            QCOMPARE(isTerminalWindow(windowClass, windowInstance), !copy.has_value());
            QCOMPARE(pastesPrimarySelection(windowClass, windowInstance), paste == shiftInsert());
        }
    }

    // The key the user is told to paste the clipboard with; none where the paste key
    // inserts PRIMARY.
    void clipboardPasteKeyNames_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("windowInstance");
        QTest::addColumn<std::optional<QString>>("name");

        QTest::newRow("editor") << "Mousepad" << "mousepad" << std::optional(QStringLiteral("Ctrl+V"));
        QTest::newRow("no window") << "" << "" << std::optional(QStringLiteral("Ctrl+V"));
        QTest::newRow("terminal") << "Lxterminal" << "lxterminal" << std::optional(QStringLiteral("Ctrl+Shift+V"));
        // xterm pastes PRIMARY with its key, so no clipboard key name is given.
        QTest::newRow("xterm") << "XTerm" << "xterm" << std::optional<QString>();
    }
    void clipboardPasteKeyNames()
    {
        QFETCH(QString, windowClass);
        QFETCH(QString, windowInstance);
        QFETCH(std::optional<QString>, name);
        QCOMPARE(clipboardPasteKeyName(windowClass, windowInstance), name);
    }

    // Modifiers come in the order Ctrl, Alt, Shift, and then the key in upper case.
    void chordDisplayNames()
    {
        QCOMPARE(displayName(shiftInsert()), QStringLiteral("Shift+Insert"));
        KeyChord all = chord("c", true);
        all.alt = true;
        QCOMPARE(displayName(all), QStringLiteral("Ctrl+Alt+Shift+C"));
    }

    // The rows trace the name lookup in order: an entry named by the desktop id or by a desktop
    // file path (reduced to "firefox-esr"), then by StartupWMClass, then an entry id equal to the
    // class ignoring case, then the last part of a reverse-DNS id ("gedit"). Without any of these
    // the class is used, then the instance, then nothing.
    void applicationNames_data()
    {
        QTest::addColumn<QString>("desktopId");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("windowInstance");
        QTest::addColumn<QString>("name");

        // The class matches no entry here, so the name can only come from the desktop id.
        QTest::newRow("desktop id named by the window") << "org.gnome.TextEditor" << "Gnome-text-editor" << "x" << "Text Editor";
        QTest::newRow("desktop file path named by the window") << "/usr/share/applications/firefox-esr.desktop" << "" << ""
                                                               << "Firefox ESR";
        QTest::newRow("StartupWMClass") << "" << "jetbrains-idea" << "" << "IntelliJ IDEA";
        QTest::newRow("file named like the class") << "" << "Firefox-esr" << "Navigator" << "Firefox ESR";
        QTest::newRow("last part of a reverse-DNS id") << "" << "Gedit" << "gedit" << "Gedit Editor";
        QTest::newRow("no desktop file: the class") << "" << "Xfig" << "xfig" << "Xfig";
        QTest::newRow("no class: the instance") << "" << "" << "solo" << "solo";
        QTest::newRow("nothing at all") << "" << "" << "" << "";
    }
    void applicationNames()
    {
        QFETCH(QString, desktopId);
        QFETCH(QString, windowClass);
        QFETCH(QString, windowInstance);
        QFETCH(QString, name);
        // Each entry is given as id, name and StartupWMClass; only the IntelliJ entry has a class.
        const QList<DesktopEntry> entries = {
            {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), {}},
            {QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"), {}},
            {QStringLiteral("jetbrains-idea"), QStringLiteral("IntelliJ IDEA"), QStringLiteral("jetbrains-idea")},
            {QStringLiteral("org.gnome.gedit"), QStringLiteral("Gedit Editor"), {}},
        };
        QCOMPARE(applicationName(entries, {desktopId, windowClass, windowInstance}), name);
    }

    // Only the [Desktop Entry] group counts, so the action's "New Window" name is ignored. en_GB
    // has no Name variant and gets the plain Name, and de_DE falls back to Name[de]. For
    // de_AT.UTF-8 the encoding is dropped and Name[de_AT] is preferred over Name[de]; the escape
    // \s in a value reads as a space.
    void desktopFileReading()
    {
        const QByteArray file = "# comment\n[Desktop Entry]\nType=Application\nName=Files\nName[de]=Dateien\n"
                                "Name[de_AT]=Dateien (AT)\nStartupWMClass=org.files\\sApp\n"
                                "[Desktop Action new]\nName=New Window\n";
        QCOMPARE(parseDesktopEntry(QStringLiteral("files"), file, QStringLiteral("en_GB")).name, QStringLiteral("Files"));
        QCOMPARE(parseDesktopEntry(QStringLiteral("files"), file, QStringLiteral("de_DE")).name, QStringLiteral("Dateien"));
        QCOMPARE(parseDesktopEntry(QStringLiteral("files"), file, QStringLiteral("de_AT.UTF-8")).name,
                 QStringLiteral("Dateien (AT)"));
        QCOMPARE(parseDesktopEntry(QStringLiteral("files"), file, QStringLiteral("C")).startupWmClass,
                 QStringLiteral("org.files App"));
        // A Link entry or a Hidden one is returned with an empty id, which marks it as no
        // application.
        QVERIFY(parseDesktopEntry(QStringLiteral("x"), "[Desktop Entry]\nType=Link\nName=Site\n", QStringLiteral("C"))
                    .id.isEmpty());
        QVERIFY(parseDesktopEntry(QStringLiteral("x"), "[Desktop Entry]\nType=Application\nName=A\nHidden=true\n",
                                  QStringLiteral("C"))
                    .id.isEmpty());
    }
};

// Runs on QCoreApplication, so these checks need no display.
QTEST_GUILESS_MAIN(CaptureTablesTest)
#include "tst_capture_tables.moc"
