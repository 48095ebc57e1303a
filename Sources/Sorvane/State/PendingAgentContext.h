#pragma once

#include "Services/Command/AgentContextCaptureService.h"

#include <QObject>
#include <optional>

namespace sorvane {

// The context a Command gathers while it already listens: the target with its element
// and selection, and the attachments, or the error that ends the Command. The listening
// Command holds it, and after the second press the transcription that needs it; the
// gathering holds it too, and tells by the count of holders whether anyone still wants
// what it made.
class PendingAgentContext final : public QObject {
    Q_OBJECT
public:
    using Captured = Result<AgentInvocationContext, AgentCaptureError>;

    bool isReady() const { return m_captured.has_value(); }
    // Only once isReady().
    const Captured &captured() const { return *m_captured; }
    void finish(Captured captured)
    {
        m_captured = std::move(captured);
        Q_EMIT ready();
    }

Q_SIGNALS:
    void ready();

private:
    std::optional<Captured> m_captured;
};

} // namespace sorvane
