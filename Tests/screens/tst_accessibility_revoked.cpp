/*
 * Checks that Home tells a lost accessibility grant apart from one never given, by building two
 * program states over one shared MemorySettingsStore. The first run either starts with access or
 * asks for it; the second always starts without it. The second run's title must say revoked only
 * when the first run held access at some point. accessibilityTitle reads that title through
 * HomeAttentionModel, the list Home shows.
 */
#include "HomeAttentionModel.h"
#include "TestAppState.h"

#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

// Whether Home reads accessibility as revoked or as not yet allowed, over two runs of
// the program that share their settings.
class AccessibilityRevokedTest : public QObject {
    Q_OBJECT

    // The title of Home's accessibility item, or nothing when the list has none.
    static QString accessibilityTitle(AppState &state)
    {
        // A fresh model is made on each call, so calls before and after requestAccessibility each
        // read the state as it is at that moment.
        HomeAttentionModel model;
        model.setState(&state);
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.data(model.index(row), HomeAttentionModel::ItemIdRole).toString() == QLatin1String("accessibility"))
                return model.data(model.index(row), HomeAttentionModel::TitleRole).toString();
        // An empty result means the list has no accessibility item, which the test takes to mean
        // access is held.
        return {};
    }

private Q_SLOTS:
    void grantIsRememberedAcrossRuns_data()
    {
        QTest::addColumn<bool>("grantedAtFirstStart");
        QTest::addColumn<bool>("allowedDuringFirstRun");
        QTest::addColumn<QString>("secondRunTitle");
        QTest::newRow("granted, lost while closed") << true << false << "Accessibility access was revoked";
        QTest::newRow("allowed, lost while closed") << false << true << "Accessibility access was revoked";
        QTest::newRow("never allowed") << false << false << "Accessibility access is off";
    }
    void grantIsRememberedAcrossRuns()
    {
        QFETCH(bool, grantedAtFirstStart);
        QFETCH(bool, allowedDuringFirstRun);
        QFETCH(QString, secondRunTitle);
        MemorySettingsStore settings;
        {
            TestAppState first;
            first.settingsOverride = &settings;
            first.permissions.accessibility = grantedAtFirstStart;
            first.permissions.grantOnRequest = allowedDuringFirstRun;
            AppState &state = first.build();
            if (!grantedAtFirstStart) {
                // A new user: not yet allowed is no revocation.
                QCOMPARE(accessibilityTitle(state), QStringLiteral("Accessibility access is off"));
                // Only with grantOnRequest true does this request give access; the "allowed, lost
                // while closed" row then expects no item.
                state.requestAccessibility();
            }
            QCOMPARE(accessibilityTitle(state).isEmpty(), grantedAtFirstStart || allowedDuringFirstRun);
        }
        TestAppState second;
        second.settingsOverride = &settings;
        // Both second runs start with access off, so their titles differ only by what the first
        // run left in the settings.
        second.permissions.accessibility = false;
        QCOMPARE(accessibilityTitle(second.build()), secondRunTitle);
    }
};

QTEST_GUILESS_MAIN(AccessibilityRevokedTest)
#include "tst_accessibility_revoked.moc"
