/*
 * Adapts the settings screens' texts and choices for QML. Each static member turns QML's plain
 * ints, bools and variants into the core's enumerations and types. It then forwards the call to
 * SettingsTexts or MainWindowLayout and returns the result unchanged. Nothing is stored, so QML
 * may call these in any order and as often as it likes.
 */
#include "SettingsScreens.h"

#include "BuildConfig.h"
#include "MainWindow/MainWindowLayout.h"
#include "Services/Command/CloudAPIKeychainStore.h"
#include "Settings/SettingsTexts.h"

namespace sorvane {

QVariantList SettingsScreens::keyProviders()
{
    // Each provider is handed out as its enumeration's number. QML passes that same number back to
    // providerName and the other int-taking calls, which cast it back with
    // AgentWritingProvider(provider).
    QVariantList list;
    for (const auto provider : SettingsTexts::keyProviders())
        list.append(int(provider));
    return list;
}

QStringList SettingsScreens::areaTitles()
{
    return {QStringLiteral("Shortcuts"), QStringLiteral("Behaviour"), QStringLiteral("Account")};
}

QString SettingsScreens::buildLabel()
{
    // Built from the compile-time SORVANE_VERSION and SORVANE_BUILD, so the label cannot change
    // while the program runs, as the CONSTANT property declares. MainMenuModel::aboutVersion
    // builds the same text.
    return SettingsTexts::buildLabel(QStringLiteral(SORVANE_VERSION), QStringLiteral(SORVANE_BUILD));
}

// The int must be one of the numbers keyProviders handed out; it is cast back without any check of
// its range.
QString SettingsScreens::providerName(int provider) { return providerDisplayName(AgentWritingProvider(provider)); }

QString SettingsScreens::keyRowDetail(int provider, bool configured, bool keysLoaded, const QString &loadError)
{
    return SettingsTexts::keyRowDetail(AgentWritingProvider(provider), configured, keysLoaded, loadError);
}

QString SettingsScreens::keyRowButtonTitle(bool open, bool configured) { return SettingsTexts::keyRowButtonTitle(open, configured); }

QString SettingsScreens::keyFieldPlaceholder(int provider, bool configured)
{
    return SettingsTexts::keyFieldPlaceholder(AgentWritingProvider(provider), configured);
}

QUrl SettingsScreens::keyManagementPage(int provider) { return SettingsTexts::keyManagementPage(AgentWritingProvider(provider)); }

bool SettingsScreens::canSaveKey(const QString &draft, bool pending) { return SettingsTexts::canSaveKey(draft, pending); }

bool SettingsScreens::accountShowsBanner(const QVariant &resolution)
{
    // QML passes the state's errorResolution as a QVariant. Anything that does not hold an
    // ErrorResolution, an empty variant included, gives false rather than being converted, so no
    // banner shows.
    if (resolution.metaType() != QMetaType::fromType<ErrorResolution>())
        return false;
    return SettingsTexts::accountShowsBanner(resolution.value<ErrorResolution>());
}

bool SettingsScreens::behaviourShowsBanner(const QVariant &resolution)
{
    // The same type guard as accountShowsBanner; the Behaviour area applies its own rule to the
    // same value.
    if (resolution.metaType() != QMetaType::fromType<ErrorResolution>())
        return false;
    return SettingsTexts::behaviourShowsBanner(resolution.value<ErrorResolution>());
}

QString SettingsScreens::permissionDetail(bool granted, bool available)
{
    return SettingsTexts::permissionDetail(granted, available);
}
QString SettingsScreens::accessibilityDetail(bool granted, bool autoPasteAvailable, bool asksEachTime)
{
    return SettingsTexts::accessibilityDetail(granted, autoPasteAvailable, asksEachTime);
}

QString SettingsScreens::updatesDetail(bool configured, bool updatedBySystem)
{
    return SettingsTexts::updatesDetail(configured, updatedBySystem);
}
// Shares the main window's section wording, so the settings tabs and the main window sections read
// out the same to assistive tools.
QString SettingsScreens::tabAccessibilityValue(bool selected) { return MainWindowLayout::sectionAccessibilityValue(selected); }

} // namespace sorvane
