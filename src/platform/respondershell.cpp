/*
 * Runs one program through QProcess and waits for it in nested event loops of at most 100 ms each,
 * collecting its output after each one. The process's finished signal, or a failure to start,
 * calls Completed, which drains the output and sets CompletedCommand. ExecuteAndWait checks that
 * flag and the cancel test after each turn. ExitCode and EndingSignal read the status of an ended
 * process, and Kill or the destructor ends one still running, waiting up to a second.
 */
#include "respondershell.h"

#include "framework/nestedloop.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <thread>

responderShell::responderShell()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardInputFile(QProcess::nullDevice());
    // Connected before ExecuteAndWait's own connections, so Completed has drained the output and
    // set the flag by the time a nested loop quits on finished.
    connect(&m_process, &QProcess::finished, this, [this] { Completed(); });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A failed start never emits finished, so it is the one error that completes the command
        // here.
        if (error == QProcess::FailedToStart)
            Completed();
    });
}

responderShell::~responderShell()
{
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

std::atomic<bool> &responderShell::userCancel()
{
    static std::atomic<bool> s_cancel{false};
    return s_cancel;
}

QString responderShell::joinCommand(const QString &program, const QStringList &arguments)
{
    // Parts made only of these characters stay bare; any other part, even an empty one, is
    // double-quoted with backslashes and quotes escaped: a b becomes "a b".
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./=:,+@%-]+$"));
    QStringList parts;
    for (const QString &part : QStringList{program} + arguments) {
        if (plain.match(part).hasMatch()) {
            parts << part;
        } else {
            QString quoted = part;
            quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                .replace(QLatin1Char('"'), QLatin1String("\\\""));
            parts << QLatin1Char('"') + quoted + QLatin1Char('"');
        }
    }
    return parts.join(QLatin1Char(' '));
}

void responderShell::ExecuteAndWait(const QString &program, const QStringList &arguments)
{
    m_commandText = joinCommand(program, arguments);
    // A later call on the same object starts nothing; once completed, it returns after one pass.
    if (!CompletedCommand && !isRunning())
        m_process.start(program, arguments, QIODevice::ReadOnly);

    for (;;) {
        poll();
        if (!CompletedCommand) {
            QEventLoop loop;
            QTimer turn;
            turn.setSingleShot(true);
            connect(&turn, &QTimer::timeout, &loop, &QEventLoop::quit);
            connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
            // The turn ends early on new output or on the end, so each pass reads output as it
            // comes.
            connect(&m_process, &QProcess::readyRead, &loop, &QEventLoop::quit);
            turn.start(100);
            const framework::NestedLoop marked;
            loop.exec();
            poll();
        }
        // Set on every pass, so Aborted goes back to false when the test turns false.
        Aborted = m_cancelTest ? m_cancelTest() : userCancel().load();
        std::this_thread::yield();
        if (CompletedCommand || Aborted)
            return;
    }
}

void responderShell::poll()
{
    m_output += m_process.readAll();
}

void responderShell::Completed()
{
    poll();
    CompletedCommand = true;
}

int responderShell::ExitCode() const
{
    // A program ended by a signal also gives -1; EndingSignal returns that signal instead.
    if (isRunning() || m_process.exitStatus() != QProcess::NormalExit ||
        m_process.error() == QProcess::FailedToStart)
        return -1;
    return m_process.exitCode();
}

int responderShell::EndingSignal() const
{
    // For a program that did not exit, the status QProcess keeps is the signal's number.
    if (isRunning() || m_process.exitStatus() != QProcess::CrashExit ||
        m_process.error() == QProcess::FailedToStart)
        return 0;
    return m_process.exitCode();
}

void responderShell::Kill()
{
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}
