#include "threadrefusal.h"

#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

namespace threadrefusal {

namespace {

std::mutex s_mutex;
std::function<bool()> s_when;
Failure s_failure = Failure::NoThread;
int s_refused = 0;
// Whether a NoMemory refusal lives: the one thing every allocation of the process looks at.
std::atomic<bool> s_refusingMemory{false};
std::atomic<int> s_started{0};
// Set while this thread asks when() for an allocation: what when() allocates is not refused.
thread_local bool t_asking = false;

bool refuseNow(Failure failure)
{
    std::lock_guard lock(s_mutex);
    if (!s_when || s_failure != failure || !s_when())
        return false;
    ++s_refused;
    return true;
}

bool refuseAllocation()
{
    if (!s_refusingMemory.load(std::memory_order_acquire) || t_asking)
        return false;
    t_asking = true;
    const bool refuse = refuseNow(Failure::NoMemory);
    t_asking = false;
    return refuse;
}

} // namespace

Refusal::Refusal(std::function<bool()> when, Failure failure)
{
    // An idle thread of Qt's pool would take work without a start: they are ended first.
    QThreadPool::globalInstance()->waitForDone();
    std::lock_guard lock(s_mutex);
    s_when = std::move(when);
    s_failure = failure;
    s_refused = 0;
    s_refusingMemory.store(failure == Failure::NoMemory, std::memory_order_release);
}

Refusal::~Refusal()
{
    s_refusingMemory.store(false, std::memory_order_release);
    std::lock_guard lock(s_mutex);
    s_when = nullptr;
}

int Refusal::refused() const
{
    std::lock_guard lock(s_mutex);
    return s_refused;
}

int threadsStarted()
{
    return s_started.load();
}

} // namespace threadrefusal

// Every thread of the test process starts here, Qt's and the standard library's alike: the
// executable's definition comes before the C library's.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                              void *(*start)(void *), void *argument) noexcept
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (threadrefusal::refuseNow(threadrefusal::Failure::NoThread))
        return EAGAIN;
    const int result = create(thread, attributes, start, argument);
    if (result == 0)
        ++threadrefusal::s_started;
    return result;
}

// Every allocation through the plain operator new of the test process comes here first, for the
// same reason; what is not refused is served by the one it replaces (the standard library's, or
// a sanitizer's), which also frees it.
void *operator new(std::size_t size)
{
    using New = void *(*)(std::size_t);
    static const auto next = reinterpret_cast<New>(::dlsym(RTLD_NEXT, "_Znwm"));
    if (threadrefusal::refuseAllocation())
        throw std::bad_alloc();
    return next(size);
}
