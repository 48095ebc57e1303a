#include "Platform/Multimedia/QtAudioInput.h"

#include "Platform/Multimedia/AudioCapture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

namespace sorvane {

namespace {

QAudioFormat recordingFormat()
{
    QAudioFormat format;
    format.setSampleRate(AudioInput::sampleRate);
    format.setChannelCount(AudioInput::channelCount);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

QList<QByteArray> inputIds()
{
    QList<QByteArray> ids;
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        ids.append(device.id());
    return ids;
}

} // namespace

QtAudioInput::QtAudioInput(QObject *parent) : AudioInput(parent), m_knownInputs(inputIds())
{
    auto *devices = new QMediaDevices(this);
    connect(devices, &QMediaDevices::audioInputsChanged, this, &QtAudioInput::checkInputs);
    // Qt 6.4's PulseAudio backend keeps its list of devices current but does not say
    // when a device comes or goes. While there is none, the list is looked at every two
    // seconds, so that a microphone plugged in is seen; with one, an idle program wakes
    // for nothing (a device gone is found when the screens look again or a recording
    // starts).
    m_poll = new QTimer(this);
    m_poll->setTimerType(Qt::VeryCoarseTimer);
    m_poll->setInterval(std::chrono::seconds(2));
    connect(m_poll, &QTimer::timeout, this, &QtAudioInput::checkInputs);
    pollWhileNone();
    prepareStreamEngine(QMediaDevices::defaultAudioInput());
}

void QtAudioInput::checkInputs()
{
    QList<QByteArray> inputs = inputIds();
    if (inputs == m_knownInputs)
        return;
    m_knownInputs = std::move(inputs);
    pollWhileNone();
    Q_EMIT inputDevicesChanged();
}

void QtAudioInput::pollWhileNone()
{
    if (m_knownInputs.isEmpty())
        m_poll->start();
    else
        m_poll->stop();
}

QtAudioInput::~QtAudioInput()
{
    stop();
}

// Qt 6.4's PulseAudio backend makes the engine its streams share at the first open, in
// the thread that opens, and tells of a lost server through that thread's event loop:
// this thread's, where the sources live once open. An open with no format makes the
// engine here and ends before there is any stream.
void QtAudioInput::prepareStreamEngine(const QAudioDevice &device)
{
    if (m_streamEngineReady || device.isNull())
        return;
    auto *probe = new QAudioSource(device, QAudioFormat(), this);
    probe->start();
    // Qt 6.4's source runs the event loop as it is deleted: not from inside start().
    probe->deleteLater();
    m_streamEngineReady = true;
}

bool QtAudioInput::hasInputDevice() const
{
    // Looked at afresh: what the screens are told also tells the poll whether to run.
    const_cast<QtAudioInput *>(this)->checkInputs();
    return !m_knownInputs.isEmpty();
}

Result<Done, QString> QtAudioInput::start()
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return QStringLiteral("No audio input device is available.");
    const QAudioFormat format = recordingFormat();
    if (!device.isFormatSupported(format))
        return QStringLiteral("The audio input device cannot record 16 kHz mono 16-bit sound.");
    prepareStreamEngine(device);

    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("Audio capture"));
    auto *capture = new AudioCapture(device, format);
    capture->moveToThread(thread);
    connect(thread, &QThread::started, capture, [capture, home = this->thread()] { capture->open(home); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);

    // What a capture says reaches this thread once it is home; one no longer wanted
    // is ended there.
    connect(capture, &AudioCapture::pcmReady, this, &AudioInput::pcmReady);
    connect(capture, &AudioCapture::opened, this, [this, capture] {
        if (capture == m_capture)
            m_captureOpened = true;
        else
            end(capture);
    });
    // Opening is the capture's: a device that cannot be opened ends the recording as a
    // device that stops working does.
    connect(capture, &AudioCapture::failed, this, [this, capture](const QString &reason) {
        capture->deleteLater();
        if (capture != m_capture)
            return;
        m_capture = nullptr;
        m_captureOpened = false;
        Q_EMIT failed(reason);
    });
    m_capture = capture;
    m_captureOpened = false;
    thread->start();
    return Done{};
}

void QtAudioInput::stop()
{
    AudioCapture *capture = std::exchange(m_capture, nullptr);
    if (!capture)
        return;
    disconnect(capture, &AudioCapture::pcmReady, this, nullptr);
    capture->abandon();
    // One still opening ends by itself, or as it comes home.
    if (std::exchange(m_captureOpened, false))
        end(capture);
}

std::optional<QByteArray> QtAudioInput::readHeld()
{
    // One still opening belongs to its own thread.
    if (!m_capture || !m_captureOpened)
        return std::nullopt;
    return m_capture->readHeld();
}

void QtAudioInput::end(AudioCapture *capture)
{
    capture->close();
    // This may run inside the source's own signal: let it finish first.
    capture->deleteLater();
}

} // namespace sorvane
