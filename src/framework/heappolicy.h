#pragma once

#include <malloc.h>

namespace framework {

// How malloc keeps memory, fixed for the whole process. By default it raises the size from which
// it maps a block of its own to that of any such block freed (up to 32 MB): once a session has
// dropped a picture of a few megabytes, what a save then asks for below that size comes from the
// heap, which grows with it, so a save took a quarter more than the memory check counts for it.
// Here blocks of 8 MB and more are always mapped and go back to the system when freed; smaller
// ones stay in the heap, which keeps up to 32 MB free for the pixel work's next use (returning
// every freed page made a full render twice as slow). Call first in main, before any thread
// starts.
inline void fixHeapPolicy()
{
    ::mallopt(M_MMAP_THRESHOLD, 8 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

} // namespace framework
