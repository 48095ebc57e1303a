#pragma once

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

} // namespace sorvane::testing
