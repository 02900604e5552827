#include "threadrefusal.h"

#include <QThreadPool>

#include <cerrno>
#include <mutex>

#include <dlfcn.h>
#include <pthread.h>

namespace threadrefusal {

namespace {

std::mutex s_mutex;
std::function<bool()> s_when;
int s_refused = 0;

bool refuseNow()
{
    std::lock_guard lock(s_mutex);
    if (!s_when || !s_when())
        return false;
    ++s_refused;
    return true;
}

} // namespace

Refusal::Refusal(std::function<bool()> when)
{
    // An idle thread of Qt's pool would take work without a start: they are ended first.
    QThreadPool::globalInstance()->waitForDone();
    std::lock_guard lock(s_mutex);
    s_when = std::move(when);
    s_refused = 0;
}

Refusal::~Refusal()
{
    std::lock_guard lock(s_mutex);
    s_when = nullptr;
}

int Refusal::refused() const
{
    std::lock_guard lock(s_mutex);
    return s_refused;
}

} // namespace threadrefusal

// Every thread of the test process starts here, Qt's and the standard library's alike: the
// executable's definition comes before the C library's.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                              void *(*start)(void *), void *argument) noexcept
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (threadrefusal::refuseNow())
        return EAGAIN;
    return create(thread, attributes, start, argument);
}
