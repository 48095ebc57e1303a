// Where the desktop left a shortcut without keys and says who holds the ones it prefers,
// every text that tells the shortcut's standing names that holder, and still sends the
// user to the desktop's keyboard settings; where it does not say, the texts are as for
// any shortcut the desktop left unbound.
#include "MainWindow/HistoryEntry.h"
#include "MainWindow/HomeAttention.h"
#include "MainWindow/OnboardingRules.h"
#include "Shared/ShortcutStanding.h"

#include <QTest>

using namespace sorvane;

class ShortcutHolderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textsNameTheHolder_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("reason"); // the row's, and Home's "Needs you" item's
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("welcome");
        const QString giveKeys = QStringLiteral(". Give Sorvane\u2019s Dictate keys in your desktop\u2019s keyboard "
                                                "settings, or start dictation with the button.");
        const QString historyEnd = QStringLiteral("): start dictation on Home or from the tray menu to capture your "
                                                  "first thought, or bind it in your desktop\u2019s keyboard settings.");
        QTest::newRow("KRunner holds Alt+Space")
            << "Alt+Space" << "KRunner" << "Used by KRunner" << "Alt+Space is used by KRunner" + giveKeys
            << "The Dictate shortcut is unavailable (used by KRunner" + historyEnd << "Not available: used by KRunner";
        QTest::newRow("KWin holds Ctrl+Alt+F1")
            << "Ctrl+Alt+F1" << "KWin" << "Used by KWin" << "Ctrl+Alt+F1 is used by KWin" + giveKeys
            << "The Dictate shortcut is unavailable (used by KWin" + historyEnd << "Not available: used by KWin";
        QTest::newRow("the holder not known")
            << "Alt+Space" << "" << "Not bound by the desktop" << "Alt+Space: not bound by the desktop" + giveKeys
            << "The Dictate shortcut is unavailable (not bound by the desktop" + historyEnd
            << "Not available: not bound by the desktop";
    }
    void textsNameTheHolder()
    {
        QFETCH(QString, keys);
        QFETCH(QString, holder);
        QFETCH(QString, reason);
        QFETCH(QString, home);
        QFETCH(QString, history);
        QFETCH(QString, welcome);
        const HotKeyError error(HotKeyError::Kind::NotBound, holder);
        // Command holds the same keys as Dictate: the desktop's refusal is the one told.
        const QList<ShortcutSlot> slots{
            {QStringLiteral("agent"), QStringLiteral("Command"), {49, QStringLiteral("Space"), false, true}, {}},
            {QStringLiteral("toggle"), QStringLiteral("Dictate"), {49, QStringLiteral("Space"), false, true}, error}};
        QCOMPARE(ShortcutStanding::refusal(slots, 1), reason);
        QVERIFY(ShortcutStanding::leftToTheDesktop(reason));
        QCOMPARE(HomeScreen::promiseLine(true, keys, reason, QStringLiteral("sorvane --toggle-dictation")), home);
        QCOMPARE(historyEmptyLine({}, keys, true, reason, QStringLiteral("sorvane --toggle-dictation")), history);
        QCOMPARE(OnboardingRules::shortcutRefusalNote(reason), welcome);
        // Settings' row shows no keys where the desktop left it without: its note names them.
        QCOMPARE(ShortcutStanding::rowNote(slots[1], reason),
                 holder.isEmpty() ? reason : QStringLiteral("Alt+Space is used by ") + holder);
    }

    // Refusals that are not the desktop's keep sending the user to record other keys.
    void otherRefusalsAreNotTheDesktops_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("home");
        QTest::newRow("another program") << "In use by another program"
                                         << "Alt+Space: in use by another program. Change it below, or start "
                                            "dictation with the button.";
        QTest::newRow("another of ours") << "Already used by Dictate"
                                         << "Alt+Space: already used by Dictate. Change it below, or start "
                                            "dictation with the button.";
    }
    void otherRefusalsAreNotTheDesktops()
    {
        QFETCH(QString, reason);
        QFETCH(QString, home);
        QVERIFY(!ShortcutStanding::leftToTheDesktop(reason));
        QCOMPARE(HomeScreen::promiseLine(true, QStringLiteral("Alt+Space"), reason, QString()), home);
    }
};

QTEST_GUILESS_MAIN(ShortcutHolderTest)
#include "tst_shortcut_holder.moc"
