// The user's own writing models: a local one whose files are gone is not offered in the
// writing-model sheet, yet its entry and the choice of it are kept; once its files are put
// back in its folder while the program runs, it is offered (and in use) again.
#include "Command/AgentSettings.h"
#include "Models/ModelRows.h"
#include "Support/StoredJson.h"
#include "TestAppState.h"
#include "TestPaths.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using ModelSheetRules::TrailingControl;

namespace {

AgentModelDescriptor customLocalModel(const QString &id)
{
    const QByteArray body = "weights of " + id.toUtf8();
    AgentModelDescriptor model;
    model.id = id;
    model.name = QStringLiteral("Own ") + id;
    model.officialName = QStringLiteral("Own Q4");
    model.organization = QStringLiteral("Me");
    model.detail = QStringLiteral("A model of the user's own.");
    model.sizeLabel = QStringLiteral("1 KB");
    model.license = QStringLiteral("MIT");
    model.sourceRevision = QStringLiteral("v1");
    model.provider = AgentModelProvider::LlamaCPP;
    model.isCustom = true;
    model.artifacts = {{QStringLiteral("model.gguf"), QUrl(QStringLiteral("https://example.test/%1.gguf").arg(id)),
                        body.size(), QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()),
                        AgentModelArtifact::Role::Model}};
    return model;
}

} // namespace

class CustomWritingModelsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aModelWhoseFilesAreGoneIsKeptAndOfferedOnceTheyAreBack()
    {
        TestAppState t;
        const AgentModelDescriptor gone = customLocalModel(QStringLiteral("gone-writer"));
        const AgentModelDescriptor ready = customLocalModel(QStringLiteral("ready-writer"));
        const QString file = t.folder.filePath(QStringLiteral("custom-agent-models.json"));
        // Written by hand, pretty printed and with a key of its own: kept as it stands.
        QJsonObject goneEntry = gone.toJson();
        goneEntry.insert(QStringLiteral("note"), QStringLiteral("copied from the office computer"));
        QVERIFY(writeFile(file, QJsonDocument(QJsonArray{goneEntry, ready.toJson()}).toJson()));
        const QString goneFile = t.folder.filePath(QStringLiteral("agent-models/gone-writer/model.gguf"));
        QVERIFY(writeFile(t.folder.filePath(QStringLiteral("agent-models/ready-writer/model.gguf")), "weights"));
        AgentSettings command = AgentSettings::defaults();
        command.writingProvider = AgentWritingProvider::Local;
        command.selectedModelID = gone.id;
        t.fakes.settings->setValue(QStringLiteral("agentSettings"), storedjson::encode(command.toJson()));

        AppState &state = t.build();
        WritingModelRows rows;
        rows.setState(&state);
        // Not offered, not found, not in use: nothing to fetch it from on screen.
        QVERIFY(!rows.rowOf(gone.id));
        QVERIFY(rows.rowOf(ready.id));
        QVERIFY(!state.agentModelStore().descriptor(gone.id));
        QVERIFY(!state.selectedAgentModel());
        // The choice stays for when the files are back.
        QCOMPARE(state.agentSettings().selectedModelID, gone.id);

        // A save (the other model removed) writes the entry back as it was.
        state.removeWritingModel(ready.id);
        QVERIFY(!rows.rowOf(ready.id));
        const QJsonArray saved = QJsonDocument::fromJson(readFile(file)).array();
        QCOMPARE(saved, QJsonArray{goneEntry});

        // The files are put back while the program runs: the folder watch finds them.
        QVERIFY(writeFile(goneFile, "weights"));
        QTRY_VERIFY(rows.rowOf(gone.id).has_value());
        QCOMPARE(rows.rowOf(gone.id)->control, TrailingControl::Active);
        QVERIFY(state.selectedAgentModel());
        QCOMPARE(state.selectedAgentModel()->id, gone.id);
        QCOMPARE(QJsonDocument::fromJson(readFile(file)).array(), QJsonArray{goneEntry});
    }
};

QTEST_MAIN(CustomWritingModelsTest)
#include "tst_custom_writing_models.moc"
