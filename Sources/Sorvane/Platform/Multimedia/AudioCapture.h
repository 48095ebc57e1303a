#pragma once

#include <QAtomicInteger>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QAudioSource;
class QIODevice;
class QThread;

namespace sorvane {

// One recording's audio source. Qt 6.4's PulseAudio backend waits, with no limit, until
// the sound server has made a new stream ready, and a suspended source (a Bluetooth
// headset changing profile, a source that is still waking) can put that off for as long
// as it lasts. So the source is opened on a thread of its own (QtAudioInput makes it);
// once open, this object moves to the program's thread and lives there like any other.
class AudioCapture final : public QObject {
    Q_OBJECT
public:
    AudioCapture(const QAudioDevice &device, const QAudioFormat &format);

    // On its own thread, which ends with it: opens the source, moves this object to
    // `home` and says opened() or failed() there. A capture abandoned by then closes
    // and deletes itself on its own thread instead, and says nothing.
    void open(QThread *home);
    // From any thread: nobody wants this capture any more.
    void abandon() { m_abandoned.storeRelease(1); }
    // Home thread, once opened: what the source and the sound server hold now.
    QByteArray readHeld();
    // Home thread, once opened: stops the source.
    void close();

    // The source's buffer: the sound server hands the sound over in parts of this
    // length, so it bounds how late the first sound and the last reach the file.
    static constexpr int bufferMilliseconds = 20;

Q_SIGNALS:
    void opened();
    void pcmReady(const QByteArray &pcm);
    // The source could not be opened, or stopped working. Delivery has ended.
    void failed(const QString &reason);

private:
    void readAvailable();
    void fail(const QString &reason);

    QAudioDevice m_deviceInfo;
    QAudioFormat m_format;
    QAtomicInteger<int> m_abandoned = 0;
    QAudioSource *m_source = nullptr;
    QPointer<QIODevice> m_device;
};

} // namespace sorvane
