/*
 * Tests FolderItemExtensions on real files under a temporary home folder from
 * testenv::TempHomeTest: tilde paths, size text, recursive folder sizes, package detection,
 * relative dates, moving to the trash, and Reveal. The Reveal tests start a private dbus-daemon
 * and point DBUS_SESSION_BUS_ADDRESS at it. A fake org.freedesktop.FileManager1 is served from a
 * separate thread, so it answers while the test thread waits on the bus. A LinkRecorder installed
 * through ScopedLinkOpener captures any fallback that opens a folder instead. Tests clear the
 * system log before counting the entries a failing call adds.
 */
#include "platform/folderitemextensions.h"

#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "framework/linkopener.h"
#include "framework/systemlog.h"
#include "support/testenv.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>

namespace fx = FolderItemExtensions;

namespace {

class FolderItemExtensionsTest : public testenv::TempHomeTest
{
protected:
    // Creates any missing parent folders and writes bytes copies of 'x'. The default of one byte
    // makes a non-empty file. The returned path is home plus relative and is not cleaned.
    QString make(const QString &relative, qint64 bytes = 1)
    {
        const QString path = home().home() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
        return path;
    }
    // The relative part may contain "..", so "../homeless" lands beside the home folder. The
    // returned path keeps the "..", which is why callers apply QDir::cleanPath.
    QString folder(const QString &relative)
    {
        const QString path = home().home() + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        return path;
    }
    static std::shared_ptr<FolderItem> item(const QString &path)
    {
        return FolderItem::Create(path);
    }
};

} // namespace

// The sibling's name is the home folder's name plus "less", so only a match at a folder boundary
// may become "~".
TEST_F(FolderItemExtensionsTest, RelativePathWritesTheHomeFolderAsTilde)
{
    const QString h = home().home();
    const QString sibling = folder(QStringLiteral("../homeless")); // "<home>less" is not home
    struct Case
    {
        QString path, expected;
    };
    const Case cases[] = {
        {h, QStringLiteral("~")},
        {make(QStringLiteral("photo.jpg")), QStringLiteral("~/photo.jpg")},
        {make(QStringLiteral("My Photos/a.jpg")), QStringLiteral("~/My Photos/a.jpg")},
        {QDir::cleanPath(sibling), QDir::cleanPath(sibling)},
        {QStringLiteral("/tmp"), QStringLiteral("/tmp")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(fx::RelativePath(item(c.path)), c.expected);
    }
    // A null item throws for RelativePath, whereas POSIXPath returns an empty string.
    EXPECT_THROW(fx::RelativePath(nullptr), NilObjectException);
    EXPECT_EQ(fx::POSIXPath(nullptr), QString());
}

// FileSize uses the same decimal text as filetexts: 1234567 bytes read "1.23 MB". TrueSize adds
// the file sizes found through subfolders, so 10 + 5 = 15 bytes.
TEST_F(FolderItemExtensionsTest, SizesOfFilesAndFolders)
{
    EXPECT_EQ(fx::FileSize(item(make(QStringLiteral("a.bin"), 1234567))),
              QStringLiteral("1.23 MB"));
    EXPECT_EQ(fx::FileSize(item(make(QStringLiteral("b.bin"), 999))), QStringLiteral("999 b"));
    EXPECT_THROW(fx::FileSize(nullptr), NilObjectException);

    EXPECT_EQ(fx::TrueSize(item(folder(QStringLiteral("empty")))), 0.0);
    make(QStringLiteral("tree/ten.bin"), 10);
    make(QStringLiteral("tree/sub/five.bin"), 5);
    EXPECT_EQ(fx::TrueSize(item(home().home() + QStringLiteral("/tree"))), 15.0);

    // A link counts with its own size; its big target is not visited.
    const QString big = make(QStringLiteral("big.bin"), 100000);
    const QString link = home().home() + QStringLiteral("/tree/link");
    // ASSERT stops the test here if symbolic links cannot be made, since the checks below depend
    // on the link.
    ASSERT_TRUE(QFile::link(big, link));
    // On Linux, a symbolic link's own size is the byte length of its target path. The tree
    // therefore grows by encodeName(big).size(), not by 100000.
    EXPECT_EQ(fx::TrueSize(item(home().home() + QStringLiteral("/tree"))),
              15.0 + static_cast<double>(QFile::encodeName(big).size()));
    // Given a file directly, TrueSize returns the file's length.
    EXPECT_EQ(fx::TrueSize(item(big)), 100000.0);
    EXPECT_THROW(fx::TrueSize(nullptr), NilObjectException);
}

// A folder is a package only if it holds a folder named Contents. A file named Contents does not
// count, and neither do a plain file, an ordinary folder or a missing path.
TEST_F(FolderItemExtensionsTest, PackagesAreFoldersWithAContentsFolder)
{
    // mkpath also creates Glarvin.app/Contents, which is the part that makes this folder a
    // package.
    folder(QStringLiteral("Glarvin.app/Contents/MacOS"));
    make(QStringLiteral("Fake.app/Contents"));
    struct Case
    {
        QString path;
        bool package;
    };
    const Case cases[] = {
        {home().home() + QStringLiteral("/Glarvin.app"), true},
        {home().home() + QStringLiteral("/Fake.app"), false}, // "Contents" is a file
        {make(QStringLiteral("plain.jpg")), false},
        {folder(QStringLiteral("Pictures")), false},
        {home().home() + QStringLiteral("/missing"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(fx::Package(item(c.path)), c.package);
    }
    EXPECT_THROW(fx::Package(nullptr), NilObjectException);
}

TEST_F(FolderItemExtensionsTest, RelativeDateTimeOfNowIsToday)
{
    // A default-constructed Date is expected to read as today, while an empty optional throws.
    EXPECT_TRUE(fx::RelativeDateTime(Date()).startsWith(QStringLiteral("Today at ")));
    EXPECT_THROW(fx::RelativeDateTime(std::nullopt), NilObjectException);
}

// Items go under dataHome()/Trash, with contents in files/ and a .trashinfo record in info/
// holding a [Trash Info] header and a Path= key. A folder is moved together with what it contains.
TEST_F(FolderItemExtensionsTest, MoveToTrashPutsItemsIntoTheUsersTrash)
{
    const QString file = make(QStringLiteral("Old Photo.jpg"), 42);
    make(QStringLiteral("Old Folder/inside.txt"), 3);
    const QString dir = home().home() + QStringLiteral("/Old Folder");

    fx::MoveToTrash(item(file));
    fx::MoveToTrash(item(dir));

    const QString trash = home().dataHome() + QStringLiteral("/Trash");
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(dir));
    EXPECT_EQ(QFileInfo(trash + QStringLiteral("/files/Old Photo.jpg")).size(), 42);
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/files/Old Folder/inside.txt")));
    QFile info(trash + QStringLiteral("/info/Old Photo.jpg.trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const QByteArray text = info.readAll();
    EXPECT_TRUE(text.contains("[Trash Info]"));
    EXPECT_TRUE(text.contains("Path=")) << text.toStdString();

    // The log is cleared so the count below reflects only the second move. Moving a file that is
    // already gone adds one log entry instead of throwing.
    framework::clearSystemLog();
    fx::MoveToTrash(item(file)); // already gone
    EXPECT_EQ(framework::systemLogEntries().size(), 1);
    EXPECT_THROW(fx::MoveToTrash(nullptr), NilObjectException);
}

namespace {

// A file manager on the test's own session bus that records what it was asked to show.
class FakeFileManager : public QDBusVirtualObject
{
public:
    // Returns a copy under the lock, because handleMessage appends on the fake's thread while the
    // test thread polls.
    QStringList shown()
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

    // Held replies wait for answerHeld(), as a file manager that is slow to start would.
    void holdReplies(bool hold)
    {
        std::lock_guard lock(m_mutex);
        m_hold = hold;
    }
    // Sends the delayed replies and empties the list. Each reply is built from its stored call, so
    // the caller can match it.
    void answerHeld()
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[message, connection] : std::as_const(m_held)) {
            QDBusConnection bus = connection;
            bus.send(message.createReply());
        }
        m_held.clear();
    }

    // Only ShowItems calls on FileManager1 with exactly two arguments are handled; any other
    // message returns false and is left unhandled.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.FileManager1") ||
            message.member() != QLatin1String("ShowItems") || message.arguments().size() != 2)
            return false;
        std::lock_guard lock(m_mutex);
        // The URIs are recorded before any reply is sent, so shown() grows even while replies are
        // held.
        m_shown += message.arguments().at(0).toStringList();
        if (m_hold)
            m_held.append({message, connection});
        else
            connection.send(message.createReply());
        return true;
    }

    // Describes the single method this fake serves: ShowItems, taking a string list and a string.
    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.FileManager1\">"
                              "<method name=\"ShowItems\"><arg type=\"as\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/></method></interface>");
    }

private:
    // The mutex guards the three fields below. m_held pairs each held call with the connection its
    // reply must go out on.
    std::mutex m_mutex;
    QStringList m_shown;
    bool m_hold = false;
    QList<std::pair<QDBusMessage, QDBusConnection>> m_held;
};

// Serves this thread's events until the condition holds or ten seconds have passed.
bool waitFor(const std::function<bool()> &condition)
{
    // Processes this thread's events while waiting, so replies to calls made on this thread can be
    // delivered. It returns false on timeout, and callers assert on the result.
    return QTest::qWaitFor(condition, 10000);
}

// A private session bus for the test: a dbus-daemon child of our own, ended with the test.
class PrivateBus
{
public:
    PrivateBus()
    {
        // With --print-address=1, the daemon writes its bus address as the first line of standard
        // output.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"),
                        QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        // Starting and the first output each get up to 30 seconds. If either fails, the address
        // stays empty, and every test asserts on that.
        if (m_daemon.waitForStarted(30000) && m_daemon.waitForReadyRead(30000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // Session-bus connections made afterwards in this process use the private daemon's
        // address.
        m_variable = std::make_unique<testenv::ScopedVariable>("DBUS_SESSION_BUS_ADDRESS",
                                                               m_address.toUtf8());
    }
    ~PrivateBus()
    {
        m_variable.reset();
        // terminate sends SIGTERM, and waitForFinished waits up to 30 seconds for the child to
        // end.
        m_daemon.terminate();
        m_daemon.waitForFinished(30000);
    }
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<testenv::ScopedVariable> m_variable;
};

// Serves the fake on a thread of its own, so it answers while the caller blocks on the bus.
class FileManagerThread
{
public:
    // The fake moves to the worker thread first. Then the bus setup runs on that thread while the
    // caller blocks, so the "fake-fm" connection and its registrations belong to the worker, and
    // calls are handled there. That named connection is a bus client separate from the one Reveal
    // calls from. m_ok is true only if both the object path and the service name were registered.
    explicit FileManagerThread(const QString &address)
    {
        m_manager.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_manager,
            [this, address] {
                QDBusConnection bus =
                    QDBusConnection::connectToBus(address, QStringLiteral("fake-fm"));
                m_ok = bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                                 &m_manager) &&
                       bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
            },
            Qt::BlockingQueuedConnection);
    }
    ~FileManagerThread()
    {
        QThread *home = QThread::currentThread();
        // moveToThread must be called from the object's current thread, so the fake is handed back
        // from inside the worker after its connection is closed. The worker can then be quit and
        // joined.
        QMetaObject::invokeMethod(
            &m_manager,
            [this, home] {
                QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
                m_manager.moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool ok() const { return m_ok; }
    FakeFileManager &manager() { return m_manager; }

private:
    // Members are destroyed in reverse order, so m_manager is destroyed before m_thread.
    QThread m_thread;
    FakeFileManager m_manager;
    bool m_ok = false;
};

} // namespace

TEST_F(FolderItemExtensionsTest, RevealAsksTheFileManagerOnTheSessionBus)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    FileManagerThread fileManager(bus.address());
    ASSERT_TRUE(fileManager.ok());
    auto links = std::make_shared<LinkRecorder>();
    ScopedLinkOpener opener(links);

    const QString photo = make(QStringLiteral("My Photos/Sunset ä.jpg"));
    folder(QStringLiteral("Glarvin.app/Contents"));
    fx::Reveal(item(photo));
    fx::Reveal(item(home().home() + QStringLiteral("/Glarvin.app")));

    // Reveal returns before the file manager is asked, so the test waits until both calls have
    // arrived.
    ASSERT_TRUE(waitFor([&] { return fileManager.manager().shown().size() == 2; }));
    const QStringList shown = fileManager.manager().shown();
    EXPECT_EQ(QUrl(shown[0]).toLocalFile(), photo);
    // Items are sent as file URIs, with the space as %20 and ä as its UTF-8 bytes %C3%A4.
    EXPECT_TRUE(shown[0].contains(QStringLiteral("My%20Photos/Sunset%20%C3%A4.jpg")))
        << shown[0].toStdString();
    EXPECT_EQ(QUrl(shown[1]).toLocalFile(), home().home() + QStringLiteral("/Glarvin.app"));
    // Once the answers are handled, nothing may fall back to opening a folder.
    ASSERT_TRUE(waitFor([] { return fx::RevealsPending() == 0; }));
    EXPECT_TRUE(links->opened().isEmpty());
}

TEST_F(FolderItemExtensionsTest, RevealDoesNotWaitForASlowFileManager)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    FileManagerThread fileManager(bus.address());
    ASSERT_TRUE(fileManager.ok());
    // The fake now records calls but holds each reply until answerHeld.
    fileManager.manager().holdReplies(true);
    auto links = std::make_shared<LinkRecorder>();
    ScopedLinkOpener opener(links);

    // The file manager answers only once Reveal has returned: a Reveal that waited for the
    // answer would give up after its time-out and open the folder instead.
    fx::Reveal(item(make(QStringLiteral("Pictures/slow.jpg"))));
    // This check runs right after Reveal returns, while its call is still unanswered.
    EXPECT_TRUE(links->opened().isEmpty());
    ASSERT_TRUE(waitFor([&] { return fileManager.manager().shown().size() == 1; }));
    fileManager.manager().answerHeld();
    ASSERT_TRUE(waitFor([] { return fx::RevealsPending() == 0; }));
    EXPECT_TRUE(links->opened().isEmpty());
}

TEST_F(FolderItemExtensionsTest, RevealWithoutAFileManagerOpensTheFolder)
{
    PrivateBus bus; // a bus on which no file manager runs
    ASSERT_FALSE(bus.address().isEmpty());
    auto links = std::make_shared<LinkRecorder>();
    ScopedLinkOpener opener(links);
    framework::clearSystemLog();

    const QString photo = make(QStringLiteral("Pictures/a.jpg"));
    fx::Reveal(item(photo));
    // When no file manager is on the bus, the item's containing folder (Pictures) is opened
    // instead, and no log entry is written.
    ASSERT_TRUE(waitFor([&] { return links->opened().size() == 1; }));
    EXPECT_EQ(links->opened()[0].toLocalFile(), home().home() + QStringLiteral("/Pictures"));
    EXPECT_TRUE(framework::systemLogEntries().isEmpty());

    // A missing item is only logged.
    fx::Reveal(item(home().home() + QStringLiteral("/gone.jpg")));
    EXPECT_EQ(links->opened().size(), 1);
    EXPECT_EQ(framework::systemLogEntries().size(), 1);
    EXPECT_THROW(fx::Reveal(nullptr), NilObjectException);
}
