#include "Support/FreedMemory.h"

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

} // namespace sorvane
