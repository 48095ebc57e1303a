/*
 * Runs `pactl subscribe` and stamps each new source-output stream with the nanoseconds read from
 * one clock, and counts removed ones. Call start() first. Lines are read only when the event loop
 * delivers readyRead, so a stamp marks when the loop handled the event. now() reads the same
 * clock, so callers can subtract their own moments from lastStartAt().
 */
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QProcess>

namespace sorvane::testing {

// The sound server's stream events, timed as they arrive.
class StreamEvents {
public:
    bool start()
    {
        m_process.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine();
                if (line.contains("on source-output")) {
                    if (line.contains("'new'"))
                        m_newAt.append(m_clock.nsecsElapsed());
                    else if (line.contains("'remove'"))
                        ++m_removed;
                }
            }
        });
        m_clock.start();
        // False if pactl has not started within 10 seconds.
        return m_process.waitForStarted(10000);
    }
    ~StreamEvents()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    qint64 now() const { return m_clock.nsecsElapsed(); }
    qsizetype started() const { return m_newAt.size(); }
    // Needs started() above zero: the list is empty until a stream appears.
    qint64 lastStartAt() const { return m_newAt.last(); }
    int removed() const { return m_removed; }

private:
    QProcess m_process;
    QElapsedTimer m_clock;
    QList<qint64> m_newAt;
    int m_removed = 0;
};

} // namespace sorvane::testing
