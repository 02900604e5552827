#pragma once

#include <functional>

namespace threadrefusal {

// How the system refuses.
enum class Failure {
    // pthread_create answers EAGAIN, as it does when there is no room for the thread's stack or
    // no more tasks are allowed: std::thread throws std::system_error, QThread::start only warns.
    NoThread,
    // Every allocation through the plain operator new fails with std::bad_alloc, as when the heap
    // cannot grow: the state std::thread allocates before it starts the thread among them.
    NoMemory,
};

// While a Refusal lives, the system refuses to start a new thread (Failure::NoThread) or to
// allocate (Failure::NoMemory) whenever when() holds on the thread that asks; other starts and
// allocations go on as usual. when() is asked on the thread that starts or allocates, so it must
// be safe there; for NoMemory it is asked on every allocation of every thread, and what it
// allocates itself is never refused. The idle threads of Qt's pool are ended when it is made.
// One at a time.
class Refusal
{
public:
    explicit Refusal(std::function<bool()> when, Failure failure = Failure::NoThread);
    ~Refusal();
    Refusal(const Refusal &) = delete;
    Refusal &operator=(const Refusal &) = delete;

    // The starts or allocations refused so far.
    int refused() const;
};

// The threads the process has started so far (pthread_create calls that succeeded), for a when()
// that refuses once some of a job's threads run.
int threadsStarted();

} // namespace threadrefusal
