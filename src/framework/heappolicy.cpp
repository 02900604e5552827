#include "heappolicy.h"

#include "processstatus.h"

#include <QByteArray>
#include <QList>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace framework {

namespace {

// The arenas malloc has made so far, the first one's included: malloc_info lists one "<heap nr=">
// a arena. 1 when it cannot be asked.
int arenasNow()
{
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = ::open_memstream(&text, &size);
    if (!stream)
        return 1;
    const bool listed = ::malloc_info(0, stream) == 0;
    std::fclose(stream);
    const int arenas = listed ? int(QByteArray(text, qsizetype(size)).count("<heap nr=")) : 1;
    std::free(text);
    return std::max(arenas, 1);
}

} // namespace

void fixHeapPolicy()
{
    ::mallopt(M_MMAP_THRESHOLD, 8 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
    ::mallopt(M_ARENA_MAX, kArenas);
}

qint64 mappedAddressSpace()
{
    const QByteArray vmSize = processStatus("VmSize");
    if (vmSize.isEmpty())
        return -1;
    const qint64 mapped = vmSize.split(' ').value(0).toLongLong() * 1024;
    return mapped + std::max(kArenas - arenasNow(), 0) * kArenaBytes;
}

} // namespace framework
