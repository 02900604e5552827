#pragma once

#include "framework/result.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One running Glarvin per user: the first process listens on a local socket only its user can
// reach; a later launch hands its files (or, without files, a reopen request) to it and exits.
//
// A hand-over is taken in two steps: the listener answers a complete request that it holds it, and
// acts on it only when the sender confirms it is still waiting. A sender that gave up on a busy
// listener (and opens its files some other way) never confirms, so its request is dropped.
//
// The listener trusts nothing it receives: a message larger than kMaxMessageBytes, from another
// user, or not in the expected form is dropped whole; of the paths only absolute paths of existing
// files or folders are passed on.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxMessageBytes = 256 * 1024;
    static constexpr int kMaxEntries = 1000;

    // What a sender asks for: files and folders to open, addresses to open, or a reopen.
    struct Request
    {
        QStringList paths;
        QStringList urls;
        bool reopen = false;
    };
    enum class Reading {
        Incomplete, // a prefix of a message that may still become one: wait for more bytes
        Refused,    // too large or not in the expected form: drop the connection
        Complete    // *request holds what the message asks for
    };
    // Reads the bytes a sender has sent so far on one connection, as the listener does before it
    // answers. Pure apart from looking up whether the paths exist: no socket needed.
    static Reading readRequest(const QByteArray &received, Request *request);

    explicit SingleInstance(const QString &socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/<bundle id>.socket when that folder is this user's and nobody else may
    // enter it; else (with a warning naming the runtime folder and why) a private folder of the
    // temporary folder. A failure naming that folder and why, when it is not usable.
    static framework::Result<QString> defaultSocketPath();

    // Sends the request to the process listening on socketPath and waits at most timeoutMs for it
    // to be taken. True when the listener takes it; false when it does not answer in time, and then
    // the listener drops the request when it reads it later, so the caller may open the files
    // itself. Nothing is handed to a listener of another user (false, with a warning). Relative
    // paths are made absolute first; URLs ("scheme://...") are passed as URLs. No
    // paths and no URLs ask for a reopen.
    static bool handOver(const QString &socketPath, const QStringList &arguments,
                         int timeoutMs = 10000);

    // Starts listening (a socket left behind by a process that has ended is replaced). False when
    // another process listens already or the socket cannot be made.
    bool listen();
    QString socketPath() const { return m_path; }
    // Why the last listen() failed: "“path”: reason".
    QString listenProblem() const { return m_listenProblem; }

signals:
    void openRequested(const QString &path);
    void reopenRequested();
    void urlRequested(const QString &url);

private:
    void accept();
    void receive(QLocalSocket *socket);
    static std::optional<Request> parse(const QByteArray &body);
    void deliver(const Request &request);
    bool peerIsOwner(QLocalSocket *socket) const;

    QString m_path;
    QString m_listenProblem;
    QLocalServer *m_server = nullptr;
    // Requests answered with "held", waiting for their sender's word to take them.
    std::map<QLocalSocket *, Request> m_held;
};
