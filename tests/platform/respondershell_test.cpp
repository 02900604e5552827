/*
 * Tests responderShell, which runs a program with a list of arguments and waits for it, asking an
 * optional cancel test on each pass. It then reports through CompletedCommand, Aborted, Result,
 * ExitCode and commandText. Result gathers both standard output and standard error, and standard
 * input is closed. A cancel returns while the program keeps running until Kill.
 */
#include "platform/respondershell.h"

#include <gtest/gtest.h>

#include <QTimer>

TEST(ResponderShell, RunsAProgramWithArgumentsAndNoShell)
{
    responderShell shell;
    // Shell syntax in an argument is passed on as text.
    shell.ExecuteAndWait(QStringLiteral("/bin/echo"), {QStringLiteral("$(id) \"q\" `x`;")});
    EXPECT_TRUE(shell.CompletedCommand);
    EXPECT_FALSE(shell.Aborted);
    EXPECT_EQ(shell.Result(), QStringLiteral("$(id) \"q\" `x`;\n"));
    EXPECT_EQ(shell.ExitCode(), 0);
    // commandText puts the argument, which holds spaces, in double quotes and backslash-escapes
    // its inner quotes; $ and backticks stay as written.
    EXPECT_EQ(shell.commandText(), QStringLiteral("/bin/echo \"$(id) \\\"q\\\" `x`;\""));
}

TEST(ResponderShell, ReportsTheExitCodeAndBothOutputStreams)
{
    responderShell shell;
    shell.ExecuteAndWait(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 3")});
    EXPECT_TRUE(shell.CompletedCommand);
    EXPECT_EQ(shell.ExitCode(), 3);
    EXPECT_TRUE(shell.Result().contains(QStringLiteral("out")));
    EXPECT_TRUE(shell.Result().contains(QStringLiteral("err")));
}

TEST(ResponderShell, StandardInputIsClosed)
{
    // cat would wait for ever on an open standard input.
    responderShell shell;
    shell.ExecuteAndWait(QStringLiteral("/bin/cat"), {});
    EXPECT_TRUE(shell.CompletedCommand);
    EXPECT_EQ(shell.ExitCode(), 0);
    EXPECT_TRUE(shell.Result().isEmpty());
}

TEST(ResponderShell, AMissingProgramCompletesWithoutAnExitCode)
{
    responderShell shell;
    shell.ExecuteAndWait(QStringLiteral("/nonexistent/tool"), {});
    EXPECT_TRUE(shell.CompletedCommand);
    // A program that cannot be started still counts as completed, with -1 as its exit code.
    EXPECT_EQ(shell.ExitCode(), -1);
}

TEST(ResponderShell, CancelIsNoticedAtTheNextPassAndLeavesTheProgramRunning)
{
    responderShell shell;
    bool cancel = false;
    int testsAfterCancel = 0;
    shell.setCancelTest([&] {
        if (cancel)
            ++testsAfterCancel;
        return cancel;
    });
    // The timer fires only because ExecuteAndWait keeps the event loop running between passes.
    QTimer::singleShot(150, [&] { cancel = true; });
    shell.ExecuteAndWait(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    EXPECT_TRUE(shell.Aborted);
    EXPECT_FALSE(shell.CompletedCommand);
    EXPECT_EQ(testsAfterCancel, 1) << "returns at the first pass after the cancel";
    // After the cancel, sleep is still running; Kill ends it.
    EXPECT_TRUE(shell.isRunning());
    shell.Kill();
    EXPECT_FALSE(shell.isRunning());
}

TEST(ResponderShell, ACompletedRunnerReturnsAtOnceWhenAskedAgain)
{
    responderShell shell;
    shell.ExecuteAndWait(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(shell.CompletedCommand);
    // On a runner that has already completed, this second call returns without starting sleep.
    shell.ExecuteAndWait(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    EXPECT_FALSE(shell.isRunning());
}
