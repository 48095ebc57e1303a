#include "Shell/PushToTalkOrder.h"

#include <algorithm>

namespace sorvane {

bool PushToTalkOrder::admitPress(qint64 madeAt)
{
    if (madeAt <= 0)
        return true;
    // Its release has come already: the key is up. (Made in the same tick as a release that
    // came first, it is taken for that release's press.)
    if (madeAt <= m_lastRelease)
        return false;
    m_lastPress = std::max(m_lastPress, madeAt);
    return true;
}

bool PushToTalkOrder::admitRelease(qint64 madeAt)
{
    if (madeAt <= 0)
        return true;
    // The release of an earlier press, arriving late: the key pressed since is still held.
    if (madeAt < m_lastPress)
        return false;
    m_lastRelease = std::max(m_lastRelease, madeAt);
    return true;
}

} // namespace sorvane
