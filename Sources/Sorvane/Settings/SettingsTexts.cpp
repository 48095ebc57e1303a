/*
 * Turns a few flags, provider values and strings into the texts, choices and links that the
 * settings screens show. Each function stands alone and has no state, except that several take
 * provider names from providerDisplayName, and accessibilityDetail falls back to permissionDetail.
 */
#include "Settings/SettingsTexts.h"

#include "Command/CloudAPIKeychainError.h"

namespace sorvane::SettingsTexts {

QString buildLabel(const QString &shortVersion, const QString &build)
{
    // Blankness is tested on trimmed copies, but the shown text is untrimmed, and the build is
    // compared exactly with the short version as given.
    const QString version = shortVersion.trimmed().isEmpty() ? QStringLiteral("\u2014") : shortVersion;
    if (build.trimmed().isEmpty() || build == shortVersion)
        return version;
    return version + QStringLiteral(" (") + build + QStringLiteral(")");
}

QList<AgentWritingProvider> keyProviders()
{
    // The Local provider has no key row.
    return {AgentWritingProvider::OpenAI, AgentWritingProvider::Gemini, AgentWritingProvider::Mistral};
}

QString defaultModelID(AgentWritingProvider provider)
{
    // Local, and any value the switch does not name, gives an empty ID.
    switch (provider) {
    case AgentWritingProvider::OpenAI: return QStringLiteral("openai-luna");
    case AgentWritingProvider::Gemini: return QStringLiteral("gemini-flash");
    case AgentWritingProvider::Mistral: return QStringLiteral("mistral-small");
    case AgentWritingProvider::Local: break;
    }
    return {};
}

QString keyRowDetail(AgentWritingProvider provider, bool configured, bool keysLoaded, const QString &loadError)
{
    // The order sets which state wins: a stored key over a load error, and a load error over a
    // keyring still loading. A missing key is named only after a load that succeeded.
    if (configured)
        return QStringLiteral("Saved in the system keyring \u00b7 ready for Command");
    if (!loadError.isEmpty())
        return loadError;
    if (!keysLoaded)
        return QStringLiteral("Waiting for the system keyring\u2026");
    return QStringLiteral("Required for ") + providerDisplayName(provider) + QStringLiteral(" writing models");
}

QString keyRowButtonTitle(bool open, bool configured)
{
    if (open)
        return QStringLiteral("Close");
    return configured ? QStringLiteral("Replace") : QStringLiteral("Add");
}

QString keyFieldPlaceholder(AgentWritingProvider provider, bool configured)
{
    if (configured)
        return QStringLiteral("Paste a new key to replace the saved key");
    // Only this provider's placeholder hints at the key's prefix; the others give just the
    // provider's name.
    if (provider == AgentWritingProvider::OpenAI)
        return QStringLiteral("Paste your OpenAI API key (sk-\u2026)");
    return QStringLiteral("Paste your ") + providerDisplayName(provider) + QStringLiteral(" API key");
}

QUrl keyManagementPage(AgentWritingProvider provider)
{
    // Local, and any value the switch does not name, gives an empty QUrl.
    switch (provider) {
    case AgentWritingProvider::OpenAI: return QUrl(QStringLiteral("https://platform.openai.com/api-keys"));
    // Google keeps Gemini's keys in its AI Studio, under a path of its own.
    case AgentWritingProvider::Gemini: return QUrl(QStringLiteral("https://aistudio.google.com/app/apikey"));
    case AgentWritingProvider::Mistral: return QUrl(QStringLiteral("https://console.mistral.ai/api-keys"));
    case AgentWritingProvider::Local: break;
    }
    return {};
}

bool canSaveKey(const QString &draft, bool pending)
{
    return !pending && !draft.trimmed().isEmpty();
}

QString savedMessage(const QString &modelName)
{
    return QStringLiteral("Saved securely. ") + modelName + QStringLiteral(" is now the active Command model.");
}

QString removedMessage() { return QStringLiteral("Removed from the system keyring."); }

QString removalTitle(std::optional<AgentWritingProvider> provider)
{
    // With no provider awaiting removal, the title speaks of the cloud key in general.
    const QString name = provider ? providerDisplayName(*provider) : QStringLiteral("cloud");
    return QStringLiteral("Remove the ") + name + QStringLiteral(" API key?");
}

bool accountShowsBanner(const std::optional<ErrorResolution> &resolution)
{
    if (!resolution)
        return false;
    const auto kind = resolution->destination.kind();
    return kind == ErrorResolutionDestination::Kind::ApiKeys || kind == ErrorResolutionDestination::Kind::Permissions;
}

bool behaviourShowsBanner(const std::optional<ErrorResolution> &resolution)
{
    return resolution && resolution->destination.kind() == ErrorResolutionDestination::Kind::CommandSettings;
}

bool savingKeyClearsBanner(const std::optional<ErrorResolution> &resolution)
{
    return resolution && resolution->destination.kind() == ErrorResolutionDestination::Kind::ApiKeys;
}

QString permissionDetail(bool granted, bool available)
{
    // Unavailability outranks the grant, so a granted permission still reads as not available.
    if (!available)
        return QStringLiteral("Not available on this desktop");
    return granted ? QStringLiteral("Granted") : QStringLiteral("Required for the full workflow");
}

QString accessibilityDetail(bool granted, bool autoPasteAvailable, bool asksEachTime)
{
    // Reading the selected text still needs the accessibility bus there: the row asks for
    // it, and says what it is for.
    if (!autoPasteAvailable) {
        const QString unavailable = asksEachTime
                                        ? QStringLiteral("Auto-paste is not available: this desktop would ask for permission "
                                                         "each time Sorvane starts")
                                        : QStringLiteral("Auto-paste is not available on this desktop");
        // Once access is granted, the sentence asking for it is left off.
        return granted ? unavailable : unavailable + QStringLiteral("; allow it to send selected text to Command");
    }
    // Where auto-paste works, the row reads like any other permission row, always counted as
    // available.
    return permissionDetail(granted);
}

QString updatesDetail(bool configured, bool updatedBySystem)
{
    // A configured feed wins over updatedBySystem; the last text shows only for a build with no
    // feed.
    if (configured)
        return QStringLiteral("Sorvane checks once a day and downloads verified updates");
    return updatedBySystem ? QStringLiteral("This copy of Sorvane is updated the way it was installed, by the system.")
                           : QStringLiteral("The update feed URL still needs to be added for the public release.");
}

} // namespace sorvane::SettingsTexts
