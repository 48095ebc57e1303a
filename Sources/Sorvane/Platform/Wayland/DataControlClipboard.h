#pragma once

#include "Platform/SystemClipboard.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <memory>

struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;
struct zwlr_data_control_device_v1_listener;
struct zwlr_data_control_offer_v1_listener;
struct zwlr_data_control_source_v1_listener;
struct wl_callback;
struct wl_callback_listener;

namespace sorvane {

class WaylandClient;

// The clipboard or the PRIMARY selection of a Wayland session through the data-control
// protocol, which lets a program without a focused window read and set them (Qt's own
// clipboard cannot: the compositor ignores a selection from a window that has had no
// input). What we put there stays in this program and is handed to another program
// through a pipe when it asks (that hand-over is what fetchCount() counts), written from
// the event loop so that a slow reader never stalls the program. Another program's
// selection is read through a pipe per format, each read bounded in time; our own is
// answered from memory.
class DataControlClipboard final : public SystemClipboard {
    Q_OBJECT
public:
    enum class Selection { Clipboard, Primary };

    DataControlClipboard(std::shared_ptr<WaylandClient> client, Selection selection, QObject *parent = nullptr);
    ~DataControlClipboard() override;

    qint64 changeCount() const override { return m_changeCount; }
    QList<ClipboardItem> items() override;
    std::optional<QString> text() override;
    void clear() override;
    void write(const QList<ClipboardItem> &items) override;
    void setText(const QString &text) override;
    qint64 fetchCount() const override { return m_fetchCount; }
    // The compositor offers data control (version 2 for PRIMARY) and the connection holds.
    bool isWritable() const override;

    // How long one format of another program's selection may keep us waiting for its next
    // bytes, and all of its formats together.
    static constexpr std::chrono::milliseconds formatReadWait{500};
    static constexpr std::chrono::milliseconds readWait{2000};
    // A reader of our data that takes no bytes for this long is given up.
    static constexpr std::chrono::milliseconds stalledReaderWait{5000};

    // The formats text is offered and read under, the preferred first.
    static const QStringList &textFormats();

private:
    class Transfer;
    struct Offer {
        zwlr_data_control_offer_v1 *proxy = nullptr;
        QStringList formats;
    };

    void dataOffer(zwlr_data_control_offer_v1 *offer);
    void offerFormat(zwlr_data_control_offer_v1 *offer, const QString &format);
    void selectionChanged(zwlr_data_control_offer_v1 *offer);
    void dropOffer(zwlr_data_control_offer_v1 *offer);
    void sourceSend(zwlr_data_control_source_v1 *source, const QString &format, int fd);
    void sourceCancelled(zwlr_data_control_source_v1 *source);
    void deviceFinished();
    void place(zwlr_data_control_source_v1 *source);
    void awaitEcho();
    void noteChange();
    QHash<QString, QByteArray> read(const QStringList &formats);

    static const ::zwlr_data_control_device_v1_listener deviceListener;
    static const ::zwlr_data_control_offer_v1_listener offerListener;
    static const ::zwlr_data_control_source_v1_listener sourceListener;
    static const ::wl_callback_listener echoListener;

    std::shared_ptr<WaylandClient> m_client;
    Selection m_selection;
    zwlr_data_control_device_v1 *m_device = nullptr;
    // Offers announced whose selection event has not come yet, with their formats.
    QHash<zwlr_data_control_offer_v1 *, QStringList> m_announced;
    Offer m_current;
    // Our sources the compositor has not cancelled yet, with what each serves.
    QHash<zwlr_data_control_source_v1 *, ClipboardItem> m_sources;
    // One per selection we set that the compositor has not handled yet: every selection
    // it announces until then was replaced by ours (or is ours), which is counted already.
    QSet<wl_callback *> m_echoes;
    // What we wrote last, as written; answered from memory while the selection is ours.
    ClipboardItem m_ownItem;
    bool m_ours = false;
    bool m_started = false;
    qint64 m_changeCount = 0;
    qint64 m_fetchCount = 0;
};

} // namespace sorvane
