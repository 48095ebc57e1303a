#pragma once

#include <QString>
#include <QStringList>

namespace sorvane {

// Plays the short sounds shipped as resources, by name ("Pop", "Glass", "Tink"). At most
// one plays: playing another stops the first.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays the sound `name` at `volume` (0 to 1); false when it cannot be loaded.
    virtual bool play(const QString &name, double volume) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // The desktop's bell, for a sound that cannot be loaded.
    virtual void beep() = 0;

    // The names of the sounds the program ships.
    static QStringList shippedSounds();
};

} // namespace sorvane
