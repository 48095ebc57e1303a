/*
 * Table tests for SettingsAreaRules, the pure functions behind the settings rows. These include
 * dimming and the shown state of the paste and restore controls, the per-provider thinking-level
 * rows and the writing of a choice back into AgentSettings. They also cover row texts, the preview
 * scheme and bars, and the profile limit. Each function is called directly on values or on
 * AgentSettings, so QTEST_APPLESS_MAIN runs them without an application object.
 */
#include "SettingsAreaRules.h"

#include <QTest>

using namespace sorvane;
using R = SettingsAreaRules;

class SettingsAreaRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The restore switch follows paste alone; the delay stepper needs both paste and restore on.
    void dimming_data()
    {
        QTest::addColumn<bool>("paste");
        QTest::addColumn<bool>("restore");
        QTest::addColumn<bool>("switchEnabled");
        QTest::addColumn<bool>("stepperEnabled");
        QTest::newRow("paste off, restore on") << false << true << false << false;
        QTest::newRow("paste off, restore off") << false << false << false << false;
        QTest::newRow("paste on, restore off") << true << false << true << false;
        QTest::newRow("paste on, restore on") << true << true << true << true;
    }
    void dimming()
    {
        QFETCH(bool, paste);
        QFETCH(bool, restore);
        QFETCH(bool, switchEnabled);
        QFETCH(bool, stepperEnabled);
        QCOMPARE(R::restoreSwitchEnabled(paste), switchEnabled);
        // Where no keystroke can paste, the switch shows off whatever is stored.
        QCOMPARE(R::pasteShownOn(paste, true), paste);
        // With no keystroke able to paste, the switch shows off even when paste is stored on.
        QVERIFY(!R::pasteShownOn(paste, false));
        QCOMPARE(R::restoreDelayEnabled(paste, restore), stepperEnabled);
        // A disabled control is dimmed to 0.46; an enabled one is fully opaque.
        QCOMPARE(R::controlOpacity(stepperEnabled), stepperEnabled ? 1.0 : 0.46);
    }

    void reasoningRows_data()
    {
        // Providers travel as int and are cast back below, so no metatype for the enum is needed.
        QTest::addColumn<int>("provider");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("options");
        // The local provider has no row and no options, but still has a title.
        QTest::newRow("local") << int(AgentWritingProvider::Local) << false << "Local thinking level" << QStringList{};
        QTest::newRow("OpenAI") << int(AgentWritingProvider::OpenAI) << true << "OpenAI thinking level"
                                << QStringList{"Automatic", "Instant", "Quick", "Balanced", "Thorough", "Deep", "Max"};
        QTest::newRow("Gemini") << int(AgentWritingProvider::Gemini) << true << "Gemini thinking level"
                                << QStringList{"Automatic", "Instant", "Quick", "Balanced", "Thorough"};
        QTest::newRow("Mistral") << int(AgentWritingProvider::Mistral) << true << "Mistral thinking level"
                                 << QStringList{"Automatic", "Instant", "Thorough"};
    }
    void reasoningRows()
    {
        QFETCH(int, provider);
        QFETCH(bool, shown);
        QFETCH(QString, title);
        QFETCH(QStringList, options);
        AgentSettings settings;
        settings.writingProvider = AgentWritingProvider(provider);
        QCOMPARE(R::showsReasoningRow(settings), shown);
        QCOMPARE(R::reasoningRowTitle(settings), title);
        QCOMPARE(R::reasoningOptionTitles(settings), options);
        // On default settings an offered provider selects its first option; the local one selects
        // nothing, -1.
        QCOMPARE(R::reasoningSelectedIndex(settings), shown ? 0 : -1);
    }

    // A stored effort the provider does not offer selects nothing, still gives the
    // detail, and only an offered one replaces it.
    void anEffortNotOfferedSelectsNothing()
    {
        AgentSettings settings;
        settings.writingProvider = AgentWritingProvider::OpenAI;
        settings.openAIReasoningEffort = AgentReasoningEffort::Minimal;
        QCOMPARE(R::reasoningSelectedIndex(settings), -1);
        QCOMPARE(R::reasoningDetail(settings), QStringLiteral("No extra thinking \u2014 the fastest responses"));
        // Indices outside the offered list, here 9 above the seven OpenAI options and -1 below
        // them, return the settings unchanged.
        QCOMPARE(R::withReasoningChoice(settings, 9), settings);
        QCOMPARE(R::withReasoningChoice(settings, -1), settings);
        // Index 3 is "Balanced" in the OpenAI list and stores Medium, leaving Gemini's effort as
        // it was.
        const AgentSettings chosen = R::withReasoningChoice(settings, 3);
        QCOMPARE(chosen.openAIReasoningEffort, AgentReasoningEffort::Medium);
        QCOMPARE(chosen.geminiReasoningEffort, settings.geminiReasoningEffort);
        QCOMPARE(R::reasoningSelectedIndex(chosen), 3);
        // Each provider keeps its own.
        AgentSettings gemini = chosen;
        gemini.writingProvider = AgentWritingProvider::Gemini;
        // Gemini's effort was never changed, so it still selects its first option.
        QCOMPARE(R::reasoningSelectedIndex(gemini), 0);
        // For Gemini, index 1 ("Instant") stores Minimal.
        QCOMPARE(R::withReasoningChoice(gemini, 1).geminiReasoningEffort, AgentReasoningEffort::Minimal);
        // Nothing to choose for the local models.
        AgentSettings local = chosen;
        local.writingProvider = AgentWritingProvider::Local;
        // With no options, even index 0 leaves the local settings unchanged.
        QCOMPARE(R::withReasoningChoice(local, 0), local);
    }

    void textsOfTheRows_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        // The actual texts are computed while the table is built; the test body compares them
        // only.
        QTest::newRow("delay") << R::restoreDelayLabel(3) << "3 s";
        QTest::newRow("delay, spoken") << R::restoreDelayAccessibleValue(60) << "60 seconds";
        QTest::newRow("paste, keystrokes paste") << R::pasteDetail("Insert the transcript at your cursor", true)
                                                 << "Insert the transcript at your cursor";
        QTest::newRow("paste, copy only")
            << R::pasteDetail("Insert the transcript at your cursor", false)
            << "Auto-paste is not available on this desktop: the result is copied, press Ctrl+V to paste it";
        // The third argument picks the wording for a desktop that would ask permission at each
        // start.
        QTest::newRow("paste, copy only, asked every time")
            << R::pasteDetail("Insert the transcript at your cursor", false, true)
            << "Auto-paste is not available: this desktop would ask for permission "
               "each time Sorvane starts. The result is copied, "
               "press Ctrl+V to paste it";
        QTest::newRow("login, no message") << R::loginDetail(QString()) << "Start Sorvane automatically when you log in";
        QTest::newRow("login, refused") << R::loginDetail("The autostart folder is read-only.")
                                        << "The autostart folder is read-only.";
        QTest::newRow("no terms") << R::vocabularyDetail(0) << "No spelling hints yet";
        // A count of 1 takes the singular "term"; 0 has its own text.
        QTest::newRow("one term") << R::vocabularyDetail(1) << "1 term the recognizer should spell your way";
        QTest::newRow("two terms") << R::vocabularyDetail(2) << "2 terms the recognizer should spell your way";
        QTest::newRow("classic tile") << R::sizeAccessibleName(0) << "Classic overlay size";
        QTest::newRow("mini tile") << R::sizeAccessibleName(1) << "Mini overlay size";
        QTest::newRow("smart dictation, no on-device model")
            << R::smartDictationDetail(false) << "Unavailable: cleanup runs on the on-device model, and this computer has none";
        QTest::newRow("selected") << R::selectionAccessibleValue(true) << "Selected";
        QTest::newRow("not selected") << R::selectionAccessibleValue(false) << "Not selected";
    }
    // Without the on-device model the switch shows off whatever is stored.
    void smartDictationSwitch()
    {
        // The switch shows on only when both arguments are true.
        QVERIFY(R::smartDictationShownOn(true, true));
        QVERIFY(!R::smartDictationShownOn(true, false));
        QVERIFY(!R::smartDictationShownOn(false, true));
        // Even when shown, the detail keeps the requirement at its end.
        QVERIFY(R::smartDictationDetail(true).endsWith("Requires the on-device model"));
    }

    void textsOfTheRows()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void previewScheme_data()
    {
        QTest::addColumn<int>("appearance");
        QTest::addColumn<bool>("desktopDark");
        QTest::addColumn<bool>("dark");
        // An explicit Light or Dark ignores the desktop; Automatic follows it.
        QTest::newRow("light on a dark desktop") << int(OverlayAppearance::Light) << true << false;
        QTest::newRow("dark on a light desktop") << int(OverlayAppearance::Dark) << false << true;
        QTest::newRow("automatic follows dark") << int(OverlayAppearance::Automatic) << true << true;
        QTest::newRow("automatic follows light") << int(OverlayAppearance::Automatic) << false << false;
    }
    void previewScheme()
    {
        QFETCH(int, appearance);
        QFETCH(bool, desktopDark);
        QFETCH(bool, dark);
        QCOMPARE(R::previewUsesDark(appearance, desktopDark), dark);
    }

    void theMiniPreviewCutsItsTallestBars()
    {
        // Capped at 17, only the 20 bar becomes 17; the bar already at 17 and all the lower ones
        // stay as they are.
        QCOMPARE(R::previewBars(22), (QVariantList{4.0, 13.0, 7.0, 20.0, 10.0, 17.0, 6.0, 12.0, 5.0}));
        QCOMPARE(R::previewBars(17), (QVariantList{4.0, 13.0, 7.0, 17.0, 10.0, 17.0, 6.0, 12.0, 5.0}));
    }

    void atMostFiveProfiles()
    {
        AgentSettings settings;
        // Four profiles still leave room; the fifth reaches the limit.
        for (int i = 0; i < 4; ++i)
            settings.promptProfiles.append(AgentPromptProfile{QUuid::createUuid(), {}, {}, {}});
        QVERIFY(R::canAddProfile(settings));
        settings.promptProfiles.append(AgentPromptProfile{QUuid::createUuid(), {}, {}, {}});
        QVERIFY(!R::canAddProfile(settings));
    }
};

QTEST_APPLESS_MAIN(SettingsAreaRulesTest)
#include "tst_settings_area_rules.moc"
