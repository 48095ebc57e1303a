#pragma once

#include "Platform/WindowSystem.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace sorvane {

// A key with the modifiers held for it. `key` is the X keysym name ("c", "v", "Insert").
struct KeyChord {
    QString key;
    bool control = false;
    bool shift = false;
    bool alt = false;
    friend bool operator==(const KeyChord &, const KeyChord &) = default;
};

enum class StandardShortcut { Copy, Paste };

// The copy or paste keystroke for a window, by its class (WM_CLASS class or
// instance, either may match). No window on the terminal table gets a copy keystroke:
// a terminal reads Ctrl+C as an interrupt, and some read Ctrl+Shift+C the same way; its
// selection is on PRIMARY anyway. Terminals paste with Ctrl+Shift+V, or, where there is
// no clipboard keystroke at all (xterm and its kin), with Shift+Insert, which inserts the
// PRIMARY selection (see pastesPrimarySelection).
std::optional<KeyChord> standardShortcut(StandardShortcut shortcut, const QString &windowClass,
                                         const QString &windowInstance);

// Whether the window's class names a terminal of the table.
bool isTerminalWindow(const QString &windowClass, const QString &windowInstance);

// The one rule of what is a terminal, for the copy and the paste alike: a window whose
// class is on the table, or whose focused element accessibility showed with a terminal's
// role (a terminal the table does not name gets the terminals' Ctrl+Shift+V, since a
// terminal reads Ctrl+V as "insert the next key literally", and no copy keystroke).
bool isTerminalWindow(const RunningApplication &application);
std::optional<KeyChord> standardShortcut(StandardShortcut shortcut, const RunningApplication &application);
std::optional<QString> clipboardPasteKeyName(const RunningApplication &application);
bool pastesPrimarySelection(const RunningApplication &application);

// Whether the window's paste keystroke inserts the PRIMARY selection rather than the
// clipboard: the text to paste must then be put on PRIMARY as well.
bool pastesPrimarySelection(const QString &windowClass, const QString &windowInstance);

// The keystroke with which the user pastes the clipboard into the window, as it is
// shown ("Ctrl+V", "Ctrl+Shift+V"); absent where no keystroke pastes the clipboard.
std::optional<QString> clipboardPasteKeyName(const QString &windowClass, const QString &windowInstance);

// A chord as it is shown: "Ctrl+", "Alt+", "Shift+" in that order, then the key
// (a single letter in capitals).
QString displayName(const KeyChord &chord);

class KeystrokeSender {
public:
    virtual ~KeystrokeSender() = default;

    // Whether synthetic keystrokes can be sent at all.
    virtual bool isAvailable() = 0;
    // Where none can be sent: whether only because the desktop would ask the user for them
    // at every run (the screens say so where auto-paste is described).
    virtual bool asksEachTime() const { return false; }

    // Posts the chord to whatever window has keyboard focus. It first waits (bounded)
    // until the user has let go of every key but modifiers (a shortcut still held keeps
    // the keyboard grabbed and would swallow the keystroke) and releases the modifiers
    // still held. False when nothing was posted.
    virtual QCoro::Task<bool> send(KeyChord chord) = 0;
};

} // namespace sorvane
