#include "framework/ownthread.h"

#include "support/threadrefusal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

bool runsOnItsOwnThread()
{
    const std::optional<QFuture<int>> future = framework::runOnOwnThread([] { return 7; });
    return future && future->result() == 7;
}

// A start the system refuses, by a limit on tasks or for want of memory for the thread's state,
// runs nothing and says so; the next start runs. Short of memory the start threw after it had
// been counted, so the application's end would have waited for good for a thread that never ran.
TEST(OwnThread, AStartTheSystemRefusesRunsNothingAndTheNextOneRuns)
{
    // A first start puts the wait at the application's end in place.
    ASSERT_TRUE(runsOnItsOwnThread());
    const std::thread::id caller = std::this_thread::get_id();
    for (const threadrefusal::Failure failure :
         {threadrefusal::Failure::NoThread, threadrefusal::Failure::NoMemory}) {
        SCOPED_TRACE(failure == threadrefusal::Failure::NoThread ? "no thread" : "no memory");
        std::atomic<bool> starting{false};
        std::atomic<bool> ran{false};
        std::function<void()> work = [&ran] {
            ran = true;
        };
        bool started = true;
        {
            const threadrefusal::Refusal refusal(
                [&] { return starting.load() && std::this_thread::get_id() == caller; }, failure);
            starting = true;
            EXPECT_NO_THROW(started = framework::startOwnThread(std::move(work)));
            starting = false;
            EXPECT_GT(refusal.refused(), 0);
        }
        EXPECT_FALSE(started);
        EXPECT_FALSE(ran.load());
        EXPECT_TRUE(runsOnItsOwnThread());
    }
}

} // namespace
