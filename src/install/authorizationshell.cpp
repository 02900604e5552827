/*
 * Runs commands with administrator rights through one long-lived helper process started by the
 * elevation program. startHelper launches the helper and waits for its "READY" line.
 * AuthorizeAndExecute sends one NUL-separated request. Poll drains the helper's standard output
 * into frames, filling buffer and raising DataAvailable and Completed. m_incoming carries partial
 * frames between polls, and m_errors keeps the tail of standard error for failure messages.
 * SyncAuth loops over Poll until Completed, and rootOnlyProgram checks the helper's path before it
 * is elevated.
 */
#include "authorizationshell.h"

#include "install/helper/helperservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace install {

namespace {

// The elevation program's exit status when the user dismissed the password prompt, and when the
// rights were refused.
const int kPromptDismissed = 126;
// Both statuses are treated as the user's answer rather than as a failure of the helper.
const int kNotAuthorized = 127;

// The reason in a refusal the helper sent before it ended ("D <n>\nRefused: <reason>\nE 125").
std::optional<QString> helperRefusal(const QByteArray &replies)
{
    // "Refused: " is 9 bytes, hence the offset of 9. Example: "E\nRefused: bad\n" gives at 2 and
    // end 14, so mid(11, 3) is "bad". With no newline, the rest of the text is taken.
    const qsizetype at = replies.indexOf("Refused: ");
    if (at < 0)
        return std::nullopt;
    const qsizetype end = replies.indexOf('\n', at);
    return QString::fromUtf8(replies.mid(at + 9, end < 0 ? -1 : end - at - 9));
}

// The most of the helper's standard error that is kept: its last words matter.
const qsizetype kErrorsKept = 2048;

} // namespace

AuthorizationShell::AuthorizationShell(const QString &elevationProgram,
                                       const QString &helperProgram)
    : m_elevation(elevationProgram)
    , m_helper(helperProgram)
{}

AuthorizationShell::~AuthorizationShell()
{
    // Closing the input lets the helper finish on its own. Only after 5 seconds without an exit is
    // it killed, and then it gets one more second to be reaped.
    if (m_process) {
        // The helper ends when its input ends.
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(1000);
    }
}

bool AuthorizationShell::startHelper()
{
    // A helper that is still running is reused, so the password prompt appears once per runner.
    if (m_process && m_process->state() == QProcess::Running)
        return true;
    delete m_process;
    m_process = nullptr;
    m_cause.clear();
    const QFileInfo elevation(m_elevation);
    if (!elevation.isFile() || !elevation.isExecutable()) {
        errNum = ENOENT;
        m_cause = QStringLiteral("The program that asks for administrator rights, “%1”, is not "
                                 "installed.")
                      .arg(m_elevation);
        return false;
    }
    m_process = new QProcess(this);
    m_incoming.clear();
    m_errors.clear();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(m_elevation, {m_helper});
    if (!m_process->waitForStarted(10000)) {
        errNum = 127;
        m_cause = QStringLiteral("“%1” could not be started: %2.")
                      .arg(m_elevation, m_process->errorString());
        return false;
    }
    // The prompt runs now; the helper greets once it runs with the rights.
    while (!m_incoming.contains('\n')) {
        if (m_process->state() != QProcess::Running && m_process->bytesAvailable() == 0) {
            const int status = m_process->exitCode();
            takeErrors();
            // Worked example: status 126 gives errNum 0, for a cancelled prompt; status 3 gives 3;
            // status 0 gives 127, so an exit without a greeting still reads as a failure.
            errNum = status == kPromptDismissed ? 0 : (status ? status : 127);
            if (status == kPromptDismissed)
                m_cause = QStringLiteral("The administrator password was not given.");
            else if (status == kNotAuthorized)
                m_cause = QStringLiteral("The administrator rights were refused.");
            else
                m_cause =
                    helperRefusal(m_incoming)
                        .value_or(QStringLiteral("“%1” %2").arg(m_elevation, howItEnded(m_errors)));
            return false;
        }
        m_process->waitForReadyRead(10);
        m_incoming += m_process->readAllStandardOutput();
        takeErrors();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const qsizetype end = m_incoming.indexOf('\n');
    const QByteArray greeting = m_incoming.left(end);
    // Bytes after the greeting stay in m_incoming as the start of the first command's frames.
    m_incoming.remove(0, end + 1);
    if (greeting != "READY") {
        errNum = 125;
        // The greeting line is searched too, since a refusal may be the first line the helper
        // wrote.
        m_cause = helperRefusal(greeting + '\n' + m_incoming)
                      .value_or(QStringLiteral("The install helper did not answer."));
        m_process->kill();
        m_process->waitForFinished(1000);
        return false;
    }
    return true;
}

bool AuthorizationShell::AuthorizeAndExecute(const QString &command, const QStringList &arguments)
{
    if (!startHelper())
        return false;
    // Each string ends with a NUL, and one more NUL ends the list. Example: "/bin/cp" with "a" and
    // "b" sends "/bin/cp\0a\0b\0\0".
    QByteArray request = QFile::encodeName(command) + '\0';
    for (const QString &argument : arguments)
        request += QFile::encodeName(argument) + '\0';
    request += '\0';
    if (m_process->write(request) != request.size()) {
        errNum = 5; // EIO
        return false;
    }
    IsLive = true;
    errNum = 0;
    m_status = 0;
    m_cause.clear();
    m_reply.clear();
    // Standard error left over from before is drained and then dropped, so m_errors holds only
    // what this command causes.
    takeErrors();
    m_errors.clear();
    return true;
}

void AuthorizationShell::takeErrors()
{
    m_errors += m_process->readAllStandardError();
    // Only the last 2048 bytes are kept. Example: 3000 bytes drop the first 952.
    if (m_errors.size() > kErrorsKept)
        m_errors.remove(0, m_errors.size() - kErrorsKept);
}

QString AuthorizationShell::howItEnded(const QByteArray &said) const
{
    const int code = m_process->exitCode();
    const QString how = m_process->exitStatus() == QProcess::CrashExit
                            ? QStringLiteral("was ended by signal %1 (%2)")
                                  .arg(code)
                                  .arg(QString::fromLocal8Bit(::strsignal(code)))
                            : QStringLiteral("ended with status %1").arg(code);
    const QString words = QString::fromUtf8(said).trimmed();
    // Example: exit status 3 with "disk full" said gives "ended with status 3: disk full"; with
    // nothing said, "ended with status 3.".
    return words.isEmpty() ? how + QLatin1Char('.') : how + QStringLiteral(": ") + words;
}

void AuthorizationShell::parseFrames(bool *ended)
{
    // Frames are "D <length>\n" followed by that many bytes, or "E <status>\n". Example: "D
    // 5\nhelloE 0\n" adds "hello" to buffer, sets status 0 and ends. An incomplete data frame is
    // left in m_incoming for the next poll.
    for (;;) {
        const qsizetype lineEnd = m_incoming.indexOf('\n');
        if (lineEnd < 0)
            return;
        const QByteArray header = m_incoming.left(lineEnd);
        if (header.startsWith("D ")) {
            const qsizetype length = header.mid(2).toLongLong();
            if (m_incoming.size() < lineEnd + 1 + length)
                return;
            buffer += m_incoming.mid(lineEnd + 1, length);
            m_reply += m_incoming.mid(lineEnd + 1, length);
            m_incoming.remove(0, lineEnd + 1 + length);
        } else if (header.startsWith("E ")) {
            m_status = header.mid(2).toInt();
            m_incoming.remove(0, lineEnd + 1);
            *ended = true;
            return;
        } else {
            // Not the helper's protocol: keep the text as output and end the command.
            buffer += m_incoming;
            m_incoming.clear();
            m_status = installhelper::kRefusedStatus;
            *ended = true;
            return;
        }
    }
}

void AuthorizationShell::Poll()
{
    if (IsLive) {
        m_incoming += m_process->readAllStandardOutput();
        takeErrors();
        bool ended = false;
        parseFrames(&ended);
        // Checked only after parsing, so an end frame that came just before the exit still counts
        // as a normal end.
        if (!ended && m_process->state() != QProcess::Running && m_process->bytesAvailable() == 0) {
            // The helper went away in the middle of a command: end the wait with what came, and
            // say how it ended in its own words (its reply so far, else its standard error).
            buffer += m_incoming;
            m_incoming.clear();
            errNum = m_process->exitStatus() == QProcess::CrashExit ? 5 : m_process->exitCode();
            // A clean exit in the middle of a command is still an error, so status 0 becomes 5.
            if (errNum == 0)
                errNum = 5;
            m_status = kNoStatus;
            m_cause = QStringLiteral("The install helper %1")
                          .arg(howItEnded(m_reply.trimmed().isEmpty() ? m_errors : m_reply));
            ended = true;
        }
        if (ended) {
            // Completed comes before DataAvailable in the same poll, and IsLive is still true
            // while Completed's handlers run. SyncAuth collects the last output in this same poll,
            // before its loop sees isCompleted.
            emit Completed();
            IsLive = false;
        }
    }
    if (!buffer.isEmpty())
        emit DataAvailable();
}

QByteArray AuthorizationShell::ReadAll()
{
    QByteArray out;
    // Swapping hands over the bytes and leaves buffer empty in one step.
    out.swap(buffer);
    return out;
}

void AuthorizationShell::Write(const QByteArray &bytes)
{
    Q_UNUSED(bytes);
    // The helper's input carries requests only; a tool never reads input.
}

void AuthorizationShell::WriteLine(const QByteArray &bytes)
{
    Write(bytes + '\n');
}

QByteArray SyncAuth::Auth(const QString &command, const QStringList &arguments)
{
    Message.clear();
    isCompleted = false;
    // The connections are made per call and removed at the end, so repeated calls do not stack
    // handlers.
    const auto data =
        connect(this, &AuthorizationShell::DataAvailable, this, [this] { Message += ReadAll(); });
    const auto done =
        connect(this, &AuthorizationShell::Completed, this, [this] { isCompleted = true; });
    QByteArray result;
    if (!AuthorizeAndExecute(command, arguments)) {
        result = "Failed";
    } else {
        do {
            Poll();
            if (!isCompleted) {
                // Waits up to 10 ms for output between polls, so the loop does not spin.
                process()->waitForReadyRead(10);
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        } while (!isCompleted);
        result = Message;
    }
    disconnect(data);
    disconnect(done);
    return result;
}

framework::Result<QString> rootOnlyProgram(const QString &program, uint trustedOwner,
                                           const QString &trustedBase)
{
    // The canonical path resolves links, so the checks below apply to the file that would really
    // run. An empty result means the path does not resolve.
    const QString path = QFileInfo(program).canonicalFilePath();
    if (path.isEmpty())
        return framework::Failure(QStringLiteral("does not exist"));
    auto owned = [trustedOwner](const struct stat &st) {
        // The owner must be root or trustedOwner, and neither group nor others may write (mode
        // bits 022).
        return (st.st_uid == 0 || st.st_uid == trustedOwner) && (st.st_mode & 022) == 0;
    };
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mode & 0111) == 0) {
        return framework::Failure(QStringLiteral("is not an executable file"));
    }
    if (!owned(st) || (st.st_mode & (S_ISUID | S_ISGID)) != 0)
        return framework::Failure(
            QStringLiteral("is not owned by root, or others than root can change it"));
    // Walks up from the program's folder. Example: /usr/lib/x/helper checks /usr/lib/x, /usr/lib,
    // /usr and /. A trustedBase that is not an ancestor leaves the walk to stop at "/".
    for (QString folder = QFileInfo(path).path();; folder = QFileInfo(folder).path()) {
        if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            !owned(st)) {
            return framework::Failure(
                QStringLiteral("lies in “%1”, which others than root can change").arg(folder));
        }
        if (folder == QStringLiteral("/") || folder == trustedBase)
            break;
    }
    return path;
}

} // namespace install
