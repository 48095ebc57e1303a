// What the screens say of a model the user can mend by hand, of a retried download, of a
// removal and of cloud keys: the rules behind Home, the sheets and the set-up's page.
#include "MainWindow/HomeAttention.h"
#include "MainWindow/ModelSheetRules.h"
#include "MainWindow/OnboardingRules.h"

#include <QTest>

using namespace sorvane;

// Each data function and its test feed fixed inputs to the screens' pure rule functions and
// compare exact strings. Any change to the wording on Home, the sheets or the set-up's page must
// change these rows in step.
class ScreensTruthRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows cover how file names are joined. Two names are joined with "and". Three take commas
    // and then a final "and", with no comma before it. The notOpened flag switches to a sentence
    // that first says no file manager could open the folder, then says "into it" instead of naming
    // the models folder again.
    void byHandHints_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("notOpened");
        QTest::addColumn<QString>("hint");
        // This folder must equal the one passed in byHandHints, since every expected hint ends
        // with it exactly.
        const QString folder = QStringLiteral("/home/ada/.local/share/Sorvane/Models");
        QTest::newRow("one file") << QStringList{"ggml-tiny.en-q5_1.bin"} << false
                                  << "Put ggml-tiny.en-q5_1.bin into the models folder by hand: " + folder;
        QTest::newRow("two files") << QStringList{"model.gguf", "mmproj.gguf"} << false
                                   << "Put model.gguf and mmproj.gguf into the models folder by hand: " + folder;
        QTest::newRow("three files") << QStringList{"a.gguf", "b.gguf", "c.gguf"} << false
                                     << "Put a.gguf, b.gguf and c.gguf into the models folder by hand: " + folder;
        QTest::newRow("no file manager")
            << QStringList{"ggml-tiny.en-q5_1.bin"} << true
            << "No file manager could open the models folder. Put ggml-tiny.en-q5_1.bin into it by hand: " + folder;
    }
    void byHandHints()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, notOpened);
        QFETCH(QString, hint);
        QCOMPARE(ModelSheetRules::byHandHint(files, QStringLiteral("/home/ada/.local/share/Sorvane/Models"), notOpened),
                 hint);
    }

    // A retry that fails again reads differently from the failure before it.
    void retriedFailures_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("text");
        // An empty reason gives an empty text even with three attempts, so a count alone never
        // makes a failure line.
        QTest::newRow("none") << QString() << 3 << QString();
        QTest::newRow("first") << "Host not found." << 1 << "Download failed: Host not found.";
        // A count of 0, meaning not known, reads like the first try. The "(try N)" suffix appears
        // only from 2 up.
        QTest::newRow("unknown count") << "Host not found." << 0 << "Download failed: Host not found.";
        // On a retry the reason's own full stop is dropped and " (try 2)." is added, so "Host not
        // found." becomes "Download failed: Host not found (try 2).". The next row shows that a
        // reason without a full stop still ends with one.
        QTest::newRow("second") << "Host not found." << 2 << "Download failed: Host not found (try 2).";
        QTest::newRow("fifth, no full stop") << "Timed out" << 5 << "Download failed: Timed out (try 5).";
    }
    void retriedFailures()
    {
        QFETCH(QString, reason);
        QFETCH(int, attempts);
        QFETCH(QString, text);
        QCOMPARE(ModelSheetRules::downloadFailure(reason, attempts), text);
    }

    // Home's speech-model item: the detail tells the retry apart, the hint names the file
    // and the folder (and says when the folder could not be opened).
    void homeSpeechModelItem_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("notOpened");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("hint");
        const QString put = QStringLiteral("Put ggml-distil-small.en.bin into the models folder by hand: /d/Models");
        QTest::newRow("failed once") << 1 << false << "Download failed: No route." << put;
        QTest::newRow("failed again") << 2 << false << "Download failed: No route (try 2)." << put;
        QTest::newRow("folder not opened")
            << 1 << true << "Download failed: No route."
            << "No file manager could open the models folder. Put ggml-distil-small.en.bin into it by hand: /d/Models";
    }
    void homeSpeechModelItem()
    {
        QFETCH(int, attempts);
        QFETCH(bool, notOpened);
        QFETCH(QString, detail);
        QFETCH(QString, hint);
        // Only speech-model fields are set, and exactly one item is expected, so nothing else in
        // these inputs may raise an item.
        AttentionInputs inputs;
        inputs.speechModelSelected = true;
        inputs.selectedModelFileExists = false;
        inputs.missingSpeechModelName = QStringLiteral("Swift");
        // The detail is built from this reason and the attempt count in the same form that
        // downloadFailure produces.
        inputs.missingSpeechModelFailure = QStringLiteral("No route.");
        inputs.missingSpeechModelFailedAttempts = attempts;
        inputs.missingSpeechModelFileName = QStringLiteral("ggml-distil-small.en.bin");
        inputs.modelsFolder = QStringLiteral("/d/Models");
        // The "folder not opened" row keeps the same detail, so this flag changes only the hint.
        inputs.modelsFolderNotOpened = notOpened;
        const QList<AttentionItem> items = HomeScreen::attentionItems(inputs);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().id, QStringLiteral("speech-model"));
        QCOMPARE(items.first().detail, detail);
        QCOMPARE(items.first().hint, hint);
    }

    // Before any failure the item keeps its short note, and names no path.
    void noHintBeforeAFailure()
    {
        // No failure reason or attempt count is set here, so the item falls back to its general
        // note and shows an empty hint.
        AttentionInputs inputs;
        inputs.speechModelSelected = true;
        inputs.missingSpeechModelName = QStringLiteral("Pocket");
        inputs.missingSpeechModelFileName = QStringLiteral("ggml-tiny.en-q5_1.bin");
        inputs.modelsFolder = QStringLiteral("/d/Models");
        const QList<AttentionItem> items = HomeScreen::attentionItems(inputs);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().hint, QString());
        QCOMPARE(items.first().detail, QStringLiteral("Dictation needs a model on this computer. A model file can "
                                                      "also be put in the models folder by hand."));
    }

    // The file in place ends the item, whatever the last download said.
    void aModelInPlaceNeedsNoItem()
    {
        // The list is expected to be wholly empty, so these two flags alone must raise no other
        // item either.
        AttentionInputs inputs;
        inputs.speechModelSelected = true;
        inputs.selectedModelFileExists = true;
        QVERIFY(HomeScreen::attentionItems(inputs).isEmpty());
    }

    // The footer is shown only when the argument is false, that is, when no key is saved. With
    // true the text is empty, so the sheet can show no footer.
    void cloudModelsFooterOnlyWithoutAKey()
    {
        QCOMPARE(ModelSheetRules::cloudModelsFooter(false),
                 QStringLiteral("OpenAI, Gemini and Mistral writing models are available once a key is saved in "
                                "Settings \u203a Account."));
        QCOMPARE(ModelSheetRules::cloudModelsFooter(true), QString());
    }

    // When the size is empty, the whole parenthesised part and its leading space are left out. A
    // true selected flag adds a sentence warning that Command will need another writing model.
    void writingRemovalTexts_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("text");
        QTest::newRow("another model")
            << "2.5 GB" << false
            << "The model's files (2.5 GB) will be deleted from this computer. You can download them again later.";
        QTest::newRow("the Command model")
            << "2.5 GB" << true
            << "The model's files (2.5 GB) will be deleted from this computer. You can download them again later. "
               "Command uses this model: it will need another writing model.";
        QTest::newRow("no size") << QString() << false
                                 << "The model's files will be deleted from this computer. You can download them "
                                    "again later.";
    }
    void writingRemovalTexts()
    {
        QFETCH(QString, size);
        QFETCH(bool, selected);
        QFETCH(QString, text);
        QCOMPARE(ModelSheetRules::writingRemovalText(size, selected), text);
    }

    // "active" only of a model whose file is there; otherwise nothing can be dictated yet.
    void setUpStatusNamesOnlyAPresentModelActive_data()
    {
        QTest::addColumn<QString>("selectedPresent");
        QTest::addColumn<QString>("text");
        QTest::newRow("shipped model in place")
            << "Pocket" << "Swift is downloading · 40%. Finish setup now; Pocket stays active until it is ready.";
        QTest::newRow("no model in place")
            << QString()
            << "Swift is downloading · 40%. Finish setup now; nothing can be dictated until the download ends.";
    }
    void setUpStatusNamesOnlyAPresentModelActive()
    {
        QFETCH(QString, selectedPresent);
        QFETCH(QString, text);
        // The 0.4 passed here appears as "40%" in the text. An empty selectedPresent in a row
        // becomes nullopt, which stands for no model file in place.
        const auto line = OnboardingRules::statusLine(std::nullopt, QStringLiteral("Swift"), true, 0.4,
                                                      selectedPresent.isEmpty() ? std::nullopt
                                                                                : std::optional<QString>(selectedPresent));
        // Both rows stay of kind Downloading; only the sentence after "Finish setup now;" depends
        // on whether a present model is named.
        QCOMPARE(line.kind, OnboardingRules::StatusLine::Kind::Downloading);
        QCOMPARE(line.text, text);
    }
};

QTEST_MAIN(ScreensTruthRulesTest)
#include "tst_screens_truth_rules.moc"
