#pragma once

#include "Platform/AudioInput.h"

#include <QByteArray>
#include <QList>

class QAudioDevice;
class QTimer;

namespace sorvane {

class AudioCapture;

// The default input device through Qt Multimedia (PulseAudio or PipeWire's
// PulseAudio service underneath), which converts to our format for us. A source
// that goes away is not a failure there (the stream moves to another source); a
// lost sound server is, and Qt reports it as a stop with an error. Each recording's
// source is an AudioCapture, opened on a thread of its own so that the sound server
// never holds up the program.
class QtAudioInput final : public AudioInput {
    Q_OBJECT
public:
    explicit QtAudioInput(QObject *parent = nullptr);
    ~QtAudioInput() override;

    bool hasInputDevice() const override;
    Result<Done, QString> start() override;
    void stop() override;
    std::optional<QByteArray> readHeld() override;

private:
    // Says `inputDevicesChanged` when the devices are no longer those last seen.
    void checkInputs();
    // The poll runs while no device is known, and only then.
    void pollWhileNone();
    void prepareStreamEngine(const QAudioDevice &device);
    static void end(AudioCapture *capture);

    // The recording's capture, and whether it has opened; a capture still opening
    // belongs to its own thread.
    AudioCapture *m_capture = nullptr;
    bool m_captureOpened = false;
    bool m_streamEngineReady = false;
    QList<QByteArray> m_knownInputs;
    QTimer *m_poll = nullptr;
};

} // namespace sorvane
