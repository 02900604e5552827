/*
 * Implements FixedClock by defining clock_gettime and gettimeofday in the test binary. While
 * s_fixedMs holds a moment, both functions return that moment. Otherwise they call the next
 * definition, found with dlsym(RTLD_NEXT).
 */
#include "fixedclock.h"

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>

namespace {

constexpr long long kNotFixed = -1;
std::atomic<long long> s_fixedMs{kNotFixed};

template<typename F> F realFunction(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

FixedClock::FixedClock(const QDateTime &now)
{
    s_fixedMs = now.toMSecsSinceEpoch();
}

FixedClock::~FixedClock()
{
    s_fixedMs = kNotFixed;
}

extern "C" int clock_gettime(clockid_t clock, struct timespec *time) noexcept
{
    const long long fixed = s_fixedMs.load();
    // Only the real-time clocks are frozen; other clocks, such as monotonic ones, pass through.
    if (fixed != kNotFixed && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
        time->tv_sec = fixed / 1000;
        // The milliseconds split into seconds and nanoseconds: 1500 ms gives 1 s and 500000000 ns.
        time->tv_nsec = (fixed % 1000) * 1000000;
        return 0;
    }
    using Real = int (*)(clockid_t, struct timespec *);
    // The real function is looked up once, on the first call that is not fixed.
    static const Real real = realFunction<Real>("clock_gettime");
    return real(clock, time);
}

extern "C" int gettimeofday(struct timeval *time, void *zone) noexcept
{
    const long long fixed = s_fixedMs.load();
    if (fixed != kNotFixed) {
        time->tv_sec = fixed / 1000;
        time->tv_usec = (fixed % 1000) * 1000;
        return 0;
    }
    using Real = int (*)(struct timeval *, void *);
    static const Real real = realFunction<Real>("gettimeofday");
    return real(time, zone);
}
