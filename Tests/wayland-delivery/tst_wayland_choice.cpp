// Which services a Wayland session gets by what it offers, and the stand-ins for what
// it does not offer at all.
#include "AwaitTask.h"
#include "Platform/UnavailableServices.h"
#include "Platform/WaylandPlatform.h"

#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;

// Registers both structs as metatypes so that QTest::addColumn and QFETCH can carry them as row
// data; without this the data-driven test would not compile.
Q_DECLARE_METATYPE(sorvane::WaylandSessionOffers)
Q_DECLARE_METATYPE(sorvane::WaylandServiceChoice)

namespace {

// A sway session offers sway IPC, XWayland, data control, a virtual keyboard and the grim program,
// but no portal; the rows derive their variants from this base through with().
WaylandSessionOffers sway()
{
    WaylandSessionOffers offers;
    offers.swayIpc = offers.xwayland = offers.dataControl = offers.virtualKeyboard = offers.grimProgram = true;
    return offers;
}

// Plasma offers KWin scripting, XWayland, data control and the remote-desktop portal, but no
// virtual keyboard, so its keystrokes can only come through the portal.
WaylandSessionOffers plasma()
{
    WaylandSessionOffers offers;
    offers.kwinScripting = offers.xwayland = offers.dataControl = true;
    offers.remoteDesktopPortal = true;
    return offers;
}

// GNOME offers mutter, XWayland and a version 1 portal, but no data control, so its clipboard can
// only go through the XWayland bridge.
WaylandSessionOffers gnome()
{
    WaylandSessionOffers offers;
    offers.mutter = offers.xwayland = true;
    offers.remoteDesktopPortal = true;
    offers.remoteDesktopPortalVersion = 1; // xdg-desktop-portal 1.16
    return offers;
}

// Takes the offers by value and applies the lambda to that copy, so each row changes one field of
// a fresh preset and leaves the other rows untouched.
template <typename Change>
WaylandSessionOffers with(WaylandSessionOffers offers, Change change)
{
    change(offers);
    return offers;
}

// Aggregate-initialises the four paths in member order: windows, clipboard, keystrokes,
// screenshots. keystrokesAskEachTime keeps the struct's default, so a row that needs it assigns it
// afterwards.
WaylandServiceChoice chosen(WaylandWindowSource windows, WaylandClipboardPath clipboard,
                            WaylandKeystrokePath keystrokes, WaylandScreenshotPath screenshots)
{
    return WaylandServiceChoice{windows, clipboard, keystrokes, screenshots};
}

} // namespace

class WaylandChoiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<WaylandSessionOffers>("offers");
        QTest::addColumn<WaylandServiceChoice>("expected");
        using W = WaylandWindowSource;
        using C = WaylandClipboardPath;
        using K = WaylandKeystrokePath;
        using S = WaylandScreenshotPath;

        QTest::newRow("sway") << sway() << chosen(W::SwayIpc, C::DataControl, K::VirtualKeyboard, S::Grim);
        QTest::newRow("sway without grim installed")
            << with(sway(), [](auto &o) { o.grimProgram = false; })
            << chosen(W::SwayIpc, C::DataControl, K::VirtualKeyboard, S::None);
        // The expected choice matches the plain sway row: when both are offered, the virtual
        // keyboard is chosen over the portal.
        QTest::newRow("sway with the portals too")
            << with(sway(), [](auto &o) { o.remoteDesktopPortal = true; })
            << chosen(W::SwayIpc, C::DataControl, K::VirtualKeyboard, S::Grim);
        QTest::newRow("KDE Plasma") << plasma()
                                    << chosen(W::KWinScripting, C::DataControl, K::RemoteDesktopPortal, S::KWinScreenshot);
        // Plasma has no virtual keyboard, so taking away its portal leaves no keystroke path at
        // all.
        QTest::newRow("KDE Plasma without its portal")
            << with(plasma(), [](auto &o) { o.remoteDesktopPortal = false; })
            << chosen(W::KWinScripting, C::DataControl, K::None, S::KWinScreenshot);
        // Hyprland and its kin: data-control and a virtual keyboard, no interface we know.
        QTest::newRow("wlroots compositor without known IPC")
            << with(sway(), [](auto &o) { o.swayIpc = false; })
            << chosen(W::AtSpi, C::DataControl, K::VirtualKeyboard, S::None);
        // Data control is chosen for the clipboard even though XWayland is offered; with neither a
        // keyboard nor a portal there are no keystrokes.
        QTest::newRow("data-control only")
            << with(WaylandSessionOffers{}, [](auto &o) { o.dataControl = o.xwayland = true; })
            << chosen(W::AtSpi, C::DataControl, K::None, S::None);
        // GNOME: its compositor hands XWayland's clipboard to Wayland programs; its portal's
        // keyboard is used only where the portal keeps the user's answer, else it would ask
        // at every run.
        WaylandServiceChoice asksEachTime = chosen(W::AtSpi, C::XWaylandBridge, K::None, S::None);
        // Set after chosen() because chosen() takes no argument for this flag; the keystroke path
        // itself stays None.
        asksEachTime.keystrokesAskEachTime = true;
        QTest::newRow("GNOME, a portal that cannot keep the answer") << gnome() << asksEachTime;
        // Only the portal version changes from the row above, and that alone turns on portal
        // keystrokes.
        QTest::newRow("GNOME, a portal that keeps the answer")
            << with(gnome(), [](auto &o) { o.remoteDesktopPortalVersion = 2; })
            << chosen(W::AtSpi, C::XWaylandBridge, K::RemoteDesktopPortal, S::None);
        QTest::newRow("GNOME without its portal")
            << with(gnome(), [](auto &o) { o.remoteDesktopPortal = false; })
            << chosen(W::AtSpi, C::XWaylandBridge, K::None, S::None);
        QTest::newRow("GNOME without XWayland")
            << with(gnome(), [](auto &o) { o.xwayland = false; }) << chosen(W::AtSpi, C::None, K::None, S::None);
        // A portal that keeps the answer still gets no keystrokes once the clipboard is gone, by
        // the rule explained below.
        QTest::newRow("GNOME's portal without a clipboard")
            << with(gnome(), [](auto &o) { o.xwayland = false; o.remoteDesktopPortalVersion = 2; })
            << chosen(W::AtSpi, C::None, K::None, S::None);
        // A keystroke with nothing of ours on the clipboard would paste what was there.
        QTest::newRow("virtual keyboard without a clipboard")
            << with(sway(), [](auto &o) { o.dataControl = false; })
            << chosen(W::SwayIpc, C::None, K::None, S::Grim);
        // The same rule applies to the portal path: with no data control, Plasma loses its
        // keystrokes as well.
        QTest::newRow("KDE portal without a clipboard")
            << with(plasma(), [](auto &o) { o.dataControl = false; })
            << chosen(W::KWinScripting, C::None, K::None, S::KWinScreenshot);
        // Default-constructed offers: AtSpi for windows and None for every other path.
        QTest::newRow("nothing") << WaylandSessionOffers{} << chosen(W::AtSpi, C::None, K::None, S::None);
    }
    void choice()
    {
        QFETCH(WaylandSessionOffers, offers);
        QFETCH(WaylandServiceChoice, expected);
        const WaylandServiceChoice chosen = chooseWaylandServices(offers);
        // The comparison relies on WaylandServiceChoice's operator==; on failure the message shows
        // the actual choice through its QDebug streaming.
        QVERIFY2(chosen == expected, qPrintable(QDebug::toString(chosen)));
    }

    void standInsSayTheyCannot()
    {
        UnavailableKeystrokeSender keystrokes;
        QVERIFY(!keystrokes.isAvailable());
        QVERIFY(!keystrokes.asksEachTime());
        // awaitTask drives the returned task to its end; a false result means the chord was not
        // sent.
        QVERIFY(!awaitTask(keystrokes.send(KeyChord{QStringLiteral("v"), true})));
        // Where the desktop would ask at every run, it says so, and still sends nothing.
        UnavailableKeystrokeSender asked(true);
        QVERIFY(!asked.isAvailable());
        QVERIFY(asked.asksEachTime());
        QVERIFY(!awaitTask(asked.send(KeyChord{QStringLiteral("v"), true})));

        UnavailableWindowCapture capture;
        QVERIFY(!capture.isAvailable());
        QVERIFY(!capture.isAccessGranted());
        QVERIFY(!capture.requestAccess());
        // Grabbing window 1 at 10×10 yields no image at all, not an empty one.
        QCOMPARE(awaitTask(capture.grab(1, QSize(10, 10))), std::nullopt);

        // Nothing written is ever read back as if it had arrived.
        UnwritableClipboard clipboard;
        // The spy counts changed() emissions, so the check below proves the writes raised no
        // signal.
        QSignalSpy changes(&clipboard, &SystemClipboard::changed);
        QVERIFY(!clipboard.isWritable());
        clipboard.setText(QStringLiteral("lost?"));
        clipboard.write({ClipboardItem{{QStringLiteral("text/plain"), "lost?"}}});
        QCOMPARE(clipboard.text(), std::nullopt);
        QVERIFY(clipboard.items().isEmpty());
        // Neither setText nor write counts as a change.
        QCOMPARE(clipboard.changeCount(), 0);
        QCOMPARE(changes.size(), 0);
    }
};

QTEST_GUILESS_MAIN(WaylandChoiceTest)
#include "tst_wayland_choice.moc"
