#include "Platform/Multimedia/AudioCapture.h"

#include <QAudioSource>
#include <QThread>

namespace sorvane {

namespace {

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError:
        return {};
    case QAudio::OpenError:
        return QStringLiteral("The audio input device could not be opened.");
    case QAudio::IOError:
        return QStringLiteral("Reading from the audio input device failed.");
    case QAudio::UnderrunError:
        return QStringLiteral("The audio input device stopped delivering sound.");
    case QAudio::FatalError:
        return QStringLiteral("The audio input device is no longer usable.");
    }
    return QStringLiteral("The audio input device failed.");
}

} // namespace

AudioCapture::AudioCapture(const QAudioDevice &device, const QAudioFormat &format)
    : m_deviceInfo(device), m_format(format)
{
}

void AudioCapture::open(QThread *home)
{
    // The source's platform half is a child of this object too, so all of it moves home.
    m_source = new QAudioSource(m_deviceInfo, m_format, this);
    // Without a size the sound server picks its own, seconds long: the first sound
    // would reach the program only that much later, and a short recording would be
    // stopped before anything arrived.
    m_source->setBufferSize(m_format.bytesForDuration(bufferMilliseconds * 1000));
    QIODevice *device = m_source->start(); // the wait the sound server decides
    const QAudio::Error error = m_source->error();
    QThread::currentThread()->quit();

    if (m_abandoned.loadAcquire()) {
        // Nobody waits for it: closed here, and deleted as this thread ends.
        if (device)
            m_source->stop();
        deleteLater();
        return;
    }
    const bool isOpen = device && error == QAudio::NoError;
    if (isOpen) {
        m_device = device;
        // The device the source reads through has no parent: it moves on its own.
        m_device->moveToThread(home);
        connect(m_device, &QIODevice::readyRead, this, &AudioCapture::readAvailable);
        connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            // A stop we did not ask for, with an error, is a failed device.
            if (m_source && state == QAudio::StoppedState && m_source->error() != QAudio::NoError)
                fail(describe(m_source->error()));
        });
    }
    moveToThread(home);
    if (isOpen)
        Q_EMIT opened();
    else
        Q_EMIT failed(error != QAudio::NoError ? describe(error) : describe(QAudio::OpenError));
}

void AudioCapture::close()
{
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = nullptr;
    if (m_source) {
        disconnect(m_source, nullptr, this, nullptr);
        m_source->stop();
        m_source = nullptr;
    }
}

void AudioCapture::readAvailable()
{
    const QByteArray pcm = readHeld();
    if (!pcm.isEmpty())
        Q_EMIT pcmReady(pcm);
}

QByteArray AudioCapture::readHeld()
{
    // Reading the source's device takes what the sound server has handed over, not
    // only what Qt already fetched.
    return m_device ? m_device->readAll() : QByteArray();
}

void AudioCapture::fail(const QString &reason)
{
    // Qt 6.4 crashes when it stops or deletes a PulseAudio source whose server
    // connection is gone, so a source that failed is let go of without either.
    // They are small objects and this happens once per lost sound server.
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = nullptr;
    m_source = nullptr;
    const QObjectList parts = children();
    for (QObject *child : parts) {
        disconnect(child, nullptr, this, nullptr);
        child->setParent(nullptr);
    }
    Q_EMIT failed(reason);
}

} // namespace sorvane
