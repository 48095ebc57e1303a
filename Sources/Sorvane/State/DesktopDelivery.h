#pragma once

#include <QObject>
#include <functional>

namespace sorvane {

// What this desktop lets a result do, asked of the platform and read by every screen:
// whether a keystroke can paste into another program here, and whether what Sorvane puts
// on the clipboard reaches other programs. A desktop without a keystroke path (GNOME's
// Wayland session, a portal keyboard the user refused) only copies; the screens then say
// so instead of offering a paste or an auto-paste that cannot happen. Where the desktop
// would ask the user for the keystrokes at every run (GNOME's portal where it cannot keep
// the answer), the screens that describe auto-paste say that too.
//
// QML: `appState.delivery.keystrokesPaste`, `appState.delivery.keystrokesAskEachTime`,
// `appState.delivery.clipboardWritable`.
class DesktopDelivery : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool keystrokesPaste READ keystrokesPaste NOTIFY changed)
    Q_PROPERTY(bool keystrokesAskEachTime READ keystrokesAskEachTime CONSTANT)
    Q_PROPERTY(bool clipboardWritable READ clipboardWritable NOTIFY changed)
public:
    // `keystrokesAskEachTime` is asked once: the desktop's way does not change in a run.
    DesktopDelivery(std::function<bool()> keystrokesPaste, std::function<bool()> clipboardWritable,
                    bool keystrokesAskEachTime = false, QObject *parent = nullptr);

    bool keystrokesPaste() const { return m_keystrokesPaste; }
    bool keystrokesAskEachTime() const { return m_keystrokesAskEachTime; }
    bool clipboardWritable() const { return m_clipboardWritable; }

    // Asks the platform again: a refused portal keyboard answers no from then on.
    void refresh();

Q_SIGNALS:
    void changed();

private:
    std::function<bool()> m_askKeystrokes;
    std::function<bool()> m_askClipboard;
    bool m_keystrokesPaste = false;
    bool m_clipboardWritable = false;
    bool m_keystrokesAskEachTime = false;
};

} // namespace sorvane
