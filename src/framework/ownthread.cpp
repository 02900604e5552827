#include "ownthread.h"

#include "threadstart.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace framework {

namespace {

// The own threads still running; the application's end waits until there are none.
struct Running
{
    std::mutex mutex;
    std::condition_variable none;
    int count = 0;
};

// Never destroyed: a thread may end after the static objects are gone.
Running &running()
{
    static Running *const s_running = new Running;
    return *s_running;
}

void waitForOwnThreads()
{
    Running &r = running();
    std::unique_lock lock(r.mutex);
    r.none.wait(lock, [&r] { return r.count == 0; });
}

} // namespace

bool startOwnThread(std::function<void()> work)
{
    static std::once_flag s_waitAtEnd;
    std::call_once(s_waitAtEnd, [] { qAddPostRoutine(waitForOwnThreads); });
    Running &r = running();
    {
        std::lock_guard lock(r.mutex);
        ++r.count;
    }
    const auto ended = [&r] {
        std::lock_guard lock(r.mutex);
        if (--r.count == 0)
            r.none.notify_all();
    };
    std::thread thread;
    if (startThread(thread, [work = std::move(work), ended]() mutable {
            work();
            // What work holds goes before the wait at the end can return.
            work = nullptr;
            ended();
        })) {
        ended();
        return false;
    }
    thread.detach();
    return true;
}

} // namespace framework
