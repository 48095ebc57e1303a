#pragma once

#include <QtGlobal>

namespace sorvane {

// Push-to-talk over the control command: the desktop runs one command for the press and
// another for the release, and the two processes may reach the program in either order,
// or one may never arrive. Each carries when it was started (milliseconds since boot; 0
// when unknown, as from an older command), and this pairs them in the order the user
// pressed: a release that overtook its press is not followed by a recording that nothing
// ends, and a release older than the press being held does not end it. After a lost
// release the next release ends the recording, so the next press and release work.
class PushToTalkOrder {
public:
    // Whether a press made at `madeAt` is to act.
    bool admitPress(qint64 madeAt);
    // Whether a release made at `madeAt` is to act.
    bool admitRelease(qint64 madeAt);

private:
    qint64 m_lastPress = 0;
    qint64 m_lastRelease = 0;
};

} // namespace sorvane
