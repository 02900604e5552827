/*
 * Tunes malloc once for the process and reports the address space it maps, in bytes.
 */
#include "heappolicy.h"

#include "processstatus.h"

#include <QByteArray>
#include <QList>

#include <malloc.h>

namespace framework {

void fixHeapPolicy()
{
    ::mallopt(M_MMAP_THRESHOLD, 8 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
    ::mallopt(M_ARENA_MAX, 1);
}

qint64 mappedAddressSpace()
{
    const QByteArray vmSize = processStatus("VmSize");
    if (vmSize.isEmpty())
        return -1;
    // The first space-separated word is taken as kibibytes; a word that does not parse gives 0.
    return vmSize.split(' ').value(0).toLongLong() * 1024;
}

} // namespace framework
