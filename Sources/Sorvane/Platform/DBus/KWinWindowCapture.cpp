/*
 * Captures one window's pixels through KWin's screenshot interface over D-Bus. `grab` first needs
 * `isAccessGranted`, whose probe result is cached in `m_granted`. It then turns the window handle
 * into KWin's internal id through `KWinWindowSystem` and makes a socket pair. KWin's end goes into
 * the CaptureWindow call, and the raw pixels are read from our end. The reply gives the width,
 * height, stride and format needed to build the image.
 */
#include "Platform/DBus/KWinWindowCapture.h"

#include "Platform/DBus/KWinWindowSystem.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace sorvane {

namespace {

Q_LOGGING_CATEGORY(lcKWinCapture, "sorvane.screenshot")

const QString notAuthorized = QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized");

// A connected pair of sockets: KWin writes the pixels into one end, we read the other.
struct SocketPair {
    // -1 means socketpair failed or the descriptor was handed to another owner.
    int ours = -1;
    int theirs = -1;
    SocketPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            ours = fds[0];
            theirs = fds[1];
        }
    }
    // Closes only the ends still held here; `grab` sets a field to -1 whenever a descriptor
    // changes owner, so none is closed twice.
    ~SocketPair()
    {
        for (int fd : {ours, theirs})
            if (fd >= 0)
                ::close(fd);
    }
};

// The caller keeps its own `fd` and must close it itself.
QDBusMessage captureWindowCall(const QString &internalId, int fd)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(KWinWindowSystem::kwinService),
                                                          QLatin1String(KWinWindowCapture::screenshotPath),
                                                          QLatin1String(KWinWindowCapture::screenshotInterface),
                                                          QStringLiteral("CaptureWindow"));
    // The window's own pixels at the screen's resolution, without frame or pointer.
    const QVariantMap options{{QStringLiteral("include-decoration"), false},
                              {QStringLiteral("include-cursor"), false},
                              {QStringLiteral("native-resolution"), true}};
    message << internalId << options << QVariant::fromValue(QDBusUnixFileDescriptor(fd));
    return message;
}

} // namespace

KWinWindowCapture::KWinWindowCapture(QDBusConnection bus, KWinWindowSystem &windows)
    : m_bus(std::move(bus)), m_windows(windows)
{
}

// Only a decisive reply is cached. A time-out or an unrelated error returns false uncached, so the
// probe runs again on the next call.
bool KWinWindowCapture::isAccessGranted()
{
    if (m_granted)
        return *m_granted;
    // A window that does not exist: KWin says whether it serves us before it looks.
    SocketPair pair;
    if (pair.ours < 0 || !m_bus.isConnected())
        return false;
    const QDBusMessage reply =
        m_bus.call(captureWindowCall(QStringLiteral("{00000000-0000-0000-0000-000000000000}"), pair.theirs),
                   QDBus::Block, 5000);
    // NoAuthorized, an unknown method or object, or no KWin on the bus means refusal. Any other
    // ScreenShot2 error means KWin checked our right first and then failed to find the nil window.
    if (reply.type() == QDBusMessage::ErrorMessage
        && (reply.errorName() == notAuthorized || reply.errorName().startsWith(QLatin1String("org.freedesktop.DBus.Error.Unknown"))
            || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))) {
        qCInfo(lcKWinCapture) << "KWin takes no window screenshots for us:" << reply.errorName();
        m_granted = false;
    } else if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName().startsWith(QLatin1String("org.kde.KWin.ScreenShot2"))) {
        m_granted = true; // it looked for the window: it serves us
    } else {
        return false; // no answer: asked again later
    }
    return *m_granted;
}

bool KWinWindowCapture::requestAccess()
{
    // KWin asks nobody: its trust comes from the installed desktop file.
    return isAccessGranted();
}

QCoro::Task<std::optional<QImage>> KWinWindowCapture::grab(quint64 window, QSize size)
{
    if (!isAccessGranted())
        co_return std::nullopt;
    const QString internalId = m_windows.internalId(window);
    if (internalId.isEmpty())
        co_return std::nullopt;
    // One shared instance that `grab` marks as it hands each descriptor on.
    auto pair = std::make_shared<SocketPair>();
    if (pair->ours < 0)
        co_return std::nullopt;
    QByteArray pixels;
    auto socket = std::make_shared<QLocalSocket>();
    if (!socket->setSocketDescriptor(pair->ours, QLocalSocket::ConnectedState, QIODevice::ReadOnly)) {
        qCInfo(lcKWinCapture) << "Cannot read KWin's screenshot:" << socket->errorString();
        co_return std::nullopt;
    }
    // Without this reset the destructor would close the descriptor the socket now reads from.
    pair->ours = -1; // the socket owns it now
    // KWin can write before its reply arrives, so bytes are gathered as they come. The lambda's
    // reference to `pixels` stays valid because the socket and `pixels` both live in the coroutine
    // frame.
    QObject::connect(socket.get(), &QLocalSocket::readyRead, socket.get(),
                     [&pixels, raw = socket.get()] { pixels += raw->readAll(); });

    QDBusPendingCall call = m_bus.asyncCall(captureWindowCall(internalId, pair->theirs), int(grabWait.count()));
    // Our copy of KWin's end is closed, so that its end of writing is our end of reading.
    ::close(pair->theirs);
    pair->theirs = -1;
    co_await call;
    if (call.isError()) {
        qCInfo(lcKWinCapture) << "KWin took no screenshot:" << call.error().name() << call.error().message();
        co_return std::nullopt;
    }
    // Missing keys read as 0 or an empty string, which the check below rejects.
    const QVariantMap results = qdbus_cast<QVariantMap>(call.reply().arguments().value(0));
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const qsizetype stride = results.value(QStringLiteral("stride")).toLongLong();
    const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
    if (results.value(QStringLiteral("type")).toString() != QLatin1String("raw") || width < 1 || height < 1
        || stride < qsizetype(width) || format <= QImage::Format_Invalid || format >= QImage::NImageFormats) {
        qCInfo(lcKWinCapture) << "KWin's screenshot does not read:" << results;
        co_return std::nullopt;
    }
    // Example: stride 7680 bytes × height 1080 gives 8,294,400 bytes expected.
    const qsizetype expected = stride * height;
    const QDeadlineTimer deadline(grabWait);
    // Waits until the bytes are complete, KWin closes its end, or the deadline passes. Each wait
    // gets the time left, at least 1 ms.
    while (pixels.size() < expected && socket->state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        co_await qCoro(socket.get(), &QLocalSocket::readyRead,
                       std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    // Picks up bytes buffered after the last readyRead was handled.
    pixels += socket->readAll();
    if (pixels.size() < expected) {
        qCInfo(lcKWinCapture) << "KWin's screenshot came short:" << pixels.size() << "of" << expected;
        co_return std::nullopt;
    }
    // copy() detaches the image from `pixels`, which is freed when the coroutine returns.
    QImage image = QImage(reinterpret_cast<const uchar *>(pixels.constData()), width, height, stride, format).copy();
    image.setDevicePixelRatio(1.0);
    // Scaled to exactly `size`, even if that distorts the aspect ratio; an invalid `size` keeps
    // the native one.
    if (size.isValid() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    co_return image;
}

} // namespace sorvane
