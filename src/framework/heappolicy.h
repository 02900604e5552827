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
//  - malloc keeps kArenas arenas, the first thread's among them, instead of up to eight a core.
//    Each further arena reserves kArenaBytes of address space when a thread first allocates
//    without a free one, at a moment no one controls; with a fixed number the address space the
//    heap may take is known at any time (mappedAddressSpace).
void fixHeapPolicy();

constexpr int kArenas = 2;
// What an arena besides the first reserves for its heap (malloc's own figure on 64-bit systems).
constexpr qint64 kArenaBytes = qint64(64) << 20;

// The address space this process maps now (its VmSize), with each arena malloc may still make
// counted as made, so that the figure does not depend on whether some thread has allocated yet.
// -1 when /proc/self/status cannot be read.
qint64 mappedAddressSpace();

} // namespace framework
