#pragma once

#include <QObject>
#include <QPointer>

namespace sorvane {

class AppState;

// Qt's AT-SPI bridge (Qt 6.4) reads whether the desktop wants its applications readable
// (org.a11y.Status) only at start and when the accessibility bus's service appears: a
// desktop switched on later, by "Allow", would leave Sorvane's own windows off the bus
// until a restart. When the state's accessibility grant turns on, this does for the
// bridge what it does itself for a bus that appears switched on, and the windows join the
// bus at once.
class AccessibilityBusJoin : public QObject {
    Q_OBJECT
public:
    explicit AccessibilityBusJoin(AppState &state, QObject *parent = nullptr);

    // Connects Qt's bridge to the accessibility bus and enables it, which registers the
    // application there. False where this is not known to be possible: another platform
    // than X11, another Qt than 6.4.2 (whose bridge's inner layout it relies on).
    static bool askBridge();

private:
    void grantChanged();

    QPointer<AppState> m_state;
    bool m_granted = false;
};

} // namespace sorvane
