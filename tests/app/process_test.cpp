/*
 * Checks Process against a real /bin/sleep child: it appears in the full list and in the matches
 * for its executable, reports its name, path and file URL, can be killed, and then answers every
 * query with the empty or zero failure result. A serial number pairs a process id with a start
 * time, so a record with the current id but another start time is neither the current process nor
 * signalled.
 */
#include "app/process.h"

#include "framework/folderitem.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

// Linear search of the list by process id.
bool contains(const std::vector<std::shared_ptr<Process>> &list, qint64 pid)
{
    for (const auto &p : list) {
        if (p->PID() == pid)
            return true;
    }
    return false;
}

} // namespace

TEST(Process, ListsMatchesAndEndsAChildItStarted)
{
    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    const qint64 pid = child.processId();

    const auto all = Process::AllProcesses();
    EXPECT_TRUE(contains(all, pid));
    // The test's own process must be in the full list too.
    EXPECT_TRUE(contains(all, getpid()));

    // The expected path is the canonical one, with links followed, since that is what the process
    // reports.
    const QString sleepPath = QFileInfo(QStringLiteral("/bin/sleep")).canonicalFilePath();
    const auto running = Process::runningExecutable(QStringLiteral("/bin/sleep"));
    ASSERT_TRUE(contains(running, pid));
    // Another program is never matched by name alone.
    EXPECT_FALSE(contains(Process::runningExecutable(QStringLiteral("/bin/true")), pid));

    std::shared_ptr<Process> sleeper;
    for (const auto &p : running) {
        if (p->PID() == pid)
            sleeper = p;
    }
    EXPECT_EQ(sleeper->Name(), QFileInfo(sleepPath).fileName());
    EXPECT_EQ(sleeper->executablePath(), sleepPath);
    // Path is the executable path as a file URL.
    EXPECT_EQ(sleeper->Path(), QStringLiteral("file://") + sleepPath);
    EXPECT_FALSE(sleeper->isSameAs(*Process::CurrentProcess()));

    EXPECT_TRUE(sleeper->Kill());
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // Killed by a signal, the child counts to QProcess as a crash rather than a normal exit.
    EXPECT_EQ(child.error(), QProcess::Crashed);

    // An ended process answers with the failure results.
    EXPECT_FALSE(sleeper->Kill());
    EXPECT_EQ(sleeper->Name(), QString());
    EXPECT_EQ(sleeper->Path(), QString());
    EXPECT_EQ(sleeper->PID(), 0);
    EXPECT_FALSE(sleeper->Folderitem());
}

TEST(Process, ANewProcessWithTheSameIdIsNotTheOldOne)
{
    const Process::SerialNumber own = Process::serialNumberOf(getpid());
    // Same id, start time one tick later: it stands for a process that took over the id.
    Process stale({own.pid, own.startTime + 1});
    EXPECT_FALSE(stale.isSameAs(*Process::CurrentProcess()));
    // Kill must refuse rather than signal the current process under that id.
    EXPECT_FALSE(stale.Kill()) << "a reused process id is never signalled";
    EXPECT_EQ(stale.PID(), 0);
    EXPECT_TRUE(Process::CurrentProcess()->isSameAs(*Process::CurrentProcess()));
}
