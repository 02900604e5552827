#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Runs one program and waits until it has ended or the user cancels, letting the calling thread's
// event loop run meanwhile (so the interface and the progress window stay responsive when called
// on the main thread). The program gets an argument list, never a shell line, and no standard
// input; standard output and error are collected together. One object serves one command.
class responderShell : public QObject
{
    Q_OBJECT
public:
    responderShell();
    ~responderShell() override;

    // Set when the program has ended (or could not start); True when the user cancelled while the
    // runner was waiting. Aborted is written on every pass.
    bool CompletedCommand = false;
    bool Aborted = false;

    // Starts the program and returns when it has completed or the user cancelled (noticed within
    // one pass of at most 100 ms). A cancelled program goes on running; Kill() ends it.
    void ExecuteAndWait(const QString &program, const QStringList &arguments);

    // The output so far, the exit code (-1 while running or when it did not start).
    QString Result() const { return QString::fromLocal8Bit(m_output); }
    int ExitCode() const;
    // The signal that ended the program; 0 while it runs, when it exited, or when it did not start.
    int EndingSignal() const;
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    void Kill();

    // The command as one line with quoted arguments, for messages and logs only.
    QString commandText() const { return m_commandText; }
    static QString joinCommand(const QString &program, const QStringList &arguments);

    // The cancel test read on every pass; by default the shared user-cancel flag.
    void setCancelTest(std::function<bool()> test) { m_cancelTest = std::move(test); }

    // The user's cancel request (Esc, the progress window's Cancel), shared by every runner.
    static std::atomic<bool> &userCancel();

private:
    void Completed();
    void poll();

    QProcess m_process;
    QByteArray m_output;
    QString m_commandText;
    std::function<bool()> m_cancelTest;
};
