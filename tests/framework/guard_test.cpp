/*
 * Tests the exception guards (guardedConnect, guardedSingleShot, guarded, guardedOr,
 * guardedNotify, guardedInvoke), which run callbacks so that a thrown exception is passed to a
 * process-wide unhandled-exception hook instead of escaping the event loop. GuardTest installs a
 * hook that records each exception's type, message and reporting thread, and answers with
 * m_answer; it restores the previous hook afterwards. The tests check several cases: foreign
 * exceptions are wrapped as RuntimeException, worker-thread reports reach the hook on the main
 * thread, a false answer ends the application's loop with status one, and a throwing hook is
 * contained.
 */
#include "framework/guard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <stdexcept>

namespace {

// One hook call. The thread is the one current when the hook ran, which the worker-thread test
// compares with the application's thread.
struct Recorded
{
    QString type;
    QString message;
    QThread *thread;
};

// Installs a recording hook for one test and restores the previous hook afterwards.
class GuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // setUnhandledExceptionHook returns the hook it replaces, and keeping it lets TearDown
        // restore it. The lambda captures this, so the hook must be removed before the fixture is
        // destroyed.
        m_previous = framework::setUnhandledExceptionHook([this](RuntimeException &e) {
            m_seen.append({e.Type(), e.Message(), QThread::currentThread()});
            // The hook's answer comes from m_answer. The fatal-exit test sets it to false to leave
            // the exception unhandled.
            return m_answer;
        });
    }
    void TearDown() override { framework::setUnhandledExceptionHook(m_previous); }

    // Runs the event loop until quit or 5 s.
    int spin(QEventLoop &loop)
    {
        // The timer exits with 99, a code no test expects. A test whose own exit never fires
        // therefore fails its comparison instead of hanging. The timer is parented to the loop and
        // dies with it.
        QTimer::singleShot(5000, &loop, [&loop] { loop.exit(99); });
        return loop.exec();
    }

    QList<Recorded> m_seen;
    bool m_answer = true;

private:
    framework::UnhandledExceptionHook m_previous;
};

} // namespace

TEST_F(GuardTest, TimerAndSlotExceptionsReachTheHookOnceEachAndTheLoopGoesOn)
{
    QEventLoop loop;
    QObject sender;
    int afterwards = 0;
    guardedConnect(&sender, &QObject::objectNameChanged, &loop, [](const QString &name) {
        throw NilObjectException(QStringLiteral("slot ") + name);
    });
    // This fires at 0 ms, before the name change at 10 ms, which is why the timer's exception is
    // expected first in m_seen.
    guardedSingleShot(0, &loop, [] { throw OutOfBoundsException(QStringLiteral("timer")); });
    QTimer::singleShot(10, &loop, [&] { sender.setObjectName(QStringLiteral("x")); });
    // This runs after both throwing callbacks. Reaching it shows the loop kept dispatching after
    // the exceptions.
    QTimer::singleShot(20, &loop, [&] {
        ++afterwards;
        loop.exit(0);
    });
    EXPECT_EQ(spin(loop), 0);
    EXPECT_EQ(afterwards, 1);
    ASSERT_EQ(m_seen.size(), 2);
    EXPECT_EQ(m_seen[0].type, QStringLiteral("OutOfBoundsException"));
    EXPECT_EQ(m_seen[0].message, QStringLiteral("timer"));
    EXPECT_EQ(m_seen[1].type, QStringLiteral("NilObjectException"));
    EXPECT_EQ(m_seen[1].message, QStringLiteral("slot x"));
}

TEST_F(GuardTest, ForeignExceptionsArriveAsRuntimeExceptions)
{
    // guarded returns false when the callable threw and true otherwise. A std::runtime_error keeps
    // its what() text as the message but is reported with the type RuntimeException. An int
    // carries no text and arrives as "Unknown exception".
    EXPECT_FALSE(guarded([] { throw std::runtime_error("disk on fire"); }));
    EXPECT_FALSE(guarded([] { throw 17; }));
    EXPECT_TRUE(guarded([] {}));
    ASSERT_EQ(m_seen.size(), 2);
    EXPECT_EQ(m_seen[0].type, QStringLiteral("RuntimeException"));
    EXPECT_EQ(m_seen[0].message, QStringLiteral("disk on fire"));
    EXPECT_EQ(m_seen[1].message, QStringLiteral("Unknown exception"));
}

TEST_F(GuardTest, WorkerThreadExceptionIsDeliveredOnTheMainThread)
{
    QEventLoop loop;
    // The worker throws inside guarded on its own thread, yet the hook is expected to run on the
    // main thread, so the report travels through the main event loop.
    std::unique_ptr<QThread> worker(
        QThread::create([] { guarded([] { throw IOException(QStringLiteral("worker")); }); }));
    QObject::connect(worker.get(), &QThread::finished, &loop, [&] {
        // The report is queued behind the finished signal.
        QTimer::singleShot(0, &loop, [&] { loop.exit(0); });
    });
    worker->start();
    EXPECT_EQ(spin(loop), 0);
    // wait() joins the thread so the unique_ptr destroys a QThread that has finished.
    worker->wait();
    ASSERT_EQ(m_seen.size(), 1);
    EXPECT_EQ(m_seen[0].message, QStringLiteral("worker"));
    EXPECT_EQ(m_seen[0].thread, QCoreApplication::instance()->thread());
}

TEST_F(GuardTest, AnExceptionTheHookLeavesUnhandledEndsTheEventLoopWithStatusOne)
{
    // With the hook answering false, the exception counts as unhandled.
    m_answer = false;
    // The application's own loop: exiting it is what an unhandled exception does, and its exec()
    // leaves the thread ready for the next loop.
    QObject context;
    QTimer timeout;
    timeout.setSingleShot(true);
    // The 99 exit is only a fallback. exec() is expected to return 1, so 99 means the hook's false
    // answer ended nothing.
    QObject::connect(&timeout, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    timeout.start(5000);
    guardedSingleShot(0, &context, [] { throw RuntimeException(QStringLiteral("fatal")); });
    EXPECT_EQ(QCoreApplication::exec(), 1);
    EXPECT_EQ(m_seen.size(), 1);
}

TEST_F(GuardTest, AnExceptionRaisedByTheHookItselfIsContained)
{
    // This hook replaces the recorder without saving it; TearDown still restores the hook from
    // before the test. It records with a null thread and then throws.
    framework::setUnhandledExceptionHook([this](RuntimeException &e) -> bool {
        m_seen.append({e.Type(), e.Message(), nullptr});
        throw std::runtime_error("hook broke");
    });
    // guarded still reports false, and the hook's std::runtime_error does not escape into the
    // test.
    EXPECT_FALSE(guarded([] { throw RuntimeException(QStringLiteral("first")); }));
    EXPECT_EQ(m_seen.size(), 1);
    // The next report still reaches the hook.
    EXPECT_FALSE(guarded([] { throw RuntimeException(QStringLiteral("second")); }));
    EXPECT_EQ(m_seen.size(), 2);
}

TEST_F(GuardTest, SlotsMayTakeFewerArgumentsAndBeMemberFunctions)
{
    // touch takes no argument although objectNameChanged passes a QString, so guardedConnect must
    // accept slots that drop the signal's trailing arguments.
    struct Receiver : QObject
    {
        int calls = 0;
        void touch() { ++calls; }
    } receiver;
    QObject sender;
    int lambdaCalls = 0;
    guardedConnect(&sender, &QObject::objectNameChanged, &receiver, &Receiver::touch);
    guardedConnect(&sender, &QObject::objectNameChanged, &receiver, [&] { ++lambdaCalls; });
    sender.setObjectName(QStringLiteral("a"));
    EXPECT_EQ(receiver.calls, 1);
    EXPECT_EQ(lambdaCalls, 1);
    EXPECT_TRUE(m_seen.isEmpty());
}

TEST_F(GuardTest, GuardedOrAndNotifyGiveTheFallbackWhenTheCallRaises)
{
    struct Throwing : QObject
    {
        // event() throws for every event, so sendEvent never returns normally and guardedNotify
        // gives false.
        bool event(QEvent *) override { throw TypeMismatchException(QStringLiteral("event")); }
    } target;
    QEvent event(QEvent::User);
    EXPECT_FALSE(guardedNotify([&] { return QCoreApplication::sendEvent(&target, &event); }));
    // guardedOr returns its first argument when the callable throws and the callable's result
    // otherwise. The event's throw and this one both reach the hook, which gives two records.
    EXPECT_EQ(guardedOr(7, []() -> int { throw NilObjectException(); }), 7);
    EXPECT_EQ(guardedOr(7, [] { return 3; }), 3);
    ASSERT_EQ(m_seen.size(), 2);
    EXPECT_EQ(m_seen[0].message, QStringLiteral("event"));
}

TEST_F(GuardTest, GuardedInvokeRunsInTheContextThread)
{
    QEventLoop loop;
    QThread *ranOn = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // This is called on the worker while the loop lives on the main thread. The lambda must
        // run there for ranOn to match, and it exits the loop from that thread.
        guardedInvoke(&loop, [&] {
            ranOn = QThread::currentThread();
            loop.exit(0);
        });
    }));
    worker->start();
    EXPECT_EQ(spin(loop), 0);
    worker->wait();
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}
