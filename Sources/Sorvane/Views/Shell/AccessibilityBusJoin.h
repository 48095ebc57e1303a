#pragma once

#include <QObject>
#include <QPointer>

namespace sorvane {

class AppState;

// Qt's AT-SPI bridge (Qt 6.4) reads whether the desktop wants its applications readable
// (org.a11y.Status) only at start and when the accessibility bus's service appears: a
// desktop switched on later, by "Allow", would leave Sorvane's own windows off the bus
// until a restart. When the state's accessibility grant turns on, this has the bridge
// read the status again, and the windows join the bus at once.
class AccessibilityBusJoin : public QObject {
    Q_OBJECT
public:
    explicit AccessibilityBusJoin(AppState &state, QObject *parent = nullptr);

    // Has Qt's bridge read the desktop's status again (and join the bus when it is on).
    // False where this Qt has no such bridge: another platform than X11, another build.
    static bool askBridge();

private:
    void grantChanged();

    QPointer<AppState> m_state;
    bool m_granted = false;
};

} // namespace sorvane
