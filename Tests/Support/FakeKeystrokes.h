#pragma once

#include "Platform/Keystrokes.h"
#include <QCoroSignal>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace sorvane::testing {

// Keeps keystrokes from going out until the test lets them go: the moment in the middle
// of a paste or a copy. It belongs to the test and may outlive the sender that waits on it.
class KeystrokeHold : public QObject {
    Q_OBJECT
public:
    void release() { Q_EMIT released(); }

    QList<KeyChord> held; // every chord that came to the hold, in order
    int letGo = 0;        // how many of them have gone on since

Q_SIGNALS:
    void released();
};

// Records the chords sent; `onSend` plays the application that receives them.
class FakeKeystrokes final : public KeystrokeSender {
public:
    bool isAvailable() override { return available; }
    bool asksEachTime() const override { return wouldAskEachTime; }
    // False: a desktop with no way to send keystrokes (a send still reports nothing posted).
    bool available = true;
    // With `available` false: none only because the desktop would ask the user every time.
    bool wouldAskEachTime = false;
    QCoro::Task<bool> send(KeyChord chord) override
    {
        if (!available)
            co_return false;
        sent.append(chord);
        if (hold) {
            const QPointer<KeystrokeHold> waitingOn = hold;
            const std::weak_ptr<bool> sender = m_alive;
            waitingOn->held.append(chord);
            co_await qCoro(waitingOn.data(), &KeystrokeHold::released);
            if (waitingOn)
                ++waitingOn->letGo;
            // Gone meanwhile, with the desktop it played: nothing was posted.
            if (sender.expired())
                co_return false;
        }
        if (!delivers)
            co_return false;
        if (onSend)
            onSend(chord);
        co_return true;
    }

    bool delivers = true;
    std::function<void(const KeyChord &)> onSend;
    QList<KeyChord> sent;
    // While set, each keystroke waits there before it goes out.
    QPointer<KeystrokeHold> hold;

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace sorvane::testing
