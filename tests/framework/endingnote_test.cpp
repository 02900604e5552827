#include "framework/endingnote.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// In a process of its own, as the handler that ends the process writes them: notes made, some
// withdrawn or dropped, one made in the place a dropped one left, then written twice.
void writeNotes(const QString &log)
{
    framework::EndingNote::setLogFile(log);
    framework::EndingNote first(QStringLiteral("The HDR being saved as “a b.jpg” is lost."));
    framework::EndingNote withdrawn(QStringLiteral("withdrawn"));
    auto dropped = std::make_unique<framework::EndingNote>(QStringLiteral("dropped"));
    framework::EndingNote second(QStringLiteral("second"));
    withdrawn.withdraw();
    withdrawn.withdraw();
    dropped.reset();
    framework::EndingNote third(QStringLiteral("third"));
    framework::EndingNote::writeAll();
    framework::EndingNote::writeAll();
    ::_exit(0);
}

// What the program's handler of a quit signal does when it ends the process.
void endBySignal(int signal)
{
    framework::EndingNote::writeAll();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::atomic<bool> s_claimed{false};
std::atomic<bool> s_lateCallerWaits{false};

// The writer stops between claiming the writing and writing until the later caller is waiting
// for it (for good where no caller ever waits).
void holdUntilTheLateCallerWaits()
{
    s_claimed.store(true);
    while (!s_lateCallerWaits.load())
        ::sched_yield();
}

void noteTheLateCallerWaits()
{
    s_lateCallerWaits.store(true);
}

// A second signal's handler runs on the writer's own thread, on top of the writer.
void interruptTheWriter()
{
    ::raise(SIGTERM);
}

// In a process of its own: SIGHUP and SIGTERM each end it as the program's handlers do; the SIGHUP
// handler writes, and SIGTERM comes while it has claimed the writing and written nothing yet.
void twoHandlersAtOnce(const QString &log, bool onTheWritersThread)
{
    sigset_t used;
    sigemptyset(&used);
    struct sigaction action
    {
    };
    sigemptyset(&action.sa_mask);
    action.sa_handler = endBySignal;
    for (const int number : {SIGHUP, SIGTERM}) {
        sigaddset(&used, number);
        ::sigaction(number, &action, nullptr);
    }
    ::sigprocmask(SIG_UNBLOCK, &used, nullptr);
    framework::EndingNote::setLogFile(log);
    const framework::EndingNote note(QStringLiteral("The HDR being saved as “night.jpg” is lost."));
    if (onTheWritersThread) {
        framework::EndingNote::setHooksForTesting(interruptTheWriter, nullptr);
        ::raise(SIGHUP);
    } else {
        framework::EndingNote::setHooksForTesting(holdUntilTheLateCallerWaits,
                                                  noteTheLateCallerWaits);
        std::thread writer([] { ::raise(SIGHUP); });
        while (!s_claimed.load())
            ::sched_yield();
        ::raise(SIGTERM);
        writer.join();
    }
    ::_exit(0);
}

} // namespace

TEST(EndingNote, TheProcessEndingWritesEachNoteStandingOnceAfterTheLogsLines)
{
    // The death test's child runs this body again: it takes the folder its parent made.
    const testenv::DeathTestFolder shared("GLARVIN_TEST_ENDING_NOTE_FOLDER");
    const QString folder = shared.path();
    const QString log = folder + QStringLiteral("/glarvin.log");
    {
        QFile earlier(log);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write("an earlier line\n");
    }
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(writeNotes(log), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);

    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeLast(), QString()) << "the last line is whole";
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("an earlier line"));
    lines.sort();
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("The HDR being saved as “a b.jpg” is lost."),
                           QStringLiteral("second"),
                           QStringLiteral("third")}));
}

// Two handlers ending the process at once: the one that comes second must not end it before the
// first has written the line (it did, re-raising its signal at once), and one that interrupts the
// writer on its own thread must write the line itself rather than wait for a writer that cannot go
// on.
TEST(EndingNote, ALateHandlerEndsTheProcessOnlyOnceTheLineIsWritten)
{
    const testenv::DeathTestFolder shared("GLARVIN_TEST_ENDING_NOTE_RACE_FOLDER");
    const struct
    {
        const char *name;
        bool onTheWritersThread;
    } cases[] = {{"on another thread", false}, {"on the writer's thread", true}};
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString log =
            shared.path() + QStringLiteral("/") +
            QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')) +
            QStringLiteral(".log");
        EXPECT_EXIT(
            twoHandlersAtOnce(log, c.onTheWritersThread),
            [](int status) {
                return WIFSIGNALED(status) &&
                       (WTERMSIG(status) == SIGHUP || WTERMSIG(status) == SIGTERM);
            },
            "");
        QFile written(log);
        EXPECT_TRUE(written.open(QIODevice::ReadOnly)) << "nothing was written";
        EXPECT_EQ(written.readAll().toStdString(), "The HDR being saved as “night.jpg” is lost.\n");
    }
    GTEST_FLAG_SET(death_test_style, style);
}
