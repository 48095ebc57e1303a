/*
 * Checks HomeScreen's pure functions. They turn an AttentionInputs snapshot of permissions,
 * models, keys and shortcuts into the home screen's attention items, and also build the labels
 * around them: shortcut headline, promise line, readiness, weekly minutes and the dictation
 * button. Each case starts from allWell, which yields no items, and changes through with only the
 * fields it is about, so every expected item traces back to one changed input. Item lists are
 * compared by id, in the order attentionItems returns them: accessibility, microphone, speech
 * model, writing model or cloud key, then refused shortcuts.
 */
#include "MainWindow/HomeAttention.h"

#include <QTest>

using namespace sorvane;

// Lets QTest hold AttentionInputs in a data column and return it through QFETCH.
Q_DECLARE_METATYPE(sorvane::AttentionInputs)

namespace {

// Everything in order: no item shows.
AttentionInputs allWell()
{
    // autoPasteAvailable is left at its default, which the "accessibility revoked" row shows
    // allows the accessibility item to appear. LlamaCPP is a provider that raises no key item.
    AttentionInputs inputs;
    inputs.accessibilityGranted = true;
    inputs.microphoneGranted = true;
    inputs.speechModelSelected = true;
    inputs.selectedModelFileExists = true;
    inputs.selectedAgentModelProvider = AgentModelProvider::LlamaCPP;
    return inputs;
}

// Copies the baseline and applies one mutating lambda, so each row states only how it differs from
// allWell.
template <typename Change>
AttentionInputs with(Change change)
{
    AttentionInputs inputs = allWell();
    change(inputs);
    return inputs;
}

// Fields are the recorder id, the shortcut's name, its keys and the reason. The item puts the name
// and keys in its title and the reason in its detail.
RefusedShortcut refused(const QString &recorder, const QString &name)
{
    return {recorder, name, QStringLiteral("Alt+Space"), QStringLiteral("In use by another program")};
}

// Reduces items to their ids, so a whole list and its order are compared in one QCOMPARE.
QStringList idsOf(const QList<AttentionItem> &items)
{
    QStringList ids;
    for (const AttentionItem &item : items)
        ids.append(item.id);
    return ids;
}

} // namespace

class HomeAttentionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A LlamaCPP or AppleSystem model raises no key item, and an unset Command model raises
    // "writing-model" only when chosenOnDeviceModelAbsent is set. Accessibility is asked for only
    // while autoPasteAvailable is true. A download error raises the speech-model item only while
    // the onboarding model is pending. A cloud provider raises "cloud-key-" plus its name unless
    // configuredCloudProviders lists that same provider. Refused shortcuts come after the rest,
    // one item each, with "shortcut-" plus the recorder id.
    void whichItemsShow_data()
    {
        QTest::addColumn<AttentionInputs>("inputs");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all well") << allWell() << QStringList{};
        QTest::newRow("on-device model") << with([](auto &i) { i.selectedAgentModelProvider = AgentModelProvider::AppleSystem; })
                                         << QStringList{};
        QTest::newRow("no Command model found") << with([](auto &i) { i.selectedAgentModelProvider.reset(); })
                                                << QStringList{};
        QTest::newRow("on-device model chosen, this computer has none") << with([](auto &i) {
            i.selectedAgentModelProvider.reset();
            i.chosenOnDeviceModelAbsent = true;
        }) << QStringList{"writing-model"};
        QTest::newRow("cloud model with its key")
            << with([](auto &i) {
                   i.selectedAgentModelProvider = AgentModelProvider::Gemini;
                   i.configuredCloudProviders = {AgentWritingProvider::Gemini};
               })
            << QStringList{};
        QTest::newRow("accessibility revoked") << with([](auto &i) { i.accessibilityGranted = false; })
                                               << QStringList{"accessibility"};
        QTest::newRow("microphone off") << with([](auto &i) { i.microphoneGranted = false; })
                                        << QStringList{"microphone"};
        // Where no keystroke can paste, allowing accessibility would not help.
        QTest::newRow("accessibility off, no keystroke path") << with([](auto &i) {
            i.accessibilityGranted = false;
            i.autoPasteAvailable = false;
        }) << QStringList{};
        QTest::newRow("accessibility revoked, no keystroke path, microphone off") << with([](auto &i) {
            i.accessibilityGranted = false;
            i.accessibilityGrantSeen = true;
            i.autoPasteAvailable = false;
            i.microphoneGranted = false;
        }) << QStringList{"microphone"};
        QTest::newRow("no speech model selected") << with([](auto &i) { i.speechModelSelected = false; })
                                                  << QStringList{"speech-model"};
        QTest::newRow("selected model's file is gone") << with([](auto &i) { i.selectedModelFileExists = false; })
                                                       << QStringList{"speech-model"};
        QTest::newRow("onboarding download failed, model still pending")
            << with([](auto &i) {
                   i.onboardingModelPending = true;
                   i.preferredSpeechModelDownloadError = QStringLiteral("The network connection was lost.");
               })
            << QStringList{"speech-model"};
        QTest::newRow("download failed but another installed model was picked")
            << with([](auto &i) { i.preferredSpeechModelDownloadError = QStringLiteral("lost"); }) << QStringList{};
        QTest::newRow("pending download without a failure")
            << with([](auto &i) { i.onboardingModelPending = true; }) << QStringList{};
        QTest::newRow("OpenAI model without a key")
            << with([](auto &i) { i.selectedAgentModelProvider = AgentModelProvider::OpenAI; })
            << QStringList{"cloud-key-openAI"};
        QTest::newRow("Mistral model, only another provider has a key")
            << with([](auto &i) {
                   i.selectedAgentModelProvider = AgentModelProvider::Mistral;
                   i.configuredCloudProviders = {AgentWritingProvider::OpenAI};
               })
            << QStringList{"cloud-key-mistral"};
        QTest::newRow("no permissions and no speech model")
            << with([](auto &i) {
                   i.accessibilityGranted = false;
                   i.microphoneGranted = false;
                   i.speechModelSelected = false;
               })
            << QStringList{"accessibility", "microphone", "speech-model"};
        QTest::newRow("every kind, in the table's order")
            << with([](auto &i) {
                   i.accessibilityGranted = false;
                   i.microphoneGranted = false;
                   i.selectedModelFileExists = false;
                   i.selectedAgentModelProvider = AgentModelProvider::Gemini;
               })
            << QStringList{"accessibility", "microphone", "speech-model", "cloud-key-gemini"};
        QTest::newRow("a fresh home on this computer")
            << with([](auto &i) {
                   i.selectedModelFileExists = false;
                   i.selectedAgentModelProvider.reset();
                   i.chosenOnDeviceModelAbsent = true;
               })
            << QStringList{"speech-model", "writing-model"};
        QTest::newRow("refused shortcuts after the rest, one each, in their recorders' order")
            << with([](auto &i) {
                   i.microphoneGranted = false;
                   i.refusedShortcuts = {refused("toggle", "Dictate"), refused("agent", "Command"),
                                         refused("profile:AB12", "Formal")};
               })
            << QStringList{"microphone", "shortcut-toggle", "shortcut-agent", "shortcut-profile:AB12"};
    }

    void whichItemsShow()
    {
        QFETCH(AttentionInputs, inputs);
        QFETCH(QStringList, expected);
        QCOMPARE(idsOf(HomeScreen::attentionItems(inputs)), expected);
    }

    // The headline shows the Dictate keys when they are usable, "Bind a desktop shortcut" when
    // shortcuts are unavailable and "Shortcut unavailable" when they are refused. The Command
    // value reads "Unavailable" when refused and "Bind in desktop settings" when shortcuts are
    // unavailable. A refused promise line gives the keys, then the reason with its first letter
    // lowered. When shortcuts are unavailable, the line quotes the given command exactly as
    // passed, spaces and quotes included.
    void shortcutWordsFollowTheSession_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("dictationRefused");
        QTest::addColumn<bool>("commandRefused");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("promise");
        QTest::newRow("X11") << true << false << false << "Alt+Space" << "Ctrl+Alt+Space"
                             << "Dictate into any app. Nothing leaves this computer.";
        // Nothing holds the keys: the user binds the control command in the desktop.
        QTest::newRow("Wayland without the desktop's portal")
            << false << false << false << "Bind a desktop shortcut" << "Bind in desktop settings"
            << "Bind it in your desktop\u2019s keyboard settings: '/home/u/my build/sorvane' --toggle-dictation. Or start dictation "
               "below or from the tray menu. Nothing leaves this computer.";
        QTest::newRow("Dictation shortcut refused")
            << true << true << false << "Shortcut unavailable" << "Ctrl+Alt+Space"
            << "Alt+Space: in use by another program. Change it below, or start dictation with the button.";
        QTest::newRow("Command shortcut refused") << true << false << true << "Alt+Space" << "Unavailable"
                                                  << "Dictate into any app. Nothing leaves this computer.";
    }
    void shortcutWordsFollowTheSession()
    {
        QFETCH(bool, available);
        QFETCH(bool, dictationRefused);
        QFETCH(bool, commandRefused);
        QFETCH(QString, headline);
        QFETCH(QString, command);
        QFETCH(QString, promise);
        // Keys and reason reach promiseLine only in refused rows, so the other rows pass empty
        // strings.
        QCOMPARE(HomeScreen::shortcutHeadline(QStringLiteral("Alt+Space"), available, dictationRefused), headline);
        QCOMPARE(HomeScreen::commandShortcutValue(QStringLiteral("Ctrl+Alt+Space"), available, commandRefused), command);
        QCOMPARE(HomeScreen::promiseLine(available, dictationRefused ? QStringLiteral("Alt+Space") : QString(),
                                         dictationRefused ? QStringLiteral("In use by another program") : QString(),
                                         QStringLiteral("'/home/u/my build/sorvane' --toggle-dictation")),
                 promise);
    }

    // The desktop left the keys unbound: they are changed in its settings, not below.
    void unboundByTheDesktopSaysWhereToBind()
    {
        // This reason gets a tail pointing to the desktop's keyboard settings instead of "Change
        // it below", and, unlike the unavailable-session line, it does not quote the command
        // passed in.
        QCOMPARE(HomeScreen::promiseLine(true, QStringLiteral("Alt+Space"), QStringLiteral("Not bound by the desktop"),
                                         QStringLiteral("sorvane --toggle-dictation")),
                 QStringLiteral("Alt+Space: not bound by the desktop. Give Sorvane\u2019s Dictate keys in your "
                                "desktop\u2019s keyboard settings, or start dictation with the button."));
    }

    // accessibilityGrantSeen changes "is off" to "was revoked" and adds "again" to the detail. A
    // download in progress shows the model's name and its progress as a percentage, 0.42 as "42%",
    // and hides the earlier failure. A failed download quotes its message, and a non-zero
    // missingSpeechModelNotAModelSize adds a sentence with that byte count. Cloud-key titles name
    // the provider.
    void itemTexts_data()
    {
        QTest::addColumn<AttentionInputs>("inputs");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("actionTitle");
        QTest::addColumn<int>("action");
        QTest::newRow("accessibility never granted") << with([](auto &i) { i.accessibilityGranted = false; })
                                                     << "Accessibility access is off"
                                                     << "Auto-paste is off until you allow it" << "Allow"
                                                     << int(AttentionAction::AllowAccessibility);
        QTest::newRow("accessibility revoked") << with([](auto &i) {
            i.accessibilityGranted = false;
            i.accessibilityGrantSeen = true;
        }) << "Accessibility access was revoked"
                                               << "Auto-paste is off until you allow it again" << "Allow"
                                               << int(AttentionAction::AllowAccessibility);
        QTest::newRow("microphone") << with([](auto &i) { i.microphoneGranted = false; }) << "Microphone access is off"
                                    << "Dictation cannot record" << "Allow" << int(AttentionAction::RequestMicrophone);
        // The speech model's item follows what Get did, and says a file can be put in place by hand.
        QTest::newRow("speech model") << with([](auto &i) { i.speechModelSelected = false; })
                                      << "Speech model is missing"
                                      << "Dictation needs a model on this computer. A model file can also be put in the models folder by hand."
                                      << "Get" << int(AttentionAction::GetSpeechModel);
        QTest::newRow("speech model downloading") << with([](auto &i) {
            i.selectedModelFileExists = false;
            i.missingSpeechModelName = QStringLiteral("Pocket");
            i.missingSpeechModelProgress = 0.42;
            i.missingSpeechModelFailure = QStringLiteral("an earlier one");
        }) << "Speech model is missing" << "Downloading Pocket · 42%" << "Get" << int(AttentionAction::GetSpeechModel);
        QTest::newRow("speech model download failed") << with([](auto &i) {
            i.selectedModelFileExists = false;
            i.missingSpeechModelName = QStringLiteral("Pocket");
            i.missingSpeechModelFailure = QStringLiteral("Host example.invalid not found");
        }) << "Speech model is missing"
           << "Download failed: Host example.invalid not found. A model file can also be put in the models folder by hand."
           << "Get"
           << int(AttentionAction::GetSpeechModel);
        QTest::newRow("speech model download failed, a file that is no model in its place") << with([](auto &i) {
            i.selectedModelFileExists = false;
            i.missingSpeechModelName = QStringLiteral("Pocket");
            i.missingSpeechModelFailure = QStringLiteral("Host example.invalid not found");
            i.missingSpeechModelNotAModelSize = 60;
        }) << "Speech model is missing"
           << "Download failed: Host example.invalid not found. Not a speech model file (60 bytes). Get replaces it. "
              "A model file can also be put in the models folder by hand."
           << "Get" << int(AttentionAction::GetSpeechModel);
        QTest::newRow("no on-device model") << with([](auto &i) {
            i.selectedAgentModelProvider.reset();
            i.chosenOnDeviceModelAbsent = true;
        }) << "No on-device model on this computer" << "Command needs a writing model: choose a local or cloud model"
           << "Choose" << int(AttentionAction::ShowModels);
        QTest::newRow("OpenAI") << with([](auto &i) { i.selectedAgentModelProvider = AgentModelProvider::OpenAI; })
                                << "OpenAI key is missing" << "The selected Command model needs it" << "Add key"
                                << int(AttentionAction::AddAPIKey);
        QTest::newRow("Gemini") << with([](auto &i) { i.selectedAgentModelProvider = AgentModelProvider::Gemini; })
                                << "Gemini key is missing" << "The selected Command model needs it" << "Add key"
                                << int(AttentionAction::AddAPIKey);
        QTest::newRow("Mistral") << with([](auto &i) { i.selectedAgentModelProvider = AgentModelProvider::Mistral; })
                                 << "Mistral key is missing" << "The selected Command model needs it" << "Add key"
                                 << int(AttentionAction::AddAPIKey);
        QTest::newRow("refused shortcut") << with([](auto &i) { i.refusedShortcuts = {refused("pushToTalk", "Push to talk")}; })
                                          << "Push to talk shortcut Alt+Space" << "In use by another program"
                                          << "Change" << int(AttentionAction::ChangeShortcut);
    }

    void itemTexts()
    {
        QFETCH(AttentionInputs, inputs);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(QString, actionTitle);
        QFETCH(int, action);
        const auto items = HomeScreen::attentionItems(inputs);
        // Each row must raise exactly one item. Actions are compared as ints because the column
        // stores them as int.
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].title, title);
        QCOMPARE(items[0].detail, detail);
        QCOMPARE(items[0].actionTitle, actionTitle);
        QCOMPARE(int(items[0].action), action);
    }

    // Of the three items, only the speech-model one carries a secondary action, which opens the
    // models folder; the others leave its title empty.
    void onlyTheSpeechModelItemOpensTheModelsFolder()
    {
        const auto items = HomeScreen::attentionItems(with([](auto &i) {
            i.microphoneGranted = false;
            i.speechModelSelected = false;
            i.chosenOnDeviceModelAbsent = true;
        }));
        QCOMPARE(idsOf(items), (QStringList{"microphone", "speech-model", "writing-model"}));
        QCOMPARE(items[0].secondaryActionTitle, QString());
        QCOMPARE(items[1].secondaryActionTitle, QStringLiteral("Open models folder"));
        QCOMPARE(items[1].secondaryAction, AttentionAction::OpenModelsFolder);
        QCOMPARE(items[2].secondaryActionTitle, QString());
    }

    void keyItemNamesItsProvider()
    {
        const auto items = HomeScreen::attentionItems(
            with([](auto &i) { i.selectedAgentModelProvider = AgentModelProvider::Mistral; }));
        // QList::value returns a default item on an empty list, so a missing item fails the
        // comparison instead of reading past the end.
        QCOMPARE(items.value(0).provider, std::optional(AgentWritingProvider::Mistral));
    }

    void shortcutItemOpensItsRecorder()
    {
        // The item carries the id of the recorder whose shortcut was refused.
        const auto items = HomeScreen::attentionItems(with([](auto &i) { i.refusedShortcuts = {refused("cancel", "Cancel")}; }));
        QCOMPARE(items.value(0).recorder, QStringLiteral("cancel"));
    }

    // Only the model and the Dictation shortcut count; a missing model is said first.
    void readiness_data()
    {
        QTest::addColumn<bool>("canDictate");
        QTest::addColumn<bool>("shortcutRefused");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("active");
        QTest::newRow("ready") << true << false << "Ready" << true;
        QTest::newRow("no model") << false << false << "Model needed" << false;
        QTest::newRow("shortcut refused") << true << true << "Shortcut needed" << false;
        QTest::newRow("both") << false << true << "Model needed" << false;
    }
    // Only "Ready" is active. When both problems hold, the model is named.
    void readiness()
    {
        QFETCH(bool, canDictate);
        QFETCH(bool, shortcutRefused);
        QFETCH(QString, label);
        QFETCH(bool, active);
        QCOMPARE(HomeScreen::readinessLabel(canDictate, shortcutRefused), label);
        QCOMPARE(HomeScreen::readinessActive(canDictate, shortcutRefused), active);
    }

    // Only 1 takes the singular; zero is plural.
    void weeklyMinutes_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0 << "0 minutes";
        QTest::newRow("one") << 1 << "1 minute";
        QTest::newRow("two") << 2 << "2 minutes";
        QTest::newRow("many") << 125 << "125 minutes";
    }

    void weeklyMinutes()
    {
        QFETCH(int, minutes);
        QFETCH(QString, expected);
        QCOMPARE(HomeScreen::weeklyMinutesLabel(minutes), expected);
    }

    // Only Recording turns the button into "Finish dictation"; processing, success and error all
    // offer to start again.
    void dictationButton_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("idle") << int(CaptureStatus::Kind::Idle) << "Start dictation";
        QTest::newRow("recording") << int(CaptureStatus::Kind::Recording) << "Finish dictation";
        QTest::newRow("processing") << int(CaptureStatus::Kind::Processing) << "Start dictation";
        QTest::newRow("success") << int(CaptureStatus::Kind::Success) << "Start dictation";
        QTest::newRow("error") << int(CaptureStatus::Kind::Error) << "Start dictation";
    }

    void dictationButton()
    {
        QFETCH(int, status);
        QFETCH(QString, expected);
        QCOMPARE(HomeScreen::dictationButtonTitle(CaptureStatus::Kind(status)), expected);
    }
};

// Runs the slots under a QCoreApplication with no GUI. The moc include is needed for the Q_OBJECT
// class defined in this file.
QTEST_GUILESS_MAIN(HomeAttentionTest)
#include "tst_home_attention.moc"
