/*
 * Serves the Wayland clipboard or primary selection through the wlr data-control protocol. Static
 * listener tables forward compositor events to members. data_offer and offer events build
 * per-offer format lists in m_announced, and a selection event turns one offer into m_current and
 * counts a change. A write creates a source offering the item's formats, makes it the selection
 * and sends a display sync. Until every sync returns (m_echoes non-empty), announced selections
 * count as our own, and m_ownItem answers reads. Reads request each format over non-blocking pipes
 * and poll them under deadlines; each reader we serve gets a Transfer that writes from the event
 * loop.
 */
#include "DataControlClipboard.h"
#include "WaylandClient.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"
#include <wayland-client.h>

#include <QDeadlineTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace sorvane {

namespace {

// Qt's own alias of whatever image a Qt program offers; its bytes are not a format of
// their own.
const QString qtImageAlias = QStringLiteral("application/x-qt-image");

// A reader that closed its end before taking everything must not end the program:
// SIGPIPE is held back for the write and a pending one taken away again.
ssize_t writeWithoutBrokenPipeSignal(int fd, const char *bytes, size_t size)
{
    sigset_t brokenPipe;
    sigset_t before;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    // While SIGPIPE is blocked in this thread, an EPIPE write leaves the signal pending instead of
    // delivering it.
    pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
    const ssize_t written = ::write(fd, bytes, size);
    // Saved because the signal calls below may change errno. It is restored for the caller at the
    // end.
    const int error = errno;
    if (written < 0 && error == EPIPE) {
        const timespec none{0, 0};
        // A zero timeout takes the pending SIGPIPE at once, so it is not delivered when the old
        // mask returns.
        sigtimedwait(&brokenPipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return written;
}

} // namespace

// One hand-over of our data to a reader: written as the pipe takes it, from the event loop.
class DataControlClipboard::Transfer final : public QObject {
public:
    // Non-blocking mode makes writeSome return on a full pipe instead of stalling the event loop.
    // The single-shot timer ends the transfer when the reader takes nothing for stalledReaderWait.
    Transfer(int fd, QByteArray bytes, QObject *parent) : QObject(parent), m_fd(fd), m_bytes(std::move(bytes))
    {
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        m_stalled.setSingleShot(true);
        m_stalled.setInterval(stalledReaderWait);
        QObject::connect(&m_stalled, &QTimer::timeout, this, [this] { finish(); });
    }
    ~Transfer() override
    {
        // The notifier goes first so it never watches a closed descriptor. Closing the fd is what
        // shows the reader the end of the data.
        m_notifier.reset();
        ::close(m_fd);
    }

    void start()
    {
        // Small data often fits in the pipe at once and ends here, with no notifier.
        if (writeSome())
            return;
        // Each writable signal that still leaves bytes restarts the timer, so the stall wait
        // counts from the last progress.
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
            if (!writeSome())
                m_stalled.start();
        });
        m_stalled.start();
    }

private:
    // True once the transfer has ended (all written, or the reader gone).
    bool writeSome()
    {
        // Example: with a pipe taking 65536 bytes, 100000 bytes go out as 65536, then EAGAIN
        // returns false, and the notifier later sends the remaining 34464. EPIPE or any other
        // error ends the transfer early.
        while (m_written < m_bytes.size()) {
            const ssize_t written =
                writeWithoutBrokenPipeSignal(m_fd, m_bytes.constData() + m_written, size_t(m_bytes.size() - m_written));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno == EAGAIN)
                return false;
            if (written <= 0)
                break;
            m_written += written;
        }
        finish();
        return true;
    }
    // Called from writeSome or the stall timer. deleteLater defers the delete until the current
    // signal handler has returned; the destructor then closes the fd.
    void finish()
    {
        if (m_notifier)
            m_notifier->setEnabled(false);
        m_stalled.stop();
        deleteLater();
    }

    int m_fd;
    QByteArray m_bytes;
    // Offset of the next unsent byte in m_bytes.
    qsizetype m_written = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_stalled;
};

// data is the clipboard passed to add_listener. The selection this instance does not watch is
// destroyed at once, so its offer proxy is not kept.
const zwlr_data_control_device_v1_listener DataControlClipboard::deviceListener = {
    .data_offer = [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        static_cast<DataControlClipboard *>(data)->dataOffer(offer);
    },
    .selection = [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        auto *self = static_cast<DataControlClipboard *>(data);
        if (self->m_selection == Selection::Clipboard)
            self->selectionChanged(offer);
        else
            self->dropOffer(offer);
    },
    .finished = [](void *data, zwlr_data_control_device_v1 *) {
        static_cast<DataControlClipboard *>(data)->deviceFinished();
    },
    .primary_selection = [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        auto *self = static_cast<DataControlClipboard *>(data);
        if (self->m_selection == Selection::Primary)
            self->selectionChanged(offer);
        else
            self->dropOffer(offer);
    },
};

// Formats arrive after data_offer and before the selection event that uses the offer.
const zwlr_data_control_offer_v1_listener DataControlClipboard::offerListener = {
    .offer = [](void *data, zwlr_data_control_offer_v1 *offer, const char *format) {
        static_cast<DataControlClipboard *>(data)->offerFormat(offer, QString::fromUtf8(format));
    },
};

const zwlr_data_control_source_v1_listener DataControlClipboard::sourceListener = {
    .send = [](void *data, zwlr_data_control_source_v1 *source, const char *format, int32_t fd) {
        static_cast<DataControlClipboard *>(data)->sourceSend(source, QString::fromUtf8(format), fd);
    },
    .cancelled = [](void *data, zwlr_data_control_source_v1 *source) {
        static_cast<DataControlClipboard *>(data)->sourceCancelled(source);
    },
};

// done means the compositor has handled every request sent before the sync. Once the set is empty,
// announced selections count as other programs' again.
const wl_callback_listener DataControlClipboard::echoListener = {
    .done = [](void *data, wl_callback *callback, uint32_t) {
        static_cast<DataControlClipboard *>(data)->m_echoes.remove(callback);
        wl_callback_destroy(callback);
    },
};

// The order matters. text() takes the first of these that is present, and write() copies the first
// present one to every missing name.
const QStringList &DataControlClipboard::textFormats()
{
    // The first is what Wayland programs ask for; the X names let XWayland's programs and
    // GTK find the text too.
    static const QStringList formats{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
                                     QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"), QStringLiteral("TEXT")};
    return formats;
}

DataControlClipboard::DataControlClipboard(std::shared_ptr<WaylandClient> client, Selection selection, QObject *parent)
    : SystemClipboard(parent), m_client(std::move(client)), m_selection(selection)
{
    // Without a manager or seat, m_device stays null. isWritable() is then false and every
    // operation does nothing.
    if (!m_client || !m_client->dataControlManager() || !m_client->seat())
        return;
    // The primary selection is used only from data-control version 2.
    if (m_selection == Selection::Primary && m_client->dataControlVersion() < 2)
        return;
    m_device = zwlr_data_control_manager_v1_get_data_device(m_client->dataControlManager(), m_client->seat());
    zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
    // The selection as it is now arrives first; it is where the count starts, not a change.
    m_client->roundtrip();
    m_started = true;
}

// Releases transfers and their fds, pending syncs, unclaimed offers, the current offer and our
// sources before the device. The flush then sends these destroy requests.
DataControlClipboard::~DataControlClipboard()
{
    // Readers still being served are cut off: nothing here waits for them.
    qDeleteAll(findChildren<Transfer *>(Qt::FindDirectChildrenOnly));
    for (wl_callback *callback : std::as_const(m_echoes))
        wl_callback_destroy(callback);
    for (zwlr_data_control_offer_v1 *offer : m_announced.keys())
        zwlr_data_control_offer_v1_destroy(offer);
    if (m_current.proxy)
        zwlr_data_control_offer_v1_destroy(m_current.proxy);
    for (zwlr_data_control_source_v1 *source : m_sources.keys())
        zwlr_data_control_source_v1_destroy(source);
    if (m_device)
        zwlr_data_control_device_v1_destroy(m_device);
    if (m_client)
        m_client->flush();
}

// Also gates the reads in items() and text(), not only writes.
bool DataControlClipboard::isWritable() const { return m_device && m_client->isConnected(); }

void DataControlClipboard::dataOffer(zwlr_data_control_offer_v1 *offer)
{
    // A new offer starts with no formats; offerFormat fills them in.
    m_announced.insert(offer, {});
    zwlr_data_control_offer_v1_add_listener(offer, &offerListener, this);
}

void DataControlClipboard::offerFormat(zwlr_data_control_offer_v1 *offer, const QString &format)
{
    auto announced = m_announced.find(offer);
    // Repeated formats and formats for offers not in m_announced are ignored.
    if (announced != m_announced.end() && !announced->contains(format))
        announced->append(format);
}

void DataControlClipboard::dropOffer(zwlr_data_control_offer_v1 *offer)
{
    // A cleared selection arrives as a null offer.
    if (!offer)
        return;
    m_announced.remove(offer);
    zwlr_data_control_offer_v1_destroy(offer);
}

void DataControlClipboard::selectionChanged(zwlr_data_control_offer_v1 *offer)
{
    // The same proxy can be announced again; only a different one frees the old.
    if (m_current.proxy && m_current.proxy != offer)
        zwlr_data_control_offer_v1_destroy(m_current.proxy);
    // take() moves the offer out of m_announced, so the destructor frees it only once, as
    // m_current. A null offer leaves no current proxy, so items() returns nothing.
    m_current = Offer{offer, m_announced.take(offer)};
    // The compositor announces each selection to every device as it sets it, ours too: until
    // it has handled our last request, what it announces is ours or was replaced by ours.
    if (!m_echoes.isEmpty()) {
        // No change is counted here: clear() or place() already counted it through noteChange.
        m_ours = true;
        return;
    }
    m_ours = false;
    m_ownItem.clear();
    // Only the initial selection, during the constructor's roundtrip, reaches this point
    // uncounted.
    if (!m_started)
        return;
    ++m_changeCount;
    // From the event loop: a listener may read the clipboard, which must not happen while
    // the compositor's events are being handed out.
    QMetaObject::invokeMethod(this, &SystemClipboard::changed, Qt::QueuedConnection);
}

void DataControlClipboard::sourceSend(zwlr_data_control_source_v1 *source, const QString &format, int fd)
{
    const auto served = m_sources.constFind(source);
    // Only formats we offered on a source still in m_sources are served. Otherwise the closed fd
    // gives the reader empty data.
    if (served == m_sources.constEnd() || !served->contains(format)) {
        ::close(fd);
        return;
    }
    (new Transfer(fd, served->value(format), this))->start();
    // Counts each format request, so a reader taking two formats adds 2.
    ++m_fetchCount;
    QMetaObject::invokeMethod(this, &SystemClipboard::fetched, Qt::QueuedConnection);
}

void DataControlClipboard::sourceCancelled(zwlr_data_control_source_v1 *source)
{
    // Another selection replaced it; hand-overs already under way go on.
    if (m_sources.remove(source))
        zwlr_data_control_source_v1_destroy(source);
}

void DataControlClipboard::deviceFinished()
{
    // The seat is gone: nothing more can be read or set here.
    zwlr_data_control_device_v1_destroy(m_device);
    // With a null device, isWritable() is false from now on.
    m_device = nullptr;
}

QList<ClipboardItem> DataControlClipboard::items()
{
    if (!isWritable())
        return {};
    // Dispatches queued events first, so m_ours and m_current reflect the compositor's latest
    // selection.
    m_client->processPendingEvents();
    if (m_ours)
        return m_ownItem.isEmpty() ? QList<ClipboardItem>{} : QList<ClipboardItem>{m_ownItem};
    if (!m_current.proxy)
        return {};
    QStringList formats = m_current.formats;
    // Only this alias is dropped, so the real image format it stands beside is still read.
    formats.removeAll(qtImageAlias);
    ClipboardItem item;
    const QHash<QString, QByteArray> read = this->read(formats);
    for (auto it = read.constBegin(); it != read.constEnd(); ++it)
        if (!it.value().isEmpty())
            item.insert(it.key(), it.value());
    if (item.isEmpty())
        return {};
    return {item};
}

std::optional<QString> DataControlClipboard::text()
{
    if (!isWritable())
        return std::nullopt;
    m_client->processPendingEvents();
    // Example: setText stores only "text/plain" in m_ownItem. The first name is then skipped, and
    // the second one is returned.
    for (const QString &format : textFormats()) {
        if (m_ours) {
            if (m_ownItem.contains(format))
                return QString::fromUtf8(m_ownItem.value(format));
            continue;
        }
        if (!m_current.proxy || !m_current.formats.contains(format))
            continue;
        const QHash<QString, QByteArray> read = this->read({format});
        // When the first announced text format fails to read, the later names are not tried.
        if (!read.contains(format))
            return std::nullopt;
        return QString::fromUtf8(read.value(format));
    }
    return std::nullopt;
}

QHash<QString, QByteArray> DataControlClipboard::read(const QStringList &formats)
{
    struct Pipe {
        QString format;
        int fd = -1;
        QByteArray bytes;
        QDeadlineTimer idle;
    };
    std::vector<Pipe> pipes;
    for (const QString &format : formats) {
        int ends[2];
        // A format whose pipe cannot be made is simply not requested.
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            continue;
        zwlr_data_control_offer_v1_receive(m_current.proxy, format.toUtf8().constData(), ends[1]);
        // The request carries a copy of the descriptor.
        ::close(ends[1]);
        pipes.push_back(Pipe{format, ends[0], {}, QDeadlineTimer(formatReadWait)});
    }
    // Sends all the receive requests before any waiting starts.
    m_client->flush();

    // Every format at once: a program that serves one request at a time, or writes a
    // large format in one go, is read as it writes.
    QHash<QString, QByteArray> read;
    const QDeadlineTimer deadline(readWait);
    std::vector<pollfd> waiting;
    for (;;) {
        waiting.clear();
        // Each pipe has an idle deadline, renewed whenever data arrives, under one overall
        // deadline. The poll waits for the sooner of the two.
        qint64 wait = deadline.remainingTime();
        for (Pipe &pipe : pipes) {
            if (pipe.fd < 0)
                continue;
            // A pipe silent for formatReadWait is dropped without recording its format.
            if (pipe.idle.hasExpired()) {
                ::close(pipe.fd);
                pipe.fd = -1;
                continue;
            }
            waiting.push_back(pollfd{pipe.fd, POLLIN, 0});
            wait = std::min(wait, pipe.idle.remainingTime());
        }
        if (waiting.empty() || deadline.hasExpired())
            break;
        // EINTR just starts another round; any other poll error ends all reading.
        if (::poll(waiting.data(), waiting.size(), int(std::max<qint64>(wait, 0))) < 0 && errno != EINTR)
            break;
        for (const pollfd &ready : waiting) {
            if (!ready.revents)
                continue;
            // Maps each ready pollfd back to its pipe by descriptor.
            for (Pipe &pipe : pipes) {
                if (pipe.fd != ready.fd)
                    continue;
                char buffer[65536];
                // Reads at most 64 KiB per ready pipe per round, so other pipes get their turn.
                const ssize_t got = ::read(pipe.fd, buffer, sizeof buffer);
                if (got > 0) {
                    pipe.bytes.append(buffer, got);
                    pipe.idle = QDeadlineTimer(formatReadWait);
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // The end of the data (or of the writer).
                    if (got == 0)
                        read.insert(pipe.format, pipe.bytes);
                    ::close(pipe.fd);
                    pipe.fd = -1;
                }
            }
        }
    }
    // Pipes still open when the overall deadline passed are given up unrecorded.
    for (const Pipe &pipe : pipes)
        if (pipe.fd >= 0)
            ::close(pipe.fd);
    // A compositor that went away meanwhile closed the pipes without any data passing.
    m_client->processPendingEvents();
    // Any data read is discarded when the connection has dropped.
    if (!m_client->isConnected())
        return {};
    return read;
}

void DataControlClipboard::clear()
{
    if (!isWritable())
        return;
    // A null source empties the watched selection.
    if (m_selection == Selection::Clipboard)
        zwlr_data_control_device_v1_set_selection(m_device, nullptr);
    else
        zwlr_data_control_device_v1_set_primary_selection(m_device, nullptr);
    // The compositor's announcement of the empty selection will then count as ours and not as a
    // second change.
    awaitEcho();
    m_ownItem.clear();
    m_ours = true;
    // Counted and emitted at once, unlike outside changes, which emit through the queue.
    noteChange();
}

void DataControlClipboard::write(const QList<ClipboardItem> &items)
{
    // An empty list or empty first item becomes clear(), even when the clipboard cannot be
    // written.
    if (items.isEmpty() || items.first().isEmpty()) {
        clear();
        return;
    }
    if (!isWritable())
        return;
    const ClipboardItem &item = items.first();
    ClipboardItem served = item;
    // Text is also offered under the names other programs look for.
    for (const QString &format : textFormats()) {
        // The first text format present supplies the bytes for every missing name. For example,
        // {"text/plain": "hi"} is offered under all five.
        if (!item.contains(format))
            continue;
        for (const QString &alias : textFormats())
            if (!served.contains(alias))
                served.insert(alias, item.value(format));
        break;
    }
    // Each write makes a new source. The compositor cancels the previous one, and sourceCancelled
    // destroys it.
    zwlr_data_control_source_v1 *source = zwlr_data_control_manager_v1_create_data_source(m_client->dataControlManager());
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
    for (auto it = served.constBegin(); it != served.constEnd(); ++it)
        zwlr_data_control_source_v1_offer(source, it.key().toUtf8().constData());
    // m_sources keeps the aliased item that sourceSend serves. m_ownItem keeps the original that
    // our own reads return.
    m_sources.insert(source, served);
    m_ownItem = item;
    place(source);
}

void DataControlClipboard::setText(const QString &text)
{
    // Stored as UTF-8 under "text/plain"; write() adds the other text names.
    write({ClipboardItem{{QStringLiteral("text/plain"), text.toUtf8()}}});
}

void DataControlClipboard::place(zwlr_data_control_source_v1 *source)
{
    if (m_selection == Selection::Clipboard)
        zwlr_data_control_device_v1_set_selection(m_device, source);
    else
        zwlr_data_control_device_v1_set_primary_selection(m_device, source);
    // Without the pending sync, our own selection event would be counted as an outside change.
    awaitEcho();
    m_ours = true;
    noteChange();
}

void DataControlClipboard::awaitEcho()
{
    // The sync's done event comes only after the compositor has handled the requests sent before
    // it, including the set request.
    wl_callback *callback = wl_display_sync(m_client->display());
    wl_callback_add_listener(callback, &echoListener, this);
    m_echoes.insert(callback);
    // Flushing sends the set request and the sync now, not at the next event dispatch.
    m_client->flush();
}

void DataControlClipboard::noteChange()
{
    ++m_changeCount;
    // Emitted directly: this runs from our own calls, never while compositor events are being
    // dispatched.
    Q_EMIT changed();
}

} // namespace sorvane
