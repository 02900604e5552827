#include "singleinstance.h"

#include "framework/guard.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QUrl>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kMagic = "GLARVIN1\n";
const QByteArray kEnd = "E\n";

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

QString SingleInstance::defaultSocketPath()
{
    const QString name = QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER ".socket");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime + QLatin1Char('/') + name;
    // A folder of our own in the shared temporary folder: made 0700 and used only when it is ours.
    const QString folder =
        QDir::tempPath() + QStringLiteral("/" GLARVIN_BUNDLE_IDENTIFIER "-%1").arg(getuid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != getuid() || (info.st_mode & 077) != 0)
        return QString();
    return folder + QLatin1Char('/') + name;
}

bool SingleInstance::handOver(const QString &socketPath,
                              const QStringList &arguments,
                              int timeoutMs)
{
    if (socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;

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
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The listener answers once it has taken the request.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine() == "OK\n";
}

bool SingleInstance::listen()
{
    if (m_path.isEmpty())
        return false;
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
    if (!listenPrivately()) {
        if (m_server->serverError() != QAbstractSocket::AddressInUseError)
            return false;
        // Someone listens, or a process that has ended left its socket behind.
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(500))
            return false;
        QLocalServer::removeServer(m_path);
        if (!listenPrivately())
            return false;
    }
    ::chmod(QFile::encodeName(m_path).constData(), 0600);
    connect(
        m_server, &QLocalServer::newConnection, this, [this] { guarded([this] { accept(); }); });
    return true;
}

bool SingleInstance::peerIsOwner(QLocalSocket *socket) const
{
    struct ucred credentials
    {
    };
    socklen_t length = sizeof credentials;
    if (::getsockopt(
            int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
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
    QByteArray buffer = socket->property("glarvinBuffer").toByteArray() + socket->readAll();
    if (buffer.size() > kMaxMessageBytes ||
        (buffer.size() >= kMagic.size() && !buffer.startsWith(kMagic))) {
        socket->abort();
        return;
    }
    // The end is a line of its own: a piece that stops after a path ending in "E" is not it.
    if (!buffer.endsWith('\n' + kEnd) || buffer.size() < kMagic.size() + kEnd.size()) {
        socket->setProperty("glarvinBuffer", buffer);
        return;
    }
    socket->setProperty("glarvinBuffer", QByteArray());

    const QList<QByteArray> lines = buffer.mid(kMagic.size()).split('\n');
    QStringList paths;
    QStringList urls;
    bool reopen = false;
    bool valid = lines.size() - 1 <= kMaxEntries + 1;
    for (const QByteArray &line : lines) {
        if (!valid || line.isEmpty() || line == "E")
            continue;
        if (line == "R") {
            reopen = true;
        } else if (line.startsWith("O ")) {
            const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(2)));
            const QFileInfo info(path);
            if (QDir::isAbsolutePath(path) && info.exists() && (info.isFile() || info.isDir()))
                paths << QDir::cleanPath(path);
        } else if (line.startsWith("U ")) {
            const QString url = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(2)));
            if (url.size() <= 4096 && isUrl(url))
                urls << url;
        } else {
            valid = false;
        }
    }
    if (!valid) {
        socket->abort();
        return;
    }
    socket->write("OK\n");
    socket->flush();
    socket->disconnectFromServer();
    for (const QString &path : std::as_const(paths))
        emit openRequested(path);
    for (const QString &url : std::as_const(urls))
        emit urlRequested(url);
    if (reopen)
        emit reopenRequested();
}
