/*
 * Turns a keyring failure into the sentence the settings screen shows. It names the provider
 * through providerDisplayName and adds the keyring's own description after a colon when one was
 * given.
 */
#include "Command/CloudAPIKeychainError.h"

namespace sorvane {

QString providerDisplayName(AgentWritingProvider provider)
{
    switch (provider) {
    case AgentWritingProvider::Local: return QStringLiteral("Local");
    case AgentWritingProvider::OpenAI: return QStringLiteral("OpenAI");
    case AgentWritingProvider::Gemini: return QStringLiteral("Gemini");
    case AgentWritingProvider::Mistral: return QStringLiteral("Mistral");
    }
    // Reached only for a value outside the four enumerators, which gets an empty name.
    return {};
}

QString CloudAPIKeychainError::message() const
{
    const QString name = providerDisplayName(m_provider);
    switch (m_kind) {
    case Kind::InvalidKey:
        // Only OpenAI gets a hint about the key's prefix; every other provider gets the generic
        // sentence with its name.
        if (m_provider == AgentWritingProvider::OpenAI)
            return QStringLiteral("Enter a valid OpenAI API key beginning with sk-.");
        return QStringLiteral("Enter a valid ") + name + QStringLiteral(" API key.");
    case Kind::OperationFailed:
        if (!m_systemMessage.isEmpty())
            return QStringLiteral("The ") + name + QStringLiteral(" API key could not be updated in the system keyring: ")
                + m_systemMessage;
        return QStringLiteral("The ") + name + QStringLiteral(" API key could not be updated in the system keyring.");
    case Kind::ReadFailed:
        if (!m_systemMessage.isEmpty())
            return QStringLiteral("The ") + name + QStringLiteral(" API key could not be read from the system keyring: ")
                + m_systemMessage;
        return QStringLiteral("The ") + name + QStringLiteral(" API key could not be read from the system keyring.");
    }
    return {};
}

} // namespace sorvane
