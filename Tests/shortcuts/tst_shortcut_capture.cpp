/*
 * Drives ShortcutCapture, the item that records a key combination, with key presses shaped like
 * X11's inside a small scene. The scene holds two captures, a Ctrl+Q Shortcut and a focusable
 * neighbour. Each test gets a fresh TestAppState and scene, and the first capture is found by
 * object name. press() runs the shortcut-override pass before the key event, as the platform does.
 * The checks cover how X keycodes and modifier bits become a KeyboardShortcutSetting, which
 * presses are refused with a hint and a beep, how a capture ends, and how starting and stopping
 * captures suspends and resumes the app's hot keys.
 */
#include "ShortcutCapture.h"
#include "QmlScene.h"
#include "TestAppState.h"
#include "ViewsModule.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

// X modifier bits (the X headers' macros would clash with the toolkit's names).
constexpr quint32 ShiftMask = 1, LockMask = 2, ControlMask = 4, Mod1Mask = 8, Mod2Mask = 16, Mod4Mask = 64,
                  Mod5Mask = 128;
// The test display's keyboard: Xvfb's evdev numbering with a US layout, AltGr on Mod5.
constexpr quint32 altMask = Mod1Mask, altGrMask = Mod5Mask;

// "capture" requires a modifier and "other" does not. The Shortcut counts activations in quits,
// which shows whether a Ctrl+Q press got past a capture.
const QByteArray scene = R"(
import QtQuick
import Sorvane
Item {
    width: 300; height: 120
    property int quits: 0
    Shortcut { sequence: "Ctrl+Q"; onActivated: quits += 1 }
    ShortcutCapture { objectName: "capture"; stateObject: appState; width: 140; height: 40; requiresModifier: true }
    ShortcutCapture { objectName: "other"; stateObject: appState; y: 50; width: 140; height: 40 }
    Rectangle { objectName: "neighbour"; y: 90; width: 10; height: 10; activeFocusOnTab: true }
}
)";

} // namespace

class ShortcutCaptureTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestAppState> t;
    std::unique_ptr<sorvane::test::QmlScene> scene_;
    // Owned by the scene; aRecorderThatGoesAwayResumesTheHotKeys deletes it and resets it to null.
    ShortcutCapture *capture = nullptr;

    // A press as the X11 platform delivers it: the shortcut map first, then the key.
    void press(quint32 xKeyCode, quint32 xModifiers, int qtKey = Qt::Key_unknown,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        QQuickWindow *window = scene_->window();
        // When the override pass reports the press as taken, no key event follows, matching
        // delivery when a shortcut has fired.
        if (qt_sendShortcutOverrideEvent(window, 0, qtKey, modifiers, QString(), autoRepeat))
            return;
        // qtKey defaults to Key_unknown, so the table rows make the capture work from the native X
        // keycode and modifier bits alone.
        QKeyEvent event(QEvent::KeyPress, qtKey, modifiers, xKeyCode, 0, xModifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(window, &event);
    }

    // Each bell request reaches the sounds fake as one "beep" call.
    int beeps() const { return int(t->sounds.calls.count(QStringLiteral("beep"))); }

private Q_SLOTS:
    // The X keycode translation needs the display's keyboard map, so the whole case is skipped
    // without a display. views::initialise runs once, before any scene loads.
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display's keyboard map; scripts/test.sh provides one");
        views::initialise();
    }

    void init()
    {
        t = std::make_unique<TestAppState>();
        AppState &state = t->build();
        scene_ = std::make_unique<sorvane::test::QmlScene>(&state);
        QVERIFY2(scene_->load(scene), scene_->errors());
        scene_->window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene_->window()));
        capture = scene_->find<ShortcutCapture>(QStringLiteral("capture"));
        QVERIFY(capture);
    }

    void cleanup()
    {
        scene_.reset();
        t.reset();
    }

    // X keycode and modifier bits go in; the recorded keyCode, key label and display name come
    // out. Lock and Mod2 bits are dropped, so Ctrl+Lock+Mod2 on D records as Ctrl+D. A keyCode of
    // 0 is a real key (A), and a keycode the table lacks is labelled "Key " plus its number. The
    // Shift row records the unshifted symbol 1.
    void pressesRecordByTheTable_data()
    {
        QTest::addColumn<bool>("requiresModifier");
        QTest::addColumn<quint32>("xKeyCode");
        QTest::addColumn<quint32>("xModifiers");
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("displayName");
        QTest::newRow("Space with Alt") << true << 65u << altMask << 49u << "Space" << "Alt+Space";
        QTest::newRow("Esc alone, no modifier needed") << false << 9u << 0u << 53u << "Esc" << "Esc";
        QTest::newRow("a with Ctrl is the key coded 0") << true << 38u << quint32(ControlMask) << 0u << "A" << "Ctrl+A";
        QTest::newRow("1 with Shift, by its base symbol") << true << 10u << quint32(ShiftMask) << 18u << "1"
                                                         << "Shift+1";
        QTest::newRow("a key outside the table") << true << 148u << altMask << 65684u << "Key 65684"
                                                 << "Alt+Key 65684";
        QTest::newRow("Caps Lock and Num Lock are no modifiers")
            << true << 40u << quint32(ControlMask | LockMask | Mod2Mask) << 2u << "D" << "Ctrl+D";
        QTest::newRow("every modifier") << true << 113u << quint32(ControlMask | Mod1Mask | ShiftMask | Mod4Mask)
                                        << 123u << "←" << "Ctrl+Alt+Shift+Super+←";
    }

    // Every accepted press emits recorded exactly once, ends the capture and makes no beep.
    void pressesRecordByTheTable()
    {
        QFETCH(bool, requiresModifier);
        QFETCH(quint32, xKeyCode);
        QFETCH(quint32, xModifiers);
        QFETCH(quint32, keyCode);
        QFETCH(QString, label);
        QFETCH(QString, displayName);
        capture->setRequiresModifier(requiresModifier);
        QSignalSpy recorded(capture, &ShortcutCapture::recorded);
        capture->start();
        QVERIFY(capture->isCapturing());
        press(xKeyCode, xModifiers);
        QCOMPARE(recorded.count(), 1);
        const auto shortcut = recorded.at(0).at(0).value<KeyboardShortcutSetting>();
        QCOMPARE(shortcut.keyCode, keyCode);
        QCOMPARE(shortcut.keyLabel, label);
        QCOMPARE(shortcut.displayName(), displayName);
        QVERIFY(!capture->isCapturing());
        QCOMPARE(beeps(), 0);
    }

    // A bare key where a modifier is required is refused, and so is any press carrying the AltGr
    // bit, even alongside Ctrl.
    void refusedPressesBeepAndKeepCapturing_data()
    {
        QTest::addColumn<quint32>("xKeyCode");
        QTest::addColumn<quint32>("xModifiers");
        QTest::addColumn<QString>("hint");
        QTest::newRow("Esc where a modifier is needed") << 9u << 0u << "Add Super, Alt, Ctrl, or Shift";
        QTest::newRow("a with AltGr") << 38u << altGrMask << "AltGr cannot be part of a shortcut";
        QTest::newRow("a with Ctrl and AltGr") << 38u << quint32(ControlMask | altGrMask)
                                               << "AltGr cannot be part of a shortcut";
    }

    void refusedPressesBeepAndKeepCapturing()
    {
        QFETCH(quint32, xKeyCode);
        QFETCH(quint32, xModifiers);
        QFETCH(QString, hint);
        QSignalSpy recorded(capture, &ShortcutCapture::recorded);
        capture->start();
        press(xKeyCode, xModifiers);
        QCOMPARE(capture->validationMessage(), hint);
        QCOMPARE(beeps(), 1);
        QVERIFY(capture->isCapturing());
        QCOMPARE(recorded.count(), 0);
        // Held down: its repeats are taken without another beep.
        press(xKeyCode, xModifiers, Qt::Key_unknown, Qt::NoModifier, true);
        press(xKeyCode, xModifiers, Qt::Key_unknown, Qt::NoModifier, true);
        QCOMPARE(beeps(), 1);
        // An acceptable press ends it; the hint stays until the next capture.
        press(38, altMask);
        QCOMPARE(recorded.count(), 1);
        QCOMPARE(capture->validationMessage(), hint);
        capture->start();
        // Starting again clears the hint left by the refused press.
        QCOMPARE(capture->validationMessage(), QString());
    }

    // A press of only a modifier key keeps waiting silently for the real key.
    void aModifierAloneIsIgnoredWithoutABeep()
    {
        QSignalSpy recorded(capture, &ShortcutCapture::recorded);
        capture->start();
        press(50, ShiftMask, Qt::Key_Shift, Qt::ShiftModifier); // Shift_L
        press(37, ControlMask, Qt::Key_Control, Qt::ControlModifier); // Control_L
        QCOMPARE(beeps(), 0);
        QCOMPARE(capture->validationMessage(), QString());
        QVERIFY(capture->isCapturing());
        QCOMPARE(recorded.count(), 0);
    }

    // requiresModifier is off so a bare Tab is acceptable. It is recorded as a key instead of
    // moving focus to the neighbour Rectangle.
    void tabIsRecordedAndTheFocusStays()
    {
        capture->setRequiresModifier(false);
        QSignalSpy recorded(capture, &ShortcutCapture::recorded);
        capture->start();
        QVERIFY(capture->hasActiveFocus());
        press(23, 0, Qt::Key_Tab);
        QCOMPARE(recorded.count(), 1);
        QCOMPARE(recorded.at(0).at(0).value<KeyboardShortcutSetting>().keyLabel, QStringLiteral("Tab"));
        QCOMPARE(scene_->window()->activeFocusItem(), capture);
    }

    // During a capture the override pass must not let the window's Shortcut fire, so quits stays
    // at the 1 from the press made before start.
    void ctrlQIsRecordedAndQuitsNothing()
    {
        QSignalSpy recorded(capture, &ShortcutCapture::recorded);
        // Outside a capture the window's Ctrl+Q works (the fixture is sound).
        press(24, ControlMask, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(scene_->root()->property("quits").toInt(), 1);
        capture->start();
        press(24, ControlMask, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(recorded.count(), 1);
        QCOMPARE(recorded.at(0).at(0).value<KeyboardShortcutSetting>().displayName(), QStringLiteral("Ctrl+Q"));
        QCOMPARE(scene_->root()->property("quits").toInt(), 1);
    }

    // Activating another window ends the capture, records nothing and resumes the hot keys.
    void deactivationEndsTheCaptureWithNothingRecorded()
    {
        QSignalSpy recorded(capture, &ShortcutCapture::recorded);
        capture->start();
        QVERIFY(t->state().hotKeysSuspended());
        QWindow elsewhere;
        elsewhere.resize(50, 50);
        elsewhere.show();
        elsewhere.requestActivate();
        QTRY_VERIFY(!capture->isCapturing());
        QCOMPARE(recorded.count(), 0);
        QVERIFY(!t->state().hotKeysSuspended());
        // Nothing had arrived: the hint says where the keys may have gone.
        QCOMPARE(capture->validationMessage(), shortcutrecording::nothingSeenHint);
    }

    // A key sent to a different QWindow is not recorded, and the capture stays on.
    void keysOfAnotherWindowAreNotTaken()
    {
        QSignalSpy recorded(capture, &ShortcutCapture::recorded);
        capture->start();
        QWindow conversation;
        QKeyEvent event(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, 38, 0, ControlMask);
        QCoreApplication::sendEvent(&conversation, &event);
        QCOMPARE(recorded.count(), 0);
        QVERIFY(capture->isCapturing());
    }

    // The spy counts one signal per transition: 1 after the first start, still 1 after the
    // hand-over, and 2 once the last capture stops.
    void twoRecordersOneCaptureAndTheHotKeysStaySuspended()
    {
        auto *other = scene_->find<ShortcutCapture>(QStringLiteral("other"));
        QVERIFY(other);
        QSignalSpy suspended(&t->state(), &AppState::hotKeysSuspendedChanged);
        capture->start();
        QVERIFY(t->state().hotKeysSuspended());
        other->start();
        // The first gave way to the second; the hot keys were never resumed between.
        QVERIFY(!capture->isCapturing());
        QVERIFY(other->isCapturing());
        QVERIFY(t->state().hotKeysSuspended());
        QCOMPARE(suspended.count(), 1);
        // Stopping the one that is no longer capturing changes nothing.
        capture->stop();
        QVERIFY(t->state().hotKeysSuspended());
        other->stop();
        QVERIFY(!t->state().hotKeysSuspended());
        QCOMPARE(suspended.count(), 2);
    }

    void aRecorderThatGoesAwayResumesTheHotKeys()
    {
        capture->start();
        QVERIFY(t->state().hotKeysSuspended());
        // Destroying a capturing recorder resumes the hot keys; the pointer is nulled so nothing
        // later touches it.
        delete capture;
        capture = nullptr;
        QVERIFY(!t->state().hotKeysSuspended());
    }

    // toggle starts and then stops the capture, so capturingChanged fires twice and nothing is
    // recorded.
    void clickingAgainStopsWithoutChangingAnything()
    {
        QSignalSpy recorded(capture, &ShortcutCapture::recorded);
        QSignalSpy capturing(capture, &ShortcutCapture::capturingChanged);
        capture->toggle();
        capture->toggle();
        QVERIFY(!capture->isCapturing());
        QCOMPARE(capturing.count(), 2);
        QCOMPARE(recorded.count(), 0);
        // Given up on purpose: no hint of keys that went missing.
        QCOMPARE(capture->validationMessage(), QString());
    }
};

QTEST_MAIN(ShortcutCaptureTest)
#include "tst_shortcut_capture.moc"
