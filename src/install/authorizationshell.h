#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

class QProcess;

namespace install {

// Runs command-line tools with administrator rights: the elevation program (pkexec) starts our
// install helper once, at the first command, and the helper then runs each command the runner
// sends, so the user is asked for the password once per runner. The helper runs only its
// allowlist of tools with fixed options on the install's own paths (see the helper's source).
// Main thread only.
class AuthorizationShell : public QObject
{
    Q_OBJECT
public:
    // helperArguments: the Applications folder, the Trash's files folder and the running bundle.
    AuthorizationShell(const QString &elevationProgram, const QString &helperProgram,
                       const QStringList &helperArguments);
    ~AuthorizationShell() override;

    // Starts command (an absolute path) with the arguments, each passed on its own; true when the
    // helper accepted it. False when the elevation was refused or cancelled (ErrorNumber 0 for a
    // cancelled prompt) or the helper is gone.
    virtual bool AuthorizeAndExecute(const QString &command, const QStringList &arguments);
    // Takes in what the command has printed so far and raises DataAvailable and Completed; never
    // waits.
    virtual void Poll();
    // The output not yet taken, emptied.
    virtual QByteArray ReadAll();
    virtual void Write(const QByteArray &bytes);
    virtual void WriteLine(const QByteArray &bytes);
    virtual int ErrorNumber() const { return errNum; }
    // The exit status of the last command (125: the helper refused it).
    int exitStatus() const { return m_status; }

    bool IsLive = false;

signals:
    void DataAvailable();
    void Completed();

protected:
    QProcess *process() const { return m_process; }

private:
    bool startHelper();
    void parseFrames(bool *ended);

    QByteArray buffer;
    QByteArray m_incoming;
    int errNum = 0;
    int m_status = 0;
    QString m_elevation;
    QString m_helper;
    QStringList m_helperArguments;
    QProcess *m_process = nullptr;
};

// One blocking call per command: Auth returns the command's whole output once it has ended, or
// "Failed" when it was not started. The wait lets the event loop run, so the install window keeps
// drawing; it ends at the end of the command's output, or when the helper ends or fails.
class SyncAuth : public AuthorizationShell
{
    Q_OBJECT
public:
    using AuthorizationShell::AuthorizationShell;

    QByteArray Auth(const QString &command, const QStringList &arguments);

    QByteArray Message;
    bool isCompleted = false;
};

} // namespace install
