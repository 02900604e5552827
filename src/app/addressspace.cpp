#include "addressspace.h"

#include "tasklimit.h"

#include "framework/heappolicy.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>

namespace addressspace {

namespace {

// Under a limit each thread reserves this much stack instead of the 8 MB the system gives; the
// deepest work of our threads (decoders, the metadata reader) takes a fraction of it.
constexpr size_t kStackBytes = size_t(2) << 20;
// Room for the work itself: reading one camera photo and the preview's pictures beside the
// windows.
constexpr qint64 kWorkBytes = qint64(400) << 20;

// Bytes in whole MB, rounded up.
QString mb(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

} // namespace

std::optional<qint64> limit()
{
    struct rlimit rl;
    if (::getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return qint64(rl.rlim_cur);
}

void fitThreadsToLimit()
{
    if (!limit())
        return;
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) != 0)
        return;
    size_t stack = 0;
    if (::pthread_attr_getstacksize(&attributes, &stack) == 0 &&
        (stack == 0 || stack > kStackBytes) &&
        ::pthread_attr_setstacksize(&attributes, kStackBytes) == 0)
        ::pthread_setattr_default_np(&attributes);
    ::pthread_attr_destroy(&attributes);
}

qint64 needed()
{
    const int threads = tasklimit::threadsToStart();
    return std::max(framework::mappedAddressSpace(), qint64(0)) +
           qint64(threads) * qint64(kStackBytes) + kWorkBytes;
}

QString refusal(qint64 limit, qint64 needed)
{
    return QStringLiteral("Glarvin needs at least %1 MB of address space, but this session limits "
                          "it to %2 MB (ulimit -v).")
        .arg(mb(needed), mb(limit));
}

QString remedy(qint64 needed)
{
    return QStringLiteral("Raise the limit (ulimit -v) to %1 MB or more, or start Glarvin where it "
                          "has none.")
        .arg(mb(needed));
}

} // namespace addressspace
