/*
 * Lists the names of the sounds shipped with the program.
 */
#include "Platform/SoundPlayer.h"

namespace sorvane {

QStringList SoundPlayer::shippedSounds()
{
    return {QStringLiteral("Pop"), QStringLiteral("Glass"), QStringLiteral("Tink")};
}

} // namespace sorvane
