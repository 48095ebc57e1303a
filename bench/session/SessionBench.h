#pragma once

// For the benchmarks that dictate with the built program in the test session.

#include "BenchTools.h"
#include "E2eTools.h"

#include <cstdio>

namespace sorvane::bench {

// In the test session (said when not), with its accessibility bus on: automatic paste
// asks for it, and without it no Dictation starts.
inline bool readyToDictate()
{
    if (!inTheTestSession())
        return false;
    if (!testing::accessibilityBusOn()) {
        std::printf("could not turn the accessibility bus on\n");
        return false;
    }
    return true;
}

} // namespace sorvane::bench
