#pragma once

#include "Support/Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace sorvane {

// The microphone as the recorder needs it: the default input device, delivering
// 16 kHz mono signed 16-bit little-endian PCM.
class AudioInput : public QObject {
    Q_OBJECT
public:
    static constexpr int sampleRate = 16000;
    static constexpr int channelCount = 1;
    static constexpr int bytesPerSample = 2;

    using QObject::QObject;

    // Whether any input device exists; on this system that is what "microphone
    // access granted" means.
    virtual bool hasInputDevice() const = 0;

    // Opens the default input device and starts delivering samples through
    // pcmReady(); it does not wait for the device. The error text describes why there is
    // no device to open; a device that then cannot be opened is failed().
    virtual Result<Done, QString> start() = 0;

    // Stops delivering; no signal is emitted after it returns.
    virtual void stop() = 0;

    // Reads at once, without waiting, what the device and the sound server hold for the
    // running recording (sound captured but not yet delivered). Nothing where this input
    // cannot be read on demand (not open yet, or no such reading at all): a stop then
    // does not wait for the last sound.
    virtual std::optional<QByteArray> readHeld() { return std::nullopt; }

Q_SIGNALS:
    void pcmReady(const QByteArray &pcm);
    // The device could not be opened, or stopped working, after a successful start.
    // Delivery has ended.
    void failed(const QString &reason);
    // An input device came or went (hasInputDevice() may answer differently now).
    void inputDevicesChanged();
};

} // namespace sorvane
