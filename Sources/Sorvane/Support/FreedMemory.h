#pragma once

#include <QtGlobal>

namespace sorvane {

// Hands the memory the program has freed back to the system. The allocator keeps freed
// memory for reuse, so after a large passing need (a long file parsed, the first window
// shown) the program would go on holding it. Takes a few milliseconds with a large heap:
// call it where no one waits.
void releaseFreedMemory();
// The same on a short-lived thread of its own, so that the caller does not wait. Memory a
// worker freed is only handed back once the worker has ended: call it after that.
void releaseFreedMemoryInBackground();

// The size of a stored file whose parse leaves enough behind to be worth handing back.
inline constexpr qint64 releaseAfterParsing = 1 << 20;

} // namespace sorvane
