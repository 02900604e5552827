#include "framework/quitrequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A wait long enough that an answer well within it can only come from a wake.
constexpr std::chrono::milliseconds kLongWait = 60s;
constexpr std::chrono::milliseconds kWellWithin = 30s;

// Puts the quit flag, the observer and a SIGUSR1 disposition back as they were.
class QuitRequestTest : public ::testing::Test
{
protected:
    void SetUp() override { ::sigaction(SIGUSR1, nullptr, &m_savedUsr1); }
    void TearDown() override
    {
        framework::setQuitWaitObserver({});
        framework::setQuitRequested(false);
        ::sigaction(SIGUSR1, &m_savedUsr1, nullptr);
    }

private:
    struct sigaction m_savedUsr1
    {
    };
};

// A thread that runs `act` once the waiter has looked and is about to block.
class AfterTheWaiterLooked
{
public:
    explicit AfterTheWaiterLooked(std::function<void()> act)
        : m_thread([this, act = std::move(act)] {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_looked; });
            lock.unlock();
            act();
        })
    {
        framework::setQuitWaitObserver([this] {
            const std::lock_guard lock(m_mutex);
            ++m_observed;
            m_looked = true;
            m_changed.notify_all();
        });
    }
    ~AfterTheWaiterLooked()
    {
        {
            // A wait that never looked leaves the thread nothing to do.
            const std::lock_guard lock(m_mutex);
            m_looked = true;
        }
        m_changed.notify_all();
        m_thread.join();
        framework::setQuitWaitObserver({});
    }
    int observed()
    {
        const std::lock_guard lock(m_mutex);
        return m_observed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_looked = false;
    int m_observed = 0;
    std::thread m_thread;
};

void askForTheQuitInAHandler(int)
{
    framework::setQuitRequested(true);
}

} // namespace

// The quit asked after the waiter has looked wakes it at once, from another thread as from a
// signal handler running there (as the program's handler of Ctrl+C does).
TEST_F(QuitRequestTest, AQuitAskedWhileWaitingWakesTheWaiter)
{
    struct Case
    {
        const char *name;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"another thread",
         [] {
             framework::setQuitRequested(true);
         }},
        {"a signal handler on another thread",
         [] {
             struct sigaction action
             {
             };
             action.sa_handler = askForTheQuitInAHandler;
             sigemptyset(&action.sa_mask);
             ::sigaction(SIGUSR1, &action, nullptr);
             ::pthread_kill(::pthread_self(), SIGUSR1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        framework::setQuitRequested(false);
        bool asked = false;
        Clock::duration took{};
        {
            AfterTheWaiterLooked later(c.ask);
            const Clock::time_point start = Clock::now();
            asked = framework::waitForQuitRequest(kLongWait);
            took = Clock::now() - start;
            EXPECT_EQ(later.observed(), 1);
        }
        EXPECT_TRUE(asked);
        EXPECT_LT(took, kWellWithin) << "the wait was not woken";
    }
}

TEST_F(QuitRequestTest, WithoutAQuitTheWaitLastsItsTimeAndAnswersNo)
{
    for (const auto timeout : {0ms, 1ms, 120ms}) {
        SCOPED_TRACE(timeout.count());
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(framework::waitForQuitRequest(timeout));
        EXPECT_GE(Clock::now() - start, timeout);
    }
    // A quit asked and taken back (a cancelled quit) before the wait is no quit.
    framework::setQuitRequested(true);
    framework::setQuitRequested(false);
    EXPECT_FALSE(framework::waitForQuitRequest(20ms));
}

TEST_F(QuitRequestTest, AQuitAlreadyAskedAnswersAtOnceWithoutBlocking)
{
    int observed = 0;
    framework::setQuitWaitObserver([&observed] { ++observed; });
    framework::setQuitRequested(true);
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(framework::waitForQuitRequest(kLongWait));
    EXPECT_LT(Clock::now() - start, kWellWithin);
    EXPECT_EQ(observed, 0);
}

// A waiter whose own work was cancelled is woken to see it, and answers no; a wake without a stop
// condition met leaves it waiting.
TEST_F(QuitRequestTest, AWakeEndsTheWaitEarlyOnlyWhenItsStopHolds)
{
    std::atomic<bool> cancelled{false};
    const auto stop = [&] {
        return cancelled.load();
    };
    bool asked = true;
    Clock::duration took{};
    {
        AfterTheWaiterLooked later([&] {
            cancelled = true;
            framework::wakeQuitWaits();
        });
        const Clock::time_point start = Clock::now();
        asked = framework::waitForQuitRequest(kLongWait, stop);
        took = Clock::now() - start;
    }
    EXPECT_FALSE(asked);
    EXPECT_LT(took, kWellWithin) << "the wait was not woken";

    // Without a stop condition, a wake is no reason to end before the time.
    cancelled = false;
    {
        AfterTheWaiterLooked later([] { framework::wakeQuitWaits(); });
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(framework::waitForQuitRequest(150ms));
        EXPECT_GE(Clock::now() - start, 150ms);
    }
}
