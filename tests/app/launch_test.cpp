// The program itself: start with two photos, a second launch hands a third one over.
#include "support/testenv.h"
#include "framework/buildfacts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

namespace {

QString readLog(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Generous: on a loaded machine starting the program alone can take many seconds.
bool waitForLog(const QString &path, const QString &text)
{
    return QTest::qWaitFor([&] { return readLog(path).contains(text); }, 60000);
}

std::string sizeText(QSize size)
{
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

// Each part of the window that holds `part`, by name (the first of a name), from a geometry dump.
QHash<QString, QRect> partsOfWindowWith(const QString &dump, const QString &part)
{
    QHash<QString, QHash<QString, QRect>> windows;
    for (const QString &line : readLog(dump).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        const QStringList numbers = fields.value(2).split(QLatin1Char(' '));
        if (fields.size() != 3 || numbers.size() != 4)
            continue;
        QHash<QString, QRect> &parts = windows[fields[0]];
        if (!parts.contains(fields[1]))
            parts.insert(fields[1],
                         QRect(numbers[0].toInt(),
                               numbers[1].toInt(),
                               numbers[2].toInt(),
                               numbers[3].toInt()));
    }
    for (const QHash<QString, QRect> &parts : std::as_const(windows)) {
        if (parts.contains(part))
            return parts;
    }
    return {};
}

} // namespace

class LaunchTest : public testenv::TempHomeTest
{
protected:
    static QString program()
    {
        return testenv::bundleDir() + QStringLiteral("/Contents/MacOS/Glarvin");
    }
    QString preferences()
    {
        return home().configHome() + QStringLiteral("/com.quorvenix.Glarvin.plist");
    }
    // The program ended as a normal quit ends it: status 0, and its run stored as clean.
    void expectEndedCleanly(QProcess &glarvin)
    {
        ASSERT_TRUE(glarvin.waitForFinished(60000));
        EXPECT_EQ(glarvin.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(glarvin.exitCode(), 0);
        const QString stored = readLog(preferences());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("<key>crashDector</key>\\s*<false/>"))
                        .match(stored)
                        .hasMatch())
            << stored.toStdString();
    }
    // The environment of a user's start, without a display, the program's log going to log
    // (none when empty).
    static QProcessEnvironment environment(const QString &log = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!log.isEmpty())
            env.insert(QStringLiteral("GLARVIN_LOG_FILE"), log);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
};

TEST_F(LaunchTest, SecondLaunchHandsItsFileToTheFirstAndExits)
{
    ASSERT_TRUE(QFile::exists(program()));
    const QString photos = testenv::testdata(QStringLiteral("brackets/foyer_5d3"));
    const QString log = home().path() + QStringLiteral("/glarvin.log");

    QProcessEnvironment env = environment(log);

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(program(),
                {photos + QStringLiteral("/14.jpg"), photos + QStringLiteral("/15.jpg")});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitForLog(log, QStringLiteral("AddPhotos 2"))) << readLog(log).toStdString();
    EXPECT_TRUE(
        readLog(log).contains(QStringLiteral("AddPhotos 2 (update preview yes): 14.jpg, 15.jpg")));

    QProcess second;
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(photos);
    second.start(program(), {QStringLiteral("16.jpg")});
    // The first copy takes the file even when it answers late: the second waits up to its
    // hand-over deadline rather than starting a copy of its own.
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitForLog(log, QStringLiteral("AddPhotos 1 (update preview yes): 16.jpg")));

    // A polite end is a normal quit: the run is marked clean and the work folder goes.
    first.terminate();
    expectEndedCleanly(first);
    EXPECT_FALSE(QDir(home().cacheHome() + QStringLiteral("/Cleanup At Startup/Glarvin")).exists());
    EXPECT_EQ(readLog(log).count(QStringLiteral("AddPhotos")), 2);
}

// The signals of a logout (SIGTERM, and SIGHUP right after it), of a closed terminal (SIGHUP) and
// of Ctrl+C (SIGINT) each end the program as File > Quit does: status 0 and the run marked clean.
// A signal that whoever started the program ignores (nohup) stays ignored.
TEST_F(LaunchTest, TheSignalsOfALogoutATerminalAndCtrlCQuitAsFileQuitDoes)
{
    struct Case
    {
        const char *name;
        std::vector<int> sent;
        int ignoredAtStart; // 0 for none
    };
    const Case cases[] = {{"SIGTERM", {SIGTERM}, 0},
                          {"SIGHUP", {SIGHUP}, 0},
                          {"SIGINT", {SIGINT}, 0},
                          {"SIGTERM and SIGHUP at once", {SIGTERM, SIGHUP}, 0},
                          {"SIGTERM under nohup", {SIGTERM}, SIGHUP}};
    const QString photo = testenv::testdata(QStringLiteral("brackets/foyer_5d3/14.jpg"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(preferences());
        const QString log = home().path() + QStringLiteral("/glarvin.log");
        QFile::remove(log);
        QProcess glarvin;
        glarvin.setProcessEnvironment(environment(log));
        glarvin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const int ignored = c.ignoredAtStart;
        glarvin.setChildProcessModifier([ignored] {
            // An ignored or blocked signal is inherited across exec: a suite started in the
            // background (SIGINT ignored) must not pass that on to the program.
            sigset_t handled;
            sigemptyset(&handled);
            for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
                ::signal(number, SIG_DFL);
                sigaddset(&handled, number);
            }
            ::sigprocmask(SIG_UNBLOCK, &handled, nullptr);
            if (ignored)
                ::signal(ignored, SIG_IGN);
        });
        glarvin.start(program(), {photo});
        ASSERT_TRUE(glarvin.waitForStarted());
        ASSERT_TRUE(waitForLog(log, QStringLiteral("AddPhotos 1"))) << readLog(log).toStdString();
        if (ignored) {
            // The kernel's record of what the process does with each signal.
            const QString status =
                readLog(QStringLiteral("/proc/%1/status").arg(glarvin.processId()));
            const auto mask = [&status](const char *field) {
                const QRegularExpression line(QLatin1String(field) +
                                              QStringLiteral(":\\s*([0-9a-f]+)"));
                return line.match(status).captured(1).toULongLong(nullptr, 16);
            };
            const auto bit = [](int signal) {
                return 1ULL << (signal - 1);
            };
            EXPECT_TRUE(mask("SigIgn") & bit(ignored)) << status.toStdString();
            EXPECT_FALSE(mask("SigCgt") & bit(ignored)) << status.toStdString();
            EXPECT_TRUE(mask("SigCgt") & bit(SIGTERM)) << status.toStdString();
        }
        for (const int signal : c.sent)
            ::kill(pid_t(glarvin.processId()), signal);
        expectEndedCleanly(glarvin);
    }
}

// With nothing stored the main window opens with 1024 x 700 points of content under its menu bar
// and toolbar, the photo list and the preview 666 high; that frame is stored at the quit and the
// next start opens with it again.
TEST_F(LaunchTest, TheMainWindowOpensWith1024By700OfContentAndKeepsIt)
{
    const QString photo = testenv::testdata(QStringLiteral("brackets/foyer_5d3/14.jpg"));
    const QString screens = home().path() + QStringLiteral("/screens.json");
    QFile config(screens);
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"screens": [{"name": "big", "x": 0, "y": 0, "width": 1600, "height": 1200,
                                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    const QString dump = home().path() + QStringLiteral("/geometry.txt");

    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               QStringLiteral("offscreen:configfile=") + screens);
    env.insert(QStringLiteral("GLARVIN_DUMP_GEOMETRY"), dump);
    for (const char *start : {"first start, nothing stored", "second start, the stored frame"}) {
        SCOPED_TRACE(start);
        QFile::remove(dump);
        QProcess glarvin;
        glarvin.setProcessEnvironment(env);
        glarvin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        glarvin.start(program(), {photo});
        ASSERT_TRUE(glarvin.waitForStarted());
        // The photo's row is there once the window is laid out.
        QHash<QString, QRect> parts;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                parts = partsOfWindowWith(dump, QStringLiteral("CopyListBox row 0"));
                return parts.contains(QStringLiteral("ToolbarView"));
            },
            60000));
        glarvin.terminate();
        ASSERT_TRUE(glarvin.waitForFinished(60000));
        const QRect window = parts.value(QStringLiteral("window"));
        const QRect toolbar = parts.value(QStringLiteral("ToolbarView"));
        EXPECT_GT(toolbar.height(), 0);
        EXPECT_TRUE(parts.contains(QStringLiteral("tool Save HDR..."))) << "a filled toolbar";
        EXPECT_EQ(sizeText(QSize(window.width(), window.bottom() - toolbar.bottom())),
                  "1024 x 700");
        EXPECT_EQ(sizeText(parts.value(QStringLiteral("CopyListBox")).size()), "256 x 666");
        EXPECT_EQ(sizeText(parts.value(QStringLiteral("PreviewCanvas")).size()), "770 x 666");
        EXPECT_TRUE(readLog(preferences())
                        .contains(QStringLiteral(":1024:%1</string>").arg(window.height())))
            << readLog(preferences()).toStdString();
    }
}

TEST_F(LaunchTest, TheStartRemovesWhatAKilledSaveLeftAndNothingElse)
{
    const QString photos = home().path() + QStringLiteral("/photos");
    const QString journals =
        home().dataHome() + QStringLiteral("/" GLARVIN_BUNDLE_IDENTIFIER "/Saves In Progress");
    QDir().mkpath(photos);
    QDir().mkpath(journals);
    const QString leftover = photos + QStringLiteral("/.hdr.jpg.glarvin-Ab3dE9xQ.partial");
    const QString lookAlike = photos + QStringLiteral("/.hdr.jpg.glarvin-NotOurs1.partial");
    const QString journal = journals + QStringLiteral("/4242-QwErTy12.journal");
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    };
    write(photos + QStringLiteral("/hdr.jpg"), "the saved photo");
    write(leftover, "half of a newer one");
    write(lookAlike, "no save of ours made this");
    write(journal, "+" + QFile::encodeName(leftover) + "\n");

    const QProcessEnvironment env = environment();
    QProcess glarvin;
    glarvin.setProcessEnvironment(env);
    glarvin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    glarvin.start(program(), {});
    ASSERT_TRUE(glarvin.waitForStarted());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(leftover) && !QFile::exists(journal); },
                                60000));
    glarvin.terminate();
    ASSERT_TRUE(glarvin.waitForFinished(60000));

    EXPECT_EQ(QDir(photos).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".hdr.jpg.glarvin-NotOurs1.partial"),
                           QStringLiteral("hdr.jpg")}));
    EXPECT_EQ(readLog(photos + QStringLiteral("/hdr.jpg")), QStringLiteral("the saved photo"));
}

TEST_F(LaunchTest, StartsPastAPipeForItsPreferencesAndNamesWhyItCannotListen)
{
    // A pipe where the preferences file goes blocked the start in open() for good. Without a
    // usable runtime folder the warning read "cannot listen on ; ...".
    const QString photos = testenv::testdata(QStringLiteral("brackets/foyer_5d3"));
    const QString log = home().path() + QStringLiteral("/glarvin.log");
    QDir().mkpath(home().configHome());
    ASSERT_EQ(::mkfifo(QFile::encodeName(preferences()).constData(), 0600), 0);
    const QString temporary = home().path() + QStringLiteral("/tmp");
    const QString shared =
        temporary + QStringLiteral("/com.quorvenix.Glarvin-") + QString::number(::getuid());
    QDir().mkpath(shared);
    ASSERT_TRUE(QFile::setPermissions(shared,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther));

    QProcessEnvironment env = environment(log);
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), temporary);
    QProcess glarvin;
    glarvin.setProcessEnvironment(env);
    glarvin.start(program(), {photos + QStringLiteral("/14.jpg")});
    ASSERT_TRUE(glarvin.waitForStarted());
    const bool started = waitForLog(log, QStringLiteral("AddPhotos 1"));
    if (!started) {
        // Lets a start blocked on the pipe go, so the test ends.
        const int fd = ::open(QFile::encodeName(preferences()).constData(), O_RDWR | O_NONBLOCK);
        ::close(fd);
    }
    EXPECT_TRUE(started) << "the start blocked on the preferences pipe";
    glarvin.terminate();
    ASSERT_TRUE(glarvin.waitForFinished(60000));
    const QString warnings = QString::fromUtf8(glarvin.readAllStandardError());
    EXPECT_TRUE(warnings.contains(QStringLiteral("cannot listen on “") + shared +
                                  QStringLiteral("” (XDG_RUNTIME_DIR is not set): others may use "
                                                 "it (mode 705); files opened later start a "
                                                 "second copy")))
        << warnings.toStdString();
    struct stat info = {};
    ASSERT_EQ(::lstat(QFile::encodeName(preferences()).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was not left alone";
}

TEST_F(LaunchTest, StartsPastAPipeWhereTheDesktopIsLookedUpAfterAnUncleanExit)
{
    // After an unclean exit the start logs its search for a crash report on the Desktop; a pipe
    // at user-dirs.dirs, where the Desktop is looked up, blocked that start in open() for good.
    const QString userDirs = home().configHome() + QStringLiteral("/user-dirs.dirs");
    const QString checkpoints = home().home() + QStringLiteral("/Desktop/Glarvin.log");
    {
        QFile file(preferences());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<plist version=\"1.0\"><dict><key>crashDector</key><true/></dict></plist>\n");
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(userDirs).constData(), 0600), 0);
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("XDG_DESKTOP_DIR"));
    QProcess glarvin;
    glarvin.setProcessEnvironment(env);
    glarvin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    glarvin.start(program(), {});
    ASSERT_TRUE(glarvin.waitForStarted());
    const bool logged = waitForLog(checkpoints, QStringLiteral("believes it crashed"));
    if (!logged) {
        // Lets a start blocked on the pipe go, so the test ends.
        const int fd = ::open(QFile::encodeName(userDirs).constData(), O_RDWR | O_NONBLOCK);
        ::close(fd);
    }
    EXPECT_TRUE(logged) << "the start blocked on user-dirs.dirs";
    // The crash dialog is up now: the run ends here.
    glarvin.kill();
    ASSERT_TRUE(glarvin.waitForFinished(60000));
    struct stat info = {};
    ASSERT_EQ(::lstat(QFile::encodeName(userDirs).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was not left alone";
}

// The file GLARVIN_LOG_FILE names receives every line of the program's log: the lower layers' (here
// the preferences' reader, on a file that is no property list) as well as the window's own.
TEST_F(LaunchTest, TheLogFileReceivesTheLinesOfEveryLayer)
{
    const QString photos = testenv::testdata(QStringLiteral("brackets/foyer_5d3"));
    const QString log = home().path() + QStringLiteral("/glarvin.log");
    {
        QFile file(preferences());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Strength=75");
    }

    QProcess glarvin;
    glarvin.setProcessEnvironment(environment(log));
    glarvin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    glarvin.start(program(), {photos + QStringLiteral("/14.jpg")});
    ASSERT_TRUE(glarvin.waitForStarted());
    EXPECT_TRUE(waitForLog(log, QStringLiteral("AddPhotos 1"))) << readLog(log).toStdString();
    EXPECT_TRUE(waitForLog(log,
                           QStringLiteral("The preferences in ") + preferences() +
                               QStringLiteral(" cannot be read (")))
        << readLog(log).toStdString();
    glarvin.terminate();
    ASSERT_TRUE(glarvin.waitForFinished(60000));
    EXPECT_EQ(glarvin.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(glarvin.exitCode(), 0);
}

// A log file GLARVIN_LOG_FILE names that cannot take lines is said once on standard error, not
// only in the system log, which keeps nothing on a machine without a log daemon; the program runs
// on as ever.
TEST_F(LaunchTest, ALogFileThatCannotTakeLinesIsSaidOnceOnStandardError)
{
    const QString photo = testenv::testdata(QStringLiteral("brackets/foyer_5d3/14.jpg"));
    const QString fifo = home().path() + QStringLiteral("/pipe.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = home().path() + QStringLiteral("/folder.log");
    ASSERT_TRUE(QDir().mkdir(folder));
    // The preferences' reader says a line of its own before the window's first.
    {
        QFile file(preferences());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Strength=75");
    }
    const QString dump = home().path() + QStringLiteral("/geometry.txt");
    struct Case
    {
        QString log;
        QString why;
    };
    const Case cases[] = {
        {fifo, QStringLiteral("a named pipe, not a regular file; left alone")},
        {folder, QStringLiteral("a folder, not a regular file; left alone")},
        {QStringLiteral("/dev/full"), QStringLiteral("a device, not a regular file; left alone")},
        {home().path() + QStringLiteral("/missing/glarvin.log"),
         QStringLiteral("No such file or directory")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log.toStdString());
        QFile::remove(dump);
        const QString said =
            QStringLiteral("The log file %1 cannot be written: “%1”: %2").arg(c.log, c.why);
        QProcessEnvironment env = environment(c.log);
        env.insert(QStringLiteral("GLARVIN_DUMP_GEOMETRY"), dump);
        QProcess glarvin;
        glarvin.setProcessEnvironment(env);
        glarvin.start(program(), {photo});
        ASSERT_TRUE(glarvin.waitForStarted());
        QString errors;
        const auto readErrors = [&] {
            errors += QString::fromUtf8(glarvin.readAllStandardError());
            return errors;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return readErrors().contains(said); }, 60000))
            << errors.toStdString();
        // The photo's row shows once the window has logged its first line too.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !partsOfWindowWith(dump, QStringLiteral("CopyListBox row 0")).isEmpty(); },
            60000));
        glarvin.terminate();
        ASSERT_TRUE(glarvin.waitForFinished(60000));
        EXPECT_EQ(glarvin.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(glarvin.exitCode(), 0);
        EXPECT_EQ(readErrors().count(QStringLiteral("The log file ")), 1) << errors.toStdString();
    }
    struct stat info = {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was not left alone";
}

TEST_F(LaunchTest, UnderAFileSizeLimitThePreferencesStayByteForByte)
{
    // With a file-size limit (or a full disk) every start once left the preferences empty: the
    // crash flag written at start replaced them by a file the disk had refused to fill.
    const QString photos = testenv::testdata(QStringLiteral("brackets/foyer_5d3"));
    const QString log = home().path() + QStringLiteral("/glarvin.log");
    // Larger than the limit: any rewrite of it fails.
    const QByteArray stored = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                              "<dict><key>Strength</key><integer>42</integer>"
                              "<key>notes</key><string>" +
                              QByteArray(6000, 'n') + "</string></dict></plist>\n";
    {
        QFile file(preferences());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(stored);
    }

    QProcessEnvironment env = environment(log);
    QProcess glarvin;
    glarvin.setProcessEnvironment(env);
    glarvin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // As `ulimit -f 4` in the shell the user starts it from.
    glarvin.setChildProcessModifier([] {
        const struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
    });
    glarvin.start(program(), {photos + QStringLiteral("/14.jpg")});
    ASSERT_TRUE(glarvin.waitForStarted());
    EXPECT_TRUE(waitForLog(log, QStringLiteral("AddPhotos 1"))) << readLog(log).toStdString();
    glarvin.terminate();
    ASSERT_TRUE(glarvin.waitForFinished(60000));
    EXPECT_EQ(glarvin.exitStatus(), QProcess::NormalExit);
    QFile file(preferences());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == stored) << "the preferences were not kept byte for byte";
    EXPECT_EQ(QDir(home().configHome()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("com.quorvenix.Glarvin.plist")})
        << "a temporary file was left";
}

namespace {

// A listener of another user (uid 65534) at the program's socket name: it answers every request
// as the program's own listener would ("OK") and does nothing with it. Only system calls run in
// the forked child.
class ForeignListener
{
public:
    explicit ForeignListener(const QString &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path,
                    native.constData(),
                    std::min(size_t(native.size()), sizeof address.sun_path - 1));
        m_pid = ::fork();
        if (m_pid != 0)
            return;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::chown(address.sun_path, 65534, 65534) != 0 || ::setgid(65534) != 0 ||
            ::setuid(65534) != 0 || ::listen(fd, 8) != 0)
            ::_exit(1);
        for (;;) {
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer < 0)
                continue;
            char buffer[4096];
            if (::read(peer, buffer, sizeof buffer) > 0 && ::write(peer, "OK\n", 3) == 3)
                while (::read(peer, buffer, sizeof buffer) > 0) {
                }
            ::close(peer);
        }
    }
    ~ForeignListener()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ForeignListener(const ForeignListener &) = delete;
    ForeignListener &operator=(const ForeignListener &) = delete;

    bool listening(const QString &path) const
    {
        return QTest::qWaitFor(
            [&] {
                QLocalSocket probe;
                probe.connectToServer(path);
                return probe.waitForConnected(100);
            },
            10000);
    }

private:
    pid_t m_pid = -1;
};

} // namespace

TEST_F(LaunchTest, ALaunchHandsItsPhotosOnlyToACopyOfItsOwnUser)
{
    // With a runtime folder others may enter, another user listening at the program's socket name
    // was handed the photo of a launch, which then ended at once without opening it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the other user's listener as uid 65534";
    const QString photo = testenv::testdata(QStringLiteral("brackets/foyer_5d3/14.jpg"));
    struct Case
    {
        const char *name;
        int runtimeMode;
        QString warning;
    };
    const QString runtime = home().runtimeDir();
    const QString socket = runtime + QStringLiteral("/" GLARVIN_BUNDLE_IDENTIFIER ".socket");
    const Case cases[] = {
        {"runtime folder open to all",
         0777,
         QStringLiteral("the runtime folder “") + runtime +
             QStringLiteral("” (XDG_RUNTIME_DIR) is not used: others may use it (mode 777)")},
        {"private runtime folder, listener of another user",
         0700,
         QStringLiteral("the process listening on “") + socket +
             QStringLiteral("” is not this user's (user 65534); nothing is handed to it")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString log = home().path() + QStringLiteral("/glarvin-%1.log").arg(c.runtimeMode);
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), mode_t(c.runtimeMode)), 0);
        QFile::remove(socket);
        const ForeignListener other(socket);
        ASSERT_TRUE(other.listening(socket));

        QProcess glarvin;
        glarvin.setProcessEnvironment(environment(log));
        glarvin.start(program(), {photo});
        ASSERT_TRUE(glarvin.waitForStarted());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return readLog(log).contains(QStringLiteral("AddPhotos 1")) ||
                       glarvin.state() == QProcess::NotRunning;
            },
            60000));
        EXPECT_TRUE(
            readLog(log).contains(QStringLiteral("AddPhotos 1 (update preview yes): 14.jpg")))
            << "the photo was handed away";
        glarvin.terminate();
        ASSERT_TRUE(glarvin.state() == QProcess::NotRunning || glarvin.waitForFinished(60000));
        const QString warnings = QString::fromUtf8(glarvin.readAllStandardError());
        EXPECT_TRUE(warnings.contains(c.warning)) << warnings.toStdString();
    }
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
}

namespace {

// An X server of the test's own on a free display, for as long as the object lives. Its screen is
// kept in a file as well, so the test can see what it shows.
class OwnXServer
{
public:
    OwnXServer()
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"),
                        QStringLiteral("1"),
                        QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"),
                        QStringLiteral("-fbdir"),
                        m_screenFolder.path(),
                        QStringLiteral("-screen"),
                        QStringLiteral("0"),
                        QStringLiteral("1600x1200x24")});
        [[maybe_unused]] const bool answered = QTest::qWaitFor(
            [&] {
                m_server.waitForReadyRead(100);
                m_display += QString::fromLatin1(m_server.readAllStandardOutput());
                return m_display.endsWith(QLatin1Char('\n')) ||
                       m_server.state() == QProcess::NotRunning;
            },
            30000);
        m_display = m_display.trimmed();
    }
    ~OwnXServer()
    {
        m_server.terminate();
        m_server.waitForFinished(10000);
    }
    // ":<number>", empty when the server did not start.
    QString display() const { return m_display.isEmpty() ? QString() : u':' + m_display; }
    // What the screen shows now (the server keeps it as an XWD file: a big-endian header of 32-bit
    // fields, a colour table, then the rows); null when it cannot be read.
    QImage screen() const
    {
        QFile file(m_screenFolder.filePath(QStringLiteral("Xvfb_screen0")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray xwd = file.readAll();
        const auto field = [&](int index) {
            return xwd.size() < 100 ? 0 : qFromBigEndian<quint32>(xwd.constData() + 4 * index);
        };
        const qsizetype first = qsizetype(field(0)) + qsizetype(field(19)) * 12;
        const int width = int(field(4));
        const int height = int(field(5));
        const int line = int(field(12));
        if (field(11) != 32 || width <= 0 || xwd.size() < first + qsizetype(line) * height)
            return {};
        return QImage(reinterpret_cast<const uchar *>(xwd.constData() + first),
                      width,
                      height,
                      line,
                      QImage::Format_RGB32)
            .copy();
    }

private:
    QTemporaryDir m_screenFolder;
    QProcess m_server;
    QString m_display;
};

// The share of a part of the screen that is not black.
double litShare(const QImage &screen, const QRect &part)
{
    const QRect box = part.intersected(screen.rect());
    if (box.isEmpty())
        return 0;
    qint64 lit = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            lit += qGray(screen.pixel(x, y)) > 16 ? 1 : 0;
    }
    return double(lit) / (double(box.width()) * box.height());
}

// What a start under a limit showed.
struct LimitedStart
{
    QRegularExpressionMatch refused; // the refusal on standard error, when it refused
    QRect shown;                     // the main window or the Stop message on the screen
    double lit = 0;                  // the share of it that is drawn, not black
    bool ended = false;              // it ended on SIGTERM
    int exitCode = -1;
    QString errors;
};

// Starts the program on the X server with the photos, the child made ready by limit before it
// runs, and waits until it shows its photo list or the Stop message of a refusal and both are
// drawn (or a minute has passed, or it ended); then ends it by SIGTERM as a logout does.
LimitedStart
startUnderLimit(const OwnXServer &x, const QString &folder, const QStringList &photos,
                const std::function<void()> &limit, const QRegularExpression &refusal,
                const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment())
{
    static int starts = 0;
    const QString dump = folder + QStringLiteral("/geometry-%1.txt").arg(++starts);
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("GLARVIN_DUMP_GEOMETRY"), dump);
    QProcess glarvin;
    glarvin.setProcessEnvironment(env);
    glarvin.setChildProcessModifier(limit);
    glarvin.start(testenv::bundleDir() + QStringLiteral("/Contents/MacOS/Glarvin"), photos);
    LimitedStart start;
    if (!glarvin.waitForStarted())
        return start;
    [[maybe_unused]] const bool drawn = QTest::qWaitFor(
        [&] {
            start.errors += QString::fromUtf8(glarvin.readAllStandardError());
            start.refused = refusal.match(start.errors);
            const QString part = start.refused.hasMatch() ? QStringLiteral("qt_msgbox_label")
                                                          : QStringLiteral("CopyListBox row 0");
            if (QFile::exists(dump))
                start.shown = partsOfWindowWith(dump, part).value(QStringLiteral("window"));
            start.lit = start.shown.isEmpty() ? 0 : litShare(x.screen(), start.shown);
            return start.lit > 0.5 || glarvin.state() == QProcess::NotRunning;
        },
        60000);
    glarvin.terminate();
    start.ended = glarvin.waitForFinished(60000);
    if (!start.ended) {
        glarvin.kill();
        glarvin.waitForFinished(10000);
        return start;
    }
    start.errors += QString::fromUtf8(glarvin.readAllStandardError());
    start.exitCode = glarvin.exitStatus() == QProcess::NormalExit ? glarvin.exitCode() : -1;
    return start;
}

// The refusal of a start below the address space the program needs; captures the need and the
// limit, in MB.
const QRegularExpression &addressSpaceRefusal()
{
    static const QRegularExpression refusal(
        QStringLiteral("Glarvin needs at least (\\d+) MB of address space, but this session "
                       "limits it to (\\d+) MB \\(ulimit -v\\)\\. Raise the limit \\(ulimit -v\\) "
                       "to \\1 MB or more, or start Glarvin where it has none\\."));
    return refusal;
}

// Why a start under an address-space limit cannot be watched in this build, or empty: the program
// built with AddressSanitizer maps its shadow memory, terabytes of address space, before its main
// runs, and no limit below that lets it start.
QString addressSpaceLimitUnwatchable()
{
#if defined(__SANITIZE_ADDRESS__)
    return QStringLiteral(
        "built with AddressSanitizer, whose shadow memory no limit leaves room for");
#else
    return QString();
#endif
}

std::function<void()> addressSpaceLimit(int megabytes)
{
    // As `ulimit -v` in the shell the user starts it from.
    return [limit = rlim_t(megabytes) << 20] {
        const struct rlimit rl = {limit, limit};
        ::setrlimit(RLIMIT_AS, &rl);
    };
}

} // namespace

TEST_F(LaunchTest, UnderAnAddressSpaceLimitItShowsItsWindowOrRefusesAndEndsOnSigterm)
{
    if (const QString why = addressSpaceLimitUnwatchable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Under `ulimit -v` between 200 MB and 1 GB the start hung in most tries: a thread that could
    // not be started (no room for its stack) and the painting waiting for it forever, past
    // Ctrl+Q and SIGTERM alike.
    OwnXServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    const QString photo = testenv::testdata(QStringLiteral("brackets/foyer_5d3/14.jpg"));
    struct Case
    {
        int megabytes;
        bool mustRun; // far above what the program needs on any machine
    };
    const Case cases[] = {{200, false},
                          {300, false},
                          {400, false},
                          {500, false},
                          {600, false},
                          {800, false},
                          {1000, false},
                          {4096, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.megabytes) + " MB");
        const LimitedStart start = startUnderLimit(
            x, home().path(), {photo}, addressSpaceLimit(c.megabytes), addressSpaceRefusal());
        EXPECT_GT(start.lit, 0.5) << "neither the window nor the refusal shown; standard error: "
                                  << start.errors.toStdString();
        if (c.mustRun) {
            EXPECT_FALSE(start.refused.hasMatch()) << start.errors.toStdString();
        }
        if (start.refused.hasMatch()) {
            EXPECT_EQ(start.refused.captured(2).toInt(), c.megabytes);
            EXPECT_GT(start.refused.captured(1).toInt(), c.megabytes);
        }
        EXPECT_TRUE(start.ended) << "SIGTERM did not end it";
        EXPECT_EQ(start.exitCode, start.refused.hasMatch() ? 1 : 0) << start.errors.toStdString();
    }
}

TEST_F(LaunchTest, EveryStartUnderAnAddressSpaceLimitNamesOneNeedAndAStartAtItRuns)
{
    if (const QString why = addressSpaceLimitUnwatchable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // The need the refusal named counted what was mapped at that moment: with or without malloc's
    // second arena, which a thread of Qt's reserves when it first allocates, and which cannot be
    // made at all under a low limit; so it changed by 64 MB from start to start (562 or 626 MB on
    // eight cores), and a user who raised the limit to the figure named was refused again. Counted
    // as made, it was still counted twice or not at all when the figure was taken while that
    // thread was making it, which a loaded machine made likely (660, 724 or 788 MB).
    OwnXServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    const QString photo = testenv::testdata(QStringLiteral("brackets/foyer_5d3/14.jpg"));
    QSet<int> needs;
    for (const int megabytes : {200, 250, 300, 300, 400, 500}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        const LimitedStart start = startUnderLimit(
            x, home().path(), {photo}, addressSpaceLimit(megabytes), addressSpaceRefusal());
        ASSERT_TRUE(start.refused.hasMatch()) << start.errors.toStdString();
        EXPECT_GT(start.lit, 0.5) << "the refusal was not drawn";
        needs.insert(start.refused.captured(1).toInt());
    }
    ASSERT_EQ(needs.size(), 1) << "needs named: "
                               << QStringList([&] {
                                      QStringList names;
                                      for (const int need : needs)
                                          names.append(QString::number(need));
                                      return names;
                                  }())
                                      .join(QStringLiteral(", "))
                                      .toStdString();
    const int need = *needs.begin();
    SCOPED_TRACE("at the need named, " + std::to_string(need) + " MB");
    const LimitedStart start =
        startUnderLimit(x, home().path(), {photo}, addressSpaceLimit(need), addressSpaceRefusal());
    EXPECT_FALSE(start.refused.hasMatch()) << start.errors.toStdString();
    EXPECT_GT(start.lit, 0.5) << "the photo list was not drawn";
    EXPECT_TRUE(start.ended);
    EXPECT_EQ(start.exitCode, 0) << start.errors.toStdString();
}

namespace {

// A fresh group of the pids controller with a task limit, which the starts made with join() enter
// before they run; removed when the object goes (once they have ended).
class TaskGroup
{
public:
    explicit TaskGroup(int tasks)
    {
        QFile own(QStringLiteral("/proc/self/cgroup"));
        QString parent;
        if (own.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : own.readAll().split('\n')) {
                const QList<QByteArray> parts = line.split(':');
                if (parts.size() >= 3 && parts[1].split(',').contains("pids"))
                    parent = QStringLiteral("/sys/fs/cgroup/pids") + QString::fromUtf8(parts[2]);
            }
        }
        static int groups = 0;
        const QString group =
            parent + QStringLiteral("/glarvin-test-%1-%2").arg(::getpid()).arg(++groups);
        if (parent.isEmpty() || !QDir().mkdir(group)) {
            m_unavailable = QStringLiteral("no v1 pids controller here, or no right to make a "
                                           "group in it (needs root)");
            return;
        }
        m_group = group;
        QFile max(m_group + QStringLiteral("/pids.max"));
        if (!max.open(QIODevice::WriteOnly) || max.write(QByteArray::number(tasks)) < 0 ||
            !max.flush())
            ADD_FAILURE() << "cannot limit " << m_group.toStdString();
        m_procs = QFile::encodeName(m_group + QStringLiteral("/cgroup.procs"));
    }
    ~TaskGroup()
    {
        if (!m_group.isEmpty()) {
            EXPECT_TRUE(QDir().rmdir(m_group)) << m_group.toStdString();
        }
    }
    TaskGroup(const TaskGroup &) = delete;
    TaskGroup &operator=(const TaskGroup &) = delete;

    QString unavailable() const { return m_unavailable; }
    // For the child, between fork and exec: moves it into the group ("0" names the writer).
    std::function<void()> join() const
    {
        return [procs = m_procs] {
            const int fd = ::open(procs.constData(), O_WRONLY);
            if (fd < 0 || ::write(fd, "0", 1) != 1)
                ::_exit(127);
            ::close(fd);
        };
    }

private:
    QString m_group;
    QByteArray m_procs;
    QString m_unavailable;
};

// A home of another user's own, for a start as that user: a private folder of theirs in the
// system's temporary folder (the test's own is closed to them), with the folders the program
// uses, set in env.
class StrangersHome
{
public:
    explicit StrangersHome(uid_t user)
        : m_dir(QStringLiteral("/tmp/glarvin-stranger-XXXXXX"))
    {
        m_env.insert(QStringLiteral("HOME"), m_dir.path());
        m_env.insert(QStringLiteral("TMPDIR"), m_dir.path());
        for (const char *name : {"XDG_CONFIG_HOME",
                                 "XDG_DATA_HOME",
                                 "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME",
                                 "XDG_RUNTIME_DIR"}) {
            const QString folder = m_dir.filePath(QLatin1String(name));
            m_ready = m_ready && QDir().mkdir(folder) &&
                      ::chown(QFile::encodeName(folder).constData(), user, user) == 0;
            m_env.insert(QLatin1String(name), folder);
        }
        m_ready = m_ready && m_dir.isValid() &&
                  ::chown(QFile::encodeName(m_dir.path()).constData(), user, user) == 0;
    }
    bool ready() const { return m_ready; }
    QString path() const { return m_dir.path(); }
    QProcessEnvironment environment() const { return m_env; }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    bool m_ready = true;
};

const QRegularExpression &taskRefusal()
{
    static const QRegularExpression refusal(
        QStringLiteral("Glarvin needs to start up to (\\d+) threads, but (the limit on your "
                       "processes and threads \\(ulimit -u\\)|the task limit of the control group "
                       "it runs in \\([^)]*\\)) lets it start only (\\d+) more\\. Raise "));
    return refusal;
}

} // namespace

TEST_F(LaunchTest, UnderATaskLimitItShowsItsWindowOrAStopMessageNeverABlackWindow)
{
    // Under a limit on threads (ulimit -u, a container's pids.max, a unit's TasksMax) within a few
    // threads of what the program uses, a start with four photos showed a black window for good:
    // the drawing and the photos' scaling handed parts of their work to threads of Qt's that could
    // not start and waited for them, past SIGTERM. Each start here shows its photo list or the
    // Stop message naming the limit, drawn, and ends on SIGTERM. ulimit -u counts every task of
    // the real user and does not apply to root, so those rows run as a user no process runs as.
    OwnXServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    const QString kitchen = testenv::testdata(QStringLiteral("brackets/kitchen_70d"));
    QStringList photos;
    for (const char *name : {"6.jpg", "7.jpg", "8.jpg", "9.jpg"})
        photos.append(kitchen + u'/' + QLatin1String(name));
    struct Case
    {
        const char *limit; // "pids.max" or "ulimit -u"
        int tasks;
        bool mustRun; // far above what the program starts on any machine of up to 64 cores
    };
    const Case cases[] = {{"pids.max", 4, false},
                          {"pids.max", 8, false},
                          {"pids.max", 12, false},
                          {"pids.max", 16, false},
                          {"pids.max", 20, false},
                          {"pids.max", 28, false},
                          {"pids.max", 1000, true},
                          {"ulimit -u", 8, false},
                          {"ulimit -u", 16, false},
                          {"ulimit -u", 24, false},
                          {"ulimit -u", 1000, true}};
    const uid_t stranger = uid_t(3000000 + ::getpid() % 100000);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " " << c.tasks);
        const bool perUser = qstrcmp(c.limit, "ulimit -u") == 0;
        if (::geteuid() != 0) {
            std::printf("%s %d: skipped, needs root to make a task group or to start as another "
                        "user\n",
                        c.limit,
                        c.tasks);
            continue;
        }
        std::optional<TaskGroup> group;
        std::optional<StrangersHome> strangers;
        std::function<void()> limit;
        if (perUser) {
            strangers.emplace(stranger);
            ASSERT_TRUE(strangers->ready());
            limit = [stranger, tasks = rlim_t(c.tasks)] {
                const struct rlimit rl = {tasks, tasks};
                if (::setgroups(0, nullptr) != 0 || ::setgid(stranger) != 0 ||
                    ::setrlimit(RLIMIT_NPROC, &rl) != 0 || ::setuid(stranger) != 0)
                    ::_exit(127);
            };
        } else {
            group.emplace(c.tasks);
            if (!group->unavailable().isEmpty()) {
                std::printf(
                    "%s %d: skipped, %s\n", c.limit, c.tasks, qPrintable(group->unavailable()));
                continue;
            }
            limit = group->join();
        }
        const LimitedStart start =
            perUser
                ? startUnderLimit(
                      x, strangers->path(), photos, limit, taskRefusal(), strangers->environment())
                : startUnderLimit(x, home().path(), photos, limit, taskRefusal());
        EXPECT_GT(start.lit, 0.5) << "neither the window nor the Stop message drawn; standard "
                                     "error: "
                                  << start.errors.toStdString();
        if (c.mustRun) {
            EXPECT_FALSE(start.refused.hasMatch()) << start.errors.toStdString();
        }
        if (start.refused.hasMatch()) {
            EXPECT_EQ(start.refused.captured(2).startsWith(QStringLiteral("the limit")), perUser);
            EXPECT_LT(start.refused.captured(3).toInt(), c.tasks);
            EXPECT_GT(start.refused.captured(1).toInt(), start.refused.captured(3).toInt());
        }
        EXPECT_TRUE(start.ended) << "SIGTERM did not end it";
        EXPECT_EQ(start.exitCode, start.refused.hasMatch() ? 1 : 0) << start.errors.toStdString();
    }
}
