/*
 * Holds the platform's keystroke-paste and clipboard answers as properties: built by asking both
 * askers once, refreshed by asking again and signalling changed only on a difference.
 */
#include "State/DesktopDelivery.h"

namespace sorvane {

// The askers are declared before the answers, so they are moved in before being called.
DesktopDelivery::DesktopDelivery(std::function<bool()> keystrokesPaste, std::function<bool()> clipboardWritable,
                                 bool keystrokesAskEachTime, QObject *parent)
    : QObject(parent)
    , m_askKeystrokes(std::move(keystrokesPaste))
    , m_askClipboard(std::move(clipboardWritable))
    , m_keystrokesPaste(m_askKeystrokes())
    , m_clipboardWritable(m_askClipboard())
    , m_keystrokesAskEachTime(keystrokesAskEachTime)
{
}

void DesktopDelivery::refresh()
{
    const bool keystrokes = m_askKeystrokes();
    const bool clipboard = m_askClipboard();
    if (keystrokes == m_keystrokesPaste && clipboard == m_clipboardWritable)
        return;
    m_keystrokesPaste = keystrokes;
    m_clipboardWritable = clipboard;
    Q_EMIT changed();
}

} // namespace sorvane
