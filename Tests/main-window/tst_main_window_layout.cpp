/*
 * Checks the pure sizing and choice helpers of MainWindowLayout and the debounce of
 * ImmediateActionGuard, with no window involved. Each _data slot fills a table, and QTest runs the
 * slot of the same name once per row; that slot fetches the row's columns and compares the
 * helper's result. The guard test never sleeps: it gives the guard a clock that reads a local
 * variable and moves time by hand.
 */
#include "MainWindow/ImmediateActionGuard.h"
#include "MainWindow/MainWindowLayout.h"

#include <QTest>

using namespace sorvane;

// Registers RootScreen with QMetaType so it can be a QTest column type and be read back by QFETCH.
Q_DECLARE_METATYPE(sorvane::RootScreen)

class MainWindowLayoutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The four rows cover every pair of flags: the screen follows onboardingComplete alone and the
    // prompt follows promptDue alone.
    void rootChoice_data()
    {
        QTest::addColumn<bool>("onboardingComplete");
        QTest::addColumn<bool>("promptDue");
        QTest::addColumn<RootScreen>("screen");
        QTest::addColumn<bool>("prompt");
        QTest::newRow("first run") << false << false << RootScreen::Onboarding << false;
        QTest::newRow("first run, outside the applications folders") << false << true << RootScreen::Onboarding << true;
        QTest::newRow("set up") << true << false << RootScreen::MainShell << false;
        QTest::newRow("set up, outside the applications folders") << true << true << RootScreen::MainShell << true;
    }

    void rootChoice()
    {
        QFETCH(bool, onboardingComplete);
        QFETCH(bool, promptDue);
        QFETCH(RootScreen, screen);
        QFETCH(bool, prompt);
        // The whole RootChoice is compared, so it needs operator==. The extra parentheses keep the
        // comma inside the braces from splitting the macro's arguments.
        QCOMPARE(MainWindowLayout::chooseRoot(onboardingComplete, promptDue), (RootChoice{screen, prompt}));
    }

    void sidebarTexts()
    {
        QCOMPARE(MainWindowLayout::sectionAccessibilityValue(true), QStringLiteral("Selected"));
        QCOMPARE(MainWindowLayout::sectionAccessibilityValue(false), QStringLiteral("Not selected"));
        QCOMPARE(MainWindowLayout::versionString(QStringLiteral("0.1.0")), QStringLiteral("0.1.0"));
        // An empty version string shows an em dash instead of an empty label.
        QCOMPARE(MainWindowLayout::versionString(QString()), QStringLiteral("\u2014"));
    }

    void narrowWindows_data()
    {
        QTest::addColumn<qreal>("windowWidth");
        QTest::addColumn<int>("sidebar");
        QTest::addColumn<int>("margin");
        // The sidebar narrows somewhere between 1000 and 960. The margin narrows somewhere between
        // the screen widths that are left: 1160-252-1 = 907 keeps 80, while 640-184-1 = 455 gets
        // 32.
        QTest::newRow("default size") << 1160.0 << 252 << 80;
        QTest::newRow("wide enough for the wide sidebar") << 1000.0 << 252 << 80;
        QTest::newRow("half of a 1920 screen") << 960.0 << 184 << 80;
        QTest::newRow("half of a 1280 screen") << 640.0 << 184 << 32;
    }

    // In any window down to the smallest, the sidebar and the margins leave the screen
    // beside them room for its lines.
    void narrowWindows()
    {
        QFETCH(qreal, windowWidth);
        QFETCH(int, sidebar);
        QFETCH(int, margin);
        QCOMPARE(MainWindowLayout::sidebarWidth(windowWidth), sidebar);
        // Sidebar plus one more pixel comes off before the margin is chosen. At 640: 640-184-1 =
        // 455 and 455-2*32 = 391, which clears the 380 floor.
        const qreal screenWidth = windowWidth - sidebar - 1;
        QCOMPARE(MainWindowLayout::screenMargin(screenWidth), margin);
        QVERIFY(screenWidth - 2 * margin >= 380);
    }

    void aSecondClickWithinTheIntervalIsIgnored()
    {
        // Traced by hand: the guard acts at 1000, refuses at 1150 and at 1399, then acts at 1400.
        // Refused clicks do not restart the interval, because 1400 is measured from the click that
        // acted.
        ImmediateActionGuard guard;
        qint64 now = 1000;
        guard.setClock([&now] { return now; });
        guard.setInterval(400);
        QVERIFY(guard.tryAct());
        now += 150;
        QVERIFY(!guard.tryAct()); // the second click of a double click
        now += 249;
        QVERIFY(!guard.tryAct());
        now += 1; // 400 ms after the one that acted
        QVERIFY(guard.tryAct());
        now += 2000;
        QVERIFY(guard.tryAct());
    }
};

QTEST_GUILESS_MAIN(MainWindowLayoutTest)
#include "tst_main_window_layout.moc"
