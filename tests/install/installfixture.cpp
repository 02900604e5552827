/*
 * Support for install tests: each test gets a temporary home with a fake running app bundle, and a
 * swapped dialog presenter and launcher, all restored in TearDown. Root-only helpers make
 * throw-away accounts with useradd and userdel, mount a tmpfs, and switch the process to another
 * uid and back. Each test's home holds a note with its pid. A sweep, run once per process under a
 * file lock, reads those notes and the account names to remove what killed test processes left. A
 * fake elevation script logs its arguments to a file, which elevations() counts, and serveHelper
 * builds the shell line that runs the helper fixture.
 */
#include "installfixture.h"

#include "platform/cfbundleref.h"
#include "platform/cfpreferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// Accounts are named this prefix plus the pid of the test process that made them, e.g.
// glarvintest4242; the sweep parses the digits after it back into a pid.
const QLatin1String kAccountPrefix("glarvintest");

// The temporary folder of a test process that held home as a test's home folder: the process's
// own temporary tree, <temp>/<name>-XXXXXX, in whose tmp folder each test had <name>-XXXXXX/home.
// "" when home is no such folder.
QString testFolderHolding(const QString &home)
{
    // Static so the pattern is compiled once. Example: /tmp/run-AbC123/tmp/test-xYz789/home
    // matches and yields /tmp/run-AbC123; a home elsewhere yields "".
    static const QRegularExpression pattern(
        QStringLiteral("^(/.+/[^/]+-[A-Za-z0-9]{6})/tmp/[^/]+-[A-Za-z0-9]{6}/home$"));
    // cleanPath drops doubled and trailing slashes, so a home as written in the account database
    // still matches.
    const QRegularExpressionMatch match = pattern.match(QDir::cleanPath(home));
    return match.hasMatch() ? match.captured(1) : QString();
}

// Removes a test process's temporary folder: what is mounted in it is unmounted and its immutable
// files are made mutable first, so that nothing of it stays.
void removeTestFolder(const QString &folder)
{
    // The fifth field (index 4) of each mountinfo line is the mount point. If the file can't be
    // read, nothing is unmounted and removal still goes ahead.
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    QStringList inside;
    if (mounts.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : mounts.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() > 4) {
                // Blanks and other special characters in mount points are written as octal escapes.
                const QString point = QString::fromUtf8(fields[4]).replace(QStringLiteral("\\040"),
                                                                           QStringLiteral(" "));
                // The added slash keeps a sibling such as folder-2 from matching, and leaves out
                // folder itself.
                if (point.startsWith(folder + QLatin1Char('/')))
                    inside.append(point);
            }
        }
    }
    // Deepest first.
    std::sort(inside.begin(), inside.end(), std::greater<>());
    // Descending order puts /x/a/b before /x/a, so inner mounts go first; MNT_DETACH detaches even
    // a busy mount.
    for (const QString &point : inside)
        ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
    // Clears the immutable flag throughout so removeRecursively can delete those files; chattr's
    // exit status is ignored.
    QProcess::execute(QStringLiteral("chattr"),
                      {QStringLiteral("-R"), QStringLiteral("-i"), folder});
    QDir(folder).removeRecursively();
}

// The file in each test's temporary home that names the test process using it.
const QLatin1String kTestProcessNote("/test-process");

// Signal 0 only checks that the pid exists. EPERM (alive but someone else's) counts as running,
// and so does pid 0, which an unreadable note parses to, so nothing is removed on a bad note.
bool processIsGone(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// What test processes killed before their end left behind: the temporary homes of their tests
// (where a Trash may still be mounted and immutable files stay), their throw-away accounts
// (glarvintest<pid>, for a pid that no longer runs), and the temporary folder of the process that
// held each account's home. What a test that still runs uses is left alone. Runs once a process.
void removeLeftoversOfDeadTests()
{
    // Marked as swept before the work, so a failing sweep isn't retried in this process; non-root
    // processes skip it, since they could not unmount or run userdel.
    static bool swept = false;
    if (swept || ::getuid() != 0)
        return;
    swept = true;
    // Held for the whole sweep, so two root test processes never remove the same folders at once.
    const SweepLock sweeping;
    // Each test's home lies in <system temporary folder>/<its process's folder>/tmp.
    const QDir system(QFileInfo(QFileInfo(QDir::tempPath()).path()).path());
    const auto folders = QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot;
    for (const QString &run : system.entryList(folders)) {
        const QDir temp(system.filePath(run) + QStringLiteral("/tmp"));
        for (const QString &name : temp.entryList(folders)) {
            // A folder without a readable note is kept, since its owner can't be told.
            QFile note(temp.filePath(name) + kTestProcessNote);
            if (note.open(QIODevice::ReadOnly) &&
                processIsGone(pid_t(note.readAll().trimmed().toInt())))
                removeTestFolder(temp.filePath(name));
        }
    }
    // Collected first and removed only after endpwent, so userdel doesn't change the account
    // database while getpwent walks it.
    std::vector<std::pair<QString, QString>> stale; // account, home
    ::setpwent();
    while (const struct passwd *account = ::getpwent()) {
        const QString name = QFile::decodeName(account->pw_name);
        bool number = false;
        // glarvintest4242 gives 4242 with number true, while glarvintestx sets number false; names
        // without the prefix are parsed too but rejected by the startsWith check.
        const int pid = name.mid(kAccountPrefix.size()).toInt(&number);
        if (name.startsWith(kAccountPrefix) && number && processIsGone(pid))
            stale.emplace_back(name, QFile::decodeName(account->pw_dir));
    }
    ::endpwent();
    for (const auto &[name, home] : stale) {
        // Only a home matching the test layout leads to its process folder being removed; the
        // account is deleted either way.
        if (const QString folder = testFolderHolding(home); !folder.isEmpty())
            removeTestFolder(folder);
        QProcess::execute(QStringLiteral("userdel"), {name});
    }
}

} // namespace

// Needs root; when it fails, m_why holds the reason and m_valid stays false, so the destructor
// does nothing.
ThrowAwayAccount::ThrowAwayAccount(const QString &home, int pid)
    : m_name(kAccountPrefix + QString::number(pid))
{
    if (::getuid() != 0) {
        m_why = QStringLiteral("making an account needs root");
        return;
    }
    // -M makes no home, since the test's folder already exists; -U makes a group of the same name;
    // the nologin shell keeps the account from being logged into.
    const int made = QProcess::execute(QStringLiteral("useradd"),
                                       {QStringLiteral("-M"),
                                        QStringLiteral("-U"),
                                        QStringLiteral("-d"),
                                        home,
                                        QStringLiteral("-s"),
                                        QStringLiteral("/usr/sbin/nologin"),
                                        m_name});
    // The database is read only after useradd succeeded, to take the uid and gid it assigned.
    const struct passwd *account = made == 0 ? ::getpwnam(QFile::encodeName(m_name)) : nullptr;
    if (!account) {
        m_why = QStringLiteral("useradd could not make the account %1 (status %2)")
                    .arg(m_name)
                    .arg(made);
        return;
    }
    m_uid = account->pw_uid;
    m_gid = account->pw_gid;
    m_valid = true;
}

ThrowAwayAccount::~ThrowAwayAccount()
{
    if (m_valid)
        QProcess::execute(QStringLiteral("userdel"), {m_name});
}

SweepLock::SweepLock()
    // Sweeps are root's alone; every test process of any build folder shares this one lock.
    : m_fd(::open("/run/glarvin-install-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                  0600))
{
    // Retries only when a signal interrupts the wait. If open failed, the sweep runs without the
    // lock. The lock lasts until close in the destructor.
    if (m_fd >= 0)
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
}

SweepLock::~SweepLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

TmpfsOn::TmpfsOn(const QString &folder, const QByteArray &options)
    : m_folder(folder)
{
    // MS_NOSUID and MS_NODEV are set; options go to tmpfs as its data string, and the source name
    // is what shows in mountinfo.
    m_mounted = ::mount("glarvintest",
                        QFile::encodeName(folder).constData(),
                        "tmpfs",
                        MS_NOSUID | MS_NODEV,
                        options.constData()) == 0;
    if (!m_mounted)
        m_why = QStringLiteral("mount refused a tmpfs here: ") + qt_error_string(errno);
}

TmpfsOn::~TmpfsOn()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

// The current supplementary groups are saved for the destructor; max with 0 turns a failing count
// of -1 into an empty list.
ActingAs::ActingAs(uint uid, uint gid)
    : m_groups(size_t(std::max(::getgroups(0, nullptr), 0)))
{
    if (::getgroups(int(m_groups.size()), m_groups.data()) < 0)
        return;
    const gid_t group = gid;
    // Groups and gid are changed before the uid, as dropping the uid first would take away the
    // right to change them. The saved ids stay 0, so the destructor can regain root.
    m_valid = ::setgroups(1, &group) == 0 && ::setresgid(gid, gid, 0) == 0 &&
              ::setresuid(uid, uid, 0) == 0;
}

ActingAs::~ActingAs()
{
    // The uid is restored first, because changing gid and groups again needs root.
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 ||
        ::setgroups(m_groups.size(), m_groups.data()) != 0)
        std::abort(); // the rest of the run would not be root
}

// The sweep runs before this test's home exists. The pid note is written right after, and until
// then a concurrent sweep keeps the home because it has no note.
void InstallTest::SetUp()
{
    removeLeftoversOfDeadTests();
    TempHomeTest::SetUp();
    QFile note(home().path() + kTestProcessNote);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly) && note.write(QByteArray::number(::getpid())) > 0);
    CFPreferences::resetForTesting();
    // The old presenter and launcher are saved for TearDown; the new launcher records each
    // executable instead of starting it.
    m_savedPresenter = framework::setDialogPresenter(dialogs);
    m_savedLauncher = install::Perchmover::setLauncher([this](const QString &executable) {
        launched.append(executable);
        return true;
    });
    // Each test starts with a default bundle in Downloads as the running app.
    makeRunning(Bundle());
}

void InstallTest::TearDown()
{
    // Reverse order means the earliest saved mode of a path is applied last, so the original mode
    // wins.
    for (auto it = m_savedModes.rbegin(); it != m_savedModes.rend(); ++it)
        ::chmod(it->first.constData(), mode_t(it->second));
    m_savedModes.clear();
    install::Perchmover::setLauncher(m_savedLauncher);
    framework::setDialogPresenter(m_savedPresenter);
    CFPreferences::resetForTesting();
    setMainBundleFolder(QString());
    // Folders made read-only by a test must not stop the temporary home's removal.
    for (const QString &folder : {apps(), downloads()}) {
        if (QFileInfo::exists(folder))
            QProcess::execute(QStringLiteral("chmod"),
                              {QStringLiteral("-R"), QStringLiteral("u+rwX"), folder});
    }
    TempHomeTest::TearDown();
}

void InstallTest::letOthersReach(const QString &path)
{
    // Walks from path up to "/", adding execute-for-others to each folder lacking it, so another
    // account can pass through; e.g. /tmp/a/b checks /tmp/a/b, /tmp/a, /tmp and /.
    for (QString folder = path;; folder = QFileInfo(folder).path()) {
        struct stat st;
        const QByteArray name = QFile::encodeName(folder);
        if (::stat(name.constData(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
            m_savedModes.emplace_back(name, uint(st.st_mode & 07777));
            ::chmod(name.constData(), (st.st_mode & 07777) | S_IXOTH);
        }
        if (folder == QStringLiteral("/") || folder.isEmpty())
            break;
    }
}

QString InstallTest::apps() const
{
    // home() is non-const, hence the const_cast.
    return const_cast<InstallTest *>(this)->home().home() + QStringLiteral("/Applications");
}

QString InstallTest::downloads() const
{
    return const_cast<InstallTest *>(this)->home().home() + QStringLiteral("/Downloads");
}

QString InstallTest::trashFiles() const
{
    return const_cast<InstallTest *>(this)->home().dataHome() + QStringLiteral("/Trash/files");
}

QString InstallTest::makeBundle(const QString &path, const Bundle &bundle)
{
    QDir().mkpath(path + QStringLiteral("/Contents/MacOS"));
    QDir().mkpath(path + QStringLiteral("/Contents/Resources"));
    // CFBundleIdentifier and CFBundleVersion are written only when non-empty;
    // CFBundleShortVersionString is always written, even empty.
    QString plist =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "<key>CFBundleName</key><string>Glarvin</string>\n"
            "<key>CFBundleExecutable</key><string>%1</string>\n")
            .arg(bundle.executable);
    if (!bundle.identifier.isEmpty())
        plist += QStringLiteral("<key>CFBundleIdentifier</key><string>%1</string>\n")
                     .arg(bundle.identifier);
    if (!bundle.version.isEmpty())
        plist +=
            QStringLiteral("<key>CFBundleVersion</key><string>%1</string>\n").arg(bundle.version);
    plist += QStringLiteral("<key>CFBundleShortVersionString</key><string>%1</string>\n"
                            "<key>CFBundleIconFile</key><string>Glarvin.png</string>\n"
                            "</dict>\n</plist>\n")
                 .arg(bundle.shortVersion);
    QFile info(path + QStringLiteral("/Contents/Info.plist"));
    info.open(QIODevice::WriteOnly);
    info.write(plist.toUtf8());
    info.close();
    const QString executable = path + QStringLiteral("/Contents/MacOS/") + bundle.executable;
    QFile exe(executable);
    exe.open(QIODevice::WriteOnly);
    // The executable is a shell script that exits 0, with mode 0755.
    exe.write("#!/bin/sh\nexit 0\n");
    exe.close();
    exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QFile payload(path + QStringLiteral("/Contents/Resources/payload.bin"));
    payload.open(QIODevice::WriteOnly);
    payload.write(bundle.payload);
    // Only the receipt file's presence matters: opening it for writing creates it empty.
    if (bundle.receipt) {
        QDir().mkpath(path + QStringLiteral("/Contents/_MASReceipt"));
        QFile receipt(path + QStringLiteral("/Contents/_MASReceipt/receipt"));
        receipt.open(QIODevice::WriteOnly);
    }
    return executable;
}

QString InstallTest::makeRunning(const Bundle &bundle, const QString &folder)
{
    // Without a folder, the bundle goes into Downloads; an earlier bundle there is removed first,
    // so none of its files remain.
    running = (folder.isEmpty() ? downloads() : folder) + QStringLiteral("/Glarvin.app");
    QDir(running).removeRecursively();
    runningExecutable = makeBundle(running, bundle);
    setMainBundleFolder(running);
    CFPreferences::resetForTesting();
    return running;
}

std::unique_ptr<install::Perchmover> InstallTest::newWindow() const
{
    auto window = std::make_unique<install::Perchmover>(runningExecutable);
    // A path that doesn't exist, so no real settings program runs.
    window->setSettingsProgram(QStringLiteral("/nonexistent/gsettings"));
    return window;
}

QString InstallTest::elevationLog() const
{
    return const_cast<InstallTest *>(this)->home().path() + QStringLiteral("/elevation.log");
}

int InstallTest::elevations() const
{
    QFile f(elevationLog());
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Each elevation appends one line of arguments; with no log, the count is 0.
    return int(f.readAll().count('\n'));
}

QString InstallTest::fakeElevation(const QByteArray &body)
{
    const QString path = home().path() + QStringLiteral("/fake-pkexec");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The script appends its arguments to the log and then runs body; Truncate replaces any
    // earlier fake.
    f.write("#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(elevationLog()) + "'\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QByteArray InstallTest::serveHelper(uint user) const
{
    // Returns a line meant as a fake elevation body; PKEXEC_UID names the calling user the way
    // pkexec does.
    QDir().mkpath(apps());
    QDir().mkpath(trashFiles());
    auto quote = [](const QString &text) {
        return "'" + QFile::encodeName(text) + "'";
    };
    // Folders as the user database would give them: not resolved. The user is named as the
    // elevation program names it.
    return "PKEXEC_UID=" + QByteArray::number(user) + " exec " +
           quote(QStringLiteral(GLARVIN_INSTALL_HELPER_FIXTURE)) + " " +
           quote(QDir::cleanPath(apps())) + " " +
           quote(QDir::cleanPath(const_cast<InstallTest *>(this)->home().path())) + " " +
           quote(QDir::cleanPath(trashFiles())) + "\n";
}

QByteArray InstallTest::serveHelper() const
{
    // Serves the helper for the user running the tests.
    return serveHelper(::getuid());
}

QString InstallTest::trustedHelper()
{
    const QString folder = home().path() + QStringLiteral("/libexec");
    const QString path = folder + QStringLiteral("/glarvin-install-helper");
    // Copied once per home; later calls reuse the existing copy.
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(folder);
        QFile::copy(QStringLiteral(GLARVIN_INSTALL_HELPER), path);
        QFile::setPermissions(path,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                  QFile::ExeOther);
    }
    return path;
}

void InstallTest::useTestAdministrator(install::Perchmover &window, const QByteArray &elevationBody)
{
    window.setElevationProgram(fakeElevation(elevationBody));
    // The helper is given the current uid and the canonical form of the test's home.
    window.setHelperProgram(trustedHelper(), ::getuid(), QDir(home().path()).canonicalPath());
    window.setAdministratorApplicationsFolder(apps());
    window.setAccountHome(home().home());
}
