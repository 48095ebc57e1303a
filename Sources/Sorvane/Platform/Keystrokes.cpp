/*
 * Chooses the copy and paste keystroke for a window. Every public function first sorts the window
 * into one of three clipboard-key kinds with clipboardKeysFor, which tries the window class, then
 * the instance, then the accessibility terminal role. It then either compares that kind or turns
 * it into a chord with shortcutFor. displayName renders a chord as text, and the paste-key-name
 * functions use it for the paste chord.
 */
#include "Keystrokes.h"

#include <QSet>

namespace sorvane {

namespace {

// Ordinary: Ctrl+C/V. TerminalKeys: Ctrl+Shift+C/V. PrimarySelection: no copy keystroke;
// Shift+Insert pastes PRIMARY.
enum class ClipboardKeys { Ordinary, TerminalKeys, PrimarySelection };

// Window classes (lower case) of terminals: the one table of them. Everything else
// copies with Ctrl+C.
ClipboardKeys clipboardKeysFor(const QString &name)
{
    // Function-local statics, so each table is built once, on the first call, and shared by every
    // later lookup.
    static const QSet<QString> terminals = {
        QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"), QStringLiteral("org.gnome.terminal"),
        QStringLiteral("org.gnome.console"), QStringLiteral("kgx"), QStringLiteral("org.gnome.ptyxis"),
        QStringLiteral("ptyxis"), QStringLiteral("konsole"), QStringLiteral("org.kde.konsole"),
        QStringLiteral("yakuake"), QStringLiteral("xfce4-terminal"), QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"), QStringLiteral("qterminal"), QStringLiteral("terminator"),
        QStringLiteral("tilix"), QStringLiteral("com.gexperts.tilix"), QStringLiteral("guake"),
        QStringLiteral("tilda"), QStringLiteral("sakura"), QStringLiteral("terminology"),
        QStringLiteral("alacritty"), QStringLiteral("kitty"), QStringLiteral("wezterm"),
        QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("st"), QStringLiteral("st-256color"),
        QStringLiteral("foot"), QStringLiteral("deepin-terminal"), QStringLiteral("cool-retro-term"),
        QStringLiteral("roxterm"), QStringLiteral("termite"), QStringLiteral("contour"),
        QStringLiteral("com.raggesilver.blackbox"), QStringLiteral("hyper"), QStringLiteral("tabby"),
        QStringLiteral("warp"), QStringLiteral("cosmic-term"), QStringLiteral("x-terminal-emulator")};
    // These put a selection on the primary selection by themselves and answer
    // Ctrl+Shift+C like Ctrl+C (an interrupt): no copy keystroke is safe. Their default
    // Shift+Insert inserts PRIMARY.
    static const QSet<QString> withoutClipboardKeys = {
        QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("rxvt"), QStringLiteral("urxvt"),
        QStringLiteral("rxvt-unicode"), QStringLiteral("urxvt-256color"), QStringLiteral("aterm"),
        QStringLiteral("eterm"), QStringLiteral("mlterm")};
    // Both tables hold only lower-case names, so lower-casing makes the match case-insensitive:
    // "XTerm" and "Konsole" still match.
    const QString key = name.toLower();
    // The primary-selection table is checked before the terminal table, so a name on both would
    // get PrimarySelection.
    if (withoutClipboardKeys.contains(key))
        return ClipboardKeys::PrimarySelection;
    if (terminals.contains(key))
        return ClipboardKeys::TerminalKeys;
    return ClipboardKeys::Ordinary;
}

ClipboardKeys clipboardKeysFor(const QString &windowClass, const QString &windowInstance)
{
    const ClipboardKeys keys = clipboardKeysFor(windowClass);
    // The instance is consulted only when the class says Ordinary. For example, class "Foo" with
    // instance "kitty" gives TerminalKeys, while class "xterm" decides at once, whatever the
    // instance is.
    return keys == ClipboardKeys::Ordinary ? clipboardKeysFor(windowInstance) : keys;
}

ClipboardKeys clipboardKeysFor(const RunningApplication &application)
{
    const ClipboardKeys keys = clipboardKeysFor(application.windowClass, application.windowInstance);
    // The terminal role can only raise Ordinary to TerminalKeys; it never turns a PrimarySelection
    // window into a Ctrl+Shift+V one.
    return keys == ClipboardKeys::Ordinary && application.terminalRole ? ClipboardKeys::TerminalKeys : keys;
}

std::optional<KeyChord> shortcutFor(StandardShortcut shortcut, ClipboardKeys keys)
{
    // Copy is refused for both terminal kinds before anything else, so a PrimarySelection window
    // never gets Shift+Insert as a copy chord.
    if (shortcut == StandardShortcut::Copy && keys != ClipboardKeys::Ordinary)
        return std::nullopt;
    // Only Paste reaches this branch, because Copy has already returned. It becomes Shift+Insert.
    if (keys == ClipboardKeys::PrimarySelection) {
        KeyChord insert;
        insert.key = QStringLiteral("Insert");
        insert.shift = true;
        return insert;
    }
    KeyChord chord;
    chord.key = shortcut == StandardShortcut::Copy ? QStringLiteral("c") : QStringLiteral("v");
    chord.control = true;
    // Shift is set only for TerminalKeys: Paste gives Ctrl+V for Ordinary and Ctrl+Shift+V for
    // TerminalKeys; Copy gives Ctrl+C, and only for Ordinary.
    chord.shift = keys == ClipboardKeys::TerminalKeys;
    return chord;
}

} // namespace

std::optional<KeyChord> standardShortcut(StandardShortcut shortcut, const QString &windowClass,
                                         const QString &windowInstance)
{
    return shortcutFor(shortcut, clipboardKeysFor(windowClass, windowInstance));
}

std::optional<KeyChord> standardShortcut(StandardShortcut shortcut, const RunningApplication &application)
{
    return shortcutFor(shortcut, clipboardKeysFor(application));
}

bool isTerminalWindow(const RunningApplication &application)
{
    // Any kind other than Ordinary counts, so xterm and its kin are terminals too.
    return clipboardKeysFor(application) != ClipboardKeys::Ordinary;
}

bool pastesPrimarySelection(const RunningApplication &application)
{
    return clipboardKeysFor(application) == ClipboardKeys::PrimarySelection;
}

std::optional<QString> clipboardPasteKeyName(const RunningApplication &application)
{
    // Shift+Insert inserts PRIMARY, not the clipboard, so no keystroke pastes the clipboard there.
    if (pastesPrimarySelection(application))
        return std::nullopt;
    const auto chord = standardShortcut(StandardShortcut::Paste, application);
    return chord ? std::optional(displayName(*chord)) : std::nullopt;
}

bool isTerminalWindow(const QString &windowClass, const QString &windowInstance)
{
    return clipboardKeysFor(windowClass, windowInstance) != ClipboardKeys::Ordinary;
}

bool pastesPrimarySelection(const QString &windowClass, const QString &windowInstance)
{
    return clipboardKeysFor(windowClass, windowInstance) == ClipboardKeys::PrimarySelection;
}

std::optional<QString> clipboardPasteKeyName(const QString &windowClass, const QString &windowInstance)
{
    if (pastesPrimarySelection(windowClass, windowInstance))
        return std::nullopt;
    const auto chord = standardShortcut(StandardShortcut::Paste, windowClass, windowInstance);
    return chord ? std::optional(displayName(*chord)) : std::nullopt;
}

QString displayName(const KeyChord &chord)
{
    QString name;
    if (chord.control)
        name += QStringLiteral("Ctrl+");
    if (chord.alt)
        name += QStringLiteral("Alt+");
    if (chord.shift)
        name += QStringLiteral("Shift+");
    // A one-character key is upper-cased and a longer name is kept as it is. For example, {key
    // "v", control, shift} gives "Ctrl+Shift+V", and {key "Insert", shift} gives "Shift+Insert".
    return name + (chord.key.size() == 1 ? chord.key.toUpper() : chord.key);
}

} // namespace sorvane
