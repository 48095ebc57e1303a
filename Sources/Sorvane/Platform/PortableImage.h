#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace sorvane {

// The portable image (AppImage) this program runs from, or empty when it runs from none
// (a packaged install). $APPIMAGE counts only when the image mounted at $APPDIR holds the
// running executable: a portable program that starts Sorvane hands its own variables on,
// and its image is not ours to name, move, start at login or replace.
QString portableImagePath(const QProcessEnvironment &environment, const QString &executable);
// The same for this process: its environment and its executable.
QString portableImagePath();

} // namespace sorvane
