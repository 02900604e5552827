#include "quitrequest.h"

#include "framework/servicehook.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace framework {

namespace {

// Written by a signal handler: lock-free atomics need no lock the handler could find taken.
std::atomic<bool> s_requested{false};
// Changes at every wake; the word waiters sleep on (a futex: the kernel's wait needs no lock, so a
// signal handler can wake them).
std::atomic<std::uint32_t> s_wakes{0};
static_assert(std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::uint32_t>::is_always_lock_free &&
              sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

ServiceSlot<const QuitWaitObserver> s_observer;

std::uint32_t *futexWord()
{
    return reinterpret_cast<std::uint32_t *>(&s_wakes);
}

// Async-signal-safe.
void wakeAll()
{
    const int savedErrno = errno;
    s_wakes.fetch_add(1);
    ::syscall(SYS_futex, futexWord(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    errno = savedErrno;
}

} // namespace

bool quitRequested()
{
    return s_requested.load();
}

void setQuitRequested(bool requested)
{
    s_requested.store(requested);
    if (requested)
        wakeAll();
}

bool waitForQuitRequest(std::chrono::milliseconds timeout, const std::function<bool()> &stop)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (bool looked = false;; looked = true) {
        // Read before the tests: a wake between them changes the word, and the kernel then
        // refuses to put this thread to sleep.
        const std::uint32_t seen = s_wakes.load();
        if (quitRequested())
            return true;
        if (stop && stop())
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        if (!looked) {
            if (const std::shared_ptr<const QuitWaitObserver> observer = s_observer.get();
                observer && *observer)
                (*observer)();
        }
        const timespec relative{time_t(left.count() / 1'000'000'000),
                                long(left.count() % 1'000'000'000)};
        ::syscall(SYS_futex, futexWord(), FUTEX_WAIT_PRIVATE, seen, &relative, nullptr, 0);
    }
}

void wakeQuitWaits()
{
    wakeAll();
}

QuitWaitObserver setQuitWaitObserver(QuitWaitObserver observer)
{
    const std::shared_ptr<const QuitWaitObserver> previous =
        s_observer.exchange(std::make_shared<const QuitWaitObserver>(std::move(observer)));
    return previous ? *previous : QuitWaitObserver();
}

} // namespace framework
