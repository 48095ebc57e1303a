// The earlier product's settings at start: read only while the migration is due, and
// copied whole, entries this version cannot read included, as they stand.

#include "Platform/SettingsStore.h"
#include "Support/StoredJson.h"
#include "TestAppState.h"
#include "TestPaths.h"

#include <QDir>
#include <QJsonDocument>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

// Checks how the start treats the earlier product's settings store: whether it is read at all
// depends on the migration flag, and when it is read its entries reach the current store byte for
// byte, including those this version cannot decode.
class LegacySettingsStartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Keeping the returned folder in m_home holds it until the next init replaces it, so each
        // test function gets a fresh data home.
        m_home = temporaryDataHome();
        // Both settings folders are removed so that a file left by an earlier test function or run
        // cannot be read at start.
        QDir(QFileInfo(JsonFileSettingsStore::defaultPath()).path()).removeRecursively();
        QDir(QFileInfo(JsonFileSettingsStore::legacyPath()).path()).removeRecursively();
    }

    // The "due" row leaves the migration flag unset. The "done" row stores it as true beforehand.
    void theEarlierSettingsAreReadOnlyWhileTheMigrationIsDue_data()
    {
        QTest::addColumn<bool>("migrated");
        QTest::newRow("due") << false;
        QTest::newRow("done") << true;
    }
    void theEarlierSettingsAreReadOnlyWhileTheMigrationIsDue()
    {
        QFETCH(bool, migrated);
        TestAppState t;
        t.withLegacySettings = true;
        t.legacySettings.values.insert(QStringLiteral("overlaySize"), QStringLiteral("Mini"));
        // With the flag already true, the build must skip the legacy store, which means zero reads
        // and the default Classic size. Without the flag it must make one read and take Mini from
        // the legacy values.
        if (migrated)
            t.fakes.settings->values.insert(QStringLiteral("didMigrateProductIdentityToSorvane"), true);
        AppState &state = t.build();
        QCOMPARE(t.legacySettingsReads, migrated ? 0 : 1);
        QCOMPARE(state.overlaySize(), migrated ? OverlaySize::Classic : OverlaySize::Mini);
    }

    void entriesThisVersionCannotReadAreCopiedAsTheyStand()
    {
        // Written by the earlier product: a kind this version does not know, a value its
        // kind cannot hold, and plain settings.
        const QJsonObject legacyFile{
            {QStringLiteral("overlaySize"), QJsonObject{{QStringLiteral("string"), QStringLiteral("Mini")}}},
            {QStringLiteral("lastUpdateCheck"), QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-01-31T09:15:00Z")}}},
            {QStringLiteral("windowFrame"), QJsonObject{{QStringLiteral("int"), QStringLiteral("not a number")}}},
            {QStringLiteral("clipboardRestoreDelay"), QJsonObject{{QStringLiteral("int"), QStringLiteral("8")}}}};
        QVERIFY(writeFile(JsonFileSettingsStore::legacyPath(), storedjson::encode(legacyFile)));
        // The bytes are captured right after writing so the last check can show that the legacy
        // file was left untouched.
        const QByteArray legacyBytes = readFile(JsonFileSettingsStore::legacyPath());

        {
            JsonFileSettingsStore settings(JsonFileSettingsStore::defaultPath());
            // Real file stores, not fakes, are used here so the copy and the later save go through
            // the file store's own encoding. The enclosing block destroys them before the default
            // file is read back.
            const JsonFileSettingsStore legacy(JsonFileSettingsStore::legacyPath(), JsonFileSettingsStore::Mode::ReadOnly);
            TestAppState t;
            t.settingsOverride = &settings;
            t.legacySettingsOverride = &legacy;
            AppState &state = t.build();
            // Mini and 8 come from the copied entries. The unknown kind and the unreadable int
            // beside them do not stop the readable ones from taking effect.
            QCOMPARE(state.overlaySize(), OverlaySize::Mini);
            QCOMPARE(state.clipboardRestoreDelay(), 8);
            // A later change keeps them too.
            state.setAutomaticPaste(false);
        }

        // The default file is parsed as plain JSON, so each entry is compared as the raw object
        // keyed by its kind, not as a decoded value.
        const QJsonObject written = QJsonDocument::fromJson(readFile(JsonFileSettingsStore::defaultPath())).object();
        // All four copied keys, readable or not, must equal the legacy objects exactly, even after
        // the automaticPaste change rewrote the file.
        for (const QString &key : {QStringLiteral("lastUpdateCheck"), QStringLiteral("windowFrame"),
                                   QStringLiteral("overlaySize"), QStringLiteral("clipboardRestoreDelay")})
            QCOMPARE(written.value(key), legacyFile.value(key));
        // The flag is stored in the same kind-keyed form, as a bool object holding true.
        QCOMPARE(written.value(QStringLiteral("didMigrateProductIdentityToSorvane")),
                 QJsonValue(QJsonObject{{QStringLiteral("bool"), true}}));
        // The earlier file is read, never changed.
        QCOMPARE(readFile(JsonFileSettingsStore::legacyPath()), legacyBytes);
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

// Builds a test main on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(LegacySettingsStartTest)
#include "tst_legacy_settings_start.moc"
