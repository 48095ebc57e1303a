/*
 * Data-driven Qt tests pin the exact strings and yes/no answers that SettingsTexts gives the
 * settings screens: the build label, the API-key row, key saving, provider key pages, error
 * banners, permission details and the removal dialog. Each _data slot builds a table of named
 * rows, and its partner slot fetches those columns by name and compares one SettingsTexts call
 * with the expected column, so names and types must agree between the two. Every call checked here
 * is a static function of its arguments, so the slots need no shared state and no order.
 */
#include "Settings/SettingsTexts.h"

#include <QTest>

using namespace sorvane;

// QTest::addColumn needs a registered metatype for each column type that Qt does not already know,
// so without these two declarations the provider and kind columns below would not compile.
Q_DECLARE_METATYPE(sorvane::AgentWritingProvider)
Q_DECLARE_METATYPE(sorvane::ErrorResolutionDestination::Kind)

// The texts and choices of the settings screens.
class SettingsTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void buildLabelJoinsVersionAndBuild_data()
    {
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("label");
        // The rows show the rules: an empty build drops the parenthesis, a build equal to the
        // version is not repeated, and an empty or whitespace-only version is replaced by the
        // placeholder character, so ("  ", "45") gives that character followed by " (45)".
        QTest::newRow("version alone") << "1.2" << "" << "1.2";
        QTest::newRow("with a build") << "1.2" << "45" << "1.2 (45)";
        QTest::newRow("build equal to version") << "1.2" << "1.2" << "1.2";
        QTest::newRow("no version") << "" << "45" << QString::fromUtf8("\u2014 (45)");
        QTest::newRow("blank version") << "  " << "45" << QString::fromUtf8("\u2014 (45)");
        QTest::newRow("neither") << "" << "" << QString::fromUtf8("\u2014");
    }
    void buildLabelJoinsVersionAndBuild()
    {
        QFETCH(QString, shortVersion);
        QFETCH(QString, build);
        QFETCH(QString, label);
        QCOMPARE(SettingsTexts::buildLabel(shortVersion, build), label);
    }

    void keyRowSaysWhatTheKeyringKnows_data()
    {
        QTest::addColumn<AgentWritingProvider>("provider");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("loadError");
        QTest::addColumn<QString>("detail");
        // Both expected texts are built once and shared by the rows that expect them, so the
        // non-ASCII separator and ellipsis are spelled identically in each.
        const QString saved = QString::fromUtf8("Saved in the system keyring \u00b7 ready for Command");
        const QString waiting = QString::fromUtf8("Waiting for the system keyring\u2026");
        QTest::newRow("stored") << AgentWritingProvider::OpenAI << true << true << "" << saved;
        // configured outweighs loaded: a saved key is reported as saved even while the keyring has
        // not answered yet.
        QTest::newRow("saved while loading") << AgentWritingProvider::Gemini << true << false << "" << saved;
        // Only when the keyring has loaded, holds no key and reported no error does the row name
        // the provider as required.
        QTest::newRow("missing") << AgentWritingProvider::Mistral << false << true << "" << "Required for Mistral writing models";
        // A locked keyring is not an empty one.
        QTest::newRow("keyring not answered") << AgentWritingProvider::OpenAI << false << false << "" << waiting;
        // A non-empty load error is shown word for word instead of the missing-key text, even
        // though loaded is true.
        QTest::newRow("keyring failed") << AgentWritingProvider::Gemini << false << true << "The keyring is locked."
                                        << "The keyring is locked.";
    }
    void keyRowSaysWhatTheKeyringKnows()
    {
        QFETCH(AgentWritingProvider, provider);
        QFETCH(bool, configured);
        QFETCH(bool, loaded);
        QFETCH(QString, loadError);
        QFETCH(QString, detail);
        QCOMPARE(SettingsTexts::keyRowDetail(provider, configured, loaded, loadError), detail);
    }

    // When the first flag is true the title is Close whatever the second flag is; otherwise the
    // second flag picks Replace over Add. For the placeholder, a true second flag gives the
    // replace wording regardless of provider, while false names the provider, with a key-prefix
    // hint for one of them.
    void keyRowButtonAndField()
    {
        QCOMPARE(SettingsTexts::keyRowButtonTitle(true, true), QStringLiteral("Close"));
        QCOMPARE(SettingsTexts::keyRowButtonTitle(true, false), QStringLiteral("Close"));
        QCOMPARE(SettingsTexts::keyRowButtonTitle(false, true), QStringLiteral("Replace"));
        QCOMPARE(SettingsTexts::keyRowButtonTitle(false, false), QStringLiteral("Add"));
        QCOMPARE(SettingsTexts::keyFieldPlaceholder(AgentWritingProvider::OpenAI, false),
                 QString::fromUtf8("Paste your OpenAI API key (sk-\u2026)"));
        QCOMPARE(SettingsTexts::keyFieldPlaceholder(AgentWritingProvider::Gemini, false), QStringLiteral("Paste your Gemini API key"));
        QCOMPARE(SettingsTexts::keyFieldPlaceholder(AgentWritingProvider::Mistral, true),
                 QStringLiteral("Paste a new key to replace the saved key"));
    }

    void saveNeedsMoreThanSpacesAndNoRunningJob_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("can");
        QTest::newRow("empty") << "" << false << false;
        // A draft counts only if something remains after trimming spaces, tabs, carriage returns
        // and newlines; whitespace around a real key does not block saving.
        QTest::newRow("spaces and newlines") << " \n\t \r\n" << false << false;
        QTest::newRow("a key") << "sk-abc" << false << true;
        QTest::newRow("a key with spaces around") << "  sk-abc\n" << false << true;
        // A pending job blocks saving even when the draft holds a usable key.
        QTest::newRow("a key while a job runs") << "sk-abc" << true << false;
    }
    void saveNeedsMoreThanSpacesAndNoRunningJob()
    {
        QFETCH(QString, draft);
        QFETCH(bool, pending);
        QFETCH(bool, can);
        QCOMPARE(SettingsTexts::canSaveKey(draft, pending), can);
    }

    void keyPagesAreTheProvidersOwn()
    {
        // Each cloud provider maps to its own key page; the local provider has none and gets an
        // empty QUrl, which the last check detects with isEmpty().
        QCOMPARE(SettingsTexts::keyManagementPage(AgentWritingProvider::OpenAI), QUrl("https://platform.openai.com/api-keys"));
        QCOMPARE(SettingsTexts::keyManagementPage(AgentWritingProvider::Gemini), QUrl("https://aistudio.google.com/app/apikey"));
        QCOMPARE(SettingsTexts::keyManagementPage(AgentWritingProvider::Mistral), QUrl("https://console.mistral.ai/api-keys"));
        QVERIFY(SettingsTexts::keyManagementPage(AgentWritingProvider::Local).isEmpty());
    }

    void bannerDestinations_data()
    {
        // Each kind carries three expected answers: shown on the account page, cleared by saving a
        // key, shown on the behaviour page. Only the key kind is cleared by saving, only the key
        // and permissions kinds appear on the account page, only the Command settings kind appears
        // on the behaviour page, and the two model kinds appear on neither.
        QTest::addColumn<ErrorResolutionDestination::Kind>("kind");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("clearedBySave");
        QTest::addColumn<bool>("inBehaviour");
        using Kind = ErrorResolutionDestination::Kind;
        QTest::newRow("key") << Kind::ApiKeys << true << true << false;
        QTest::newRow("permissions") << Kind::Permissions << true << false << false;
        QTest::newRow("speech models") << Kind::DictationModels << false << false << false;
        QTest::newRow("writing models") << Kind::CommandModels << false << false << false;
        QTest::newRow("Command settings") << Kind::CommandSettings << false << false << true;
    }
    void bannerDestinations()
    {
        QFETCH(ErrorResolutionDestination::Kind, kind);
        QFETCH(bool, shown);
        QFETCH(bool, clearedBySave);
        QFETCH(bool, inBehaviour);
        // Starting from the permissions destination lets the Permissions case skip assignment;
        // every other kind replaces it through its factory, and the API-key factory needs a
        // provider, for which any one serves.
        ErrorResolutionDestination destination = ErrorResolutionDestination::permissions();
        switch (kind) {
        case ErrorResolutionDestination::Kind::ApiKeys: destination = ErrorResolutionDestination::apiKeys(AgentWritingProvider::Gemini); break;
        case ErrorResolutionDestination::Kind::DictationModels: destination = ErrorResolutionDestination::dictationModels(); break;
        case ErrorResolutionDestination::Kind::CommandModels: destination = ErrorResolutionDestination::commandModels(); break;
        case ErrorResolutionDestination::Kind::CommandSettings: destination = ErrorResolutionDestination::commandSettings(); break;
        case ErrorResolutionDestination::Kind::Permissions: break;
        }
        const ErrorResolution resolution(QStringLiteral("Something failed."), destination);
        QCOMPARE(SettingsTexts::accountShowsBanner(resolution), shown);
        QCOMPARE(SettingsTexts::savingKeyClearsBanner(resolution), clearedBySave);
        QCOMPARE(SettingsTexts::behaviourShowsBanner(resolution), inBehaviour);
        // With no resolution at all, each of the three predicates answers false; these checks
        // repeat in every row without depending on it.
        QVERIFY(!SettingsTexts::accountShowsBanner(std::nullopt));
        QVERIFY(!SettingsTexts::behaviourShowsBanner(std::nullopt));
        QVERIFY(!SettingsTexts::savingKeyClearsBanner(std::nullopt));
    }

    void permissionDetailSaysWhatCanBeDone()
    {
        // With one argument, granted gives Granted and not granted gives the requirement text. A
        // second argument of false overrides the first: both such rows give the unavailable text.
        QCOMPARE(SettingsTexts::permissionDetail(true), QStringLiteral("Granted"));
        QCOMPARE(SettingsTexts::permissionDetail(false), QStringLiteral("Required for the full workflow"));
        // Nothing the user can grant where the desktop has no way at all.
        QCOMPARE(SettingsTexts::permissionDetail(false, false), QStringLiteral("Not available on this desktop"));
        QCOMPARE(SettingsTexts::permissionDetail(true, false), QStringLiteral("Not available on this desktop"));
    }

    void accessibilityDetailWhereAutoPasteIsNotAvailable_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("autoPaste");
        QTest::addColumn<bool>("asksEachTime");
        QTest::addColumn<QString>("detail");
        // With auto-paste available the texts match permissionDetail. Without it the text opens
        // with the unavailable reason, the asks-each-time flag choosing the longer wording, and
        // the clause asking the user to allow sending selected text is appended only when access
        // is not granted.
        QTest::newRow("granted") << true << true << false << "Granted";
        QTest::newRow("not granted") << false << true << false << "Required for the full workflow";
        QTest::newRow("no keystroke path")
            << false << false << false
            << "Auto-paste is not available on this desktop; allow it to send selected text to Command";
        QTest::newRow("no keystroke path, granted") << true << false << false << "Auto-paste is not available on this desktop";
        QTest::newRow("asked every time")
            << false << false << true
            << "Auto-paste is not available: this desktop would ask for permission "
               "each time Sorvane starts; allow it to send "
               "selected text to Command";
        QTest::newRow("asked every time, granted")
            << true << false << true << "Auto-paste is not available: this desktop would ask for permission "
                                        "each time Sorvane starts";
    }
    void accessibilityDetailWhereAutoPasteIsNotAvailable()
    {
        QFETCH(bool, granted);
        QFETCH(bool, autoPaste);
        QFETCH(bool, asksEachTime);
        QFETCH(QString, detail);
        QCOMPARE(SettingsTexts::accessibilityDetail(granted, autoPaste, asksEachTime), detail);
    }

    void removalTitleNamesTheProvider()
    {
        // A provider's name goes into the question; with no provider the generic cloud wording is
        // used.
        QCOMPARE(SettingsTexts::removalTitle(AgentWritingProvider::Mistral), QStringLiteral("Remove the Mistral API key?"));
        QCOMPARE(SettingsTexts::removalTitle(std::nullopt), QStringLiteral("Remove the cloud API key?"));
    }
};

// A QCoreApplication is enough, as none of the calls tested here need a display.
QTEST_GUILESS_MAIN(SettingsTextsTest)
#include "tst_settings_texts.moc"
