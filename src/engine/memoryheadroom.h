#pragma once

// How much more memory this process can take before the system swaps or its memory limit has the
// kernel kill it. A container or a desktop session's slice often limits a program to far less than
// the machine has free, so both are read:
//   the system: MemAvailable of /proc/meminfo;
//   every memory control group the process is in, from its own up to the root (cgroup v2:
//   memory.max less memory.current; v1: memory.limit_in_bytes less memory.usage_in_bytes), each
//   with its inactive file cache added back (the kernel drops that before it kills), no more than
//   the limit itself.
// The answer is the smallest of these. Beside it, what an address-space limit (ulimit -v) leaves:
// every mapping counts against that one, files mapped to be read and reserved heap included, so a
// process can run out of it with memory to spare.

#include <QString>

namespace memoryheadroom {

struct Headroom
{
    qint64 bytes = -1;         // -1 when none of the figures can be read
    bool byGroupLimit = false; // the smallest figure is a memory group's, not the system's
    // The address-space limit less what the process maps (framework::mappedAddressSpace), no less
    // than 0; -1 without a limit.
    qint64 addressSpace = -1;
};

// systemRoot is the folder that holds proc/ and sys/ ("/" for this machine; a fixture folder in
// tests); the address space is always this process's own.
Headroom available(const QString &systemRoot = QStringLiteral("/"));

// True when the file at path, or a new file written there, keeps its pages in memory (a tmpfs or
// a ramfs: the system's temporary folder often is one, /dev/shm and the runtime folder are): the
// kernel can neither write them out nor drop them, and charges them to the memory group of the
// process that writes them, as long as the file lives. On an overlay it is its upper layer that
// counts, and memory when that layer is out of view. False when path's file system is not known.
bool keepsFilesInMemory(const QString &path);

} // namespace memoryheadroom
