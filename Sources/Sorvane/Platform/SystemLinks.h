#pragma once

#include <QString>

namespace sorvane {

// The desktop's settings pages that the permission rows point to, and its file manager. On this desktop the
// microphone page is the sound settings where such a program is installed; there is
// no screen-recording page, so opening it may do nothing. The keyboard-shortcut page is
// where a desktop that holds the program's shortcuts lets the user change their keys.
class SystemLinks {
public:
    enum class Page { Microphone, ScreenRecording, KeyboardShortcuts };
    virtual ~SystemLinks() = default;
    // False when the desktop has no such page, or it could not be opened.
    virtual bool open(Page page) = 0;
    // Whether this desktop has such a page that can be asked to open.
    virtual bool canOpen(Page page) const = 0;
    // Shows a folder in the desktop's file manager; false when none could be asked.
    virtual bool openFolder(const QString &path) = 0;
};

} // namespace sorvane
