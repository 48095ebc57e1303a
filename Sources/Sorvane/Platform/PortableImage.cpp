/*
 * Returns $APPIMAGE only when the running executable lies inside the mount named by $APPDIR, with
 * links resolved on both paths. The no-argument overload feeds in this process's environment and
 * executable.
 */
#include "Platform/PortableImage.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace sorvane {

QString portableImagePath(const QProcessEnvironment &environment, const QString &executable)
{
    const QString image = environment.value(QStringLiteral("APPIMAGE"));
    const QString mount = environment.value(QStringLiteral("APPDIR"));
    if (image.isEmpty() || mount.isEmpty() || executable.isEmpty())
        return {};
    // Links followed on both sides: the image's runtime may reach the mount by another name.
    const QString folder = QFileInfo(mount).canonicalFilePath();
    const QString program = QFileInfo(executable).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist. The added '/' keeps a mount
    // "/m/a" from matching "/m/ab/bin/x".
    if (folder.isEmpty() || program.isEmpty() || !program.startsWith(folder + QLatin1Char('/')))
        return {};
    return image;
}

QString portableImagePath()
{
    // Without a QCoreApplication the executable path is not asked for, and no image is reported.
    if (!QCoreApplication::instance())
        return {};
    return portableImagePath(QProcessEnvironment::systemEnvironment(), QCoreApplication::applicationFilePath());
}

} // namespace sorvane
