#include "Support/FreedMemory.h"

#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sorvane {

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void releaseFreedMemoryInBackground()
{
    // It touches nothing of the program's: nothing waits for it, even at exit.
    std::thread(releaseFreedMemory).detach();
}

} // namespace sorvane
