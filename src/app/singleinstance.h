#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One running Glarvin per user: the first process listens on a local socket only its user can
// reach; a later launch hands its files (or, without files, a reopen request) to it and exits.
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

    explicit SingleInstance(const QString &socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/<bundle id>.socket; without a runtime folder, a private folder of the
    // temporary folder.
    static QString defaultSocketPath();

    // Sends the request to the process listening on socketPath. True when it took it. Relative
    // paths are made absolute first; URLs ("scheme://...") are passed as URLs. No paths and no URLs
    // ask for a reopen.
    static bool
    handOver(const QString &socketPath, const QStringList &arguments, int timeoutMs = 3000);

    // Starts listening (a socket left behind by a process that has ended is replaced). False when
    // another process listens already or the socket cannot be made.
    bool listen();
    QString socketPath() const { return m_path; }

signals:
    void openRequested(const QString &path);
    void reopenRequested();
    void urlRequested(const QString &url);

private:
    void accept();
    void receive(QLocalSocket *socket);
    bool peerIsOwner(QLocalSocket *socket) const;

    QString m_path;
    QLocalServer *m_server = nullptr;
};
