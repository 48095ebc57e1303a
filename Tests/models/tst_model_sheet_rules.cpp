// What the Models screen, the picker sheets and the onboarding's table say of a model.
#include "Kit/Symbols.h"
#include "MainWindow/ModelSheetRules.h"

#include <QTest>

using namespace sorvane;
using namespace sorvane::ModelSheetRules;

// These enums must be declared as metatypes so they can be QTest data columns and travel in
// QVariant.
Q_DECLARE_METATYPE(sorvane::ModelSheetRules::TrailingControl)
Q_DECLARE_METATYPE(sorvane::AgentModelProvider)

namespace {

// Linear search of the catalogue by id. An unknown id calls qFatal, which aborts the whole test
// binary rather than failing one row.
AgentModelDescriptor catalogModel(const char *id)
{
    for (const AgentModelDescriptor &model : AgentModelDescriptor::catalog())
        if (model.id == QLatin1String(id))
            return model;
    qFatal("no catalogue model %s", id);
}

// The descriptor is taken by value, so the catalogue entry keeps its own images flag.
AgentModelDescriptor withImages(AgentModelDescriptor model, bool images)
{
    model.capabilities.images = images;
    return model;
}

} // namespace

class ModelSheetRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // speechFact joins the model's facts with " · " and ends with "on disk" or "· not downloaded",
    // depending on installed. With no model it gives a prompt instead.
    void speechFactLine_data()
    {
        QTest::addColumn<QString>("modelID");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("fact");
        QTest::newRow("no model") << QString() << false << "Choose a speech model to start dictating";
        QTest::newRow("on disk") << "pocket" << true << "Whisper tiny.en Q5_1 · English · 31 MB on disk";
        // Never "on disk" of a file that is not there.
        QTest::newRow("missing") << "pocket" << false << "Whisper tiny.en Q5_1 · English · 31 MB · not downloaded";
    }
    void speechFactLine()
    {
        QFETCH(QString, modelID);
        QFETCH(bool, installed);
        QFETCH(QString, fact);
        // For the "no model" row, find gets an empty id and must return null, so the prompt is
        // shown.
        QCOMPARE(speechFact(SpeechModel::find(modelID), installed), fact);
    }

    void writingFactLine_data()
    {
        // Wrapped in a QVariant so a row can carry no model. An invalid QVariant becomes
        // std::nullopt below.
        QTest::addColumn<QVariant>("model"); // an AgentModelDescriptor, or nothing
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("fact");
        QTest::newRow("none") << QVariant() << false << "Choose a writing model for Command";
        QTest::newRow("on-device, text")
            << QVariant::fromValue(withImages(catalogModel("apple-system"), false)) << true
            << "Built in · text only · no download";
        QTest::newRow("on-device, images")
            << QVariant::fromValue(withImages(catalogModel("apple-system"), true)) << true
            << "Built in · text and images · no download";
        const AgentModelDescriptor local = catalogModel("qwen3-4b-q4");
        QTest::newRow("local, on disk") << QVariant::fromValue(local) << true
                                        << local.officialName + " · text only · " + local.sizeLabel + " on disk";
        QTest::newRow("local, missing") << QVariant::fromValue(local) << false
                                        << local.officialName + " · text only · " + local.sizeLabel + " · not downloaded";
        const AgentModelDescriptor cloud = withImages(catalogModel("gemini-flash"), true);
        QTest::newRow("cloud with images") << QVariant::fromValue(cloud) << true
                                           << cloud.officialName + " · text and images · " + cloud.organization + " API";
    }
    void writingFactLine()
    {
        QFETCH(QVariant, model);
        QFETCH(bool, available);
        QFETCH(QString, fact);
        std::optional<AgentModelDescriptor> descriptor;
        if (model.isValid())
            descriptor = model.value<AgentModelDescriptor>();
        QCOMPARE(writingFact(descriptor, available), fact);
    }

    void locationTags_data()
    {
        QTest::addColumn<QString>("modelID");
        QTest::addColumn<QString>("tag");
        // With no model, the tag is still "ON THIS COMPUTER".
        QTest::newRow("none") << QString() << "ON THIS COMPUTER";
        QTest::newRow("on-device") << "apple-system" << "ON THIS COMPUTER";
        QTest::newRow("local") << "qwen3-4b-q4" << "ON THIS COMPUTER";
        QTest::newRow("openai") << "openai-luna" << "VIA API";
        QTest::newRow("gemini") << "gemini-flash" << "VIA API";
        QTest::newRow("mistral") << "mistral-small" << "VIA API";
    }
    void locationTags()
    {
        QFETCH(QString, modelID);
        QFETCH(QString, tag);
        std::optional<AgentModelDescriptor> model;
        if (!modelID.isEmpty())
            model = catalogModel(modelID.toLatin1().constData());
        QCOMPARE(locationTag(model), tag);
    }

    // The Models screen's writing block never calls a model this computer lacks built in,
    // nor tags where no model runs.
    void writingBlocks_data()
    {
        // Each row gives a model id or none, whether the chosen on-device model is absent, and the
        // name, fact and tag expected in the block.
        QTest::addColumn<QString>("modelID"); // empty: none
        QTest::addColumn<bool>("chosenOnDeviceAbsent");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fact");
        QTest::addColumn<QString>("tag");
        const AgentModelDescriptor cloud = catalogModel("openai-luna");
        // When the chosen on-device model is absent and nothing else is chosen, the block says so
        // and steers toward a local or cloud model. The tag is left empty.
        QTest::newRow("no on-device model") << QString() << true << "No on-device model"
                                            << "No on-device model on this computer · choose a local or cloud model "
                                               "for Command"
                                            << "";
        QTest::newRow("no model") << QString() << false << "No model selected" << "Choose a writing model for Command"
                                  << "";
        // A chosen cloud model gives its name, the cloud fact form and "VIA API".
        QTest::newRow("cloud") << "openai-luna" << false << cloud.name
                               << cloud.officialName + " · text and images · " + cloud.organization + " API" << "VIA API";
    }
    void writingBlocks()
    {
        QFETCH(QString, modelID);
        QFETCH(bool, chosenOnDeviceAbsent);
        QFETCH(QString, name);
        QFETCH(QString, fact);
        QFETCH(QString, tag);
        std::optional<AgentModelDescriptor> model;
        if (!modelID.isEmpty())
            model = catalogModel(modelID.toLatin1().constData());
        // The whole WritingBlock is compared at once: name, fact and tag, in that order.
        QCOMPARE(writingBlock(model, true, chosenOnDeviceAbsent), (WritingBlock{name, fact, tag}));
    }

    // percentText cuts down to a whole percent: 0.999 gives 99%, not 100%. In doubles, 0.29 × 100
    // is just below 29 and 0.57 × 100 just below 57, so a plain cut would print 28% and 56%.
    // Negative input and NaN give 0%.
    void wholePercents_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "0%";
        QTest::newRow("0.29") << 0.29 << "29%";
        QTest::newRow("0.42") << 0.42 << "42%";
        QTest::newRow("0.57") << 0.57 << "57%";
        QTest::newRow("0.999 is cut") << 0.999 << "99%";
        QTest::newRow("1") << 1.0 << "100%";
        QTest::newRow("below 0") << -0.2 << "0%";
        QTest::newRow("not a number") << std::nan("") << "0%";
    }
    void wholePercents()
    {
        QFETCH(double, progress);
        QFETCH(QString, text);
        QCOMPARE(percentText(progress), text);
    }

    // Order of precedence: a running download shows Progress whatever else holds. A selected model
    // on disk shows Active, but a selected one that is missing shows Get. An unselected model on
    // disk shows Use.
    void speechControls_data()
    {
        QTest::addColumn<bool>("downloading");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<TrailingControl>("control");
        QTest::newRow("downloading and selected") << true << true << true << TrailingControl::Progress;
        QTest::newRow("downloading") << true << false << false << TrailingControl::Progress;
        QTest::newRow("selected, on disk") << false << true << true << TrailingControl::Active;
        // The dead end "Download the selected speech model first." led to: Get, not ACTIVE.
        QTest::newRow("selected, missing") << false << true << false << TrailingControl::Get;
        QTest::newRow("on disk") << false << false << true << TrailingControl::Use;
        QTest::newRow("missing") << false << false << false << TrailingControl::Get;
    }
    void speechControls()
    {
        QFETCH(bool, downloading);
        QFETCH(bool, selected);
        QFETCH(bool, installed);
        QFETCH(TrailingControl, control);
        QCOMPARE(speechControl(downloading, selected, installed), control);
    }

    void speechRows()
    {
        const SpeechModel pocket = *SpeechModel::find(QStringLiteral("pocket"));
        // Progress is kept only while downloading. Passing 0.4 with no download still yields 0.0.
        const SpeechRow shipped = speechRow(pocket, true, false, 0.4, true);
        QCOMPARE(shipped.status, QStringLiteral("DOWNLOADED"));
        QCOMPARE(shipped.detail, QStringLiteral("English · fastest english"));
        // pocket stays non-removable while on disk. Another model at catalogue index 2, so the
        // catalogue needs at least three entries, is removable when on disk. It is not removable
        // while it downloads.
        QVERIFY(!shipped.removable); // "pocket" ships with the program
        QVERIFY(shipped.recommended);
        QCOMPARE(shipped.progress, 0.0); // no download, no progress

        const SpeechModel other = SpeechModel::catalog().at(2);
        const SpeechRow fetching = speechRow(other, false, true, 0.57, false);
        QCOMPARE(fetching.status, QStringLiteral("DOWNLOAD"));
        QCOMPARE(fetching.control, TrailingControl::Progress);
        QCOMPARE(fetching.progress, 0.57);
        QVERIFY(!fetching.removable);
        QVERIFY(speechRow(other, true, false, 0, false).removable);

        // All other arguments are false or 0 here, so the recommended flag depends on the model
        // alone. Exactly pocket and velocity are recommended, in catalogue order.
        QStringList recommended;
        for (const SpeechModel &model : SpeechModel::catalog())
            if (speechRow(model, false, false, 0, false).recommended)
                recommended << model.id;
        QCOMPARE(recommended, (QStringList{"pocket", "velocity"}));
    }

    // Order of precedence: a download shows Progress. An on-device model that is not available
    // shows None, even when chosen. A selected, available model shows Active, even for a cloud
    // model without a key. A selected local model whose files are gone shows Get. A cloud model
    // missing its key shows Key. Any other available model shows Use, and a missing one Get.
    void writingControls_data()
    {
        QTest::addColumn<AgentModelProvider>("provider");
        QTest::addColumn<bool>("downloading");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("keyMissing");
        QTest::addColumn<TrailingControl>("control");
        using P = AgentModelProvider;
        using C = TrailingControl;
        QTest::newRow("download beats active") << P::LlamaCPP << true << true << false << false << C::Progress;
        QTest::newRow("local selected") << P::LlamaCPP << false << true << true << false << C::Active;
        QTest::newRow("local selected, files gone") << P::LlamaCPP << false << true << false << false << C::Get;
        QTest::newRow("local on disk") << P::LlamaCPP << false << false << true << false << C::Use;
        QTest::newRow("local missing") << P::LlamaCPP << false << false << false << false << C::Get;
        QTest::newRow("on-device selected") << P::AppleSystem << false << true << true << false << C::Active;
        QTest::newRow("on-device") << P::AppleSystem << false << false << true << false << C::Use;
        // Where the system has none, nothing to use, fetch or call active, chosen or not.
        QTest::newRow("no on-device model") << P::AppleSystem << false << false << false << false << C::None;
        QTest::newRow("no on-device model, chosen") << P::AppleSystem << false << true << false << false << C::None;
        QTest::newRow("cloud selected beats key") << P::OpenAI << false << true << true << true << C::Active;
        QTest::newRow("cloud without key") << P::Gemini << false << false << true << true << C::Key;
        QTest::newRow("cloud with key") << P::Mistral << false << false << true << false << C::Use;
    }
    void writingControls()
    {
        QFETCH(AgentModelProvider, provider);
        QFETCH(bool, downloading);
        QFETCH(bool, selected);
        QFETCH(bool, available);
        QFETCH(bool, keyMissing);
        QFETCH(TrailingControl, control);
        QCOMPARE(writingControl(provider, downloading, selected, available, keyMissing), control);
    }

    // Status words depend on provider, availability and stored key. Only a local model on disk is
    // removable.
    void writingRowWords_data()
    {
        QTest::addColumn<QString>("modelID");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("keyStored");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("removable");
        QTest::newRow("on-device") << "apple-system" << true << false << "BUILT IN" << false;
        QTest::newRow("no on-device model") << "apple-system" << false << false << "UNAVAILABLE" << false;
        QTest::newRow("local on disk") << "qwen3-4b-q4" << true << false << "DOWNLOADED" << true;
        QTest::newRow("local missing") << "qwen3-4b-q4" << false << false << "DOWNLOAD" << false;
        QTest::newRow("cloud, no key") << "openai-luna" << true << false << "KEY NEEDED" << false;
        QTest::newRow("cloud, key") << "openai-luna" << true << true << "API READY" << false;
    }
    void writingRowWords()
    {
        QFETCH(QString, modelID);
        QFETCH(bool, available);
        QFETCH(bool, keyStored);
        QFETCH(QString, status);
        QFETCH(bool, removable);
        const WritingRow row = writingRow(catalogModel(modelID.toLatin1().constData()), false, false, 0, available, keyStored);
        QCOMPARE(row.status, status);
        QCOMPARE(row.removable, removable);
    }

    void onDeviceRowSaysThisComputerHasNoSuchModel()
    {
        // An unavailable on-device row has no size text, no control and the status UNAVAILABLE.
        // When a model is available, the detail is organization · officialName, both for the
        // on-device model and for a cloud model. A cloud row names its provider in keyProvider.
        const WritingRow row = writingRow(catalogModel("apple-system"), true, false, 0, false, false);
        QCOMPARE(row.detail, QStringLiteral("No on-device model on this computer"));
        QCOMPARE(row.control, TrailingControl::None);
        QCOMPARE(row.status, QStringLiteral("UNAVAILABLE"));
        QCOMPARE(row.size, QString()); // never "Built in"
        const AgentModelDescriptor onDevice = catalogModel("apple-system");
        QCOMPARE(writingRow(onDevice, false, false, 0, true, false).detail,
                 onDevice.organization + " · " + onDevice.officialName);
        const AgentModelDescriptor cloud = catalogModel("mistral-small");
        QCOMPARE(writingRow(cloud, false, false, 0, true, true).detail, cloud.organization + " · " + cloud.officialName);
        QCOMPARE(writingRow(cloud, false, false, 0, true, true).keyProvider, AgentWritingProvider::Mistral);
    }

    // Each section header has its fixed tag and an icon that Symbols knows. The built-in header's
    // title and detail depend on the second argument, and with false it says the computer has no
    // on-device model. sectionOf maps providers to sections.
    void sectionHeadersUseKnownSymbols()
    {
        const QList<std::pair<WritingSection, QString>> expected{{WritingSection::BuiltIn, "SYSTEM"},
                                                                 {WritingSection::Local, "ON THIS COMPUTER"},
                                                                 {WritingSection::Cloud, "VIA API"}};
        for (const auto &[section, tag] : expected) {
            const SectionHeader header = sectionHeader(section, true);
            QCOMPARE(header.tag, tag);
            QVERIFY2(Symbols::isKnown(header.icon), qPrintable(header.icon));
        }
        QCOMPARE(sectionHeader(WritingSection::BuiltIn, true).title, QStringLiteral("Built into the system"));
        // Never "ready" where there is none.
        QCOMPARE(sectionHeader(WritingSection::BuiltIn, true).detail,
                 QStringLiteral("Private and ready without an extra download"));
        const SectionHeader none = sectionHeader(WritingSection::BuiltIn, false);
        QCOMPARE(none.title, QStringLiteral("On-device model"));
        QCOMPARE(none.detail, QStringLiteral("This computer has none: choose a local or cloud model"));
        QCOMPARE(sectionOf(AgentModelProvider::Gemini), WritingSection::Cloud);
        QCOMPARE(sectionOf(AgentModelProvider::LlamaCPP), WritingSection::Local);
    }

    // Order of precedence: the sheet's own error, then the onboarding's error, each marked as an
    // error. With neither, the sheet's note is shown as plain text.
    void footerSources_data()
    {
        QTest::addColumn<QString>("sheetError");
        QTest::addColumn<QString>("onboardingError");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");
        QTest::newRow("note") << QString() << QString()
                              << "Downloaded models can be removed here. A model file can also be put in the models "
                                 "folder by hand."
                              << false;
        QTest::newRow("onboarding's error") << QString() << "offline" << "offline" << true;
        QTest::newRow("the sheet's own first") << "disk full" << "offline" << "disk full" << true;
    }
    void footerSources()
    {
        QFETCH(QString, sheetError);
        QFETCH(QString, onboardingError);
        QFETCH(QString, text);
        QFETCH(bool, isError);
        // An empty string stands for no error and becomes std::nullopt.
        const auto optional = [](const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
        QCOMPARE(footerMessage(optional(sheetError), optional(onboardingError), speechSheetNote()),
                 (FooterMessage{text, isError}));
    }

    void removalTitles()
    {
        QCOMPARE(removalTitle(QStringLiteral("Velocity")), QStringLiteral("Remove Velocity?"));
        // Without a name, the title falls back to a generic one.
        QCOMPARE(removalTitle(std::nullopt), QStringLiteral("Remove model?"));
    }
};

// A QCoreApplication is enough, since the rules are checked as plain functions with no widgets.
QTEST_GUILESS_MAIN(ModelSheetRulesTest)
#include "tst_model_sheet_rules.moc"
