#pragma once

#include "Platform/Keystrokes.h"
#include "Shared/KeyboardShortcutSetting.h"

namespace sorvane::testing {

// Ctrl+Alt and a key (its virtual key code and label): no desktop keeps these for itself.
inline KeyboardShortcutSetting controlAlt(quint32 keyCode, const QString &label)
{
    KeyboardShortcutSetting setting;
    setting.keyCode = keyCode;
    setting.keyLabel = label;
    setting.option = true;
    setting.control = true;
    return setting;
}

// A key, with Ctrl and Alt or without, as the desktop's remote keyboard presses it.
inline KeyChord chord(const QString &key, bool control, bool alt)
{
    KeyChord keys;
    keys.key = key;
    keys.control = control;
    keys.alt = alt;
    return keys;
}

} // namespace sorvane::testing
