/*
 * Picks the kernel variant: a forced one if setVectorCode stored it, otherwise the widest set of
 * vector units the CPU reports.
 */
#include "vectorcode.h"

#include <atomic>

namespace effects {

namespace {

// -1 means nothing is forced; otherwise it holds the int value of a VectorCode.
std::atomic<int> s_forced{-1};

} // namespace

bool cpuHasAvx2()
{
#if defined(__x86_64__)
    // The CPU is asked once, on first use; other architectures report neither unit set.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

bool cpuHasAvx512Vbmi()
{
#if defined(__x86_64__)
    static const bool has =
        cpuHasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return has;
#else
    return false;
#endif
}

VectorCode vectorCode()
{
    const int forced = s_forced.load(std::memory_order_relaxed);
    if (forced >= 0)
        return VectorCode(forced);
    return cpuHasAvx512Vbmi() ? VectorCode::Avx512Vbmi
           : cpuHasAvx2()     ? VectorCode::Avx2
                              : VectorCode::Baseline;
}

bool setVectorCode(std::optional<VectorCode> code)
{
    // nullopt and Baseline are always accepted; only a variant the CPU lacks is refused.
    if ((code == VectorCode::Avx2 && !cpuHasAvx2()) ||
        (code == VectorCode::Avx512Vbmi && !cpuHasAvx512Vbmi()))
        return false;
    s_forced.store(code ? int(*code) : -1, std::memory_order_relaxed);
    return true;
}

} // namespace effects
