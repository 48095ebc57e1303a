// Dictation's paste follows the rule a Command's follows: a terminal known only by the
// role of its focused element gets the terminals' chord, and the overlay names it.
#include "../command-flow/CommandHarness.h"

#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

class DepthDictationPasteTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theChordFollowsTheElementsRole_data()
    {
        QTest::addColumn<bool>("terminalRole");
        QTest::addColumn<bool>("automaticPaste");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("keyName");
        QTest::newRow("text field, pasted") << false << true << "Ctrl+V" << "Ctrl+V";
        QTest::newRow("terminal by role, pasted") << true << true << "Ctrl+Shift+V" << "Ctrl+Shift+V";
        QTest::newRow("terminal by role, left to paste") << true << false << QString() << "Ctrl+Shift+V";
    }
    void theChordFollowsTheElementsRole()
    {
        QFETCH(bool, terminalRole);
        QFETCH(bool, automaticPaste);
        QFETCH(QString, sent);
        QFETCH(QString, keyName);
        CommandHarness h;
        // The window's class names no terminal: only the element's role tells.
        h.desktop.accessibility->terminalRole = terminalRole;
        h.t.fakes.settings->values.insert(QStringLiteral("automaticPaste"), automaticPaste);
        AppState &state = h.start();
        state.toggleRecording();
        QTRY_COMPARE_WITH_TIMEOUT(state.status().kind(), CaptureStatus::Kind::Recording, 20000);
        h.willHear("ls -la");
        state.toggleRecording();
        QTRY_COMPARE_WITH_TIMEOUT(state.status().kind(), CaptureStatus::Kind::Success, 20000);
        QStringList chords;
        for (const KeyChord &chord : std::as_const(h.desktop.keystrokes->sent))
            chords.append(displayName(chord));
        QCOMPARE(chords, sent.isEmpty() ? QStringList() : QStringList{sent});
        QCOMPARE(state.lastDictationPasteKeyName(), keyName);
    }
};

QTEST_MAIN(DepthDictationPasteTest)
#include "tst_depth_dictation_paste.moc"
