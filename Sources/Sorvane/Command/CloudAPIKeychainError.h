#pragma once

#include "Command/AgentWritingProvider.h"

#include <QString>

namespace sorvane {

// Why a cloud API key could not be saved, read or removed, in words the settings
// screen shows.
class CloudAPIKeychainError {
public:
    // OperationFailed: a save or a removal the keyring refused; ReadFailed: a read it
    // refused (locked, not running) or answered with no usable text.
    enum class Kind { InvalidKey, OperationFailed, ReadFailed };

    static CloudAPIKeychainError invalidKey(AgentWritingProvider provider) { return {Kind::InvalidKey, provider, 0, {}}; }
    // `status` is the keyring's code; `systemMessage` its own description, when it gave one.
    static CloudAPIKeychainError operationFailed(AgentWritingProvider provider, qint32 status, QString systemMessage = {})
    {
        return {Kind::OperationFailed, provider, status, std::move(systemMessage)};
    }
    static CloudAPIKeychainError readFailed(AgentWritingProvider provider, qint32 status, QString systemMessage = {})
    {
        return {Kind::ReadFailed, provider, status, std::move(systemMessage)};
    }

    Kind kind() const { return m_kind; }
    AgentWritingProvider provider() const { return m_provider; }
    qint32 status() const { return m_status; }
    const QString &systemMessage() const { return m_systemMessage; }
    QString message() const;

    friend bool operator==(const CloudAPIKeychainError &, const CloudAPIKeychainError &) = default;

private:
    CloudAPIKeychainError(Kind kind, AgentWritingProvider provider, qint32 status, QString systemMessage)
        : m_kind(kind), m_provider(provider), m_status(status), m_systemMessage(std::move(systemMessage)) {}
    Kind m_kind;
    AgentWritingProvider m_provider;
    qint32 m_status;
    QString m_systemMessage;
};

// The provider's name as the key messages show it ("Local", "OpenAI", "Gemini", "Mistral").
QString providerDisplayName(AgentWritingProvider provider);

} // namespace sorvane
