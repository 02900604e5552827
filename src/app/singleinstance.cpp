#include "singleinstance.h"

#include "framework/buildfacts.h"
#include "framework/guard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

const QByteArray kMagic = "GLARVIN1\n";
const QByteArray kEnd = "E\n";
// The listener's answer to a well-formed request: it holds the request and waits for kTake.
const QByteArray kHeld = "OK\n";
// The sender's word that it still waits: only then does the listener act. A sender that gave up
// never sends it, so a request read late by a busy listener is dropped, not acted on twice.
const QByteArray kTake = "TAKE\n";

// The user of the process at the other end of a connected local socket.
std::optional<uid_t> peerUser(qintptr descriptor)
{
    struct ucred credentials
    {
    };
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

// Why a folder cannot hold the socket, nothing when it can: it must be a folder of this user that
// no one else may enter. lstat for a folder in a shared place, where a link is someone else's.
std::optional<QString> unusableFolder(const QString &folder, bool followLink)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat info
    {
    };
    if ((followLink ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info)) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != getuid())
        return QStringLiteral("it belongs to another user");
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("others may use it (mode %1)")
            .arg(info.st_mode & 0777, 3, 8, QChar('0'));
    return std::nullopt;
}

bool isUrl(const QString &argument)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(argument).hasMatch();
}

} // namespace

SingleInstance::SingleInstance(const QString &socketPath, QObject *parent)
    : QObject(parent)
    , m_path(socketPath)
{}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

framework::Result<QString> SingleInstance::defaultSocketPath()
{
    const QString name = QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER ".socket");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder is held to the same rule as our own: in a folder others may enter, anyone
    // could listen at our socket's name and take the files a launch hands over.
    QString runtimeState = QStringLiteral("is not set");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const std::optional<QString> why = unusableFolder(runtime, true);
        if (!why)
            return runtime + QLatin1Char('/') + name;
        runtimeState = QStringLiteral("“%1” is not used: %2").arg(runtime, *why);
        qWarning("Glarvin: the runtime folder “%s” (XDG_RUNTIME_DIR) is not used: %s",
                 qPrintable(runtime),
                 qPrintable(*why));
    }
    // A folder of our own in the shared temporary folder: made 0700 and used only when it is ours.
    const QString folder =
        QDir::tempPath() + QStringLiteral("/" GLARVIN_BUNDLE_IDENTIFIER "-%1").arg(getuid());
    const int made = ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 ? 0 : errno;
    std::optional<QString> why = unusableFolder(folder, false);
    if (!why)
        return folder + QLatin1Char('/') + name;
    if (made && made != EEXIST)
        why = QString::fromLocal8Bit(std::strerror(made));
    return framework::Failure(
        QStringLiteral("“%1” (XDG_RUNTIME_DIR %2): %3").arg(folder, runtimeState, *why));
}

bool SingleInstance::handOver(const QString &socketPath, const QStringList &arguments,
                              int timeoutMs)
{
    if (socketPath.isEmpty())
        return false;
    // One deadline for the whole exchange: a listener whose thread is busy answers late, and the
    // sender must decide before it gives up whether the listener takes the request.
    const QDeadlineTimer deadline(timeoutMs);
    const auto remaining = [&deadline] {
        return int(std::max<qint64>(deadline.remainingTime(), 0));
    };
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(remaining()))
        return false;
    // Only a copy of this user's takes the files; another user's listener would be handed them.
    if (const std::optional<uid_t> listener = peerUser(socket.socketDescriptor());
        listener != getuid()) {
        qWarning("Glarvin: the process listening on “%s” is not this user's (%s); nothing is "
                 "handed to it",
                 qPrintable(socketPath),
                 listener ? qPrintable(QStringLiteral("user %1").arg(*listener)) : "user unknown");
        return false;
    }

    QByteArray message = kMagic;
    for (const QString &argument : arguments) {
        if (isUrl(argument) && !argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            message += "U " + QUrl::toPercentEncoding(argument) + '\n';
        } else {
            const QString path = argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)
                                     ? QUrl(argument).toLocalFile()
                                     : QFileInfo(argument).absoluteFilePath();
            message += "O " + QUrl::toPercentEncoding(path) + '\n';
        }
    }
    if (arguments.isEmpty())
        message += "R\n";
    message += kEnd;
    if (message.size() > kMaxMessageBytes)
        return false;

    socket.write(message);
    if (!socket.waitForBytesWritten(remaining()))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(remaining()))
            return false;
    }
    if (socket.readLine() != kHeld || deadline.hasExpired())
        return false;
    // From here the request is the listener's: wait for the word to be written, not for the
    // deadline, or the caller could open the files the listener takes too.
    socket.write(kTake);
    socket.flush();
    return socket.bytesToWrite() == 0 || socket.waitForBytesWritten(1000);
}

bool SingleInstance::listen()
{
    if (m_path.isEmpty()) {
        m_listenProblem = QStringLiteral("no socket path");
        return false;
    }
    m_server = new QLocalServer(this);
    m_server->setMaxPendingConnections(8);
    // Bound directly (not moved into place), so a second listener fails instead of replacing the
    // first; created owner-only from the start. Peers of another user are refused in accept().
    const auto listenPrivately = [this] {
        const mode_t previous = ::umask(077);
        const bool listening = m_server->listen(m_path);
        ::umask(previous);
        return listening;
    };
    const auto failed = [this](const QString &why) {
        m_listenProblem = QStringLiteral("“%1”: %2").arg(m_path, why);
        return false;
    };
    if (!listenPrivately()) {
        if (m_server->serverError() != QAbstractSocket::AddressInUseError)
            return failed(m_server->errorString());
        // Someone listens, or a process that has ended left its socket behind.
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(500))
            return failed(QStringLiteral("another copy listens there"));
        QLocalServer::removeServer(m_path);
        if (!listenPrivately())
            return failed(m_server->errorString());
    }
    ::chmod(QFile::encodeName(m_path).constData(), 0600);
    connect(
        m_server, &QLocalServer::newConnection, this, [this] { guarded([this] { accept(); }); });
    return true;
}

bool SingleInstance::peerIsOwner(QLocalSocket *socket) const
{
    return peerUser(socket->socketDescriptor()) == getuid();
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsOwner(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kMaxMessageBytes + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            guarded([this, socket] { receive(socket); });
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        receive(socket);
    }
}

void SingleInstance::receive(QLocalSocket *socket)
{
    if (const auto held = m_held.find(socket); held != m_held.end()) {
        // A held request waits for the sender's kTake; anything else drops it.
        QByteArray buffer = socket->property("glarvinBuffer").toByteArray() + socket->readAll();
        if (kTake.startsWith(buffer) && buffer != kTake) {
            socket->setProperty("glarvinBuffer", buffer);
            return;
        }
        const Request request = held->second;
        m_held.erase(held);
        socket->setProperty("glarvinBuffer", QByteArray());
        if (buffer != kTake) {
            socket->abort();
            return;
        }
        socket->disconnectFromServer();
        deliver(request);
        return;
    }

    QByteArray buffer = socket->property("glarvinBuffer").toByteArray() + socket->readAll();
    Request request;
    switch (readRequest(buffer, &request)) {
    case Reading::Incomplete:
        socket->setProperty("glarvinBuffer", buffer);
        return;
    case Reading::Refused:
        socket->setProperty("glarvinBuffer", QByteArray());
        socket->abort();
        return;
    case Reading::Complete:
        break;
    }
    socket->setProperty("glarvinBuffer", QByteArray());
    if (socket->state() != QLocalSocket::ConnectedState) {
        // The sender has gone already: it gave up and did something else with its files.
        socket->abort();
        return;
    }
    m_held[socket] = request;
    connect(socket, &QObject::destroyed, this, [this, socket] { m_held.erase(socket); });
    socket->write(kHeld);
    socket->flush();
}

SingleInstance::Reading SingleInstance::readRequest(const QByteArray &received, Request *request)
{
    if (received.size() > kMaxMessageBytes ||
        (received.size() >= kMagic.size() && !received.startsWith(kMagic)))
        return Reading::Refused;
    // The end is a line of its own: a piece that stops after a path ending in "E" is not it.
    if (!received.endsWith('\n' + kEnd) || received.size() < kMagic.size() + kEnd.size())
        return Reading::Incomplete;
    std::optional<Request> parsed = parse(received.mid(kMagic.size()));
    if (!parsed)
        return Reading::Refused;
    *request = std::move(*parsed);
    return Reading::Complete;
}

std::optional<SingleInstance::Request> SingleInstance::parse(const QByteArray &body)
{
    const QList<QByteArray> lines = body.split('\n');
    if (lines.size() - 1 > kMaxEntries + 1)
        return std::nullopt;
    Request request;
    for (const QByteArray &line : lines) {
        if (line.isEmpty() || line == "E")
            continue;
        if (line == "R") {
            request.reopen = true;
        } else if (line.startsWith("O ")) {
            const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(2)));
            const QFileInfo info(path);
            if (QDir::isAbsolutePath(path) && info.exists() && (info.isFile() || info.isDir()))
                request.paths << QDir::cleanPath(path);
        } else if (line.startsWith("U ")) {
            const QString url = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(2)));
            if (url.size() <= 4096 && isUrl(url))
                request.urls << url;
        } else {
            return std::nullopt;
        }
    }
    return request;
}

void SingleInstance::deliver(const Request &request)
{
    for (const QString &path : request.paths)
        emit openRequested(path);
    for (const QString &url : request.urls)
        emit urlRequested(url);
    if (request.reopen)
        emit reopenRequested();
}
