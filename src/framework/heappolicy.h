#pragma once

#include <QtGlobal>

namespace framework {

// How malloc keeps memory, fixed for the whole process. Call first in main, before any thread
// starts.
//  - By default malloc raises the size from which it maps a block of its own to that of any such
//    block freed (up to 32 MB): once a session has dropped a picture of a few megabytes, what a
//    save then asks for below that size comes from the heap, which grows with it, so a save took
//    a quarter more than the memory check counts for it. Here blocks of 8 MB and more are always
//    mapped and go back to the system when freed; smaller ones stay in the heap, which keeps up to
//    32 MB free for the pixel work's next use (returning every freed page made a full render twice
//    as slow).
//  - Every thread allocates from the first thread's arena; malloc makes no arena of its own for
//    another thread. Each such arena reserves 64 MB of address space, made when some thread first
//    allocates, at a moment no one controls: the address space mapped changed by 64 MB from one
//    moment to the next, and a figure taken while one was being made counted it twice or not at
//    all (the mapping and malloc's list of arenas change apart), so a start under ulimit -v named
//    a need that changed with the machine's load. With one arena, what the heap maps grows only
//    with what is allocated in it. The threads keep taking their small blocks from caches of
//    their own, and the full render and the preview measured no slower than with two arenas
//    (bench/fusion_benchmark).
void fixHeapPolicy();

// The address space this process maps now (its VmSize): no arena is made later, so the heap adds
// only what the program allocates. -1 when /proc/self/status cannot be read.
qint64 mappedAddressSpace();

} // namespace framework
