#include "installfixture.h"
#include "support/threadrefusal.h"

#include "install/authorizationshell.h"
#include "install/bundlecopy.h"
#include "install/desktoplauncher.h"
#include "install/xdgtrash.h"

#include "app/messageboxpresenter.h"

#include "framework/buildfacts.h"

#include "platform/cfbundleref.h"
#include "platform/cfpreferences.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>

using namespace install;

// The files and folders this process flushes to the disk and the renames it makes, noted while a
// Watch lives; the calls themselves go on to the C library.
namespace diskcalls {

std::mutex s_lock;
bool s_watching = false;
QStringList s_events; // "fsync <path>", "rename <from> -> <to>"

void note(const std::function<QString()> &event)
{
    const std::lock_guard<std::mutex> locked(s_lock);
    if (s_watching)
        s_events.append(event());
}

// A path as the system names it, links in its folders resolved.
QString path(const char *name)
{
    const QFileInfo file(QFile::decodeName(name));
    return QFileInfo(file.absolutePath()).canonicalFilePath() + QLatin1Char('/') + file.fileName();
}

// Renames to a path (as the system names it) fail with EIO once the given number of them has
// succeeded, while it is listed here.
std::map<QString, int> s_renamesTo;

bool refused(const char *to)
{
    const std::lock_guard<std::mutex> locked(s_lock);
    if (s_renamesTo.empty())
        return false;
    const auto limit = s_renamesTo.find(path(to));
    return limit != s_renamesTo.end() && limit->second-- <= 0;
}

// Lists the paths while it lives.
struct FailRenames
{
    explicit FailRenames(std::map<QString, int> renamesTo)
    {
        const std::lock_guard<std::mutex> locked(s_lock);
        s_renamesTo = std::move(renamesTo);
    }
    ~FailRenames()
    {
        const std::lock_guard<std::mutex> locked(s_lock);
        s_renamesTo.clear();
    }
};

// Called, once, with the next folder that mkdtemp makes while it is set, right after it is made.
std::function<void(const char *made)> s_afterMkdtemp;

// While killAfter has set it, in a process of its own, the process is killed (SIGKILL) right
// after the call described as "mkdtemp <made>", "rename <from> -> <to>", "exchange <a> -> <b>"
// (a one-step swap of two names), "fsync <path>" or "unlinkat <path>" that matches s_killAfter,
// the s_killAt-th time one comes.
QRegularExpression s_killAfter;
int s_killAt = 0;

void killAfter(const QRegularExpression &call, int time)
{
    const std::lock_guard<std::mutex> locked(s_lock);
    s_killAfter = call;
    s_killAt = time;
}

void made(const std::function<QString()> &call)
{
    {
        const std::lock_guard<std::mutex> locked(s_lock);
        if (s_killAt <= 0 || !s_killAfter.match(call()).hasMatch() || --s_killAt > 0)
            return;
    }
    ::kill(::getpid(), SIGKILL);
}

QStringList events()
{
    const std::lock_guard<std::mutex> locked(s_lock);
    return s_events;
}

struct Watch
{
    Watch()
    {
        const std::lock_guard<std::mutex> locked(s_lock);
        s_events.clear();
        s_watching = true;
    }
    ~Watch()
    {
        const std::lock_guard<std::mutex> locked(s_lock);
        s_watching = false;
    }
};

} // namespace diskcalls

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    const auto call = [fd] {
        return QStringLiteral("fsync ") +
               QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
    };
    diskcalls::note(call);
    const int result = real(fd);
    if (result == 0)
        diskcalls::made(call);
    return result;
}

// A removal counts as "unlinkat <folder>/<name>".
extern "C" int unlinkat(int folder, const char *name, int flags) noexcept
{
    static const auto real =
        reinterpret_cast<int (*)(int, const char *, int)>(::dlsym(RTLD_NEXT, "unlinkat"));
    // The folder's path, read before the entry goes.
    const QString in = folder == AT_FDCWD
                           ? QDir::currentPath()
                           : QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(folder));
    const int result = real(folder, name, flags);
    if (result == 0)
        diskcalls::made([&in, name] {
            return QStringLiteral("unlinkat %1/%2").arg(in, QFile::decodeName(name));
        });
    return result;
}

extern "C" char *mkdtemp(char *pattern) noexcept
{
    static const auto real = reinterpret_cast<char *(*)(char *)>(::dlsym(RTLD_NEXT, "mkdtemp"));
    char *const made = real(pattern);
    std::function<void(const char *)> after;
    {
        const std::lock_guard<std::mutex> locked(diskcalls::s_lock);
        if (made)
            after = std::exchange(diskcalls::s_afterMkdtemp, nullptr);
    }
    if (after)
        after(made);
    if (made)
        diskcalls::made([made] { return QStringLiteral("mkdtemp ") + diskcalls::path(made); });
    return made;
}

extern "C" int rename(const char *from, const char *to) noexcept
{
    static const auto real =
        reinterpret_cast<int (*)(const char *, const char *)>(::dlsym(RTLD_NEXT, "rename"));
    if (diskcalls::refused(to)) {
        errno = EIO;
        return -1;
    }
    const int result = real(from, to);
    const auto call = [from, to] {
        return QStringLiteral("rename %1 -> %2").arg(diskcalls::path(from), diskcalls::path(to));
    };
    if (result == 0) {
        diskcalls::note(call);
        diskcalls::made(call);
    }
    return result;
}

// The one-step swap of two names counts as a rename of the first to the second.
extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to,
                         unsigned int flags) noexcept
{
    static const auto real = reinterpret_cast<int (*)(int, const char *, int, const char *, uint)>(
        ::dlsym(RTLD_NEXT, "renameat2"));
    const int result = real(fromFolder, from, toFolder, to, flags);
    if (result == 0 && fromFolder == AT_FDCWD && toFolder == AT_FDCWD) {
        diskcalls::note([from, to] {
            return QStringLiteral("rename %1 -> %2")
                .arg(diskcalls::path(from), diskcalls::path(to));
        });
        diskcalls::made([from, to, flags] {
            return ((flags & RENAME_EXCHANGE) != 0 ? QStringLiteral("exchange %1 -> %2")
                                                   : QStringLiteral("rename %1 -> %2"))
                .arg(diskcalls::path(from), diskcalls::path(to));
        });
    }
    return result;
}

namespace {

// Presses the window's default button once it shows.
void pressActionWhenShown(Perchmover &window, bool addToDock = false)
{
    auto *timer = new QTimer(&window);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, timer, addToDock] {
        if (!window.isVisible())
            return;
        timer->stop();
        window.AddToDockCheck()->setChecked(addToDock);
        window.ActionButton()->click();
    });
    timer->start();
}

QStringList openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

// While it lives, this process can open no more than spare descriptors: the limit on them
// (RLIMIT_NOFILE) is limit, or spare past the highest one open when limit is 0, and every free
// number under it but the highest spare is taken. The limit and the descriptors are given back
// as they were at the end.
class FewDescriptors
{
public:
    explicit FewDescriptors(int spare, rlim_t limit = 0)
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
            return;
        if (limit == 0) {
            for (const QString &fd : openDescriptors())
                limit = std::max(limit, rlim_t(fd.toInt() + 1));
            // The numbers under the highest may all be taken already.
            limit += rlim_t(spare);
        }
        const struct rlimit few = {limit, m_saved.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
            return;
        m_lowered = true;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_taken.push_back(fd);
        if (errno != EMFILE || m_taken.size() < size_t(spare))
            return;
        for (int i = 0; i < spare; ++i) {
            ::close(m_taken.back());
            m_taken.pop_back();
        }
        m_ok = true;
    }
    ~FewDescriptors()
    {
        for (const int fd : m_taken)
            ::close(fd);
        if (m_lowered)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    FewDescriptors(const FewDescriptors &) = delete;
    FewDescriptors &operator=(const FewDescriptors &) = delete;
    // False when the limit could not be lowered or fewer than spare descriptors were free.
    bool ok() const { return m_ok; }

private:
    struct rlimit m_saved = {};
    std::vector<int> m_taken;
    bool m_lowered = false;
    bool m_ok = false;
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void writeScript(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

int validate(const QString &entry)
{
    return QProcess::execute(QStringLiteral("desktop-file-validate"), {entry});
}

// An elevation body that stands in for the install helper: it greets, then reads each request
// into the array f (the tool, then its arguments) and runs onRequest, a bash snippet that answers
// it in the helper's frames ("D <length>" and its bytes, then "E <status>"); a snippet that does
// not answer leaves the answer "E 0".
QByteArray fakeHelper(const QString &folder, const QByteArray &onRequest)
{
    const QString script = folder + QStringLiteral("/fake-helper");
    writeScript(script,
                "#!/bin/bash\nexport LC_ALL=C\necho READY\nwhile :; do\n  f=()\n"
                "  while IFS= read -r -d '' x && [ -n \"$x\" ]; do f+=(\"$x\"); done\n"
                "  [ ${#f[@]} -eq 0 ] && exit 0\n" +
                    onRequest + "\n  echo 'E 0'\ndone\n");
    return "exec '" + QFile::encodeName(script) + "'\n";
}

// For fakeHelper: does the update with plain tools as root, and answers the move of the older copy
// as the helper does when the new copy is in place but not all of the older one could be moved or
// given to the user: status 2 with the note in $NOTE. The older copy goes to $LEFT when set, else
// to the Trash.
const QByteArray kLeavesSomeBehind =
    "case \"${f[0]}\" in\n"
    "  /bin/cp) cp -R -- \"${f[5]}\" \"${f[6]}.staged\" ;;\n"
    "  /bin/mv) mv -- \"${f[3]}\" \"${LEFT:-${f[4]}}\" && mv -- \"${f[3]}.staged\" \"${f[3]}\"\n"
    "    printf 'D %d\\n%s\\nE 2\\n' $((${#NOTE} + 1)) \"$NOTE\"; continue ;;\n"
    "  /bin/rm) rm -r -- \"${f[5]}\" ;;\n"
    "esac";

// For fakeHelper: does the update with plain tools as root and puts the new copy in place at the
// move of the older copy, which goes to $OLD (the Trash target when empty); then ends as $END
// says ("kill": killed; else it answers status 1 with $END).
const QByteArray kEndsAfterTheSwap =
    "case \"${f[0]}\" in\n"
    "  /bin/cp) cp -R -- \"${f[5]}\" \"${f[6]}.staged\" ;;\n"
    "  /bin/mv) mv -- \"${f[3]}\" \"${OLD:-${f[4]}}\" && mv -- \"${f[3]}.staged\" \"${f[3]}\"\n"
    "    [ \"$END\" = kill ] && kill -KILL $$\n"
    "    printf 'D %d\\n%s\\nE 1\\n' $((${#END} + 1)) \"$END\"; exit 0 ;;\n"
    "  /bin/rm) rm -r -- \"${f[5]}\" ;;\n"
    "esac";

// The files a test makes immutable are made mutable again, so the test's folders can go.
void makeMutable(const QString &folder)
{
    QProcess::execute(QStringLiteral("chattr"),
                      {QStringLiteral("-R"), QStringLiteral("-i"), folder});
}

} // namespace

class Install : public InstallTest
{
protected:
    // Runs the window's update of the running copy in a process of its own (UpdateCutShort.Update)
    // on this test's folders, killed right after the time-th call that matches after (see
    // diskcalls::killAfter); given refused, a rename to that path fails as a Trash that refuses
    // the older copy would. Whether it was killed; else what it printed is in said.
    bool cutShortUpdate(const QString &after, int time, const QString &refused, QByteArray &said)
    {
        QProcess update;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GLARVIN_CUT_RUNNING"), running);
        environment.insert(QStringLiteral("GLARVIN_CUT_AFTER"), after);
        environment.insert(QStringLiteral("GLARVIN_CUT_TIME"), QString::number(time));
        environment.insert(QStringLiteral("GLARVIN_CUT_REFUSED"), refused);
        environment.insert(QStringLiteral("GLARVIN_CUT_HOME"), home().home());
        environment.insert(QStringLiteral("GLARVIN_CUT_XDG_CONFIG_HOME"), home().configHome());
        environment.insert(QStringLiteral("GLARVIN_CUT_XDG_DATA_HOME"), home().dataHome());
        update.setProcessEnvironment(environment);
        update.setProcessChannelMode(QProcess::MergedChannels);
        update.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=UpdateCutShort.Update")});
        if (!update.waitForFinished(120000)) {
            said = "the update did not end";
            update.kill();
            update.waitForFinished();
            return false;
        }
        said = update.readAll();
        return update.exitStatus() == QProcess::CrashExit && update.exitCode() == SIGKILL;
    }

    // After a helper was ended while it gave the older copy set aside (at setAsidePrefix plus six
    // letters) to the account: the account moves a file of root's, 0600 as sudo leaves one in a
    // home, into a folder of that copy given to it, and updates again through the window with
    // update(). Root's file stays root's and unread, the older copy stays beside the name, and the
    // window's note names it with its remedy.
    void nextUpdateAfterRootsFileMovedIn(const ThrowAwayAccount &user,
                                         const QString &setAsidePrefix, const QString &ownHelper,
                                         const std::function<bool()> &update)
    {
        const QString systemApps = QFileInfo(setAsidePrefix).path();
        const QStringList aside = entries(systemApps).filter(QFileInfo(setAsidePrefix).fileName());
        ASSERT_EQ(aside.size(), 1) << entries(systemApps).join(' ').toStdString();
        const QString setAside = systemApps + QLatin1Char('/') + aside.front();
        const QString given = setAside + QStringLiteral("/Contents/A");
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(given).constData(), &st), 0);
        ASSERT_EQ(st.st_uid, user.uid()) << "the give-away did not hand over a folder first";
        const QString planted = home().home() + QStringLiteral("/.viminfo");
        const QByteArray secret = "root's own history";
        {
            QFile file(planted);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(secret) == secret.size());
        }
        ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0600), 0);
        const int kept = ::open(QFile::encodeName(planted).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(kept, 0);
        const auto closeKept = qScopeGuard([&] { ::close(kept); });
        {
            const ActingAs acting(user.uid(), user.gid());
            ASSERT_TRUE(acting.valid());
            ASSERT_EQ(::rename(QFile::encodeName(planted).constData(),
                               QFile::encodeName(given + QStringLiteral("/.viminfo")).constData()),
                      0);
        }
        // A newer copy to install, with its own helper, started as before.
        makeRunning(Bundle{.version = QStringLiteral("1300")}, QFileInfo(running).path());
        CFPreferences::setStringValue(QStringLiteral("ApplicationsFolder"), systemApps);
        ASSERT_TRUE(QFile::copy(QStringLiteral(GLARVIN_INSTALL_HELPER), ownHelper));
        ::chmod(QFile::encodeName(ownHelper).constData(), 0755);
        dialogs->clear();
        QFile::remove(elevationLog());
        EXPECT_TRUE(update()) << (dialogs->shown().isEmpty()
                                      ? std::string()
                                      : dialogs->shown().front().message.toStdString());
        EXPECT_EQ(readFile(elevationLog()).trimmed(), QFile::encodeName(ownHelper));
        ASSERT_EQ(::fstat(kept, &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        QDirIterator files(QFileInfo(systemApps).path(),
                           QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_uid == user.uid()) {
                EXPECT_NE(readFile(path), secret) << path.toStdString();
            }
        }
        EXPECT_TRUE(QFileInfo::exists(setAside + QStringLiteral("/Contents/Info.plist")));
        ASSERT_EQ(dialogs->shown().size(), 1);
        const QString note = dialogs->shown().front().explanation;
        EXPECT_TRUE(note.contains(QStringLiteral("Left by an earlier update: The older copy could "
                                                 "not be taken to your Trash and is left as “%1”")
                                      .arg(setAside)))
            << note.toStdString();
        EXPECT_TRUE(note.contains(QStringLiteral("sudo rm -rf -- '%1'").arg(setAside)))
            << note.toStdString();
    }

    // Makes a copy in the Applications folder one this user cannot change: read-only folders, or,
    // for the administrator, another owner.
    static void lockAway(const QString &copy)
    {
        if (::getuid() == 0) {
            QProcess::execute(QStringLiteral("chown"),
                              {QStringLiteral("-R"), QStringLiteral("65534:65534"), copy});
            return;
        }
        for (const QString &folder : {copy + QStringLiteral("/Contents/Resources"),
                                      copy + QStringLiteral("/Contents/MacOS"),
                                      copy + QStringLiteral("/Contents"),
                                      copy})
            ::chmod(QFile::encodeName(folder).constData(), 0555);
    }

    // The elevation body that runs body as the administrator on the older copy at copy, made by
    // lockAway. The administrator's helper moves that copy into the Trash whatever its modes. An
    // ordinary account stands in for the administrator where the test is not root, and it may
    // move a folder into another one only when it may write that folder: the copy's own folder
    // is made writable again as the stand-in starts.
    static QByteArray asAdministrator(const QString &copy, const QByteArray &body)
    {
        if (::getuid() == 0)
            return body;
        return "chmod u+w -- '" + QFile::encodeName(copy) + "' || exit 1\n" + body;
    }

    // An empty Trash, and an Applications folder holding only an older copy (version 1200, "old
    // pixels") that this user cannot change; returns the copy.
    QString lockedOlderCopy()
    {
        for (const QString &folder : {apps(), home().dataHome() + QStringLiteral("/Trash")}) {
            if (QFileInfo::exists(folder))
                QProcess::execute(QStringLiteral("chmod"),
                                  {QStringLiteral("-R"), QStringLiteral("u+rwX"), folder});
            QDir(folder).removeRecursively();
        }
        const QString copy = apps() + QStringLiteral("/Glarvin.app");
        makeBundle(copy, Bundle{.version = QStringLiteral("1200"), .payload = "old pixels"});
        lockAway(copy);
        return copy;
    }
};

TEST_F(Install, InstallCopiesWritesTheLauncherTrashesTheRunningCopyAndLaunches)
{
    auto window = newWindow();
    pressActionWhenShown(*window);
    EXPECT_TRUE(window->Check());

    const QString installed = apps() + QStringLiteral("/Glarvin.app");
    EXPECT_EQ(readFile(installed + QStringLiteral("/Contents/Resources/payload.bin")), "pixels");
    EXPECT_TRUE(QFileInfo(installed + QStringLiteral("/Contents/MacOS/Glarvin")).isExecutable());
    EXPECT_EQ(entries(apps()), QStringList{QStringLiteral("Glarvin.app")}); // no staging left
    // The running copy went to the Trash, with its info file.
    EXPECT_FALSE(QFileInfo::exists(running));
    EXPECT_TRUE(QFileInfo(trashFiles() + QStringLiteral("/Glarvin/Contents/Info.plist")).isFile());
    const QByteArray info =
        readFile(home().dataHome() + QStringLiteral("/Trash/info/Glarvin.trashinfo"));
    EXPECT_TRUE(info.contains("Path=" + QUrl::toPercentEncoding(running, "/")))
        << info.toStdString();
    // The launcher entry names the installed copy and is valid.
    const QString entry =
        home().dataHome() + QStringLiteral("/applications/" GLARVIN_BUNDLE_IDENTIFIER ".desktop");
    const QByteArray text = readFile(entry);
    EXPECT_TRUE(
        text.contains("Exec=\"" + QFile::encodeName(installed) + "/Contents/MacOS/Glarvin\" %F"))
        << text.toStdString();
    EXPECT_EQ(validate(entry), 0) << text.toStdString();
    EXPECT_EQ(launched, QStringList{installed + QStringLiteral("/Contents/MacOS/Glarvin")});
    EXPECT_TRUE(dialogs->shown().isEmpty());
}

TEST_F(Install, UpdateTrashesTheOldCopyUnderTheNamingRule)
{
    Bundle old;
    old.version = QStringLiteral("1200");
    old.payload = "old pixels";
    makeBundle(apps() + QStringLiteral("/Glarvin.app"), old);
    // The Trash already holds an item of the display name.
    QDir().mkpath(trashFiles() + QStringLiteral("/Glarvin"));

    auto window = newWindow();
    pressActionWhenShown(*window);
    EXPECT_TRUE(window->Check());
    EXPECT_EQ(readFile(apps() + QStringLiteral("/Glarvin.app/Contents/Resources/payload.bin")),
              "pixels");
    // Besides the earlier "Glarvin": the old copy and the running copy, both with a stamp.
    const QStringList trashed = entries(trashFiles());
    ASSERT_EQ(trashed.size(), 3) << trashed.join(QLatin1Char(',')).toStdString();
    const QRegularExpression stamped(
        QStringLiteral("^Glarvin \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d( \\d+)?\\.app$"));
    int oldCopies = 0;
    for (const QString &name : trashed.mid(1)) {
        EXPECT_TRUE(stamped.match(name).hasMatch()) << name.toStdString();
        oldCopies += readFile(trashFiles() + QLatin1Char('/') + name +
                              QStringLiteral("/Contents/Resources/payload.bin")) == "old pixels";
        EXPECT_TRUE(QFileInfo::exists(home().dataHome() + QStringLiteral("/Trash/info/") + name +
                                      QStringLiteral(".trashinfo")));
    }
    EXPECT_EQ(oldCopies, 1);
}

TEST_F(Install, AFailedCopyLeavesEverythingInPlaceAndSaysWhy)
{
    Bundle old;
    old.version = QStringLiteral("1200");
    makeBundle(apps() + QStringLiteral("/Glarvin.app"), old);
    const QString pipe = running + QStringLiteral("/Contents/Resources/pipe");
    struct Case
    {
        const char *name;
        bool pipe;         // a named pipe inside the running copy, nothing a copy takes along
        bool noThreads;    // the system starts no thread (no room for its stack)
        const char *cause; // what the message says after the copy's failure; nullptr: any
    };
    const Case cases[] = {
        // The copy waited for ever for a thread that never ran.
        {"no thread", false, true, "There is not enough memory to start the copy."},
        {"named pipe", true, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pipe) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        }
        dialogs->clear();
        auto window = newWindow();
        pressActionWhenShown(*window);
        // Refused from the moment the copy's staging folder is made: the window's drawing before
        // it starts threads of Qt's own.
        std::optional<threadrefusal::Refusal> refusal;
        if (c.noThreads)
            refusal.emplace([this] { return entries(apps()).size() > 1; });
        EXPECT_FALSE(window->Check());
        if (refusal) {
            EXPECT_GT(refusal->refused(), 0);
        }
        refusal.reset();
        ASSERT_EQ(dialogs->shown().size(), 1);
        const QString said = dialogs->shown().front().message;
        EXPECT_TRUE(said.startsWith(QStringLiteral(
            "Sorry, couldn't install \"Glarvin.app\" into your Applications folder.\n\n")))
            << said.toStdString();
        const QString because =
            QStringLiteral("\nCould not copy “Glarvin.app” into “%1”: ").arg(apps());
        ASSERT_TRUE(said.contains(because)) << said.toStdString();
        if (c.cause) {
            EXPECT_TRUE(said.contains(because + QLatin1String(c.cause))) << said.toStdString();
        }
        EXPECT_GT(said.size(), said.indexOf(because) + because.size() + 3); // the cause follows
        EXPECT_TRUE(QFileInfo(runningExecutable).isFile());
        EXPECT_EQ(entries(apps()), QStringList{QStringLiteral("Glarvin.app")});
        EXPECT_EQ(readFile(apps() + QStringLiteral("/Glarvin.app/Contents/Resources/payload.bin")),
                  "pixels");
        EXPECT_TRUE(entries(trashFiles()).isEmpty());
        EXPECT_TRUE(launched.isEmpty());
    }
}

TEST_F(Install, UseNewerLaunchesTheInstalledCopyAndCopiesNothing)
{
    Bundle newer;
    newer.version = QStringLiteral("1300");
    newer.payload = "newer";
    makeBundle(apps() + QStringLiteral("/Glarvin.app"), newer);
    auto window = newWindow();
    pressActionWhenShown(*window);
    EXPECT_TRUE(window->Check());
    EXPECT_EQ(launched,
              QStringList{apps() + QStringLiteral("/Glarvin.app/Contents/MacOS/Glarvin")});
    EXPECT_EQ(readFile(apps() + QStringLiteral("/Glarvin.app/Contents/Resources/payload.bin")),
              "newer");
    EXPECT_TRUE(QFileInfo::exists(running));
}

TEST_F(Install, AnInstalledCopyThatRunsIsAskedToQuitFirst)
{
    Bundle old;
    old.version = QStringLiteral("1200");
    const QString exe = makeBundle(apps() + QStringLiteral("/Glarvin.app"), old);
    // A real program running from the copy in the Applications folder; it ends on SIGTERM.
    QFile::remove(exe);
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), exe));
    QProcess other;
    other.start(exe, {QStringLiteral("60")});
    ASSERT_TRUE(other.waitForStarted());

    auto window = newWindow();
    pressActionWhenShown(*window);
    EXPECT_TRUE(window->Check());
    // The install went on only once the other copy had ended, through the polite signal. The
    // install sees the end in /proc; this QProcess may hear of it a moment later.
    if (other.state() != QProcess::NotRunning) {
        EXPECT_TRUE(other.waitForFinished(30000));
    }
    EXPECT_EQ(other.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(dialogs->shown().isEmpty());
    EXPECT_EQ(readFile(apps() + QStringLiteral("/Glarvin.app/Contents/Resources/payload.bin")),
              "pixels");
}

TEST_F(Install, TheDockBoxPinsTheLauncherInTheDesktopsFavourites)
{
    // A settings program that keeps GNOME's favourites in a file.
    const QString store = home().path() + QStringLiteral("/favourites");
    QFile f(store);
    f.open(QIODevice::WriteOnly);
    f.write("['org.gnome.Nautilus.desktop']");
    f.close();
    const QString gsettings = home().path() + QStringLiteral("/gsettings");
    writeScript(gsettings,
                "#!/bin/sh\nstore='" + QFile::encodeName(store) +
                    "'\n"
                    "case \"$1\" in\n writable) echo true ;;\n get) cat \"$store\"; echo ;;\n"
                    " set) printf '%s' \"$4\" > \"$store\" ;;\n *) exit 1 ;;\nesac\n");
    {
        auto window = newWindow();
        window->setSettingsProgram(gsettings);
        pressActionWhenShown(*window, true);
        EXPECT_TRUE(window->Check());
    }
    EXPECT_EQ(readFile(store),
              "['org.gnome.Nautilus.desktop', '" GLARVIN_BUNDLE_IDENTIFIER ".desktop']");

    // The next offer finds the copy in the launcher and the favourites, and ticks the box.
    makeRunning(Bundle());
    auto window = newWindow();
    window->setSettingsProgram(gsettings);
    EXPECT_TRUE(window->isInDock());
    DesktopLauncher launcher(QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER));
    launcher.setSettingsProgram(gsettings);
    EXPECT_TRUE(launcher.pin());
    EXPECT_EQ(readFile(store).count(GLARVIN_BUNDLE_IDENTIFIER), 1);
}

TEST_F(Install, LauncherEntriesCarryAwkwardPathsExactly)
{
    for (const char *folder :
         {"My Apps", "Tom's & Jerry's", "quote\"d", "100% $HOME `x` back\\slash"}) {
        SCOPED_TRACE(folder);
        const QString bundle = home().home() + QLatin1Char('/') + QString::fromUtf8(folder) +
                               QStringLiteral("/Glarvin.app");
        makeBundle(bundle, Bundle());
        DesktopLauncher launcher(QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER));
        const framework::Status written = launcher.write(QStringLiteral("Glarvin"),
                                                         bundle,
                                                         QStringLiteral("Glarvin"),
                                                         QStringLiteral("Glarvin.png"));
        ASSERT_TRUE(written) << written.cause().toStdString();
        EXPECT_EQ(validate(launcher.entryPath()), 0);
        // Undo the value's escaping, then the argument's quoting: the exact program path remains.
        const QString text = QString::fromUtf8(readFile(launcher.entryPath()));
        const QString exec =
            text.section(QStringLiteral("\nExec="), 1).section(QLatin1Char('\n'), 0, 0);
        QString value;
        for (int i = 0; i < exec.size(); ++i)
            value += (exec[i] == QLatin1Char('\\') && i + 1 < exec.size()) ? exec[++i] : exec[i];
        ASSERT_TRUE(value.startsWith(QLatin1Char('"')));
        QString program;
        int i = 1;
        for (; i < value.size() && value[i] != QLatin1Char('"'); ++i)
            program += (value[i] == QLatin1Char('\\')) ? value[++i] : value[i];
        program.replace(QStringLiteral("%%"), QStringLiteral("%"));
        EXPECT_EQ(program, bundle + QStringLiteral("/Contents/MacOS/Glarvin"));
        EXPECT_EQ(value.mid(i), QStringLiteral("\" %F"));
        // The types the program opens, camera RAW files among them.
        const QStringList types = text.section(QStringLiteral("\nMimeType="), 1)
                                      .section(QLatin1Char('\n'), 0, 0)
                                      .split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const char *type : {"image/jpeg",
                                 "image/tiff",
                                 "image/png",
                                 "image/x-canon-cr2",
                                 "image/x-nikon-nef",
                                 "image/x-adobe-dng",
                                 "image/x-sony-arw"})
            EXPECT_TRUE(types.contains(QLatin1String(type))) << type;
    }
    DesktopLauncher launcher(QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER));
    EXPECT_FALSE(launcher.write(QStringLiteral("Glarvin"),
                                home().home() + QStringLiteral("/a\nb.app"),
                                QStringLiteral("Glarvin"),
                                QString()));
}

TEST_F(Install, AdministratorBranchRunsThroughTheElevationProgramOnce)
{
    Bundle old;
    old.version = QStringLiteral("1200");
    old.payload = "old pixels";
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    makeBundle(copy, old);
    lockAway(copy);

    auto window = newWindow();
    EXPECT_TRUE(window->needsAdministrator());
    useTestAdministrator(*window, asAdministrator(copy, serveHelper()));
    pressActionWhenShown(*window);
    EXPECT_TRUE(window->Check());

    EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")), "pixels");
    EXPECT_FALSE(QFileInfo::exists(running)); // removed by the helper after the checks
    EXPECT_EQ(readFile(trashFiles() + QStringLiteral("/Glarvin/Contents/Resources/payload.bin")),
              "old pixels");
    EXPECT_TRUE(
        QFileInfo::exists(home().dataHome() + QStringLiteral("/Trash/info/Glarvin.trashinfo")));
    EXPECT_EQ(elevations(), 1); // one password prompt for the whole run
    // The elevation program is handed the helper's own path and nothing else.
    EXPECT_EQ(readFile(elevationLog()).trimmed(), QFile::encodeName(trustedHelper()));
    EXPECT_EQ(launched, QStringList{copy + QStringLiteral("/Contents/MacOS/Glarvin")});
    EXPECT_TRUE(dialogs->shown().isEmpty());
}

TEST_F(Install, AdministratorBranchFailuresNameTheirCause)
{
    struct Case
    {
        const char *name;
        bool oldCopy;
        QByteArray elevation;
        const char *reasonEnd;
    };
    const Case cases[] = {
        {"prompt dismissed, no old copy",
         false,
         "exit 126\n",
         "\nFailed: The administrator password was not given."},
        // The new copy is made first, so the old one is never touched.
        {"prompt dismissed, old copy",
         true,
         "exit 126\n",
         "\nFailed: The administrator password was not given."},
        {"not authorised", false, "exit 127\n", "\nFailed: The administrator rights were refused."},
        // In its own words, and how it ended.
        {"the elevation program fails",
         true,
         "echo 'pkexec: no authentication agent found' >&2; exit 1\n",
         "/fake-pkexec” ended with status 1: pkexec: no authentication agent found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        if (QFileInfo::exists(apps()))
            QProcess::execute(QStringLiteral("chmod"),
                              {QStringLiteral("-R"), QStringLiteral("u+rwX"), apps()});
        QDir(apps()).removeRecursively();
        QDir().mkpath(apps());
        if (c.oldCopy) {
            makeBundle(apps() + QStringLiteral("/Glarvin.app"),
                       Bundle{.version = QStringLiteral("1200")});
            lockAway(apps() + QStringLiteral("/Glarvin.app"));
        } else if (::getuid() == 0) {
            continue; // nothing is out of the administrator's reach
        } else {
            ::chmod(QFile::encodeName(apps()).constData(), 0555);
        }
        auto window = newWindow();
        ASSERT_TRUE(window->needsAdministrator());
        useTestAdministrator(*window, c.elevation);
        pressActionWhenShown(*window);
        EXPECT_FALSE(window->Check());
        ASSERT_EQ(dialogs->shown().size(), 1);
        const QString said = dialogs->shown().front().message;
        EXPECT_TRUE(said.startsWith(QStringLiteral("Sorry, couldn't install \"Glarvin\"")));
        EXPECT_TRUE(said.endsWith(QString::fromUtf8(c.reasonEnd))) << said.toStdString();
        EXPECT_TRUE(QFileInfo(runningExecutable).isFile());
    }
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(Install, AdministratorUpdateFailuresSayTheHelpersOwnWordsAndKeepTheOldCopy)
{
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    const QString info = home().dataHome() + QStringLiteral("/Trash/info");
    const QString unable = QStringLiteral(
        "\nUnable to correctly remove the previous version, overwriting could lead to errors. ");
    struct Case
    {
        const char *name;
        QByteArray onRequest; // empty: the real helper
        bool fullDisk;
        QString reasonEnd;
    };
    const Case cases[] = {
        {"the helper ends at the copy, saying why on standard error",
         "[ \"${f[0]}\" = /bin/cp ] && { echo 'glarvin-install-helper: out of memory' >&2; exit 3; "
         "}",
         false,
         QStringLiteral("\nThe install helper ended with status 3: "
                        "glarvin-install-helper: out of memory")},
        {"the helper is killed at the copy",
         "[ \"${f[0]}\" = /bin/cp ] && kill -KILL $$",
         false,
         QStringLiteral("\nThe install helper was ended by signal 9 (Killed).")},
        // Its reply is its own word; standard error may hold anything.
        {"the helper replies, then ends",
         "[ \"${f[0]}\" = /bin/cp ] && { printf 'D 14\\nlost the disk\\n'; echo noise >&2; exit 4; "
         "}",
         false,
         QStringLiteral("\nThe install helper ended with status 4: lost the disk")},
        // The Trash's info file, written before the move, goes again.
        {"the helper is killed at the move",
         "[ \"${f[0]}\" = /bin/mv ] && { echo 'glarvin-install-helper: lost the disk' >&2; kill "
         "-KILL $$; }",
         false,
         unable + QStringLiteral("The install helper was ended by signal 9 (Killed): "
                                 "glarvin-install-helper: lost the disk")},
        {"the Trash's info file cannot be written",
         "",
         true,
         unable +
             QStringLiteral("Could not write “%1/Glarvin.trashinfo”: File too large").arg(info)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        lockedOlderCopy();

        auto window = newWindow();
        ASSERT_TRUE(window->needsAdministrator());
        useTestAdministrator(*window,
                             c.onRequest.isEmpty() ? serveHelper()
                                                   : fakeHelper(home().path(), c.onRequest));
        pressActionWhenShown(*window);
        {
            std::optional<testenv::FileSizeLimit> full;
            if (c.fullDisk) {
                full.emplace(16);
                ASSERT_TRUE(full->applied());
            }
            EXPECT_FALSE(window->Check());
        }
        ASSERT_EQ(dialogs->shown().size(), 1);
        const QString said = dialogs->shown().front().message;
        EXPECT_TRUE(said.startsWith(QStringLiteral("Sorry, couldn't install \"Glarvin\"")));
        EXPECT_TRUE(said.endsWith(c.reasonEnd)) << said.toStdString();
        // The older copy is still installed, nothing is in the Trash, nothing is staged.
        EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")), "old pixels");
        EXPECT_EQ(entries(apps()), QStringList{QStringLiteral("Glarvin.app")});
        EXPECT_TRUE(entries(trashFiles()).isEmpty());
        EXPECT_TRUE(entries(info).isEmpty()) << entries(info).join(' ').toStdString();
        EXPECT_TRUE(QFileInfo(runningExecutable).isFile());
    }
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(Install, AnAdministratorUpdateThatLeavesSomeOfTheOldCopyBehindIsInstalledWithANote)
{
    // The helper's answer to the move when the new copy is in place but not all of the older one
    // could be moved or given to the user: status 2 and a note on what is left.
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    const QString info = home().dataHome() + QStringLiteral("/Trash/info/Glarvin.trashinfo");
    struct Case
    {
        const char *name;
        QString leftAt; // empty: the Trash
        bool inTrash;
    };
    const Case cases[] = {
        {"in the Trash, some of it root's", QString(), true},
        {"left beside the new copy", apps() + QStringLiteral("/.Glarvin.app.old"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        launched.clear();
        makeRunning(Bundle());
        lockedOlderCopy();
        const QString stuck = (c.inTrash ? trashFiles() + QStringLiteral("/Glarvin") : c.leftAt) +
                              QStringLiteral("/Contents/Resources/payload.bin");
        const QByteArray note = "cannot give away “" + QFile::encodeName(stuck) +
                                "”: Operation not permitted. Only the administrator can remove it.";

        auto window = newWindow();
        ASSERT_TRUE(window->needsAdministrator());
        useTestAdministrator(*window,
                             asAdministrator(copy,
                                             "NOTE='" + note + "' LEFT='" +
                                                 QFile::encodeName(c.leftAt) + "' " +
                                                 fakeHelper(home().path(), kLeavesSomeBehind)));
        pressActionWhenShown(*window);
        EXPECT_TRUE(window->Check());

        // Installed and finished: the new copy, its launcher entry, the source gone, the launch.
        EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")), "pixels");
        EXPECT_TRUE(readFile(home().dataHome() +
                             QStringLiteral("/applications/" GLARVIN_BUNDLE_IDENTIFIER ".desktop"))
                        .contains("Exec=\"" + QFile::encodeName(copy)));
        EXPECT_FALSE(QFileInfo::exists(running));
        EXPECT_EQ(launched, QStringList{copy + QStringLiteral("/Contents/MacOS/Glarvin")});
        // The note, in the helper's words.
        ASSERT_EQ(dialogs->shown().size(), 1);
        EXPECT_EQ(dialogs->shown().front().message,
                  QStringLiteral("Glarvin is installed, but some of the older copy was left "
                                 "behind."));
        EXPECT_EQ(dialogs->shown().front().explanation, QString::fromUtf8(note));
        // The Trash lists the older copy only where it is.
        EXPECT_EQ(QFileInfo::exists(info), c.inTrash);
        EXPECT_EQ(readFile(stuck), "old pixels");
    }
}

TEST_F(Install, AnAdministratorUpdateWhoseHelperEndsAfterTheSwapIsInstalledWithANote)
{
    // A helper ended after it had put the new copy in place (killed, or a failure of its own such
    // as an allocation that failed) once had the window report an install that happened as failed:
    // no launcher entry, the source kept, no launch, the Trash's info file dropped. The copy at
    // the name tells: the install is finished, and the note says how the helper ended and where
    // the older copy is.
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    const QString infoFolder = home().dataHome() + QStringLiteral("/Trash/info");
    const QString hidden = apps() + QStringLiteral("/.Glarvin.app.partial-k3x9q2");
    const QString setAside = apps() + QStringLiteral("/.Glarvin.app.previous-k3x9q2");
    struct Case
    {
        const char *name;
        QByteArray end;
        QString oldAt; // empty: the Trash
        QString how;
        // Whether all of it is in the Trash cannot be told, and is not said.
        const char *says;
    };
    const QString killed = QStringLiteral("The install helper was ended by signal 9 (Killed).");
    const char *none = "The new version is installed, but not all of the older copy reached your "
                       "Trash. ";
    const char *maybe = "The new version is installed, but the older copy may not all have reached "
                        "your Trash. ";
    const Case cases[] = {
        {"killed, the older copy beside the new one",
         "kill",
         hidden,
         killed,
         " The older copy is left beside the new one as “"},
        {"killed, the older copy set aside beside the new one",
         "kill",
         setAside,
         killed,
         " The older copy is set aside beside the new one as “"},
        {"killed, the older copy in the Trash", "kill", QString(), killed, maybe},
        {"a failure of its own, the older copy in the Trash",
         "The install helper stopped: std::bad_alloc",
         QString(),
         QStringLiteral("The install helper stopped: std::bad_alloc"),
         maybe},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        launched.clear();
        makeRunning(Bundle());
        lockedOlderCopy();

        auto window = newWindow();
        ASSERT_TRUE(window->needsAdministrator());
        useTestAdministrator(*window,
                             asAdministrator(copy,
                                             "END='" + c.end + "' OLD='" +
                                                 QFile::encodeName(c.oldAt) + "' " +
                                                 fakeHelper(home().path(), kEndsAfterTheSwap)));
        pressActionWhenShown(*window);
        EXPECT_TRUE(window->Check());

        EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")), "pixels");
        EXPECT_TRUE(readFile(home().dataHome() +
                             QStringLiteral("/applications/" GLARVIN_BUNDLE_IDENTIFIER ".desktop"))
                        .contains("Exec=\"" + QFile::encodeName(copy)));
        EXPECT_FALSE(QFileInfo::exists(running));
        EXPECT_EQ(launched, QStringList{copy + QStringLiteral("/Contents/MacOS/Glarvin")});
        ASSERT_EQ(dialogs->shown().size(), 1);
        const MessageDialog &note = dialogs->shown().front();
        EXPECT_EQ(note.message,
                  QStringLiteral("Glarvin is installed, but some of the older copy was left "
                                 "behind."));
        EXPECT_TRUE(note.explanation.contains(c.how)) << note.explanation.toStdString();
        EXPECT_TRUE(note.explanation.contains(QString::fromUtf8(c.says)))
            << note.explanation.toStdString();
        EXPECT_EQ(note.explanation.startsWith(QString::fromUtf8(none)), !c.oldAt.isEmpty())
            << note.explanation.toStdString();
        EXPECT_FALSE(note.explanation.contains(QStringLiteral("neither in your Trash")))
            << note.explanation.toStdString();
        const QString oldAt =
            c.oldAt.isEmpty() ? trashFiles() + QStringLiteral("/Glarvin") : c.oldAt;
        EXPECT_TRUE(note.explanation.contains(QStringLiteral("“%1”").arg(oldAt)))
            << note.explanation.toStdString();
        EXPECT_EQ(readFile(oldAt + QStringLiteral("/Contents/Resources/payload.bin")),
                  "old pixels");
        // The Trash lists the older copy only where it is (the source may be listed there too).
        int listed = 0;
        for (const QString &file : entries(infoFolder))
            listed += readFile(infoFolder + QLatin1Char('/') + file)
                          .contains("Path=" + QUrl::toPercentEncoding(copy, "/") + "\n");
        EXPECT_EQ(listed, c.oldAt.isEmpty() ? 1 : 0);
    }
}

TEST_F(Install, AdministratorBranchElevatesOnlyAHelperThatRootAloneCanChange)
{
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    struct Case
    {
        const char *name;
        std::function<void(Install &, Perchmover &)> setUp;
        const char *said;
    };
    const Case cases[] = {
        {"the bundle's own helper, which the user can replace",
         [](Install &t, Perchmover &window) {
             const QString own = t.running + QStringLiteral("/Contents/MacOS/") +
                                 QStringLiteral(GLARVIN_INSTALL_HELPER_NAME);
             QFile::copy(t.trustedHelper(), own);
             if (::getuid() == 0)
                 QProcess::execute(QStringLiteral("chown"), {QStringLiteral("65534"), own});
             window.setElevationProgram(t.fakeElevation(t.serveHelper()));
             window.setAdministratorApplicationsFolder(t.apps());
         },
         "cannot ask for them safely: its install helper “"},
        {"no elevation program",
         [](Install &t, Perchmover &window) {
             t.useTestAdministrator(window, t.serveHelper());
             window.setElevationProgram(QStringLiteral("/nonexistent/pkexec"));
         },
         "the program that asks for them, “/nonexistent/pkexec”, is not installed."},
        {"another Applications folder than the helper's",
         [](Install &t, Perchmover &window) {
             t.useTestAdministrator(window, t.serveHelper());
             window.setAdministratorApplicationsFolder(t.sandbox().home() +
                                                       QStringLiteral("/Other"));
         },
         "Glarvin asks for them only to install into “"},
        // Said before the password is asked for, in the helper's own terms.
        {"a bundle with a file others can change, which the helper would not copy",
         [](Install &t, Perchmover &window) {
             t.useTestAdministrator(window, t.serveHelper());
             ::chmod(
                 QFile::encodeName(t.running + QStringLiteral("/Contents/Resources/payload.bin"))
                     .constData(),
                 0666);
         },
         "and they copy only a bundle whose files are all yours or all the administrator's, "
         "writable by their owner alone: “"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        QFile::remove(elevationLog());
        lockedOlderCopy();

        auto window = newWindow();
        ASSERT_TRUE(window->needsAdministrator());
        c.setUp(*this, *window);
        pressActionWhenShown(*window);
        EXPECT_FALSE(window->Check());

        ASSERT_EQ(dialogs->shown().size(), 1);
        const QString said = dialogs->shown().front().message;
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
        // Plain words on what to do instead.
        EXPECT_TRUE(said.contains(QStringLiteral("into your own Applications folder, “%1”")
                                      .arg(QDir::homePath() + QStringLiteral("/Applications"))))
            << said.toStdString();
        EXPECT_EQ(elevations(), 0);
        EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")), "old pixels");
        EXPECT_TRUE(QFileInfo(runningExecutable).isFile());
        EXPECT_TRUE(entries(trashFiles()).isEmpty());
    }
    EXPECT_TRUE(launched.isEmpty());
}

// The configuration that ships: a root-owned bundle in root's folders, run by an account of its
// own that cannot write the Applications folder, where an older copy is root's; the elevation
// program is set-user-ID root and runs the helper as root for that account. The window's data
// folder (XDG_DATA_HOME) is not the account's home Trash, which the helper uses. The account's
// Trash is on the Applications folder's file system, or on one of its own as with a separate
// /home; a file of the older copy may be one that cannot be given to the account; the helper may
// be ended (SIGKILL: the out-of-memory killer, a shutdown) at a step of the move; the file system
// may be one that cannot swap two names in one step (the helper's test switch).
TEST_F(Install, AdministratorUpdateOfARootBundleForAnotherAccount)
{
    const QString root = QDir(home().path()).canonicalPath();
    ThrowAwayAccount user(home().home());
    if (!user.valid())
        GTEST_SKIP() << "the invoking user must be an account of its own: "
                     << user.why().toStdString();
    const QString systemApps = root + QStringLiteral("/Applications");
    const QString copy = systemApps + QStringLiteral("/Glarvin.app");
    const QString accountTrash = home().home() + QStringLiteral("/.local/share/Trash");
    const QString trashed = accountTrash + QStringLiteral("/files/Glarvin");
    const QString elevation = root + QStringLiteral("/bin/pkexec");
    const QString dataHome = home().home() + QStringLiteral("/elsewhere");
    const Bundle older{.version = QStringLiteral("1200"), .payload = "old pixels"};
    enum Trash { SameFileSystem, OwnFileSystem };
    struct Case
    {
        const char *name;
        Bundle old;
        Trash trash;
        bool stuck;                // the older copy's payload cannot be given away (immutable)
        QString noteNames;         // the note names this path; "" when there is no note
        const char *said;          // a failure's reason; "" when it installs
        const char *endedAt = "";  // the helper's pause point where it is killed, if any
        bool noExchange = false;   // the file system cannot swap two names in one step
        const char *noteSays = ""; // more words the note must hold
        // After the helper's next start, the older copy is in the Trash with its info file (else
        // it is removed); the name holds a whole copy.
        bool trashedAtNextStart = false;
        // Once the helper has ended, the account moves a file of root's into a folder of the
        // older copy already given to it, and updates again through the window.
        bool rootsFileMovedIn = false;
    };
    const QString setAside = systemApps + QStringLiteral("/.Glarvin.app.previous-");
    const QString staged = systemApps + QStringLiteral("/.Glarvin.app.partial-");
    const Case cases[] = {
        {"an older copy of this program", older, SameFileSystem, false, QString(), ""},
        // The older copy stays whole in the Applications folder, set aside beside the new copy:
        // nothing of root's goes to the account's Trash.
        {"an older copy with a file that cannot be given to the account",
         older,
         SameFileSystem,
         true,
         setAside,
         ""},
        {"an older copy with a file that cannot be given away, the Trash on another file system",
         older,
         OwnFileSystem,
         true,
         setAside,
         ""},
        {"another program's copy under this program's name",
         Bundle{.identifier = QStringLiteral("org.example.Other"),
                .version = QStringLiteral("1200"),
                .payload = "old pixels"},
         SameFileSystem,
         false,
         QString(),
         "Unable to correctly remove the previous version, overwriting could lead to errors. "
         "Refused: “"},
        // Killed at each step from the one-step swap to the move to the Trash: the older copy is
        // set aside beside the new one from the swap on, and the next start takes it to the Trash.
        {"the helper is killed right after the swap",
         older,
         SameFileSystem,
         false,
         setAside,
         "",
         "exchanged",
         false,
         "; the next update takes it to your Trash, or keeps it there and says why.",
         true},
        {"the helper is killed once it has let go of the new copy",
         older,
         SameFileSystem,
         false,
         setAside,
         "",
         "unlocked",
         false,
         "; the next update takes it to your Trash, or keeps it there and says why.",
         true},
        {"the helper is killed once the swap is on the disk",
         older,
         SameFileSystem,
         false,
         setAside,
         "",
         "swapped",
         false,
         "; the next update takes it to your Trash, or keeps it there and says why.",
         true},
        // Killed with the older copy in the account's Trash, all of it the account's.
        {"the helper is killed once the older copy is in the Trash",
         older,
         SameFileSystem,
         false,
         trashed,
         "",
         "trashed",
         false,
         "the older copy may not all have reached your Trash.",
         true},
        {"the helper is killed once the move is done, before its answer",
         older,
         SameFileSystem,
         false,
         trashed,
         "",
         "moved",
         false,
         "the older copy may not all have reached your Trash.",
         true},
        // Killed once the older copy's copy in the Trash is whole, the older copy still beside the
        // new one.
        {"the helper is killed once its copy in the Trash is whole",
         older,
         OwnFileSystem,
         false,
         trashed,
         "",
         "copied",
         false,
         "the older copy may not all have reached your Trash.",
         true},
        // Without the one-step swap: killed between the two renames, the name empty; the next
        // update puts the older copy back and installs.
        {"the helper is killed between the two renames that stand for the swap",
         older,
         SameFileSystem,
         false,
         QString(),
         "Unable to correctly remove the previous version, overwriting could lead to errors. The "
         "install helper was ended by signal 9 (Killed). Nothing is at “",
         "setaside",
         true},
        // Killed with the older copy set aside beside the new one, whole.
        {"the helper is killed after the two renames that stand for the swap",
         older,
         SameFileSystem,
         false,
         setAside,
         "",
         "swapped",
         true,
         "; the next update takes it to your Trash, or keeps it there and says why.",
         true},
        // Killed in the middle of giving the older copy set aside to the account: a folder of it
        // is the account's, its top still root's. The next start gives nothing of root's away.
        {"the helper is killed while it gives the older copy away",
         older,
         SameFileSystem,
         false,
         setAside,
         "",
         "giving",
         true,
         "; the next update takes it to your Trash, or keeps it there and says why.",
         false,
         true},
    };
    QStringList skipped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        launched.clear();
        QFile::remove(elevationLog());
        for (const QString &folder :
             {systemApps, accountTrash, root + QStringLiteral("/opt"), dataHome})
            QDir(folder).removeRecursively();
        QDir().mkpath(accountTrash);
        const auto putBack = qScopeGuard([&] { makeMutable(root); });
        std::optional<TmpfsOn> elsewhere;
        if (c.trash == OwnFileSystem) {
            elsewhere.emplace(accountTrash,
                              "mode=0700,size=8m,uid=" + QByteArray::number(user.uid()) +
                                  ",gid=" + QByteArray::number(user.gid()));
            if (!elsewhere->mounted()) {
                skipped << QStringLiteral("%1 (%2)").arg(c.name, elsewhere->why());
                continue;
            }
        }
        // The running bundle and its own helper: root's, in folders only root can change.
        makeRunning(Bundle(), root + QStringLiteral("/opt"));
        const QString ownHelper =
            running + QStringLiteral("/Contents/MacOS/" GLARVIN_INSTALL_HELPER_NAME);
        ASSERT_TRUE(QFile::copy(QStringLiteral(GLARVIN_INSTALL_HELPER), ownHelper));
        ::chmod(QFile::encodeName(ownHelper).constData(), 0755);
        makeBundle(copy, c.old);
        // An empty folder, which the give-away hands over before its first file.
        if (c.rootsFileMovedIn)
            QDir().mkpath(copy + QStringLiteral("/Contents/A"));
        const QString stuck = copy + QStringLiteral("/Contents/Resources/payload.bin");
        if (c.stuck &&
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), stuck}) != 0) {
            skipped
                << QStringLiteral("%1 (this file system cannot make a file immutable)").arg(c.name);
            continue;
        }
        CFPreferences::setStringValue(QStringLiteral("ApplicationsFolder"), systemApps);
        // The elevation program, runnable by the account alone.
        QDir().mkpath(root + QStringLiteral("/bin"));
        QFile::remove(elevation);
        ASSERT_TRUE(QFile::copy(QStringLiteral(GLARVIN_INSTALL_FAKE_ELEVATION), elevation));
        ASSERT_EQ(::chown(QFile::encodeName(elevation).constData(), 0, user.gid()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(elevation).constData(), 04750), 0);
        const testenv::ScopedVariable log("GLARVIN_FAKE_ELEVATION_LOG",
                                          QFile::encodeName(elevationLog()));
        const testenv::ScopedVariable apps_("GLARVIN_FAKE_ELEVATION_APPLICATIONS",
                                            QFile::encodeName(systemApps));
        const testenv::ScopedVariable base("GLARVIN_FAKE_ELEVATION_BASE", QFile::encodeName(root));
        QDir().mkpath(dataHome);
        const testenv::ScopedVariable data("XDG_DATA_HOME", QFile::encodeName(dataHome));
        // The account's own: its home and runtime folder.
        letOthersReach(root);
        for (const QString &folder : {home().home(), home().runtimeDir()})
            QProcess::execute(QStringLiteral("chown"),
                              {QStringLiteral("-R"),
                               QStringLiteral("%1:%2").arg(user.uid()).arg(user.gid()),
                               folder});
        // Ends the helper at its pause point as root would: a process of root's reads the id the
        // helper notes there and kills it.
        const QString paused = home().path() + QStringLiteral("/paused");
        std::optional<testenv::ScopedVariable> pauseAt, pauseNote;
        QProcess killer;
        if (*c.endedAt != '\0') {
            ::unlink(QFile::encodeName(paused).constData());
            ASSERT_EQ(::mkfifo(QFile::encodeName(paused).constData(), 0600), 0);
            pauseAt.emplace("GLARVIN_HELPER_PAUSE_AT", c.endedAt);
            pauseNote.emplace("GLARVIN_HELPER_PAUSED", QFile::encodeName(paused));
            killer.start(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("read pid < \"$1\" && kill -KILL \"$pid\""),
                          QStringLiteral("sh"),
                          paused});
            ASSERT_TRUE(killer.waitForStarted());
        }
        std::optional<testenv::ScopedVariable> noExchange;
        if (c.noExchange)
            noExchange.emplace("GLARVIN_HELPER_NO_EXCHANGE", "1");
        // The update through the window, as the account.
        const auto update = [&] {
            const ActingAs acting(user.uid(), user.gid());
            EXPECT_TRUE(acting.valid());
            auto window = newWindow();
            EXPECT_TRUE(window->needsAdministrator());
            window->setElevationProgram(elevation);
            window->setAdministratorApplicationsFolder(systemApps);
            window->setTrustedFolders(0, root);
            pressActionWhenShown(*window);
            return acting.valid() && window->Check();
        };
        const bool installed = update();
        // The window chose the bundle's own helper; the elevation program ran once.
        EXPECT_EQ(readFile(elevationLog()).trimmed(), QFile::encodeName(ownHelper));
        const bool ended = *c.endedAt != '\0';
        if (ended) {
            EXPECT_TRUE((killer.state() == QProcess::NotRunning || killer.waitForFinished(30000)) &&
                        killer.exitStatus() == QProcess::NormalExit && killer.exitCode() == 0)
                << "the helper was not killed at " << c.endedAt;
            killer.kill();
            killer.waitForFinished();
            ::unlink(QFile::encodeName(paused).constData());
            pauseAt.reset();
            pauseNote.reset();
        }
        // Nothing in the account's Trash is another's, so the account can empty it; but a file
        // that cannot be given away.
        const auto trashIsTheAccounts = [&] {
            QDirIterator trashItems(accountTrash,
                                    QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot,
                                    QDirIterator::Subdirectories);
            while (trashItems.hasNext()) {
                const QString item = trashItems.next();
                struct stat owned;
                ASSERT_EQ(::lstat(QFile::encodeName(item).constData(), &owned), 0);
                if (!c.stuck || !item.endsWith(QStringLiteral("/payload.bin"))) {
                    EXPECT_EQ(owned.st_uid, user.uid()) << item.toStdString();
                }
            }
        };
        trashIsTheAccounts();
        struct stat st;
        if (*c.said == '\0') {
            ASSERT_TRUE(installed)
                << (dialogs->shown().isEmpty() ? std::string()
                                               : dialogs->shown().front().message.toStdString());
            // The new copy is root's, whole, and starts; the window finished the install.
            EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")), "pixels");
            ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, 0u);
            const QString executable = copy + QStringLiteral("/Contents/MacOS/Glarvin");
            EXPECT_EQ(launched, QStringList{executable});
            EXPECT_EQ(QProcess::execute(executable), 0);
            EXPECT_TRUE(
                readFile(dataHome +
                         QStringLiteral("/applications/" GLARVIN_BUNDLE_IDENTIFIER ".desktop"))
                    .contains("Exec=\"" + QFile::encodeName(executable)));
            // Removed by the helper; root's, it stays when the helper has ended.
            EXPECT_EQ(QFileInfo::exists(running), ended);
            // The old copy is in the account's Trash, with its info file; the Trash lists nothing
            // when the helper ended before it moved the older copy there.
            const bool inTrash = (!ended && !c.stuck) || c.noteNames == trashed;
            EXPECT_EQ(QFileInfo::exists(accountTrash + QStringLiteral("/info/Glarvin.trashinfo")),
                      inTrash);
            if (inTrash) {
                EXPECT_EQ(readFile(trashed + QStringLiteral("/Contents/Resources/payload.bin")),
                          "old pixels");
                EXPECT_TRUE(readFile(accountTrash + QStringLiteral("/info/Glarvin.trashinfo"))
                                .contains("Path=" + QUrl::toPercentEncoding(copy, "/")));
            } else {
                EXPECT_TRUE(entries(accountTrash + QStringLiteral("/files")).isEmpty());
            }
            // Nothing is staged; nothing else is left beside the new copy but what a note names.
            for (const QString &entry : entries(systemApps)) {
                if (entry != QStringLiteral("Glarvin.app")) {
                    EXPECT_TRUE(!c.noteNames.isEmpty() && !dialogs->shown().isEmpty() &&
                                dialogs->shown().front().explanation.contains(
                                    systemApps + QLatin1Char('/') + entry +
                                    (ended ? QStringLiteral("”") : QStringLiteral("/"))))
                        << entry.toStdString();
                }
            }
            if (c.noteNames.isEmpty()) {
                EXPECT_TRUE(dialogs->shown().isEmpty());
            } else {
                // The note says what is left and where.
                ASSERT_EQ(dialogs->shown().size(), 1);
                const MessageDialog &note = dialogs->shown().front();
                EXPECT_EQ(note.message,
                          QStringLiteral("Glarvin is installed, but some of the older copy was "
                                         "left behind."));
                EXPECT_TRUE(note.explanation.contains(c.noteNames))
                    << note.explanation.toStdString();
                // What is left and where; after the helper was killed, how it ended.
                EXPECT_TRUE(note.explanation.contains(ended ? QStringLiteral("ended by signal 9")
                                                            : QStringLiteral("/payload.bin")))
                    << note.explanation.toStdString();
                EXPECT_TRUE(note.explanation.contains(QString::fromUtf8(c.noteSays)))
                    << note.explanation.toStdString();
            }
            if (ended && c.rootsFileMovedIn) {
                nextUpdateAfterRootsFileMovedIn(
                    user, setAside, ownHelper, [&] { return update(); });
                continue;
            }
            if (ended) {
                // The helper's next start, with nothing to do but what the ended one left.
                {
                    const ActingAs acting(user.uid(), user.gid());
                    ASSERT_TRUE(acting.valid());
                    QProcess next;
                    next.start(elevation, {ownHelper});
                    next.closeWriteChannel();
                    ASSERT_TRUE(next.waitForFinished(120000));
                    EXPECT_EQ(next.readAllStandardOutput(), "READY\n");
                    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
                }
                EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")),
                          "pixels");
                EXPECT_EQ(entries(systemApps), QStringList{QStringLiteral("Glarvin.app")});
                EXPECT_EQ(entries(accountTrash + QStringLiteral("/files")),
                          c.trashedAtNextStart ? QStringList{QStringLiteral("Glarvin")}
                                               : QStringList());
                if (c.trashedAtNextStart) {
                    EXPECT_EQ(readFile(trashed + QStringLiteral("/Contents/Resources/payload.bin")),
                              "old pixels");
                    EXPECT_TRUE(readFile(accountTrash + QStringLiteral("/info/Glarvin.trashinfo"))
                                    .contains("Path=" + QUrl::toPercentEncoding(copy, "/")));
                    trashIsTheAccounts();
                }
            }
        } else {
            EXPECT_FALSE(installed);
            ASSERT_EQ(dialogs->shown().size(), 1);
            const QString said = dialogs->shown().front().message;
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
            EXPECT_TRUE(entries(accountTrash + QStringLiteral("/files")).isEmpty());
            EXPECT_TRUE(entries(accountTrash + QStringLiteral("/info")).isEmpty());
            EXPECT_TRUE(QFileInfo(runningExecutable).isFile());
            EXPECT_TRUE(launched.isEmpty());
            if (!ended) {
                EXPECT_TRUE(said.contains(QStringLiteral("is not a copy of this program")))
                    << said.toStdString();
                EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")),
                          "old pixels");
                EXPECT_EQ(entries(systemApps), QStringList{QStringLiteral("Glarvin.app")});
                continue;
            }
            // Ended between the two renames: the message says where each copy is.
            const QStringList left = entries(systemApps);
            ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
            const QString newCopy = systemApps + QLatin1Char('/') + left[0];
            const QString oldCopy = systemApps + QLatin1Char('/') + left[1];
            ASSERT_TRUE(newCopy.startsWith(staged) && oldCopy.startsWith(setAside))
                << left.join(' ').toStdString();
            EXPECT_TRUE(
                said.endsWith(QStringLiteral("Nothing is at “%1” now: the older copy is left as "
                                             "“%2” and the new copy as “%3”; the next update puts "
                                             "a copy back at that name.")
                                  .arg(copy, oldCopy, newCopy)))
                << said.toStdString();
            EXPECT_EQ(readFile(oldCopy + QStringLiteral("/Contents/Resources/payload.bin")),
                      "old pixels");
            EXPECT_EQ(readFile(newCopy + QStringLiteral("/Contents/Resources/payload.bin")),
                      "pixels");
            // The next update puts the older copy back at the name and installs over it.
            dialogs->clear();
            EXPECT_TRUE(update()) << (dialogs->shown().isEmpty()
                                          ? std::string()
                                          : dialogs->shown().front().message.toStdString());
            EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")), "pixels");
            EXPECT_EQ(readFile(trashed + QStringLiteral("/Contents/Resources/payload.bin")),
                      "old pixels");
            EXPECT_EQ(entries(systemApps), QStringList{QStringLiteral("Glarvin.app")});
            EXPECT_TRUE(dialogs->shown().isEmpty());
        }
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << "Not run here: " << skipped.join(QStringLiteral("; ")).toStdString();
}

TEST_F(Install, ACopyStartedThroughALinkTakesTheLinkAlong)
{
    const QString desktop = home().home() + QStringLiteral("/Desktop");
    QDir().mkpath(desktop);
    const QString link = desktop + QStringLiteral("/Glarvin.app");
    ASSERT_TRUE(QFile::link(running, link));
    runningExecutable = link + QStringLiteral("/Contents/MacOS/Glarvin");

    auto window = newWindow();
    pressActionWhenShown(*window);
    EXPECT_TRUE(window->Check());
    EXPECT_TRUE(QFileInfo(apps() + QStringLiteral("/Glarvin.app/Contents/Info.plist")).isFile());
    // Neither the copy nor a dangling link is left where it was.
    EXPECT_FALSE(QFileInfo::exists(running));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    const QFileInfoList trashed =
        QDir(trashFiles()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    EXPECT_EQ(trashed.size(), 2);
    EXPECT_EQ(std::count_if(trashed.begin(),
                            trashed.end(),
                            [](const QFileInfo &item) { return item.isSymLink(); }),
              1);
}

TEST_F(Install, AnInstallWithoutALauncherEntrySaysSo)
{
    running = downloads() + QStringLiteral("/Glar\nvin.app");
    runningExecutable = makeBundle(running, Bundle());
    setMainBundleFolder(running);

    auto window = newWindow();
    pressActionWhenShown(*window);
    EXPECT_TRUE(window->Check());
    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_TRUE(dialogs->shown().front().message.contains(
        QStringLiteral("is installed, but it has no entry among the applications")))
        << dialogs->shown().front().message.toStdString();
    EXPECT_EQ(launched.size(), 1);
}

TEST_F(Install, AFileTheDiskRefusesIsAFailureAndTheOldOneStays)
{
    // A full disk once left an empty launcher entry or Trash info file and reported success, and
    // an item moved into the Trash with no info file, where it could be neither seen nor put back.
    const QString bundle = home().home() + QStringLiteral("/Apps/Glarvin.app");
    makeBundle(bundle, Bundle());
    DesktopLauncher launcher(QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER));
    const auto writeEntry = [&] {
        return launcher.write(
            QStringLiteral("Glarvin"), bundle, QStringLiteral("Glarvin"), QString());
    };
    ASSERT_TRUE(writeEntry());
    const QByteArray entry = readFile(launcher.entryPath());
    const QString item = home().home() + QStringLiteral("/Old Glarvin.app");
    QDir().mkpath(item);
    const QString info = home().dataHome() + QStringLiteral("/Trash/info/Old Glarvin.trashinfo");

    struct Case
    {
        const char *name;
        std::function<framework::Status()> write;
        QString file;
        QByteArray kept; // empty: no file at all
        QString stays;   // what must stay where it was, if anything
    };
    const Case cases[] = {
        {"launcher entry", writeEntry, launcher.entryPath(), entry, QString()},
        {"Trash info",
         [&] {
             return install::XdgTrash::moveToTrash(item, QStringLiteral("Old Glarvin")).status();
         },
         info,
         QByteArray(),
         item},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        framework::Status written;
        {
            const testenv::FileSizeLimit full(16);
            ASSERT_TRUE(full.applied());
            written = c.write();
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(written.cause().contains(QStringLiteral("File too large")))
            << written.cause().toStdString();
        EXPECT_EQ(QFileInfo::exists(c.file), !c.kept.isEmpty());
        EXPECT_TRUE(readFile(c.file) == c.kept) << "the old file was not kept byte for byte";
        if (!c.stays.isEmpty()) {
            EXPECT_TRUE(QFileInfo(c.stays).isDir()) << c.stays.toStdString();
        }
    }
}

TEST_F(Install, AnUpdateIsOnTheDiskBeforeItTakesTheApplicationsName)
{
    // A power cut just after the update must not find empty files at the program's name while
    // the older copy is in the Trash: every file and folder of the copy is flushed before the
    // rename that gives it the name.
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    makeBundle(copy, Bundle{.version = QStringLiteral("1200"), .payload = "old pixels"});
    QDir().mkpath(running + QStringLiteral("/Contents/Resources/en.lproj"));
    {
        QFile strings(running + QStringLiteral("/Contents/Resources/en.lproj/Localizable.strings"));
        ASSERT_TRUE(strings.open(QIODevice::WriteOnly));
        strings.write("\"Open\" = \"Open\";\n");
    }
    ASSERT_TRUE(QFile::link(QStringLiteral("payload.bin"),
                            running + QStringLiteral("/Contents/Resources/link.bin")));

    auto window = newWindow();
    pressActionWhenShown(*window);
    {
        const diskcalls::Watch watch;
        EXPECT_TRUE(window->Check());
    }
    const QStringList events = diskcalls::events();
    const QString installed = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    const auto named = std::find_if(events.begin(), events.end(), [&](const QString &event) {
        return event.startsWith(QStringLiteral("rename ")) &&
               event.endsWith(QStringLiteral(" -> ") + installed);
    });
    ASSERT_NE(named, events.end()) << events.join('\n').toStdString();
    // Where the copy was made: the name it had before the renames that led it to the name.
    QString staging = named->mid(7).section(QStringLiteral(" -> "), 0, 0);
    for (auto it = std::make_reverse_iterator(named); it != events.rend(); ++it)
        if (it->startsWith(QStringLiteral("rename ")) &&
            it->endsWith(QStringLiteral(" -> ") + staging))
            staging = it->mid(7).section(QStringLiteral(" -> "), 0, 0);
    QStringList synced;
    for (auto it = events.begin(); it != named; ++it)
        if (it->startsWith(QStringLiteral("fsync ")))
            synced.append(it->mid(6));
    EXPECT_TRUE(synced.contains(staging)) << synced.join('\n').toStdString();
    QDirIterator it(installed,
                    QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString relative = it.next().mid(installed.size());
        EXPECT_TRUE(synced.contains(staging + relative)) << relative.toStdString();
        ++files;
    }
    EXPECT_GE(files, 8); // the walk saw the copy
    EXPECT_TRUE(QFileInfo(installed + QStringLiteral("/Contents/Resources/link.bin")).isSymLink());
}

TEST_F(Install, AnUpdateCopiesTheOlderCopyToATrashOnAnotherFileSystem)
{
    // A Trash on a file system of its own (or an Applications folder on another disk) once ended
    // every update with "Invalid cross-device link". The older copy is copied there, every file
    // and folder of it on the disk, with its info file, and only then removed.
    const QString trash = home().dataHome() + QStringLiteral("/Trash");
    QDir().mkpath(trash);
    const TmpfsOn elsewhere(trash);
    if (!elsewhere.mounted())
        GTEST_SKIP() << elsewhere.why().toStdString();
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    makeBundle(copy, Bundle{.version = QStringLiteral("1200"), .payload = "old pixels"});
    ASSERT_TRUE(QFile::link(QStringLiteral("payload.bin"),
                            copy + QStringLiteral("/Contents/Resources/link.bin")));

    auto window = newWindow();
    pressActionWhenShown(*window);
    {
        const diskcalls::Watch watch;
        ASSERT_TRUE(window->Check())
            << (dialogs->shown().isEmpty() ? std::string()
                                           : dialogs->shown().front().message.toStdString());
    }
    EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")), "pixels");
    EXPECT_EQ(entries(apps()), QStringList{QStringLiteral("Glarvin.app")});
    const QString trashed = trashFiles() + QStringLiteral("/Glarvin");
    EXPECT_EQ(readFile(trashed + QStringLiteral("/Contents/Resources/payload.bin")), "old pixels");
    EXPECT_TRUE(QFileInfo(trashed + QStringLiteral("/Contents/MacOS/Glarvin")).isExecutable());
    EXPECT_EQ(QFile::symLinkTarget(trashed + QStringLiteral("/Contents/Resources/link.bin")),
              trashed + QStringLiteral("/Contents/Resources/payload.bin"));
    EXPECT_TRUE(readFile(trash + QStringLiteral("/info/Glarvin.trashinfo"))
                    .contains("Path=" + QUrl::toPercentEncoding(copy, "/")));
    // The copy is made under another name and renamed to its name in the Trash once whole: each
    // of its items was flushed under that other name.
    QStringList synced;
    QString madeAs;
    const QString named = QStringLiteral(" -> ") + QDir(trashed).canonicalPath();
    for (const QString &event : diskcalls::events()) {
        if (event.startsWith(QStringLiteral("fsync ")))
            synced.append(event.mid(6));
        if (event.startsWith(QStringLiteral("rename ")) && event.endsWith(named))
            madeAs = event.mid(7, event.size() - 7 - named.size());
    }
    ASSERT_FALSE(madeAs.isEmpty()) << diskcalls::events().join('\n').toStdString();
    EXPECT_FALSE(madeAs.startsWith(QDir(trashFiles()).canonicalPath() + QLatin1Char('/')))
        << madeAs.toStdString();
    for (QString &path : synced)
        if (path == madeAs || path.startsWith(madeAs + QLatin1Char('/')))
            path = QDir(trashed).canonicalPath() + path.mid(madeAs.size());
    QDirIterator it(trashed,
                    QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString item = QFileInfo(it.next()).canonicalFilePath();
        EXPECT_TRUE(synced.contains(item)) << item.toStdString();
        ++files;
    }
    EXPECT_GE(files, 6); // the walk saw the copy
    EXPECT_TRUE(synced.contains(QDir(trashed).canonicalPath()));
    // And its entry in the Trash's files folder once it has its name.
    EXPECT_TRUE(synced.contains(QDir(trashFiles()).canonicalPath()));
    EXPECT_TRUE(dialogs->shown().isEmpty());
    EXPECT_EQ(launched, QStringList{copy + QStringLiteral("/Contents/MacOS/Glarvin")});
}

TEST_F(Install, AFolderListingCutShortFailsTheUpdateAndKeepsTheOlderCopy)
{
    // A listing that a disk cuts short with an error was once taken for the folder's end: a short
    // copy was flushed and took the program's name, or a short copy in the Trash stood for the
    // older copy, which was then removed. The listing of one folder is cut short here, as a failing
    // disk's is; the update fails naming the folder and the error, and the older copy stays.
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    struct Case
    {
        const char *name;
        bool trashElsewhere;
        // The folder whose listing fails, by its path.
        QRegularExpression folder;
    };
    const Case cases[] = {
        {"the running copy's folder, as it is copied",
         false,
         QRegularExpression(QRegularExpression::escape(QDir(downloads()).canonicalPath()) +
                            QStringLiteral("/Glarvin\\.app/Contents/Resources$"))},
        {"the older copy's folder, as it is copied to a Trash on another file system",
         true,
         QRegularExpression(
             QStringLiteral("/\\.Glarvin\\.app\\.previous-[A-Za-z0-9]{6}/Contents/Resources$"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        QDir(apps()).removeRecursively();
        makeBundle(copy, Bundle{.version = QStringLiteral("1200"), .payload = "old pixels"});
        makeRunning(Bundle());
        const QString trash = home().dataHome() + QStringLiteral("/Trash");
        QDir(trash).removeRecursively();
        QDir().mkpath(trash);
        std::unique_ptr<TmpfsOn> elsewhere;
        if (c.trashElsewhere) {
            elsewhere = std::make_unique<TmpfsOn>(trash);
            if (!elsewhere->mounted())
                GTEST_SKIP() << elsewhere->why().toStdString();
        }
        QStringList failed;
        BundleCopy::Listing saved;
        saved = BundleCopy::setListing([&](int folder, std::vector<std::string> &names) {
            const int listed = saved(folder, names);
            const QString path =
                QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(folder));
            // Once: what the update then removes is listed whole.
            if (listed != 0 || !failed.isEmpty() || !c.folder.match(path).hasMatch())
                return listed;
            failed.append(path);
            names.resize(names.size() / 2);
            return EIO;
        });
        const auto restore = qScopeGuard([&] { BundleCopy::setListing(saved); });

        auto window = newWindow();
        pressActionWhenShown(*window);
        EXPECT_FALSE(window->Check());
        ASSERT_EQ(failed.size(), 1) << failed.join('\n').toStdString();
        ASSERT_EQ(dialogs->shown().size(), 1);
        const QString said = dialogs->shown().front().message;
        EXPECT_TRUE(said.contains(QStringLiteral("“%1”: Input/output error").arg(failed.front())))
            << said.toStdString();
        EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")), "old pixels");
        EXPECT_EQ(entries(apps()), QStringList{QStringLiteral("Glarvin.app")});
        EXPECT_TRUE(entries(trashFiles()).isEmpty())
            << entries(trashFiles()).join(' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/info/Glarvin.trashinfo")));
        EXPECT_TRUE(QFileInfo(runningExecutable).isFile());
        EXPECT_TRUE(launched.isEmpty());
    }
}

TEST_F(Install, TheBundleCopyThatRunsOutOfDescriptorsSaysSo)
{
    // A copy short of descriptors once said "Bad file descriptor" where it could not open a
    // folder's listing. With each number of descriptors left, from none to enough for the whole
    // copy, it either copies or says that it ran out, and keeps no descriptor.
    QDir().mkpath(running + QStringLiteral("/Contents/Resources/a/b/c/d"));
    QFile deep(running + QStringLiteral("/Contents/Resources/a/b/c/d/deep.bin"));
    ASSERT_TRUE(deep.open(QIODevice::WriteOnly));
    deep.close();
    const qsizetype before = openDescriptors().size();
    int ranOut = 0;
    bool copied = false;
    for (int spare = 0; spare < 32 && !copied; ++spare) {
        SCOPED_TRACE(testing::Message() << spare << " left");
        const QString target = home().path() + QStringLiteral("/copy-%1").arg(spare);
        ASSERT_TRUE(QDir().mkpath(target));
        framework::Status status;
        {
            const FewDescriptors few(spare);
            ASSERT_TRUE(few.ok());
            status = BundleCopy::copyBundle(running, target);
        }
        if (status) {
            copied = true;
            EXPECT_TRUE(
                QFileInfo::exists(target + QStringLiteral("/Contents/Resources/a/b/c/d/deep.bin")));
        } else {
            ++ranOut;
            EXPECT_TRUE(status.cause().endsWith(QStringLiteral(": Too many open files")))
                << status.cause().toStdString();
        }
        EXPECT_EQ(openDescriptors().size(), before);
    }
    EXPECT_GE(ranOut, 8) << "the copy never needed more than a few descriptors";
    EXPECT_TRUE(copied) << "no number of descriptors was enough for the copy";
}

TEST_F(Install, AnUpdateThatCannotLockItsStagingFolderSaysWhy)
{
    // An update out of descriptors when it locks its staging folder once said that the folder "is
    // in use by another update". With no descriptor left from the moment the folder is made, under
    // each limit, it says that it ran out and names the folder it could not lock; only a folder
    // that another holds is said to be in use. Either way the older copy stays and no descriptor
    // is kept.
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    const QString staging = QRegularExpression::escape(apps()) +
                            QStringLiteral("/\\.Glarvin\\.app\\.partial-[A-Za-z0-9]{6}");
    const QString outOfDescriptors =
        QStringLiteral("cannot lock “%1”: Too many open files$").arg(staging);
    struct Case
    {
        const char *name;
        // The limit on descriptors once the staging folder is made (0: one past the highest one
        // open), or none for a staging folder that another holds from then on.
        std::optional<rlim_t> limit;
        bool older;
        QString says; // the end of the message, a pattern
    };
    const Case cases[] = {
        {"a first install, every descriptor under the limit taken", 0, false, outOfDescriptors},
        {"an update, every descriptor under the limit taken", 0, true, outOfDescriptors},
        {"a first install, the limit under the descriptors open", 1, false, outOfDescriptors},
        {"an update, the limit under the descriptors open", 1, true, outOfDescriptors},
        {"an update whose staging folder another holds",
         std::nullopt,
         true,
         QStringLiteral("“%1” is in use by another update$").arg(staging)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        QDir(apps()).removeRecursively();
        if (c.older)
            makeBundle(copy, Bundle{.version = QStringLiteral("1200"), .payload = "old pixels"});

        auto window = newWindow();
        pressActionWhenShown(*window);
        qsizetype before = 0;
        std::optional<FewDescriptors> few;
        int holder = -1;
        const auto release = qScopeGuard([&] {
            diskcalls::s_afterMkdtemp = nullptr;
            few.reset();
            if (holder >= 0)
                ::close(holder);
        });
        bool met = false;
        diskcalls::s_afterMkdtemp = [&](const char *made) {
            before = openDescriptors().size();
            if (c.limit) {
                met = few.emplace(0, *c.limit).ok();
            } else {
                holder = ::open(made, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                met = holder >= 0 && ::flock(holder, LOCK_EX | LOCK_NB) == 0;
            }
        };
        EXPECT_FALSE(window->Check());
        ASSERT_TRUE(met);
        few.reset();
        if (holder >= 0)
            ::close(std::exchange(holder, -1));
        EXPECT_EQ(openDescriptors().size(), before);
        ASSERT_EQ(dialogs->shown().size(), 1);
        const QString said = dialogs->shown().front().message;
        EXPECT_TRUE(QRegularExpression(c.says).match(said).hasMatch()) << said.toStdString();
        if (c.limit) {
            EXPECT_FALSE(said.contains(QStringLiteral("in use by another update")))
                << said.toStdString();
        }
        if (c.older) {
            EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")),
                      "old pixels");
        } else {
            EXPECT_FALSE(QFileInfo::exists(copy));
        }
        EXPECT_TRUE(QFileInfo(runningExecutable).isFile());
        EXPECT_TRUE(launched.isEmpty());
    }
}

TEST_F(Install, AnUpdateRemovesTheStagingFoldersThatUpdatesCutShortLeft)
{
    // A copy killed in the middle once left its hidden staging folder, as large as the bundle,
    // in the Applications folder for good. The next update removes what updates make there and
    // nothing else: not a folder a running update holds, another account's, or another name.
    makeBundle(apps() + QStringLiteral("/Glarvin.app"),
               Bundle{.version = QStringLiteral("1200"), .payload = "old pixels"});
    std::vector<int> held;
    const auto release = qScopeGuard([&] {
        for (const int fd : held)
            ::close(fd);
    });
    struct Case
    {
        const char *name;
        bool stays;
        std::function<void(const QString &)> make;
    };
    const auto halfCopy = [](const QString &folder) {
        makeBundle(folder, Bundle());
        QFile::remove(folder + QStringLiteral("/Contents/MacOS/Glarvin"));
    };
    const Case cases[] = {
        {".Glarvin.app.partial-Ab12Cd", false, halfCopy},
        // An older copy taken out of the way by an update whose new copy has the name: it goes to
        // the Trash (see below).
        {".Glarvin.app.previous-Xy34Zw",
         false,
         [](const QString &folder) {
             makeBundle(folder,
                        Bundle{.version = QStringLiteral("1100"), .payload = "older pixels"});
         }},
        {".Glarvin.app.partial-Q1w2E3",
         true,
         [&](const QString &folder) {
             halfCopy(folder);
             const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
             ASSERT_GE(fd, 0);
             held.push_back(fd);
             ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
         }},
        {".Glarvin.app.partial-R5t6Y7",
         true,
         [&](const QString &folder) {
             halfCopy(folder);
             QProcess::execute(QStringLiteral("chown"),
                               {QStringLiteral("-R"), QStringLiteral("65534:65534"), folder});
         }},
        {".Other.app.partial-Ab12Cd", true, halfCopy},
        {".Glarvin.app.partial-Ab12", true, halfCopy},
    };
    for (const Case &c : cases)
        c.make(apps() + QLatin1Char('/') + QLatin1String(c.name));

    auto window = newWindow();
    pressActionWhenShown(*window);
    EXPECT_TRUE(window->Check());
    EXPECT_EQ(readFile(apps() + QStringLiteral("/Glarvin.app/Contents/Resources/payload.bin")),
              "pixels");
    // The older copies, the one set aside and the one the update replaced, and the running copy.
    QByteArrayList trashed;
    for (const QString &entry : entries(trashFiles()))
        trashed.append(readFile(trashFiles() + QLatin1Char('/') + entry +
                                QStringLiteral("/Contents/Resources/payload.bin")));
    std::sort(trashed.begin(), trashed.end());
    EXPECT_EQ(trashed, QByteArrayList({"old pixels", "older pixels", "pixels"}));
    for (const Case &c : cases) {
        if (std::strcmp(c.name, ".Glarvin.app.partial-R5t6Y7") == 0 && ::getuid() != 0)
            continue; // only root gives a folder to another account
        EXPECT_EQ(QFileInfo::exists(apps() + QLatin1Char('/') + QLatin1String(c.name)), c.stays)
            << c.name;
    }
}

// The window's update in a process of its own, started by
// AnUpdateKilledAtAnyStepLeavesTheOlderCopyWholeForTheTrash with that test's folders and the
// running copy there, and killed right after the call it names (see diskcalls::killAfter).
TEST(UpdateCutShort, Update)
{
    const QString running = qEnvironmentVariable("GLARVIN_CUT_RUNNING");
    const QString after = qEnvironmentVariable("GLARVIN_CUT_AFTER");
    const int time = qEnvironmentVariableIntValue("GLARVIN_CUT_TIME");
    if (running.isEmpty() || after.isEmpty() || time <= 0)
        GTEST_SKIP() << "run by Install.AnUpdateKilledAtAnyStepLeavesTheOlderCopyWholeForTheTrash";
    std::vector<std::unique_ptr<testenv::ScopedVariable>> folders;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        folders.push_back(std::make_unique<testenv::ScopedVariable>(
            name, qgetenv((QByteArray("GLARVIN_CUT_") + name).constData())));
    setMainBundleFolder(running);
    CFPreferences::resetForTesting();
    const auto presenter =
        framework::setDialogPresenter(std::make_shared<ScriptedDialogAnswerer>());
    const Perchmover::Launcher launcher =
        Perchmover::setLauncher([](const QString &) { return true; });
    const auto restore = qScopeGuard([&] {
        diskcalls::killAfter(QRegularExpression(), 0);
        Perchmover::setLauncher(launcher);
        framework::setDialogPresenter(presenter);
        setMainBundleFolder(QString());
        CFPreferences::resetForTesting();
    });
    // The Trash refuses the older copy: the rename to that path fails.
    std::optional<diskcalls::FailRenames> refused;
    if (const QString path = qEnvironmentVariable("GLARVIN_CUT_REFUSED"); !path.isEmpty())
        refused.emplace(std::map<QString, int>{{path, 0}});
    diskcalls::killAfter(QRegularExpression(after), time);
    Perchmover window(running + QStringLiteral("/Contents/MacOS/Glarvin"));
    window.setSettingsProgram(QStringLiteral("/nonexistent/gsettings"));
    pressActionWhenShown(window);
    window.Check();
    ADD_FAILURE() << "the update ended without the call " << after.toStdString();
}

namespace {

// Each file, folder and link below folder, as "<relative path> <mode> <contents or target>".
QStringList treeOf(const QString &folder)
{
    QStringList tree;
    QDirIterator it(folder,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        const QByteArray what = S_ISLNK(st.st_mode) ? QFile::encodeName(QFile::symLinkTarget(path))
                                : S_ISREG(st.st_mode) ? readFile(path)
                                                      : QByteArray();
        tree.append(QStringLiteral("%1 %2 ").arg(path.mid(folder.size())).arg(st.st_mode, 0, 8) +
                    QString::fromUtf8(what.toHex()));
    }
    tree.sort();
    return tree;
}

} // namespace

TEST_F(Install, AnUpdateKilledAtAnyStepLeavesTheOlderCopyWholeForTheTrash)
{
    // An update killed right after the one-step swap once left the whole older copy under its
    // staging name, which the next update removed as a half-made copy. Killed at each step from
    // the swap to the older copy's move to the Trash, it leaves a copy that starts at the name and
    // the older copy beside it set aside (or already whole in the Trash); the next update takes
    // every whole copy it finds set aside to the Trash, and removes only what is not one.
    struct Case
    {
        const char *name;
        const char *after; // the call the update is killed after (see diskcalls::killAfter)
        int time;          // and the how-many-th such call
        bool trashElsewhere;
        int olderInTrash; // whole copies of the older one in the Trash after the next update
    };
    const Case cases[] = {
        {"the set-aside name for the new copy is taken",
         R"(^mkdtemp .*/\.Glarvin\.app\.previous-\w{6}$)",
         1,
         false,
         1},
        {"the new copy has the set-aside name",
         R"(^rename .*/\.Glarvin\.app\.partial-\w{6} -> .*/\.Glarvin\.app\.previous-\w{6}$)",
         1,
         false,
         1},
        {"the swap", R"(^exchange .* -> .*/Glarvin\.app$)", 1, false, 1},
        {"the swap, the Trash on another file system",
         R"(^exchange .* -> .*/Glarvin\.app$)",
         1,
         true,
         1},
        {"the staging name for the rest of the older copy is taken once it is copied to the Trash",
         R"(^mkdtemp .*/Applications/\.Glarvin\.app\.partial-\w{6}$)",
         2,
         true,
         2},
        {"the rest of the older copy has the staging name once it is copied to the Trash",
         R"(^rename .*/\.Glarvin\.app\.previous-\w{6} -> .*/\.Glarvin\.app\.partial-\w{6}$)",
         1,
         true,
         1},
    };
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    const QString trash = home().dataHome() + QStringLiteral("/Trash");
    const Bundle older{.version = QStringLiteral("1200"), .payload = "old pixels"};
    const Bundle newer{.version = QStringLiteral("1300"), .payload = "newer pixels"};
    const QString reference = home().path() + QStringLiteral("/reference.app");
    makeBundle(reference, older);
    const QStringList olderTree = treeOf(reference);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(apps()).removeRecursively();
        QDir(trash).removeRecursively();
        QDir().mkpath(trash);
        std::optional<TmpfsOn> elsewhere;
        if (c.trashElsewhere && !elsewhere.emplace(trash).mounted()) {
            std::cout << "skipped \"" << c.name << "\": " << elsewhere->why().toStdString()
                      << std::endl;
            continue;
        }
        makeRunning(Bundle());
        makeBundle(copy, older);

        QByteArray said;
        if (!cutShortUpdate(QLatin1String(c.after), c.time, QString(), said)) {
            ADD_FAILURE() << "the update was not killed: " << said.toStdString();
            continue;
        }
        const QByteArray atTheName =
            readFile(copy + QStringLiteral("/Contents/Resources/payload.bin"));
        EXPECT_TRUE((atTheName == "pixels" || atTheName == "old pixels") &&
                    QFileInfo(copy + QStringLiteral("/Contents/MacOS/Glarvin")).isExecutable())
            << "no copy that starts at the name";

        makeRunning(newer);
        auto window = newWindow();
        pressActionWhenShown(*window);
        EXPECT_TRUE(window->Check());
        EXPECT_TRUE(dialogs->shown().isEmpty());
        dialogs->clear();
        EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")),
                  "newer pixels");
        EXPECT_EQ(entries(apps()), QStringList{QStringLiteral("Glarvin.app")});
        // Every copy in the Trash is whole, listed as coming from the name (or, the running copy,
        // from its folder); the older one among them.
        int olderCopies = 0;
        for (const QString &entry : entries(trash + QStringLiteral("/files"))) {
            const QString item = trash + QStringLiteral("/files/") + entry;
            olderCopies += treeOf(item) == olderTree;
            EXPECT_TRUE(QFileInfo(item + QStringLiteral("/Contents/MacOS/Glarvin")).isExecutable())
                << entry.toStdString();
            const QByteArray info =
                readFile(trash + QStringLiteral("/info/") + entry + QStringLiteral(".trashinfo"));
            EXPECT_TRUE(info.contains("Path=" + QUrl::toPercentEncoding(copy, "/") + "\n") ||
                        info.contains("Path=" + QUrl::toPercentEncoding(running, "/") + "\n"))
                << entry.toStdString();
        }
        EXPECT_EQ(olderCopies, c.olderInTrash);
    }
}

namespace {

// "" when the folder at path is a whole copy of one of the test's bundles (its Info.plist, an
// executable and a payload that some bundle has), else what is wrong.
QString whyNotWholeCopy(const QString &path)
{
    if (!readFile(path + QStringLiteral("/Contents/Info.plist")).contains("<plist"))
        return QStringLiteral("no Info.plist in ") + path;
    if (!QFileInfo(path + QStringLiteral("/Contents/MacOS/Glarvin")).isExecutable())
        return QStringLiteral("no executable in ") + path;
    const QByteArray payload = readFile(path + QStringLiteral("/Contents/Resources/payload.bin"));
    if (payload != "pixels" && payload != "old pixels" && payload != "newer pixels")
        return QStringLiteral("no whole payload in ") + path;
    return {};
}

// What the Trash at trash lists that is not a whole copy: each item of its files folder, but,
// given unlisted, a hidden staging folder that has no info file, which no Trash lists.
QStringList halfMadeInTrash(const QString &trash, bool unlisted = false)
{
    static const QRegularExpression staging(QStringLiteral("^\\.Glarvin\\.app\\.partial-\\w{6}$"));
    QStringList half;
    for (const QString &entry : entries(trash + QStringLiteral("/files"))) {
        if (unlisted && staging.match(entry).hasMatch() &&
            !QFileInfo::exists(trash + QStringLiteral("/info/") + entry +
                               QStringLiteral(".trashinfo")))
            continue;
        if (const QString why = whyNotWholeCopy(trash + QStringLiteral("/files/") + entry);
            !why.isEmpty())
            half << why;
    }
    return half;
}

} // namespace

TEST_F(Install, AnUpdateKilledWhileItDropsOrCopiesACopyLeavesNothingHalfMadeListed)
{
    // An update whose older copy the Trash refused removed the new copy in place under its
    // set-aside name, and a copy into a Trash on another file system was made at its name in the
    // Trash: killed in the middle, either left a half copy that the Trash listed, at once or after
    // the next update took it there as a whole copy set aside. Killed right after each removal of
    // the copy it drops, each file it flushes into the Trash, or each removal of a copy into the
    // Trash that failed: the name holds a copy that starts, the Trash lists only whole copies, and
    // the next update leaves nothing half-made behind.
    struct Case
    {
        const char *name;
        const char *after; // the calls the update is killed after, one run each
        bool refused;      // the Trash refuses the older copy
        bool trashElsewhere;
        bool failingCopy;    // the older copy holds a FIFO, which a copy into the Trash refuses
        bool shared = false; // other accounts may write the Trash folder above files/
    };
    const Case cases[] = {
        {"the new copy is dropped after the Trash refused the older one",
         R"(^unlinkat .*/Applications/\.Glarvin\.app\.)",
         true,
         false,
         false},
        {"the older copy is copied into a Trash on another file system",
         R"(^fsync .*/Trash/)",
         false,
         true,
         false},
        {"a copy into a Trash on another file system fails and is removed",
         R"(^unlinkat .*/Trash/)",
         false,
         true,
         true},
        // The copy is made hidden in files/, where the Trash lists nothing without an info file.
        {"the older copy is copied into a Trash on another file system whose folder others may "
         "write",
         R"(^fsync .*/Trash/)",
         false,
         true,
         false,
         true},
    };
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    const QString trash = home().dataHome() + QStringLiteral("/Trash");
    const Bundle older{.version = QStringLiteral("1200"), .payload = "old pixels"};
    const Bundle newer{.version = QStringLiteral("1300"), .payload = "newer pixels"};
    for (const Case &c : cases) {
        int kills = 0;
        for (int time = 1;; ++time) {
            SCOPED_TRACE(testing::Message() << c.name << ", killed after call " << time);
            QDir(apps()).removeRecursively();
            QDir(trash).removeRecursively();
            QDir().mkpath(trash);
            std::optional<TmpfsOn> elsewhere;
            if (c.trashElsewhere && !elsewhere.emplace(trash).mounted())
                GTEST_SKIP() << elsewhere->why().toStdString();
            if (c.shared) {
                ASSERT_EQ(::chmod(QFile::encodeName(trash).constData(), 0777), 0);
            }
            QDir().mkpath(trash + QStringLiteral("/files"));
            makeRunning(Bundle());
            makeBundle(copy, older);
            const QString fifo = copy + QStringLiteral("/Contents/zz-fifo");
            if (c.failingCopy) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            }
            const QString refused = c.refused
                                        ? QDir(trash + QStringLiteral("/files")).canonicalPath() +
                                              QStringLiteral("/Glarvin")
                                        : QString();
            QByteArray said;
            if (!cutShortUpdate(QLatin1String(c.after), time, refused, said)) {
                // Past the last such call: the update ran to its end.
                EXPECT_TRUE(said.contains("the update ended without the call"))
                    << said.toStdString();
                if (kills == 0)
                    std::cout << said.toStdString() << std::endl;
                break;
            }
            ++kills;
            const QByteArray atTheName =
                readFile(copy + QStringLiteral("/Contents/Resources/payload.bin"));
            EXPECT_TRUE((atTheName == "pixels" || atTheName == "old pixels") &&
                        QFileInfo(copy + QStringLiteral("/Contents/MacOS/Glarvin")).isExecutable())
                << "no copy that starts at the name";
            EXPECT_EQ(halfMadeInTrash(trash, c.shared), QStringList());

            // The next update, which the Trash does not refuse.
            makeRunning(newer);
            auto window = newWindow();
            pressActionWhenShown(*window);
            const bool installed = window->Check();
            dialogs->clear();
            EXPECT_EQ(halfMadeInTrash(trash), QStringList());
            for (const QString &folder : {trash, trash + QStringLiteral("/files")})
                EXPECT_EQ(entries(folder).filter(QStringLiteral(".partial-")), QStringList())
                    << folder.toStdString();
            EXPECT_EQ(whyNotWholeCopy(copy), QString());
            // With the FIFO, a copy of the older one into the Trash fails again, and the older
            // copy stays whole, at the name or set aside beside it.
            if (!c.failingCopy) {
                EXPECT_TRUE(installed);
                EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")),
                          "newer pixels");
                EXPECT_EQ(entries(apps()), QStringList{QStringLiteral("Glarvin.app")});
            }
            for (const QString &entry : entries(apps())) {
                if (entry != QStringLiteral("Glarvin.app")) {
                    EXPECT_EQ(whyNotWholeCopy(apps() + QLatin1Char('/') + entry), QString());
                }
            }
            if (c.failingCopy)
                ::unlink(QFile::encodeName(fifo).constData());
        }
        // Every such call was reached: the copy or the removal has several.
        EXPECT_GE(kills, 3) << c.name;
    }
}

namespace {

// Runs work in a child process as another account (nobody) when this test is root, so that it can
// do only what the modes of the folders let another account do; else in this process, whose
// account stands in for the other one. Work makes system calls only (it runs in the child of a
// process with threads) and says whether it did what it tried.
bool asAnotherAccount(const std::function<bool()> &work)
{
    if (::getuid() != 0)
        return work();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST_F(Install, AnUpdateRemovesNothingFromATrashFolderOthersMayWrite)
{
    // Where another account may write the Trash folder that holds files/, it can give the user's
    // files folder the name of a half copy that an update cut short leaves beside it: the next
    // update removed that folder, and with it every item the user had in the Trash.
    const QString trash = home().dataHome() + QStringLiteral("/Trash");
    const QString photo = trashFiles() + QStringLiteral("/Holiday/photo.jpg");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(photo).path()));
    {
        QFile f(photo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("the user's photo") == 16);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(trash).constData(), 0777), 0);
    letOthersReach(trash);
    const QString renamed = trash + QStringLiteral("/.Glarvin.app.partial-Ab12Cd");
    const QByteArray from = QFile::encodeName(trashFiles());
    const QByteArray to = QFile::encodeName(renamed);
    ASSERT_TRUE(asAnotherAccount(
        [&] { return ::renameat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData()) == 0; }));
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    makeBundle(copy, Bundle{.version = QStringLiteral("1200"), .payload = "old pixels"});

    auto window = newWindow();
    pressActionWhenShown(*window);
    EXPECT_TRUE(window->Check());
    EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")), "pixels");
    EXPECT_EQ(readFile(trashFiles() + QStringLiteral("/Glarvin/Contents/Resources/payload.bin")),
              "old pixels");
    EXPECT_EQ(readFile(renamed + QStringLiteral("/Holiday/photo.jpg")), "the user's photo");
}

TEST_F(Install, AnUpdateMakesItsCopyForATrashOthersMayWriteWhereNoneCanSwapIt)
{
    // Where another account may write the Trash folder that holds files/, it could swap the half
    // copy an update made there, on its way into a Trash on another file system, for a folder of
    // its own: that folder, its owner's to change, took the older copy's name in the Trash, and
    // the older copy itself was removed.
    const QString trash = home().dataHome() + QStringLiteral("/Trash");
    QDir().mkpath(trash);
    const TmpfsOn elsewhere(trash, "size=64m,mode=0777");
    if (!elsewhere.mounted())
        GTEST_SKIP() << elsewhere.why().toStdString();
    letOthersReach(trash);
    const Bundle older{.version = QStringLiteral("1200"), .payload = "old pixels"};
    const QString reference = home().path() + QStringLiteral("/reference.app");
    makeBundle(reference, older);
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    makeBundle(copy, older);

    // Right after the update makes a folder in the Trash, the other account swaps it for one of
    // its own where it can.
    const QString trashFolder = QDir(trash).canonicalPath();
    QString madeInTrash;
    bool swapped = false;
    std::function<void(const char *)> attack = [&](const char *made) {
        const QString path = QFile::decodeName(made);
        const QString in = QFileInfo(QFileInfo(path).path()).canonicalFilePath();
        if (in != trashFolder && in != trashFolder + QStringLiteral("/files")) {
            const std::lock_guard<std::mutex> locked(diskcalls::s_lock);
            diskcalls::s_afterMkdtemp = attack;
            return;
        }
        madeInTrash = path;
        const QByteArray half = QFile::encodeName(path);
        const QByteArray away = QFile::encodeName(QFileInfo(path).path() + QStringLiteral("/away"));
        const QByteArray decoy = half + "/decoy";
        swapped = asAnotherAccount([&] {
            if (::renameat(AT_FDCWD, half.constData(), AT_FDCWD, away.constData()) != 0 ||
                ::mkdir(half.constData(), 0777) != 0 || ::chmod(half.constData(), 0777) != 0)
                return false;
            const int file = ::open(decoy.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            return file >= 0 && ::close(file) == 0;
        });
    };
    {
        const std::lock_guard<std::mutex> locked(diskcalls::s_lock);
        diskcalls::s_afterMkdtemp = attack;
    }
    const auto disarm = qScopeGuard([] {
        const std::lock_guard<std::mutex> locked(diskcalls::s_lock);
        diskcalls::s_afterMkdtemp = nullptr;
    });

    auto window = newWindow();
    pressActionWhenShown(*window);
    EXPECT_TRUE(window->Check());
    ASSERT_FALSE(madeInTrash.isEmpty()) << "the update made no folder in the Trash";
    EXPECT_FALSE(swapped) << madeInTrash.toStdString();
    EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")), "pixels");
    // The Trash lists the older copy as it was, this account's; nothing of the other's.
    const QString trashed = trashFiles() + QStringLiteral("/Glarvin");
    EXPECT_EQ(treeOf(trashed), treeOf(reference));
    for (const QString &entry : entries(trashFiles())) {
        struct stat st;
        ASSERT_EQ(
            ::lstat(QFile::encodeName(trashFiles() + QLatin1Char('/') + entry).constData(), &st),
            0);
        EXPECT_EQ(st.st_uid, ::getuid()) << entry.toStdString();
    }
}

TEST_F(Install, WithoutTheOneStepSwapAnUpdateRenamesTwiceAndTheNextMendsOneCutShortBetween)
{
    // A file system that cannot exchange two names (EINVAL, as NFS answers) once failed every
    // update. The older copy goes to a hidden name and the new one takes the name; an update cut
    // short between the two renames leaves the name empty, and the next one puts the older copy
    // back before it updates.
    int asked = 0;
    const BundleCopy::Exchange saved =
        BundleCopy::setExchange([&asked](const QByteArray &, const QByteArray &) {
            ++asked;
            return EINVAL;
        });
    const auto restore = qScopeGuard([&] { BundleCopy::setExchange(saved); });
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    const Bundle older{.version = QStringLiteral("1200"), .payload = "old pixels"};
    struct Case
    {
        const char *name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"an update",
         [&] {
             makeBundle(copy, older);
         }},
        {"the next update after one cut short between its renames",
         [&] {
             makeBundle(apps() + QStringLiteral("/.Glarvin.app.previous-Ab12Cd"), older);
             makeBundle(apps() + QStringLiteral("/.Glarvin.app.partial-Cd34Ef"), Bundle());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        asked = 0;
        QDir(apps()).removeRecursively();
        QDir(home().dataHome() + QStringLiteral("/Trash")).removeRecursively();
        makeRunning(Bundle());
        c.leave();

        auto window = newWindow();
        pressActionWhenShown(*window);
        EXPECT_TRUE(window->Check());
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(readFile(copy + QStringLiteral("/Contents/Resources/payload.bin")), "pixels");
        EXPECT_EQ(entries(apps()), QStringList{QStringLiteral("Glarvin.app")});
        EXPECT_EQ(
            readFile(trashFiles() + QStringLiteral("/Glarvin/Contents/Resources/payload.bin")),
            "old pixels");
        EXPECT_TRUE(readFile(home().dataHome() + QStringLiteral("/Trash/info/Glarvin.trashinfo"))
                        .contains("Path=" + QUrl::toPercentEncoding(copy, "/")));
        EXPECT_TRUE(dialogs->shown().isEmpty());
    }
}

TEST_F(Install, WithoutTheOneStepSwapARenameThatFailsLeavesBothCopiesAndSaysWhere)
{
    // Where the two renames that stand for the swap fail and so does putting the first back, the
    // name is left empty. That was once answered as "nothing moved", and the window removed the
    // new copy, or said the new version was installed. Both copies stay, the message says where
    // each is, and the next update puts a copy back at the name before it updates.
    const BundleCopy::Exchange saved =
        BundleCopy::setExchange([](const QByteArray &, const QByteArray &) { return EINVAL; });
    const auto restore = qScopeGuard([&] { BundleCopy::setExchange(saved); });
    const QString copy = apps() + QStringLiteral("/Glarvin.app");
    const QString trashed = trashFiles() + QStringLiteral("/Glarvin");
    const QString payload = QStringLiteral("/Contents/Resources/payload.bin");
    struct Case
    {
        const char *name;
        int renamesToTheName;  // that succeed before the rest fail
        bool trashRenameFails; // the older copy cannot be moved to the Trash
        const char *said;      // how the message starts
        QByteArray olderAt;    // the entry prefix the older copy is left under
        QByteArray newerAt;    // and the new one
    };
    const Case cases[] = {
        {"the new copy cannot take the name",
         0,
         false,
         "Could not move the copy into place as “",
         ".Glarvin.app.previous-",
         ".Glarvin.app.partial-"},
        {"the older copy cannot take the name back after its move to the Trash failed",
         1,
         true,
         "Unable to correctly remove the previous version, overwriting could lead to errors. "
         "Input/output error. Nothing is at “",
         ".Glarvin.app.previous-",
         ".Glarvin.app.previous-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        QDir(apps()).removeRecursively();
        QDir(home().dataHome() + QStringLiteral("/Trash")).removeRecursively();
        makeRunning(Bundle());
        makeBundle(copy, Bundle{.version = QStringLiteral("1200"), .payload = "old pixels"});
        QDir().mkpath(trashFiles());
        {
            std::map<QString, int> failing = {
                {diskcalls::path(QFile::encodeName(copy)), c.renamesToTheName}};
            if (c.trashRenameFails)
                failing[diskcalls::path(QFile::encodeName(trashed))] = 0;
            const diskcalls::FailRenames fail(std::move(failing));
            auto window = newWindow();
            pressActionWhenShown(*window);
            EXPECT_FALSE(window->Check());
        }
        EXPECT_FALSE(QFileInfo::exists(copy));
        const QStringList left = entries(apps());
        ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
        // Each copy whole, under a hidden name.
        QString older, newer;
        for (const QString &entry : left)
            (readFile(apps() + QLatin1Char('/') + entry + payload) == "old pixels" ? older
                                                                                   : newer) =
                apps() + QLatin1Char('/') + entry;
        EXPECT_TRUE(older.startsWith(apps() + QLatin1Char('/') + QLatin1String(c.olderAt)))
            << older.toStdString();
        EXPECT_TRUE(newer.startsWith(apps() + QLatin1Char('/') + QLatin1String(c.newerAt)))
            << newer.toStdString();
        EXPECT_EQ(readFile(newer + payload), "pixels");
        ASSERT_EQ(dialogs->shown().size(), 1);
        const QString said = dialogs->shown().front().message;
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
        EXPECT_TRUE(said.endsWith(QStringLiteral("Nothing is at “%1” now: the older copy is left "
                                                 "as “%2” and the new copy as “%3”; the next "
                                                 "update puts a copy back at that name.")
                                      .arg(copy, older, newer)))
            << said.toStdString();

        // The next update puts a copy back, then installs the new one in its place.
        dialogs->clear();
        auto window = newWindow();
        pressActionWhenShown(*window);
        EXPECT_TRUE(window->Check());
        EXPECT_EQ(readFile(copy + payload), "pixels");
        EXPECT_EQ(entries(apps()), QStringList{QStringLiteral("Glarvin.app")});
        EXPECT_FALSE(readFile(trashed + payload).isEmpty());
        EXPECT_TRUE(dialogs->shown().isEmpty());
    }
}

TEST_F(Install, WhatAKilledTestLeftIsRemovedWhenTheNextOneStarts)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "accounts can be made and removed by root alone";
    // A test process killed before its end: its account names a process that is gone; its
    // temporary folder holds the account's home with a Trash mounted in it, and an immutable file.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    QTemporaryDir left(QDir::tempPath() + QStringLiteral("/qt_temp-XXXXXX"));
    ASSERT_TRUE(left.isValid());
    left.setAutoRemove(false);
    const QString folder = left.path();
    const QString accountHome = folder + QStringLiteral("/tmp/glarvin_install_tests-Ab12Cd/home");
    const QString trash = accountHome + QStringLiteral("/.local/share/Trash");
    const QString oldCopy =
        folder + QStringLiteral("/tmp/glarvin_install_tests-Ab12Cd/Applications/Glarvin.app");
    const QString stuck = oldCopy + QStringLiteral("/Contents/Info.plist");
    const auto cleanUp = qScopeGuard([&] {
        ::umount2(QFile::encodeName(trash).constData(), MNT_DETACH);
        makeMutable(folder);
        QDir(folder).removeRecursively();
    });
    ASSERT_TRUE(QDir().mkpath(trash));
    makeBundle(oldCopy, Bundle());
    const bool immutable =
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), stuck}) == 0;
    const bool mounted = ::mount("tmpfs",
                                 QFile::encodeName(trash).constData(),
                                 "tmpfs",
                                 MS_NOSUID | MS_NODEV,
                                 "size=1m") == 0;
    // Made whole before a test process starting beside this one may sweep it.
    std::optional<SweepLock> making(std::in_place);
    const ThrowAwayAccount stale(accountHome, gone);
    ASSERT_TRUE(stale.valid()) << stale.why().toStdString();
    // The account of a test that still runs: this one's.
    const ThrowAwayAccount live(home().home());
    ASSERT_TRUE(live.valid()) << live.why().toStdString();
    making.reset();

    QProcess next;
    next.setProcessChannelMode(QProcess::MergedChannels);
    next.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral(
                   "--gtest_filter=Install.UseNewerLaunchesTheInstalledCopyAndCopiesNothing")});
    ASSERT_TRUE(next.waitForFinished(120000));
    EXPECT_EQ(next.exitCode(), 0) << next.readAll().toStdString();

    EXPECT_EQ(::getpwuid(stale.uid()), nullptr);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_NE(::getpwuid(live.uid()), nullptr);
    if (!immutable || !mounted)
        std::cout << "Not shown here:" << (immutable ? "" : " an immutable file (chattr +i)")
                  << (mounted ? "" : " a mounted Trash (mount refused)") << std::endl;
}

TEST_F(Install, ScreenshotsOfTheNoteAndAFailureInTheHelpersWords)
{
    // For looking at, as the program shows them: the note after an update that left some of the
    // older copy behind, and a failure in the helper's words; each active, then behind a window.
    const QString artefacts = testenv::artefactFolder(QStringLiteral("install"));
    const ScopedDialogPresenter boxes(std::make_shared<MessageBoxPresenter>());
    struct Case
    {
        const char *name;
        QByteArray onRequest;
    };
    const Case cases[] = {
        {"note", kLeavesSomeBehind},
        {"failure",
         "[ \"${f[0]}\" = /bin/mv ] && { echo 'glarvin-install-helper: lost the disk' >&2; kill "
         "-KILL $$; }"},
        // Killed after the swap, the older copy under its hidden name beside the new one.
        {"killed", "END=kill OLD=\"${f[3]%/*}/.Glarvin.app.partial-k3x9q2\"\n" + kEndsAfterTheSwap},
        // Killed after the swap, the older copy in the Trash.
        {"killed-trashed", "END=kill\n" + kEndsAfterTheSwap},
        // Killed between the two renames that stand for the swap: the name is empty.
        {"killed-between",
         "case \"${f[0]}\" in\n"
         "  /bin/cp) cp -R -- \"${f[5]}\" \"${f[6]%/*}/.Glarvin.app.partial-h2k9x1\" ;;\n"
         "  /bin/mv) mv -- \"${f[3]}\" \"${f[3]%/*}/.Glarvin.app.previous-k3x9q2\"; kill -KILL $$ "
         ";;\n"
         "esac"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeRunning(Bundle());
        lockedOlderCopy();
        // As the helper writes it: a line for each item left, and a command that removes it,
        // clearing the flag of the immutable file first.
        const QByteArray left = QFile::encodeName(apps()) + "/.Glarvin.app.partial-hsghs1";
        const QByteArray payload = left + "/Contents/Resources/payload.bin";
        const QByteArray note =
            "The new version is installed. The older copy is in your Trash, but some of it could "
            "not be removed from the Applications folder and is left in “" +
            left + "”:\n“" + payload +
            "”: Operation not permitted\nAn administrator can remove it by clearing the immutable "
            "and append-only flags first: sudo chattr -ia -- '\\''" +
            payload + "'\\'' && sudo rm -rf -- '\\''" + left + "'\\''";
        auto window = newWindow();
        useTestAdministrator(*window,
                             "NOTE='" + note + "' " + fakeHelper(home().path(), c.onRequest));
        QWidget other;
        other.resize(300, 200);
        int shots = 0;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            const QString file = artefacts + QStringLiteral("/install-%1-%2.png")
                                                 .arg(QLatin1String(c.name),
                                                      shots == 0 ? QStringLiteral("active")
                                                                 : QStringLiteral("inactive"));
            if (shots == 0 && box->isActiveWindow()) {
                box->grab().save(file);
                ++shots;
                other.show();
                other.activateWindow();
            } else if (shots == 1 && !box->isActiveWindow()) {
                box->grab().save(file);
                ++shots;
                poll.stop();
                other.hide();
                box->buttons().front()->click();
            }
        });
        poll.start();
        pressActionWhenShown(*window);
        window->Check();
        EXPECT_EQ(shots, 2);
    }
}
