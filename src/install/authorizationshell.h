#pragma once

#include "framework/result.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <optional>

class QProcess;

namespace install {

// Runs command-line tools with administrator rights: the elevation program (pkexec) starts our
// install helper once, at the first command, and the helper then does each command the runner
// sends, so the user is asked for the password once per runner. The helper does only its
// allowlist of commands with fixed options in its own fixed folders (see helper/helperservice.h);
// the caller elevates only a helper that root alone can change (see trustedHelper). Main thread
// only.
class AuthorizationShell : public QObject
{
    Q_OBJECT
public:
    AuthorizationShell(const QString &elevationProgram, const QString &helperProgram);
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
    // The exit status of the last command (125: the helper refused it); kNoStatus when the helper
    // ended before it answered.
    int exitStatus() const { return m_status; }
    static constexpr int kNoStatus = -1;
    // Why the last start failed, or why the helper ended in the middle of the last command, as
    // sentences for the user with the helper's own words; "" when neither happened.
    QString failureCause() const { return m_cause; }

    bool IsLive = false;

signals:
    void DataAvailable();
    void Completed();

protected:
    QProcess *process() const { return m_process; }

private:
    bool startHelper();
    void parseFrames(bool *ended);
    void takeErrors();
    // How the helper's process ended ("ended with status 3."), followed by what it said.
    QString howItEnded(const QByteArray &said) const;

    QByteArray buffer;
    QByteArray m_incoming;
    // The reply of the running command so far, and the end of what the elevation program and the
    // helper wrote on standard error.
    QByteArray m_reply;
    QByteArray m_errors;
    int errNum = 0;
    int m_status = 0;
    QString m_elevation;
    QString m_helper;
    QString m_cause;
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

// A program that may be run as root on the user's behalf: a regular executable owned by root,
// reached only through folders owned by root and writable by root alone, so that no other user
// can replace it or anything on its way. Returns its path without links, or a failure whose cause
// is a sentence part ("is not owned by root"). Tests let trustedOwner stand in for root and check
// only the folders from trustedBase down.
framework::Result<QString> rootOnlyProgram(const QString &program, uint trustedOwner = 0,
                                           const QString &trustedBase = QStringLiteral("/"));

} // namespace install
