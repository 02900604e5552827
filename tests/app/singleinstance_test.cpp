#include "support/testenv.h"

#include "app/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrent>

#include <sys/stat.h>

#include <functional>

namespace {

// Serves this thread's events until the work on the other thread has ended.
template<typename T> T serveUntilFinished(QFuture<T> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
    future.waitForFinished();
    return future.result();
}

// Runs a hand-over on another thread while this one serves the listener.
bool handOverAsync(const QString &socket, const QStringList &arguments)
{
    return serveUntilFinished(
        QtConcurrent::run([=] { return SingleInstance::handOver(socket, arguments, 10000); }));
}

// Serves this thread's events until the condition holds (thirty seconds at most).
bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 30000);
}

} // namespace

class SingleInstanceTest : public testenv::TempHomeTest
{
protected:
    // Relative paths are handed over from the current folder, which a test changes.
    void SetUp() override
    {
        TempHomeTest::SetUp();
        m_savedCurrent = QDir::currentPath();
    }
    void TearDown() override
    {
        QDir::setCurrent(m_savedCurrent);
        TempHomeTest::TearDown();
    }

private:
    QString m_savedCurrent;
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsOverOnlyExistingAbsolutePaths)
{
    const QString socket = home().runtimeDir() + QStringLiteral("/glarvin.socket");
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(socket).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << "only the owner may connect";

    const QString photo = home().path() + QStringLiteral("/c.jpg");
    QFile(photo).open(QIODevice::WriteOnly);
    QSignalSpy opened(&first, &SingleInstance::openRequested);
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
    QDir::setCurrent(home().path());
    EXPECT_TRUE(handOverAsync(
        socket, {QStringLiteral("c.jpg"), home().path(), QStringLiteral("/no/such.jpg")}));
    ASSERT_TRUE(waitFor([&] { return opened.size() == 2; })) << opened.size();
    EXPECT_EQ(opened.at(0).at(0).toString(), photo);
    EXPECT_EQ(opened.at(1).at(0).toString(), home().path());
    EXPECT_EQ(reopened.size(), 0);

    // Without files a launch asks for a reopen.
    EXPECT_TRUE(handOverAsync(socket, {}));
    EXPECT_TRUE(waitFor([&] { return reopened.size() == 1; }));

    // A second listener on the same socket is refused.
    SingleInstance second(socket);
    EXPECT_FALSE(second.listen());
}

TEST_F(SingleInstanceTest, MalformedOrOversizedMessagesAreDroppedWhole)
{
    const QString socket = home().runtimeDir() + QStringLiteral("/glarvin.socket");
    SingleInstance listener(socket);
    ASSERT_TRUE(listener.listen());
    QSignalSpy opened(&listener, &SingleInstance::openRequested);
    const QByteArray path = QFile::encodeName(home().path());
    const QByteArray messages[] = {
        "HELLO\nO " + path + "\nE\n",                                         // wrong greeting
        "GLARVIN1\nO " + path + "\nX something\nE\n",                         // unknown line
        "GLARVIN1\nO " + path + "\n" + QByteArray(300 * 1024, 'a') + "\nE\n", // too large
    };
    for (const QByteArray &message : messages) {
        // The client reads until the listener has closed the connection: by then it has dealt
        // with the whole message.
        const QByteArray reply = serveUntilFinished(QtConcurrent::run([&] {
            QLocalSocket client;
            client.connectToServer(socket);
            if (!client.waitForConnected(10000))
                return QByteArray("no connection");
            client.write(message);
            client.waitForBytesWritten(10000);
            QByteArray answer;
            while (client.state() != QLocalSocket::UnconnectedState &&
                   client.waitForReadyRead(10000))
                answer += client.readAll();
            return answer + client.readAll();
        }));
        EXPECT_NE(reply, QByteArray("OK\n"));
        EXPECT_NE(reply, QByteArray("no connection"));
    }
    EXPECT_EQ(opened.size(), 0);
}

TEST_F(SingleInstanceTest, ASocketLeftBehindIsReplaced)
{
    const QString socket = home().runtimeDir() + QStringLiteral("/glarvin.socket");
    QFile(socket).open(QIODevice::WriteOnly); // no one listens there
    SingleInstance listener(socket);
    EXPECT_TRUE(listener.listen());
    EXPECT_FALSE(
        SingleInstance::handOver(home().runtimeDir() + QStringLiteral("/none.socket"), {}, 200));
}

TEST_F(SingleInstanceTest, AMessageArrivingInPiecesIsTakenOnlyWhenComplete)
{
    // A long hand-over reaches the listener in several reads; a piece may end right after a path
    // whose last letter is "E" (".JPE" is a JPEG name), which is not the end line.
    const QString socket = home().runtimeDir() + QStringLiteral("/glarvin.socket");
    SingleInstance listener(socket);
    ASSERT_TRUE(listener.listen());
    const QString first = home().path() + QStringLiteral("/IMG_1.JPE");
    const QString second = home().path() + QStringLiteral("/IMG_2.jpg");
    for (const QString &path : {first, second})
        QFile(path).open(QIODevice::WriteOnly);
    QSignalSpy opened(&listener, &SingleInstance::openRequested);

    struct Replies
    {
        QByteArray early, final;
    };
    auto future = QtConcurrent::run([&] {
        Replies replies;
        QLocalSocket client;
        client.connectToServer(socket);
        if (!client.waitForConnected(10000))
            return replies;
        client.write("GLARVIN1\nO " + QFile::encodeName(first) + "\n");
        client.waitForBytesWritten(10000);
        // A listener that took the piece for a whole message answers now.
        if (client.waitForReadyRead(300))
            replies.early = client.readAll();
        client.write("O " + QFile::encodeName(second) + "\nE\n");
        client.waitForBytesWritten(10000);
        while (!client.canReadLine() && client.waitForReadyRead(10000)) {
        }
        replies.final = client.readAll();
        client.write("TAKE\n");
        client.waitForBytesWritten(10000);
        return replies;
    });
    const Replies replies = serveUntilFinished(future);
    EXPECT_EQ(replies.early, QByteArray());
    EXPECT_EQ(replies.final, QByteArray("OK\n"));
    ASSERT_TRUE(waitFor([&] { return opened.size() == 2; })) << opened.size();
    EXPECT_EQ(opened.at(0).at(0).toString(), first);
    EXPECT_EQ(opened.at(1).at(0).toString(), second);
}

TEST_F(SingleInstanceTest, ARequestWhoseSenderGaveUpOnABusyListenerIsDropped)
{
    const QString socket = home().runtimeDir() + QStringLiteral("/glarvin.socket");
    SingleInstance listener(socket);
    ASSERT_TRUE(listener.listen());
    const QString stale = home().path() + QStringLiteral("/stale.jpg");
    const QString live = home().path() + QStringLiteral("/live.jpg");
    for (const QString &path : {stale, live})
        QFile(path).open(QIODevice::WriteOnly);
    QSignalSpy opened(&listener, &SingleInstance::openRequested);

    // This thread serves no events while the sender waits, as when a long decode holds it.
    auto gaveUp = QtConcurrent::run([=] { return SingleInstance::handOver(socket, {stale}, 300); });
    gaveUp.waitForFinished();
    EXPECT_FALSE(gaveUp.result());

    // The listener reads the stale request when it runs again, then a live one arrives.
    EXPECT_TRUE(handOverAsync(socket, {live}));
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    ASSERT_EQ(opened.size(), 1) << "the request of the sender that gave up was taken too";
    EXPECT_EQ(opened.at(0).at(0).toString(), live);
}

TEST_F(SingleInstanceTest, AHeldRequestIsTakenOnlyOnTheSendersWord)
{
    const QString socket = home().runtimeDir() + QStringLiteral("/glarvin.socket");
    SingleInstance listener(socket);
    ASSERT_TRUE(listener.listen());
    const QString held = home().path() + QStringLiteral("/held.jpg");
    const QString live = home().path() + QStringLiteral("/live.jpg");
    for (const QString &path : {held, live})
        QFile(path).open(QIODevice::WriteOnly);
    QSignalSpy opened(&listener, &SingleInstance::openRequested);

    struct Case
    {
        const char *name;
        QByteArray word;
    };
    const Case cases[] = {{"the sender leaves without a word", ""},
                          {"the sender says something else", "NO\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray reply = serveUntilFinished(QtConcurrent::run([&] {
            QLocalSocket client;
            client.connectToServer(socket);
            if (!client.waitForConnected(10000))
                return QByteArray("no connection");
            client.write("GLARVIN1\nO " + QFile::encodeName(held) + "\nE\n");
            client.waitForBytesWritten(10000);
            while (!client.canReadLine() && client.waitForReadyRead(10000)) {
            }
            const QByteArray answer = client.readAll();
            client.write(c.word);
            client.waitForBytesWritten(10000);
            return answer;
        }));
        EXPECT_EQ(reply, QByteArray("OK\n"));
    }
    EXPECT_TRUE(handOverAsync(socket, {live}));
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), live);
}
