#pragma once

#include "Services/Dictation/ModelStore.h"

#include <QByteArray>
#include <QtEndian>
#include <algorithm>

namespace sorvane::testing {

// The bytes of a file that the speech-model store takes for a model (the ggml magic, a
// vocabulary count, at least ModelStore::smallestModelFile bytes), for tests whose
// engine is a fake or never runs: `body`'s first eight bytes become the header and it is
// padded to the smallest size a model can have. The tests' environment takes that size
// for every catalogue model's (SORVANE_SPEECH_MODEL_BYTES), so such a file counts as whole.
inline QByteArray asSpeechModelFile(QByteArray body = {})
{
    constexpr qsizetype smallest = ModelStore::smallestModelFile;
    if (body.size() < smallest)
        body.append(QByteArray(smallest - body.size(), 'm'));
    char header[8] = {'l', 'm', 'g', 'g', 0, 0, 0, 0};
    qToLittleEndian<qint32>(51864, header + 4);
    std::copy(header, header + 8, body.begin());
    return body;
}

} // namespace sorvane::testing
