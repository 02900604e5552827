#include "installfixture.h"

#include "install/authorizationshell.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

using namespace install;

class PrivilegedRunner : public InstallTest
{
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        QDir().mkpath(apps());
        QDir().mkpath(trashFiles());
        makeBundle(apps() + QStringLiteral("/Glarvin.app"), Bundle());
    }
    std::unique_ptr<SyncAuth> runner(const QByteArray &body)
    {
        return std::make_unique<SyncAuth>(fakeElevation(body), trustedHelper());
    }
    std::unique_ptr<SyncAuth> runner() { return runner(serveHelper()); }
    int starts() const { return elevations(); }
};

TEST_F(PrivilegedRunner, OneElevationServesEveryCommandAndEachGetsItsOwnOutput)
{
    auto r = runner();
    const QString copy = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    const QString target = QDir(trashFiles()).canonicalPath() + QStringLiteral("/Glarvin");
    const QString source = QDir(running).canonicalPath();
    EXPECT_EQ(r->Auth(QStringLiteral("/bin/cp"),
                      {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
              QByteArray());
    EXPECT_EQ(r->Auth(QStringLiteral("/bin/chmod"), {"-R", "u+rwX", "--", copy}), QByteArray());
    EXPECT_EQ(r->ErrorNumber(), 0);
    EXPECT_EQ(r->Auth(QStringLiteral("/bin/mv"), {"-f", "--", copy, target}), QByteArray());
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/Contents/Info.plist")).isFile());
    EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/Contents/Info.plist")).isFile());
    // A refusal comes back as its own output.
    const QByteArray output = r->Auth(QStringLiteral("/bin/chmod"), {"-R", "u+rwX", "--", copy});
    EXPECT_TRUE(output.startsWith("Refused: only an older copy")) << output.toStdString();
    EXPECT_EQ(r->exitStatus(), 125);
    EXPECT_EQ(starts(), 1);
}

TEST_F(PrivilegedRunner, TheHelperRunsOnlyItsAllowlist)
{
    const QString apps_ = QDir(apps()).canonicalPath();
    const QString copy = apps_ + QStringLiteral("/Glarvin.app");
    const QString trash = QDir(trashFiles()).canonicalPath();
    const QString source = QDir(running).canonicalPath();
    struct Case
    {
        const char *name;
        QString tool;
        QStringList arguments;
    };
    const Case cases[] = {
        {"a shell", QStringLiteral("/bin/sh"), {"-c", "touch " + home().path() + "/owned"}},
        {"a tool by name",
         QStringLiteral("rm"),
         {"-r", "--one-file-system", "--preserve-root", "--", source}},
        {"other options", QStringLiteral("/bin/chmod"), {"-R", "777", "--", copy}},
        {"a relative path", QStringLiteral("/bin/chmod"), {"-R", "u+rwX", "--", "Glarvin.app"}},
        {"a path climbing out",
         QStringLiteral("/bin/chmod"),
         {"-R", "u+rwX", "--", apps_ + "/../Downloads/Glarvin.app"}},
        {"the Applications folder itself",
         QStringLiteral("/bin/rm"),
         {"-r", "--one-file-system", "--preserve-root", "--", apps_}},
        {"rm of the installed copy",
         QStringLiteral("/bin/rm"),
         {"-r", "--one-file-system", "--preserve-root", "--", copy}},
        {"a move out of the Trash",
         QStringLiteral("/bin/mv"),
         {"-f", "--", copy, home().home() + "/stolen"}},
        {"a copy under another name",
         QStringLiteral("/bin/cp"),
         {"-R", "-P", "--preserve=mode,timestamps", "--", source, apps_ + "/Other.app"}},
        {"a copy of another folder",
         QStringLiteral("/bin/cp"),
         {"-R", "-P", "--preserve=mode,timestamps", "--", home().home(), apps_ + "/Glarvin.app"}},
        {"files given to someone else",
         QStringLiteral("/bin/chown"),
         {"-R", "-h", QStringLiteral("%1:%1").arg(::getuid() + 1), "--", trash + "/Glarvin"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A refused request ends the run: each case has a helper of its own.
        auto r = runner();
        const QByteArray output = r->Auth(c.tool, c.arguments);
        EXPECT_TRUE(output.startsWith("Refused: ")) << output.toStdString();
        EXPECT_EQ(r->exitStatus(), 125);
    }
    EXPECT_FALSE(QFileInfo::exists(home().path() + QStringLiteral("/owned")));
    EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/Contents/Info.plist")).isFile());
    EXPECT_TRUE(QFileInfo(source + QStringLiteral("/Contents/Info.plist")).isFile());
    EXPECT_EQ(starts(), int(std::size(cases)));
}

TEST_F(PrivilegedRunner, RefusedElevationsAndAVanishingHelperEndTheWait)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        QByteArray result;
        int errorNumber;
    };
    const Case cases[] = {
        {"prompt dismissed", "exit 126\n", "Failed", 0},
        {"not authorised", "exit 127\n", "Failed", 127},
        // Greets like the helper, then dies without finishing the command.
        {"helper dies",
         "echo READY; head -c 1 >/dev/null; printf 'D 8\\npartial\\n'; exit 3\n",
         "partial\n",
         3},
    };
    const QString copy = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(elevationLog());
        auto r = runner(c.body);
        EXPECT_EQ(r->Auth(QStringLiteral("/bin/chmod"), {"-R", "u+rwX", "--", copy}), c.result);
        EXPECT_EQ(r->ErrorNumber(), c.errorNumber);
        if (c.result == "Failed") {
            // The next command asks again.
            r->Auth(QStringLiteral("/bin/chmod"), {"-R", "u+rwX", "--", copy});
            EXPECT_EQ(starts(), 2);
        }
    }
}

TEST_F(PrivilegedRunner, TheHelperRefusesFoldersThatAreNoInstall)
{
    const QString helper = QStringLiteral(GLARVIN_INSTALL_HELPER);
    const QString apps_ = QDir(apps()).canonicalPath();
    const QString trash = QDir(trashFiles()).canonicalPath();
    const QString source = QDir(running).canonicalPath();
    // Its folders are fixed when it is built: any given at start are refused.
    const QStringList cases[] = {
        {apps_},
        {QStringLiteral("/"), trash, source},
        {apps_, QStringLiteral("/tmp"), source},
        {apps_, trash, home().home()},
        {apps_, trash, QStringLiteral("Glarvin.app")},
        {apps_, trash, apps_ + QStringLiteral("/Glarvin.app")},
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess p;
        p.start(helper, arguments);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_FALSE(p.readAllStandardOutput().contains("READY"));
    }
}

namespace {

struct Request
{
    QString tool;
    QStringList arguments;
};

// Every item below folder with its type, mode, owner, size and link target, for telling whether
// anything changed.
QStringList snapshot(const QString &folder)
{
    QStringList lines;
    QDirIterator it(folder,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // The test's own fake elevation program, its log and the helper copy come and go, and so
        // does the helper's staging folder, removed as a refusal ends the run.
        if (path.contains(QStringLiteral("/elevation.log")) ||
            path.contains(QStringLiteral("/.Glarvin.app.partial-")) ||
            path.contains(QStringLiteral("/fake-pkexec")) ||
            path.contains(QStringLiteral("/libexec")))
            continue;
        lines << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(path)
                     .arg(st.st_mode, 0, 8)
                     .arg(st.st_uid)
                     .arg(qint64(st.st_size))
                     .arg(QFile::symLinkTarget(path));
    }
    lines.sort();
    return lines;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

TEST_F(PrivilegedRunner, EveryAttackIsRefusedAndChangesNothing)
{
    const QString appsFolder = QDir(apps()).canonicalPath();
    const QString trash = QDir(trashFiles()).canonicalPath();
    const QString root = QDir(home().path()).canonicalPath();
    const QString source = QDir(running).canonicalPath();
    const QString installed = appsFolder + QStringLiteral("/Glarvin.app");
    const QString elsewhere = root + QStringLiteral("/Elsewhere");
    const QStringList cp = {"-R", "-P", "--preserve=mode,timestamps", "--"};
    const Request install = {"/bin/cp", cp + QStringList{source, installed}};
    auto mkfifo = [](const QString &path) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    };
    // A folder of someone else's that a link may point at: modes that a chmod would change.
    auto makeElsewhere = [&] {
        QDir().mkpath(elsewhere + QStringLiteral("/inner"));
        QFile f(elsewhere + QStringLiteral("/inner/secret"));
        f.open(QIODevice::WriteOnly);
        f.close();
        ::chmod(QFile::encodeName(elsewhere + QStringLiteral("/inner/secret")).constData(), 0400);
        ::chmod(QFile::encodeName(elsewhere + QStringLiteral("/inner")).constData(), 0500);
    };
    const Bundle foreign{.identifier = QStringLiteral("org.example.Firefox")};
    const bool root_ = ::getuid() == 0;
    const uint nobody = 65534;
    // The layout another account needs: it can reach the running bundle and owns its Trash.
    auto openTo = [&](uint user) {
        letOthersReach(downloads());
        ASSERT_EQ(::chown(QFile::encodeName(trash).constData(), user, user), 0);
    };
    struct Case
    {
        const char *name;
        std::function<void()> setUp;
        QList<Request> requests;
        const char *refusal;
        // The invoking user, when not the running one: then it needs root to stand apart.
        uint user = uint(-1);
        // A script the elevation program runs before it starts the helper.
        QByteArray before = {};
        // Requests that must work first (the steps of an install up to the attack).
        QList<Request> prelude = {};
        // Run between the prelude and the attack.
        std::function<void()> between = {};
    };
    const Case cases[] = {
        {"a set-user-ID file in the bundle",
         [&] { ::chmod(QFile::encodeName(runningExecutable).constData(), 04755); },
         {install},
         "is set-user-ID, set-group-ID or sticky"},
        {"a bundle neither the user's nor root's",
         [&] {
             QProcess::execute("chown", {"-R", "65534", running});
         },
         {install},
         "belongs neither to you nor to the administrator",
         0},
        {"a bundle whose files are not all its owner's",
         [&] {
             QProcess::execute("chown", {"65534", runningExecutable});
             openTo(nobody);
         },
         {install},
         "does not belong to the bundle's owner",
         nobody},
        {"a file in the bundle that others can change",
         [&] { ::chmod(QFile::encodeName(runningExecutable).constData(), 0757); },
         {install},
         "can be changed by others than its owner"},
        {"a FIFO in the bundle",
         [&] { mkfifo(running + QStringLiteral("/Contents/Resources/pipe")); },
         {install},
         "is not a regular file or folder"},
        {"a link in the bundle",
         [&] {
             QFile::link(QStringLiteral("/etc/passwd"),
                         running + QStringLiteral("/Contents/Resources/passwd"));
         },
         {install},
         "is a symbolic link"},
        {"an Applications folder of the caller's choosing",
         [&] { makeBundle(root + QStringLiteral("/Other/Glarvin.app"), Bundle()); },
         {{"/bin/chmod", {"-R", "u+rwX", "--", root + QStringLiteral("/Other/Glarvin.app")}},
          {"/bin/mv",
           {"-f", "--", root + QStringLiteral("/Other/Glarvin.app"), trash + "/Glarvin"}},
          {"/bin/cp", cp + QStringList{source, root + QStringLiteral("/Other/New.app")}}},
         "is no item directly inside the Applications folder"},
        {"a Trash of the caller's choosing",
         [&] { makeBundle(installed, Bundle()); },
         {{"/bin/mv", {"-f", "--", installed, root + QStringLiteral("/Stolen")}},
          {"/bin/mv", {"-f", "--", installed, trash + QStringLiteral("/../../Stolen")}}},
         "is no item directly inside your Trash",
         uint(-1),
         {},
         {install}},
        {"a bundle to delete that this run did not install",
         [&] {
             makeBundle(root + QStringLiteral("/Victim.app"), Bundle());
             if (root_)
                 QProcess::execute("chown", {"-R", "0", root + QStringLiteral("/Victim.app")});
         },
         {{"/bin/rm",
           {"-r",
            "--one-file-system",
            "--preserve-root",
            "--",
            root + QStringLiteral("/Victim.app")}},
          {"/bin/rm", {"-r", "--one-file-system", "--preserve-root", "--", source}}},
         "only the bundle installed by this run can be removed"},
        {"a linked Applications copy",
         [&] {
             makeElsewhere();
             QFile::link(elsewhere, installed);
         },
         {{"/bin/chmod", {"-R", "u+rwX", "--", installed}},
          {"/bin/mv", {"-f", "--", installed, trash + QStringLiteral("/Glarvin")}}},
         "is a symbolic link",
         uint(-1),
         {},
         {install}},
        {"a linked Trash",
         [&] {
             makeBundle(installed, Bundle());
             makeElsewhere();
             QDir(trash).removeRecursively();
             QFile::link(elsewhere, trash);
         },
         {{"/bin/mv", {"-f", "--", installed, trash + QStringLiteral("/Glarvin")}}},
         "is a symbolic link",
         uint(-1),
         {},
         {install}},
        {"a component swapped between the check and the use",
         [] {},
         {install},
         "is a symbolic link",
         uint(-1),
         // The window checked the bundle's path; before the helper uses it, its folder becomes
         // a link to a folder holding another bundle.
         "mv '" + QFile::encodeName(downloads()) + "' '" + QFile::encodeName(root) +
             "/Downloads.real' && mkdir -p '" + QFile::encodeName(elsewhere) +
             "/Glarvin.app/Contents' && ln -s '" + QFile::encodeName(elsewhere) + "' '" +
             QFile::encodeName(downloads()) + "' || exit 1\n"},
        // One password touches only this program's own copy.
        {"another application in the Applications folder, with a file only root may read",
         [&] {
             const QString other = appsFolder + QStringLiteral("/Other.app");
             makeBundle(other, foreign);
             ::chmod(QFile::encodeName(other + "/Contents/Resources/payload.bin").constData(),
                     0600);
             openTo(nobody);
         },
         {{"/bin/chmod", {"-R", "u+rwX", "--", appsFolder + QStringLiteral("/Other.app")}},
          {"/bin/mv",
           {"-f", "--", appsFolder + QStringLiteral("/Other.app"), trash + "/Other.app"}}},
         "only an older copy that this install replaces can be changed",
         nobody},
        {"another program's copy in the way of the install",
         [&] {
             makeBundle(installed, foreign);
             openTo(nobody);
         },
         {{"/bin/chmod", {"-R", "u+rwX", "--", installed}},
          {"/bin/mv", {"-f", "--", installed, trash + QStringLiteral("/Glarvin")}}},
         "is not a copy of this program",
         nobody,
         {},
         {install}},
        {"a bundle of another program",
         [&] { makeRunning(foreign); },
         {install},
         "is not a copy of this program"},
        {"a second install in one run",
         [&] { makeBundle(root + QStringLiteral("/Other/Second.app"), Bundle()); },
         {{"/bin/cp",
           cp + QStringList{root + QStringLiteral("/Other/Second.app"),
                            appsFolder + QStringLiteral("/Second.app")}}},
         "this run has installed once already",
         uint(-1),
         {},
         {install}},
        // Requests of any size.
        {"a field longer than a path",
         [] {},
         {{"/bin/chmod", {"-R", "u+rwX", "--", QString(PATH_MAX + 1, QLatin1Char('a'))}}},
         "the request is longer than any this helper takes"},
        {"more fields than the longest request",
         [] {},
         {{"/bin/cp", cp + QStringList{source, installed, installed}}},
         "the request is longer than any this helper takes"},
        // The user's bundle is read with the user's rights.
        {"a bundle in a folder only root may enter, and a name there that does not exist",
         [&] {
             const QString secret = root + QStringLiteral("/Secret");
             makeBundle(secret + QStringLiteral("/Glarvin.app"), Bundle());
             QProcess::execute("chown", {"-R", "65534", secret + QStringLiteral("/Glarvin.app")});
             ::chmod(QFile::encodeName(secret).constData(), 0700);
             openTo(nobody);
         },
         {{"/bin/cp", cp + QStringList{root + QStringLiteral("/Secret/Glarvin.app"), installed}},
          {"/bin/cp",
           cp + QStringList{root + QStringLiteral("/Secret/None/Glarvin.app"), installed}}},
         "Permission denied",
         nobody},
        {"an installed bundle swapped for another before its removal",
         [] {},
         {{"/bin/rm", {"-r", "--one-file-system", "--preserve-root", "--", source}}},
         "is no longer the bundle that was installed",
         uint(-1),
         {},
         {install},
         [&] {
             QDir().rename(running, downloads() + QStringLiteral("/Moved.app"));
             makeBundle(running, Bundle());
         }},
    };
    QStringList skipped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.user != uint(-1) && !root_) {
            skipped << QString::fromUtf8(c.name);
            continue;
        }
        // A fresh layout: an empty Applications folder and Trash, the running bundle.
        for (const QString &folder : {elsewhere,
                                      appsFolder,
                                      trash,
                                      root + QStringLiteral("/Other"),
                                      root + QStringLiteral("/Secret"),
                                      root + QStringLiteral("/Victim.app"),
                                      downloads() + QStringLiteral("/Moved.app")}) {
            QFile::remove(folder);
            if (QFileInfo::exists(folder))
                QProcess::execute("chmod", {"-R", "u+rwX", folder});
            QDir(folder).removeRecursively();
        }
        QFile::remove(downloads());
        if (QFileInfo::exists(root + QStringLiteral("/Downloads.real")))
            QDir(root + QStringLiteral("/Downloads.real")).removeRecursively();
        QDir().mkpath(appsFolder);
        QDir().mkpath(trash);
        makeRunning(Bundle());
        c.setUp();

        // A refused request ends the run: each attack has a helper of its own.
        for (const Request &request : c.requests) {
            SCOPED_TRACE(request.arguments.join(QLatin1Char(' ')).left(200).toStdString());
            auto r = runner(c.before + serveHelper(c.user == uint(-1) ? uint(::getuid()) : c.user));
            for (const Request &step : c.prelude) {
                EXPECT_EQ(r->Auth(step.tool, step.arguments), QByteArray());
                EXPECT_EQ(r->exitStatus(), 0);
            }
            if (c.between)
                c.between();
            const QStringList before = snapshot(root);
            const QByteArray output = r->Auth(request.tool, request.arguments);
            EXPECT_TRUE(output.startsWith("Refused: ")) << output.toStdString();
            EXPECT_TRUE(output.contains(c.refusal)) << output.toStdString();
            EXPECT_EQ(r->exitStatus(), 125);
            if (c.before.isEmpty()) {
                EXPECT_EQ(snapshot(root), before);
            } else {
                EXPECT_TRUE(snapshot(appsFolder).isEmpty());
                EXPECT_TRUE(snapshot(trash).isEmpty());
            }
            // Once the run ends, no staging folder is left.
            r.reset();
            EXPECT_FALSE(entriesOf(appsFolder).join(' ').contains(QStringLiteral(".partial-")))
                << entriesOf(appsFolder).join(' ').toStdString();
        }
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << "These rows need root to let other accounts play the invoking user: "
                     << skipped.join(QStringLiteral(", ")).toStdString();
}

// The roles as they are when the program ships: root runs the helper, another account invokes
// it; skipped with the reason when this test cannot be root.
class PrivilegedRunnerForAnotherUser : public PrivilegedRunner
{
protected:
    static constexpr uint kUser = 65534;
    void SetUp() override
    {
        PrivilegedRunner::SetUp();
        if (::getuid() != 0)
            GTEST_SKIP() << "needs root to let another account invoke the helper";
        letOthersReach(downloads());
        // The helper reaches the user's Trash with the user's rights, as the user does.
        letOthersReach(trashFiles());
        ASSERT_EQ(::chown(QFile::encodeName(trashFiles()).constData(), kUser, kUser), 0);
    }
};

TEST_F(PrivilegedRunnerForAnotherUser, TheTrashTakesCopiesOfFilesLinkedElsewhere)
{
    const QString copy = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    const QString target = QDir(trashFiles()).canonicalPath() + QStringLiteral("/Glarvin");
    // A file of the old copy is also a root-only file elsewhere, as deduplication leaves them.
    const QString secret = home().path() + QStringLiteral("/secret");
    const QString linked = copy + QStringLiteral("/Contents/Resources/payload.bin");
    ASSERT_TRUE(QFile::remove(linked));
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("root's alone");
    }
    ::chmod(QFile::encodeName(secret).constData(), 0600);
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(linked).constData()),
              0);

    auto r = runner(serveHelper(kUser));
    const QString source = QDir(running).canonicalPath();
    EXPECT_EQ(r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
              QByteArray());
    EXPECT_EQ(r->Auth("/bin/mv", {"-f", "--", copy, target}), QByteArray());

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
    const QString trashed = target + QStringLiteral("/Contents/Resources/payload.bin");
    ASSERT_EQ(::stat(QFile::encodeName(trashed).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);
    QFile f(trashed);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "root's alone");
    EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/Contents/Info.plist")).isFile());
}

// The window asks for no permission reset before the move: what the helper gives to the user it
// gives with full rights for the owner, so that the user can empty the Trash of an older copy whose
// folders and files nobody could write.
TEST_F(PrivilegedRunnerForAnotherUser, TheUserCanEmptyTheTrashOfAReadOnlyOlderCopy)
{
    const QString copy = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    const QString target = QDir(trashFiles()).canonicalPath() + QStringLiteral("/Glarvin");
    for (const char *file : {"/Contents/Info.plist", "/Contents/Resources/payload.bin"})
        ASSERT_EQ(::chmod(QFile::encodeName(copy + QLatin1String(file)).constData(), 0444), 0);
    for (const char *folder : {"/Contents/Resources", "/Contents", ""})
        ASSERT_EQ(::chmod(QFile::encodeName(copy + QLatin1String(folder)).constData(), 0555), 0);

    auto r = runner(serveHelper(kUser));
    const QString source = QDir(running).canonicalPath();
    EXPECT_EQ(r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
              QByteArray());
    EXPECT_EQ(r->Auth("/bin/mv", {"-f", "--", copy, target}), QByteArray());
    ASSERT_EQ(r->exitStatus(), 0);
    ASSERT_TRUE(QFileInfo(target + QStringLiteral("/Contents/Info.plist")).isFile());

    // The user empties the Trash.
    letOthersReach(trashFiles());
    const int emptied = QProcess::execute(QStringLiteral("setpriv"),
                                          {QStringLiteral("--reuid=%1").arg(kUser),
                                           QStringLiteral("--regid=%1").arg(kUser),
                                           QStringLiteral("--clear-groups"),
                                           QStringLiteral("rm"),
                                           QStringLiteral("-rf"),
                                           QStringLiteral("--"),
                                           target});
    EXPECT_EQ(emptied, 0);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(PrivilegedRunnerForAnotherUser, AHelperCutShortLeavesNoStagingBehind)
{
    const QString appsFolder = QDir(apps()).canonicalPath();
    const QString copy = appsFolder + QStringLiteral("/Glarvin.app");
    QDir(copy).removeRecursively();
    // What a helper ended in the middle of a copy left behind.
    const QString stale = appsFolder + QStringLiteral("/.Glarvin.app.partial-abc123");
    makeBundle(stale, Bundle());
    // A bundle larger than the file size limit the caller sets.
    const qint64 size = 64 * 1024 * 1024;
    makeRunning(Bundle{.payload = QByteArray(size, 'x')});

    // Soft limits: a helper without the right to raise hard ones lifts these alone. The helper is
    // started in place of the shell, under the shell's process number.
    const QString helperPid = home().path() + QStringLiteral("/helper.pid");
    auto r = runner("ulimit -S -f 16 && ulimit -S -t 1 || exit 1\necho $$ > '" +
                    QFile::encodeName(helperPid) + "'\n" + serveHelper(kUser));
    const QString source = QDir(running).canonicalPath();
    EXPECT_EQ(r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
              QByteArray());
    EXPECT_EQ(r->exitStatus(), 0);
    EXPECT_EQ(QFileInfo(copy + QStringLiteral("/Contents/Resources/payload.bin")).size(), size);
    EXPECT_EQ(entriesOf(appsFolder), QStringList{QStringLiteral("Glarvin.app")});

    // A copy larger than the bundle here takes longer than the second of processor time the
    // caller left: the helper that goes on serving has lifted that limit too.
    QFile pid(helperPid);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    QFile limits(
        QStringLiteral("/proc/%1/limits").arg(QString::fromLatin1(pid.readAll().trimmed())));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly)) << "the helper is no longer serving";
    const QByteArray all = limits.readAll();
    const qsizetype at = all.indexOf("Max cpu time");
    ASSERT_GE(at, 0);
    const QList<QByteArray> cpu = all.mid(at, all.indexOf('\n', at) - at).simplified().split(' ');
    ASSERT_GE(cpu.size(), 4);
    EXPECT_EQ(cpu[3], "unlimited") << all.toStdString();
}

TEST_F(PrivilegedRunner, InstalledFilesAreRootsWithoutSpecialBitsOrOthersWrite)
{
    const QString appsFolder = QDir(apps()).canonicalPath();
    const QString source = QDir(running).canonicalPath();
    const QString installed = appsFolder + QStringLiteral("/Glarvin.app");
    QDir(installed).removeRecursively();
    const QString own = running + QStringLiteral("/Contents/Resources/own.bin");
    QFile f(own);
    f.open(QIODevice::WriteOnly);
    f.write("the owner's");
    f.close();
    ::chmod(QFile::encodeName(own).constData(), 0700);
    ::chmod(QFile::encodeName(running + QStringLiteral("/Contents/Resources")).constData(), 0750);
    // A user's bundle, when another account can play the user.
    const uint user = ::getuid() == 0 ? 65534 : ::getuid();
    if (::getuid() == 0) {
        // In the user's own Downloads folder, as on the user's computer.
        QProcess::execute("chown", {"-R", "65534", downloads()});
        letOthersReach(downloads());
    }

    auto r = runner(serveHelper(user));
    EXPECT_EQ(
        r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, installed}),
        QByteArray());
    EXPECT_EQ(r->exitStatus(), 0);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(installed + "/Contents/Resources/own.bin").constData(), &st),
              0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid()); // the helper's own user: root when installed
    ASSERT_EQ(::stat(QFile::encodeName(installed + "/Contents/Resources").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(st.st_uid, ::getuid());
    ASSERT_EQ(::stat(QFile::encodeName(installed + "/Contents/MacOS/Glarvin").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(entriesOf(appsFolder),
              QStringList{QStringLiteral("Glarvin.app")}); // no staging folder left behind
    // The bundle it installed, and only that, may go now; then the run ends.
    EXPECT_EQ(r->Auth("/bin/rm", {"-r", "--one-file-system", "--preserve-root", "--", source}),
              QByteArray());
    EXPECT_FALSE(QFileInfo::exists(running));
}

namespace {

// Stops the helper's test build at a named step (GLARVIN_HELPER_PAUSE_AT) and, once it has stopped
// there, runs action with its process id beside the test's requests: the action ends it or lets
// it go on (SIGCONT). body() is the start of an elevation body that asks for the stop. The note the
// helper writes its process id to before it stops is a FIFO, and the helper is this process's own
// child (the elevation body ends in exec), so each step is waited for as it happens: the id as it
// is written, the stop with waitid.
class AtStep
{
public:
    AtStep(const QString &note, std::function<void(pid_t)> action)
        : m_note(QFile::encodeName(note))
    {
        ::unlink(m_note.constData());
        if (::mkfifo(m_note.constData(), 0600) != 0 ||
            (m_fifo = ::open(m_note.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0 ||
            (m_done = ::eventfd(0, EFD_CLOEXEC)) < 0) {
            ADD_FAILURE() << "cannot make the pause note " << note.toStdString() << ": "
                          << std::strerror(errno);
            return;
        }
        m_thread = std::thread([this, action] {
            const pid_t pid = stoppedHelper();
            if (pid > 0) {
                action(pid);
                m_reached = true;
            }
        });
    }
    ~AtStep()
    {
        finish();
        for (const int fd : {m_fifo, m_done})
            if (fd >= 0)
                ::close(fd);
        ::unlink(m_note.constData());
    }
    AtStep(const AtStep &) = delete;
    AtStep &operator=(const AtStep &) = delete;

    static QByteArray body(const char *step, const QString &note)
    {
        return QByteArray("GLARVIN_HELPER_PAUSE_AT=") + step + " GLARVIN_HELPER_PAUSED='" +
               QFile::encodeName(note) +
               "'; export GLARVIN_HELPER_PAUSE_AT GLARVIN_HELPER_PAUSED\n";
    }
    // Whether the helper stopped at the step (and the action ran).
    bool reached() const { return m_reached; }
    // Once the requests are done: the helper can no longer stop there.
    bool finish()
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            if (::write(m_done, &one, sizeof one) != sizeof one)
                ADD_FAILURE() << "cannot end the wait for the helper's stop";
            m_thread.join();
        }
        return m_reached;
    }

private:
    // The helper's process id once it has stopped at the step; 0 when finish() came first or it
    // ended before it stopped.
    pid_t stoppedHelper() const
    {
        QByteArray written;
        while (!written.endsWith('\n')) {
            pollfd waits[] = {{m_fifo, POLLIN, 0}, {m_done, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return 0;
            }
            if (waits[1].revents != 0)
                return 0;
            char bytes[32];
            const ssize_t got = ::read(m_fifo, bytes, sizeof bytes);
            if (got > 0)
                written.append(bytes, got);
            else if (got == 0 || errno != EAGAIN)
                return 0;
        }
        const pid_t pid = pid_t(written.trimmed().toInt());
        siginfo_t stopped{};
        while (pid > 0 && ::waitid(P_PID, id_t(pid), &stopped, WSTOPPED | WNOWAIT) != 0) {
            if (errno != EINTR)
                return 0;
        }
        return pid > 0 && stopped.si_code == CLD_STOPPED ? pid : 0;
    }

    QByteArray m_note;
    int m_fifo = -1;
    int m_done = -1;
    std::atomic<bool> m_reached = false;
    std::thread m_thread;
};

// "" when the bundle at path is a whole copy that starts (its Info.plist names this program and
// an executable it has), else what is wrong.
QString whyNotWhole(const QString &path)
{
    QFile info(path + QStringLiteral("/Contents/Info.plist"));
    if (!info.open(QIODevice::ReadOnly))
        return QStringLiteral("no Info.plist at ") + path;
    const QByteArray text = info.readAll();
    if (!text.contains("<string>" GLARVIN_BUNDLE_IDENTIFIER "</string>") ||
        !text.contains("<key>CFBundleExecutable</key><string>Glarvin</string>"))
        return QStringLiteral("not this program's Info.plist: ") + QString::fromUtf8(text);
    if (!QFileInfo(path + QStringLiteral("/Contents/MacOS/Glarvin")).isExecutable())
        return QStringLiteral("no executable in ") + path;
    return {};
}

QByteArray versionOf(const QString &bundle)
{
    QFile info(bundle + QStringLiteral("/Contents/Info.plist"));
    info.open(QIODevice::ReadOnly);
    const QByteArray text = info.readAll();
    const QByteArray key = "<key>CFBundleVersion</key><string>";
    const qsizetype at = text.indexOf(key);
    return at < 0 ? QByteArray()
                  : text.mid(at + key.size(), text.indexOf('<', at + key.size()) - at - key.size());
}

// Runs work in a child process acting as uid (a user's process), which dies with the test.
pid_t asUserProcess(uint uid, const std::function<void()> &work)
{
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(1);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
        ::setresuid(uid, uid, uid) != 0)
        ::_exit(1);
    work();
    ::_exit(0);
}

int waitFor(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Every entry below folder, without following links, with the owners that are not owner.
QStringList ownedByOthers(const QString &folder, uint owner, const QStringList &except = {})
{
    QStringList others;
    QDirIterator it(folder,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (std::any_of(except.begin(), except.end(), [&](const QString &kept) {
                return path == kept || path.startsWith(kept + "/");
            }))
            continue;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid != owner)
            others << QStringLiteral("%1 (%2)").arg(path).arg(st.st_uid);
    }
    return others;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.flush() && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool exchange(const QString &a, const QString &b)
{
    return ::renameat2(AT_FDCWD,
                       QFile::encodeName(a).constData(),
                       AT_FDCWD,
                       QFile::encodeName(b).constData(),
                       RENAME_EXCHANGE) == 0;
}

} // namespace

// Wherever the helper is ended during an update, the program's name holds a copy that starts,
// and the next run clears what was left beside it: from the swap on, the older copy reaches the
// Trash whole, whatever step of the swap the helper was ended at.
TEST_F(PrivilegedRunnerForAnotherUser, WhereverTheHelperIsEndedAWholeCopyIsInstalled)
{
    const QString appsFolder = QDir(apps()).canonicalPath();
    const QString copy = appsFolder + QStringLiteral("/Glarvin.app");
    const QString trash = QDir(trashFiles()).canonicalPath();
    const QString source = QDir(running).canonicalPath();
    const QString note = home().path() + QStringLiteral("/paused");
    struct Case
    {
        const char *step;
        bool trashElsewhere;
        QByteArray installed; // version at the name after the end
    };
    const Case cases[] = {
        {"copying", false, "1000"},
        {"swapping", false, "1000"},
        {"namedaside", false, "1000"},
        {"exchanged", false, "1234"},
        {"unlocked", false, "1234"},
        {"swapped", false, "1234"},
        {"given", false, "1234"},
        {"trashed", false, "1234"},
        {"trashfolder", true, "1234"},
        {"copied", true, "1234"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        QDir(copy).removeRecursively();
        makeBundle(copy, Bundle{.version = QStringLiteral("1000")});
        makeRunning(Bundle());
        QProcess::execute("chown", {"-R", "65534", running});
        std::unique_ptr<TmpfsOn> elsewhere;
        if (c.trashElsewhere) {
            elsewhere = std::make_unique<TmpfsOn>(trash);
            if (!elsewhere->mounted()) {
                GTEST_SKIP() << elsewhere->why().toStdString();
            }
        }
        QProcess::execute("chown", {"65534:65534", trash});
        {
            AtStep at(note, [](pid_t helper) { ::kill(helper, SIGKILL); });
            auto r = runner(AtStep::body(c.step, note) + serveHelper(kUser));
            const Request update[] = {
                {"/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}},
                {"/bin/chmod", {"-R", "u+rwX", "--", copy}},
                {"/bin/mv", {"-f", "--", copy, trash + QStringLiteral("/Glarvin")}},
            };
            for (const Request &request : update) {
                r->Auth(request.tool, request.arguments);
                if (at.reached())
                    break;
            }
            ASSERT_TRUE(at.finish()) << "the helper never reached " << c.step;
        }
        EXPECT_EQ(whyNotWhole(copy), QString());
        EXPECT_EQ(versionOf(copy), c.installed);
        // Nothing in the user's Trash is root's, so the user can empty it.
        EXPECT_EQ(ownedByOthers(trash, kUser), QStringList());
        // The next run clears what the ended one left beside the name: an older copy on its way
        // goes to the Trash, which is the account's, whole.
        const QString info = QFileInfo(trash).path() + QStringLiteral("/info");
        ASSERT_EQ(::chown(QFile::encodeName(QFileInfo(trash).path()).constData(), kUser, kUser), 0);
        auto next = runner(serveHelper(kUser));
        next->Auth("/bin/chmod", {"-R", "u+rwX", "--", copy});
        EXPECT_EQ(entriesOf(appsFolder), QStringList{QStringLiteral("Glarvin.app")});
        EXPECT_EQ(whyNotWhole(copy), QString());
        if (c.installed == "1234") {
            const QStringList inTrash = entriesOf(trash);
            EXPECT_TRUE(std::any_of(inTrash.begin(), inTrash.end(), [&](const QString &entry) {
                return whyNotWhole(trash + "/" + entry).isEmpty() &&
                       versionOf(trash + "/" + entry) == "1000";
            })) << inTrash.join(' ').toStdString();
        }
        EXPECT_EQ(ownedByOthers(trash, kUser), QStringList());
        next.reset();
        QProcess::execute("chmod", {"-R", "u+rwX", trash});
        for (const QString &entry : entriesOf(trash))
            QProcess::execute("rm", {"-rf", "--", trash + "/" + entry});
        QDir(info).removeRecursively();
    }
}

// An older copy with a file that cannot be given to the user (immutable) does not go to the Trash:
// the new copy is installed, and the answer (status 2) names what is left beside it and how an
// administrator removes it, wherever the Trash is and whatever takes its name there.
TEST_F(PrivilegedRunnerForAnotherUser, AnOlderCopyThatCannotWhollyGoIsNotedAndTheNewOneStays)
{
    const QString appsFolder = QDir(apps()).canonicalPath();
    const QString copy = appsFolder + QStringLiteral("/Glarvin.app");
    const QString trash = QDir(trashFiles()).canonicalPath();
    const QString target = trash + QStringLiteral("/Glarvin");
    const QString source = QDir(running).canonicalPath();
    const QString note = home().path() + QStringLiteral("/paused");
    struct Case
    {
        const char *name;
        bool trashElsewhere;
        // A folder takes the older copy's name in the Trash once it is given away.
        bool trashNameTaken;
    };
    const Case cases[] = {
        {"the Trash on the same file system", false, false},
        {"the Trash on another file system", true, false},
        {"the older copy's name in the Trash taken", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(copy).removeRecursively();
        makeBundle(copy, Bundle{.version = QStringLiteral("1000")});
        makeRunning(Bundle());
        // An immutable file: not even root can change its owner or remove it.
        const QString stuck = copy + QStringLiteral("/Contents/Resources/payload.bin");
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), stuck}) != 0)
            GTEST_SKIP() << "this file system cannot make a file immutable (chattr +i)";
        // Wherever the file ends up, its flag goes with the test.
        const auto unflag = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("chattr"),
                              {QStringLiteral("-Rf"), QStringLiteral("-i"), appsFolder, trash});
        });
        std::unique_ptr<TmpfsOn> elsewhere;
        if (c.trashElsewhere) {
            elsewhere = std::make_unique<TmpfsOn>(trash);
            if (!elsewhere->mounted()) {
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), stuck});
                GTEST_SKIP() << elsewhere->why().toStdString();
            }
        }
        QProcess::execute("chown", {"65534:65534", trash});
        QByteArray output;
        {
            AtStep at(note, [&](pid_t helper) {
                if (!QDir().mkpath(target) ||
                    ::chown(QFile::encodeName(target).constData(), kUser, kUser) != 0)
                    ADD_FAILURE() << "cannot take the older copy's name in the Trash";
                ::kill(helper, SIGCONT);
            });
            auto r = runner((c.trashNameTaken ? AtStep::body("given", note) : QByteArray()) +
                            serveHelper(kUser));
            EXPECT_EQ(
                r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
                QByteArray());
            output = r->Auth("/bin/mv", {"-f", "--", copy, target});
            EXPECT_EQ(at.finish(), c.trashNameTaken);
            EXPECT_EQ(r->exitStatus(), 2) << output.toStdString();
            // Installed: the run goes on to remove the installed bundle.
            EXPECT_EQ(
                r->Auth("/bin/rm", {"-r", "--one-file-system", "--preserve-root", "--", source}),
                QByteArray());
            EXPECT_EQ(r->exitStatus(), 0);
        }
        EXPECT_EQ(whyNotWhole(copy), QString());
        EXPECT_EQ(versionOf(copy), "1234");
        EXPECT_TRUE(output.startsWith("The new version is installed. ")) << output.toStdString();
        // The older copy stays whole beside the name, set aside, where a later start tries again;
        // nothing of it is in the Trash, which holds nothing of root's.
        const QStringList hidden = entriesOf(appsFolder).filter(QStringLiteral(".previous-"));
        ASSERT_EQ(hidden.size(), 1) << entriesOf(appsFolder).join(' ').toStdString();
        const QString removable = appsFolder + "/" + hidden.front();
        const QString left = removable + QStringLiteral("/Contents/Resources/payload.bin");
        EXPECT_EQ(whyNotWhole(removable), QString());
        EXPECT_EQ(versionOf(removable), "1000");
        EXPECT_EQ(QFileInfo::exists(target), c.trashNameTaken);
        EXPECT_EQ(ownedByOthers(trash, kUser), QStringList());
        EXPECT_TRUE(output.contains(("left as “" + removable + "”").toUtf8()))
            << output.toStdString();
        EXPECT_TRUE(output.contains(("“" + left + "”").toUtf8())) << output.toStdString();
        // One line for the file that is left, none for the folders that hold it.
        const QList<QByteArray> lines = output.trimmed().split('\n');
        EXPECT_EQ(lines.size(), 3) << output.toStdString();
        EXPECT_FALSE(output.contains("Directory not empty")) << output.toStdString();
        const QByteArray remedy = lines.last();
        const QByteArray lead = "An administrator can remove it";
        const qsizetype command = remedy.indexOf(": sudo ");
        ASSERT_TRUE(remedy.startsWith(lead) && command > 0) << output.toStdString();
        EXPECT_TRUE(remedy.endsWith(("sudo rm -rf -- '" + removable + "'").toUtf8()))
            << output.toStdString();
        // What the administrator is told to run (here as root already) removes it.
        QProcess shell;
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QString::fromUtf8(remedy.mid(command + 2)).remove(QStringLiteral("sudo "))});
        ASSERT_TRUE(shell.waitForFinished(60000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        EXPECT_FALSE(QFileInfo::exists(removable));
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), left});
        {
            // Once the file can go, the next run removes what is the helper's own.
            auto next = runner(serveHelper(kUser));
            next->Auth("/bin/chmod", {"-R", "u+rwX", "--", copy});
        }
        EXPECT_EQ(entriesOf(appsFolder), QStringList{QStringLiteral("Glarvin.app")});
        QProcess::execute("rm", {"-rf", "--", target});
    }
}

// The source is removed through the folders that were checked: a process of the user that swaps
// its name with a root-owned folder beside it, after the check or all along, reaches nothing of
// root's; and a refused or failed removal ends the run.
TEST_F(PrivilegedRunnerForAnotherUser, TheSourceIsRemovedThroughTheFoldersThatWereChecked)
{
    const QString appsFolder = QDir(apps()).canonicalPath();
    const QString copy = appsFolder + QStringLiteral("/Glarvin.app");
    const QString folder = QDir(downloads()).canonicalPath();
    const QString source = folder + QStringLiteral("/Glarvin.app");
    const QString beside = folder + QStringLiteral("/RootsOwn");
    const QString secret = beside + QStringLiteral("/secret");
    const QString note = home().path() + QStringLiteral("/paused");
    const QStringList cp = {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy};
    const QStringList rm = {"-r", "--one-file-system", "--preserve-root", "--", source};
    QDir(copy).removeRecursively();
    auto layout = [&] {
        QProcess::execute("rm", {"-rf", "--", source, beside, copy});
        makeRunning(Bundle());
        QProcess::execute("chown", {"-R", "65534:65534", folder});
        QDir().mkpath(beside);
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("root's alone");
        f.close();
        ::chmod(QFile::encodeName(secret).constData(), 0600);
    };
    // Under either name, as the swaps leave it.
    auto secretKept = [&] {
        for (const QString &path : {secret, source + QStringLiteral("/secret")}) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly) && f.readAll() == "root's alone")
                return true;
        }
        return false;
    };

    // Swapped after the helper checked the source, before it removes it.
    layout();
    {
        AtStep at(note, [&](pid_t helper) {
            waitFor(asUserProcess(kUser, [&] {
                if (!exchange(source, beside))
                    ::_exit(1);
            }));
            ::kill(helper, SIGCONT);
        });
        auto r = runner(AtStep::body("removing", note) + serveHelper(kUser));
        EXPECT_EQ(r->Auth("/bin/cp", cp), QByteArray());
        const QByteArray output = r->Auth("/bin/rm", rm);
        EXPECT_NE(r->exitStatus(), 0) << output.toStdString();
        EXPECT_TRUE(at.finish());
        EXPECT_TRUE(secretKept());
    }

    // Swapped before the request: refused; the user swaps back and tries again, but the run has
    // ended.
    layout();
    {
        auto r = runner(serveHelper(kUser));
        EXPECT_EQ(r->Auth("/bin/cp", cp), QByteArray());
        waitFor(asUserProcess(kUser, [&] { exchange(source, beside); }));
        const QByteArray output = r->Auth("/bin/rm", rm);
        EXPECT_EQ(r->exitStatus(), 125) << output.toStdString();
        waitFor(asUserProcess(kUser, [&] { exchange(source, beside); }));
        r->Auth("/bin/rm", rm);
        EXPECT_EQ(whyNotWhole(source), QString());
        EXPECT_TRUE(secretKept());
    }

    // Swapped over and over by a process of the user while whole installs run.
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        layout();
        const pid_t swapper = asUserProcess(kUser, [&] {
            for (;;)
                exchange(source, beside);
        });
        {
            auto r = runner(serveHelper(kUser));
            if (r->Auth("/bin/cp", cp).isEmpty() && r->exitStatus() == 0)
                r->Auth("/bin/rm", rm);
        }
        ::kill(swapper, SIGKILL);
        waitFor(swapper);
        ASSERT_TRUE(secretKept());
    }
}

// What a caller can set up before the helper starts does not end it in the middle of an update.
TEST_F(PrivilegedRunnerForAnotherUser, WhatTheCallerSetsUpDoesNotEndTheHelperMidUpdate)
{
    const QString copy = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    const QString target = QDir(trashFiles()).canonicalPath() + QStringLiteral("/Glarvin");
    const QString source = QDir(running).canonicalPath();
    // Long enough for the helper to reach its own start on a loaded machine (a timer that runs out
    // before that ends a helper that has done nothing yet), short enough to run out mid-update.
    const QByteArray timer = "'" GLARVIN_INSTALL_CUT_SHORT "' timer 1000 ";
    struct Case
    {
        const char *name;
        QByteArray body;
        bool timed;
    };
    const Case cases[] = {
        {"a 64 KB stack", "ulimit -S -s 64 || exit 1\n" + serveHelper(kUser), false},
        {"a real-time timer of 1 s", serveHelper(kUser).replace(" exec ", " exec " + timer), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(copy).removeRecursively();
        QProcess::execute("rm", {"-rf", "--", target});
        makeBundle(copy, Bundle{.version = QStringLiteral("1000")});
        makeRunning(Bundle());
        auto r = runner(c.body);
        EXPECT_EQ(
            r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
            QByteArray());
        // The same timer, set after the helper's: once it has ended its program, the helper's has
        // run out too.
        QProcess later;
        if (c.timed) {
            later.start(QStringLiteral(GLARVIN_INSTALL_CUT_SHORT),
                        {QStringLiteral("timer"),
                         QStringLiteral("1000"),
                         QStringLiteral("/bin/sleep"),
                         QStringLiteral("60")});
            ASSERT_TRUE(later.waitForStarted());
        }
        EXPECT_EQ(r->Auth("/bin/mv", {"-f", "--", copy, target}), QByteArray());
        // The last request comes after the timer has run out.
        if (c.timed) {
            ASSERT_TRUE(later.waitForFinished(60000));
            ASSERT_EQ(later.exitStatus(), QProcess::CrashExit) << "the timer never ran out";
        }
        EXPECT_EQ(r->Auth("/bin/rm", {"-r", "--one-file-system", "--preserve-root", "--", source}),
                  QByteArray());
        EXPECT_EQ(r->exitStatus(), 0);
        EXPECT_EQ(versionOf(copy), "1234");
        EXPECT_FALSE(QFileInfo::exists(source));
    }

    // A folder deeper than any application's is refused with a message, not a crash.
    makeRunning(Bundle());
    {
        const QByteArray top = QFile::encodeName(running + QStringLiteral("/Contents/Resources"));
        int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; level < 20000 && fd >= 0; ++level) {
            ::mkdirat(fd, "d", 0755);
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Removed a level at a time from the top, moving the level below up: rm -rf takes quadratic
    // time on such a tree.
    const auto removeDeep = qScopeGuard([&] {
        const int top = ::open(QFile::encodeName(running + "/Contents/Resources").constData(),
                               O_RDONLY | O_DIRECTORY);
        while (::renameat(top, "d/d", top, "e") == 0 && ::unlinkat(top, "d", AT_REMOVEDIR) == 0 &&
               ::renameat(top, "e", top, "d") == 0) {
        }
        ::unlinkat(top, "d", AT_REMOVEDIR);
        ::close(top);
    });
    auto r = runner(serveHelper(kUser));
    const QByteArray output =
        r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy});
    EXPECT_TRUE(output.startsWith("Refused: ")) << output.left(300).toStdString();
    EXPECT_TRUE(output.contains("lies deeper than any application's folders go"))
        << output.left(300).toStdString();
    EXPECT_EQ(r->exitStatus(), 125);
}

// The identifier that counts is the one of the copy that is installed, read as a property list.
TEST_F(PrivilegedRunnerForAnotherUser, TheInstalledCopysOwnInfoPlistIsReadAsAPropertyList)
{
    const QString appsFolder = QDir(apps()).canonicalPath();
    const QString copy = appsFolder + QStringLiteral("/Glarvin.app");
    const QString source = QDir(running).canonicalPath();
    const QString note = home().path() + QStringLiteral("/paused");
    const QByteArray ours = GLARVIN_BUNDLE_IDENTIFIER;
    auto plist = [](const QByteArray &identifierPart) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n"
               "<key>CFBundleExecutable</key><string>Glarvin</string>\n" +
               identifierPart +
               "<key>CFBundleVersion</key><string>1234</string>\n</dict>\n</plist>\n";
    };
    QByteArray entity = ours;
    entity.replace(".", "&#x2e;");
    struct Case
    {
        const char *name;
        QByteArray info;      // the bundle's Info.plist when it is checked
        QByteArray swappedTo; // written over it after the check, when not empty
        bool installed;
    };
    const Case cases[] = {
        {"an Info.plist swapped after the check",
         plist("<key>CFBundleIdentifier</key><string>" + ours + "</string>\n"),
         plist("<key>CFBundleIdentifier</key><string>org.example.Other</string>\n"),
         false},
        {"this program named only in a comment, the real key written <key >",
         plist(
             "<!-- <key>CFBundleIdentifier</key><string>" + ours +
             "</string> -->\n<key >CFBundleIdentifier</key ><string>org.example.Other</string>\n"),
         {},
         false},
        {"this program's identifier written with character references",
         plist("<key>CFBundleIdentifier</key>\n  <string>" + entity + "</string>\n"),
         {},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(copy).removeRecursively();
        makeRunning(Bundle());
        const QString info = running + QStringLiteral("/Contents/Info.plist");
        auto write = [&](const QByteArray &text) {
            QFile f(info);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        };
        write(c.info);
        QProcess::execute("chown", {"-R", "65534", running});
        AtStep at(note, [&](pid_t helper) {
            if (!c.swappedTo.isEmpty())
                write(c.swappedTo);
            ::kill(helper, SIGCONT);
        });
        auto r = runner(AtStep::body("copying", note) + serveHelper(kUser));
        const QByteArray output =
            r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy});
        // The helper stops before its copy only when the bundle passed the first look.
        if (!c.swappedTo.isEmpty()) {
            EXPECT_TRUE(at.finish()) << "the helper never reached its copy";
        }
        if (c.installed) {
            EXPECT_EQ(output, QByteArray());
            EXPECT_EQ(r->exitStatus(), 0);
            EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/Contents/MacOS/Glarvin")).isFile());
        } else {
            EXPECT_TRUE(output.contains("is not a copy of this program")) << output.toStdString();
            EXPECT_EQ(r->exitStatus(), 125);
            r.reset();
            EXPECT_EQ(entriesOf(appsFolder), QStringList());
        }
    }
}

// An account whose home runs through a link: the helper follows a link of the account's or
// root's, as the account does, and says which link it does not follow and whose it is.
TEST_F(PrivilegedRunnerForAnotherUser, AHomeThroughALinkIsFollowedOnlyWhenTheLinkIsTrusted)
{
    const QString base = QDir(home().path()).canonicalPath();
    const QString real = base + QStringLiteral("/real-home");
    const QString linked = base + QStringLiteral("/linked-home");
    const QString trashInHome = QStringLiteral("/.local/share/Trash/files");
    ThrowAwayAccount account(linked);
    if (!account.valid())
        GTEST_SKIP() << account.why().toStdString();
    const QString copy = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    const QString source = QDir(running).canonicalPath();
    QDir().mkpath(real + trashInHome);
    QProcess::execute("chown",
                      {"-R", QStringLiteral("%1:%2").arg(account.uid()).arg(account.gid()), real});
    ASSERT_TRUE(QFile::link(real, linked));
    const QByteArray body = "PKEXEC_UID=" + QByteArray::number(account.uid()) + " exec '" +
                            GLARVIN_INSTALL_HELPER_FIXTURE "' '" + QFile::encodeName(apps()) +
                            "' '" + QFile::encodeName(base) + "'\n";
    struct Case
    {
        const char *name;
        uint linkOwner;
        const char *refusal; // "" when the update works
    };
    const Case cases[] = {
        {"a link of root's", 0, ""},
        {"a link of another user's",
         kUser,
         "runs through the symbolic link “%1” of user “nobody” (65534), which is not followed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::lchown(QFile::encodeName(linked).constData(), c.linkOwner, c.linkOwner), 0);
        QDir(copy).removeRecursively();
        makeBundle(copy, Bundle{.version = QStringLiteral("1000")});
        makeRunning(Bundle());
        auto r = runner(body);
        EXPECT_EQ(
            r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
            QByteArray());
        // The window names the Trash as the user database gives the home.
        const QByteArray output =
            r->Auth("/bin/mv", {"-f", "--", copy, linked + trashInHome + "/Glarvin"});
        const QString trashed = real + trashInHome + QStringLiteral("/Glarvin");
        if (QByteArray(c.refusal).isEmpty()) {
            EXPECT_EQ(output, QByteArray());
            EXPECT_EQ(versionOf(copy), "1234");
            EXPECT_EQ(versionOf(trashed), "1000");
            struct stat st;
            ASSERT_EQ(::stat(QFile::encodeName(trashed).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, account.uid());
            QProcess::execute("rm", {"-rf", "--", trashed});
        } else {
            EXPECT_TRUE(output.contains(QString::fromUtf8(c.refusal).arg(linked).toUtf8()))
                << output.toStdString();
            EXPECT_EQ(r->exitStatus(), 125);
            EXPECT_EQ(versionOf(copy), "1000");
        }
    }
}

// The copy to a Trash on another file system is made with the user's file-system identity: when
// the user swaps the folder the helper made there for one of their own, holding a folder of root's
// with a file and a file system root mounted, and the copy then fails (the Trash's file system is
// full), the removal of what was copied reaches nothing of root's and leaves nothing root's behind.
TEST_F(PrivilegedRunnerForAnotherUser, AFailedCopyToTheTrashRemovesOnlyWhatTheUserCould)
{
    const QString copy = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    const QString trash = QDir(trashFiles()).canonicalPath();
    const QString target = trash + QStringLiteral("/Glarvin");
    const QString source = QDir(running).canonicalPath();
    const QString note = home().path() + QStringLiteral("/paused");
    // An older copy larger than the user's Trash file system.
    QDir(copy).removeRecursively();
    makeBundle(copy,
               Bundle{.version = QStringLiteral("1000"), .payload = QByteArray(4 << 20, 'x')});
    QProcess::execute("chown", {"-R", "65534", running});
    TmpfsOn small(trash, "size=1m,mode=0700");
    if (!small.mounted())
        GTEST_SKIP() << small.why().toStdString();
    ASSERT_EQ(::chown(QFile::encodeName(trash).constData(), kUser, kUser), 0);
    // The user's own folder in the Trash, with root's folder and file system inside.
    const QString decoy = trash + QStringLiteral("/Decoy");
    ASSERT_TRUE(QDir().mkpath(decoy + QStringLiteral("/RootsOwn")));
    ASSERT_TRUE(QDir().mkpath(decoy + QStringLiteral("/Mounted")));
    ASSERT_EQ(::chown(QFile::encodeName(decoy).constData(), kUser, kUser), 0);
    ASSERT_TRUE(writeFile(decoy + QStringLiteral("/RootsOwn/secret"), "root's alone", 0644));
    TmpfsOn mounted(decoy + QStringLiteral("/Mounted"), "size=1m,mode=0755");
    ASSERT_TRUE(mounted.mounted()) << mounted.why().toStdString();
    ASSERT_TRUE(writeFile(decoy + QStringLiteral("/Mounted/secret"), "root's mounted", 0644));

    QByteArray output;
    // The folder the helper makes its copy in, hidden in the Trash's files folder (a mount of its
    // own here) until the copy is whole.
    QString made;
    {
        // Right after the helper made its folder in the Trash, the user swaps it for the decoy.
        AtStep at(note, [&](pid_t helper) {
            const QStringList hidden = entriesOf(trash).filter(QStringLiteral(".partial-"));
            if (hidden.size() == 1)
                made = trash + QLatin1Char('/') + hidden.front();
            waitFor(asUserProcess(kUser, [&] {
                if (made.isEmpty() || !exchange(made, decoy))
                    ::_exit(1);
            }));
            ::kill(helper, SIGCONT);
        });
        auto r = runner(AtStep::body("trashfolder", note) + serveHelper(kUser));
        EXPECT_EQ(
            r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
            QByteArray());
        output = r->Auth("/bin/mv", {"-f", "--", copy, target});
        EXPECT_EQ(r->exitStatus(), 2) << output.toStdString();
        ASSERT_TRUE(at.finish()) << "the helper never stopped after making its Trash folder";
    }
    EXPECT_EQ(versionOf(copy), "1234");
    EXPECT_TRUE(output.startsWith("The new version is installed. ")) << output.toStdString();
    // The decoy is at the helper's folder's name now; nothing is at the target's.
    ASSERT_FALSE(made.isEmpty()) << entriesOf(trash).join(' ').toStdString();
    EXPECT_EQ(readAll(made + QStringLiteral("/RootsOwn/secret")), "root's alone");
    EXPECT_EQ(readAll(made + QStringLiteral("/Mounted/secret")), "root's mounted");
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(
        ownedByOthers(
            trash, kUser, {made + QStringLiteral("/RootsOwn"), made + QStringLiteral("/Mounted")}),
        QStringList());
}

// The home and the Trash in it are looked up with the user's file-system identity: a home that
// runs through the user's own link into a folder only root may search is refused alike whether the
// name there exists or not.
// A helper whose exchange failed removed the new copy in place under its set-aside name, and one
// that copied the older copy into a Trash on another file system made the copy at its name there:
// ended in the middle, it left a half copy that the Trash listed, at once or once the next start
// took it there as a whole copy set aside. Ended at each removal of the copy it drops, at each
// entry it copies, or at each removal of a copy into the Trash that failed: the name holds a whole
// copy, the Trash lists only whole copies, and the next start leaves nothing half-made behind.
TEST_F(PrivilegedRunnerForAnotherUser,
       EndedAtEachCallOfADropOrACopyIntoTheTrashListsNothingHalfMade)
{
    const QString appsFolder = QDir(apps()).canonicalPath();
    const QString copy = appsFolder + QStringLiteral("/Glarvin.app");
    const QString trash = QDir(trashFiles()).canonicalPath();
    const QString trashFolder = QFileInfo(trash).path();
    const QString source = QDir(running).canonicalPath();
    const QString note = home().path() + QStringLiteral("/paused");
    struct Case
    {
        const char *name;
        const char *step;      // the pause point the helper is ended at, its n-th time each run
        bool exchangeFails;    // the exchange fails with EIO
        const char *trashSize; // the Trash on a tmpfs of that size; none when null
        QByteArray payload;    // the older copy's
        bool shared = false;   // other accounts may write the Trash folder above files/
    };
    const Case cases[] = {
        {"the exchange fails and the new copy is dropped", "unlink", true, nullptr, "old"},
        {"the older copy is copied into a Trash on another file system",
         "copy",
         false,
         "8m",
         "old"},
        {"a copy into a Trash on another file system fails and is removed",
         "unlink",
         false,
         "1m",
         QByteArray(2 << 20, 'x')},
        // The copy is made hidden in files/, where the Trash lists nothing without an info file.
        {"the older copy is copied into a Trash on another file system whose folder others may "
         "write",
         "copy",
         false,
         "8m",
         "old",
         true},
    };
    // The entries below folder that are not a whole copy; given unlisted, but for a hidden
    // staging folder without an info file, which no Trash lists.
    const QRegularExpression staging(QStringLiteral("^\\.Glarvin\\.app\\.partial-\\w{6}$"));
    const auto halfMade = [&](const QString &folder, bool unlisted = false) {
        QStringList half;
        for (const QString &entry : entriesOf(folder)) {
            if (unlisted && staging.match(entry).hasMatch() &&
                !QFileInfo::exists(QFileInfo(folder).path() + "/info/" + entry + ".trashinfo"))
                continue;
            if (const QString why = whyNotWhole(folder + "/" + entry); !why.isEmpty())
                half << why;
        }
        return half;
    };
    for (const Case &c : cases) {
        int ended = 0;
        for (int time = 1;; ++time) {
            SCOPED_TRACE(testing::Message() << c.name << ", ended at " << c.step << " " << time);
            for (const QString &entry : entriesOf(appsFolder))
                QProcess::execute("rm", {"-rf", "--", appsFolder + "/" + entry});
            QProcess::execute("rm", {"-rf", "--", trashFolder});
            ASSERT_TRUE(QDir().mkpath(trashFolder));
            std::optional<TmpfsOn> elsewhere;
            if (c.trashSize) {
                elsewhere.emplace(trashFolder,
                                  "mode=0700,uid=65534,gid=65534,size=" + QByteArray(c.trashSize));
                if (!elsewhere->mounted())
                    GTEST_SKIP() << elsewhere->why().toStdString();
            }
            ASSERT_TRUE(QDir().mkpath(trash));
            for (const QString &folder : {trashFolder, trash})
                ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kUser, kUser), 0);
            if (c.shared) {
                ASSERT_EQ(::chmod(QFile::encodeName(trashFolder).constData(), 0777), 0);
            }
            makeBundle(copy, Bundle{.version = QStringLiteral("1000"), .payload = c.payload});
            makeRunning(Bundle());
            QProcess::execute("chown", {"-R", "65534", downloads()});
            {
                AtStep at(note, [](pid_t helper) { ::kill(helper, SIGKILL); });
                QByteArray before = AtStep::body(c.step, note) +
                                    "GLARVIN_HELPER_PAUSE_TIME=" + QByteArray::number(time) +
                                    "; export GLARVIN_HELPER_PAUSE_TIME\n";
                if (c.exchangeFails)
                    before += "GLARVIN_HELPER_EXCHANGE_FAILS=" + QByteArray::number(EIO) +
                              "; export GLARVIN_HELPER_EXCHANGE_FAILS\n";
                auto r = runner(before + serveHelper(kUser));
                r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy});
                if (!at.reached())
                    r->Auth("/bin/mv", {"-f", "--", copy, trash + QStringLiteral("/Glarvin")});
                r.reset();
                if (!at.finish())
                    break; // past the last time the step comes
            }
            ++ended;
            EXPECT_EQ(whyNotWhole(copy), QString());
            if (c.exchangeFails) {
                EXPECT_EQ(versionOf(copy), "1000");
            }
            EXPECT_EQ(halfMade(trash, c.shared), QStringList());

            // The next start, with nothing to do but what the ended helper left.
            auto next = runner(serveHelper(kUser));
            next->Auth("/bin/chmod", {"-R", "u+rwX", "--", copy});
            next.reset();
            EXPECT_EQ(whyNotWhole(copy), QString());
            EXPECT_EQ(halfMade(trash), QStringList());
            QStringList aside = entriesOf(appsFolder);
            aside.removeAll(QStringLiteral("Glarvin.app"));
            for (const QString &entry : aside)
                EXPECT_TRUE(entry.contains(QStringLiteral(".previous-")) &&
                            whyNotWhole(appsFolder + "/" + entry).isEmpty())
                    << entry.toStdString();
            for (const QString &folder : {trashFolder, trash})
                EXPECT_EQ(entriesOf(folder).filter(QStringLiteral(".partial-")), QStringList())
                    << folder.toStdString();
            EXPECT_EQ(ownedByOthers(trashFolder, kUser), QStringList());
        }
        // The step came at several calls.
        EXPECT_GE(ended, 3) << c.name;
    }
    QProcess::execute("rm", {"-rf", "--", trashFolder});
    QDir().mkpath(trash);
    ASSERT_EQ(::chown(QFile::encodeName(trash).constData(), kUser, kUser), 0);
}

// Where another account may write the Trash folder that holds files/, it can give the user's files
// folder the name of a half copy that a helper ended while copying into the Trash leaves beside it:
// the next start removed that folder, and with it every item the user had in the Trash.
TEST_F(PrivilegedRunnerForAnotherUser, AStartRemovesNothingFromATrashFolderOthersMayWrite)
{
    const uint other = 65533;
    const QString copy = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    const QString trash = QDir(trashFiles()).canonicalPath();
    const QString trashFolder = QFileInfo(trash).path();
    const QString photo = trash + QStringLiteral("/Holiday/photo.jpg");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(photo).path()));
    ASSERT_TRUE(writeFile(photo, "the user's photo", 0600));
    QProcess::execute("chown", {"-R", "65534:65534", trash});
    ASSERT_EQ(::chown(QFile::encodeName(trashFolder).constData(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(trashFolder).constData(), 0777), 0);
    const QString renamed = trashFolder + QStringLiteral("/.Glarvin.app.partial-ab12cd");
    const QByteArray from = QFile::encodeName(trash);
    const QByteArray to = QFile::encodeName(renamed);
    ASSERT_EQ(waitFor(asUserProcess(
                  other,
                  [&] {
                      if (::renameat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData()) != 0)
                          ::_exit(1);
                  })),
              0);
    // The user's new files folder, as the window makes it to reserve the older copy's name.
    ASSERT_TRUE(QDir().mkpath(trash));
    ASSERT_EQ(::chown(QFile::encodeName(trash).constData(), kUser, kUser), 0);

    auto r = runner(serveHelper(kUser));
    const QString source = QDir(running).canonicalPath();
    EXPECT_EQ(r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
              QByteArray());
    EXPECT_EQ(r->Auth("/bin/mv", {"-f", "--", copy, trash + QStringLiteral("/Glarvin")}),
              QByteArray());
    r.reset();
    EXPECT_EQ(versionOf(copy), "1234");
    EXPECT_EQ(whyNotWhole(trash + QStringLiteral("/Glarvin")), QString());
    EXPECT_EQ(readAll(renamed + QStringLiteral("/Holiday/photo.jpg")), "the user's photo");
}

// Where another account may write the Trash folder that holds files/, it could swap the half copy
// the helper made there, on its way into a Trash on another file system, for a folder of its own:
// that folder, its owner's to change, took the older copy's name in the Trash, and the older copy
// itself was removed.
TEST_F(PrivilegedRunnerForAnotherUser, AHalfCopyForATrashOthersMayWriteIsMadeWhereNoneCanSwapIt)
{
    const uint other = 65533;
    const QString copy = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    const QString trash = QDir(trashFiles()).canonicalPath();
    const QString trashFolder = QFileInfo(trash).path();
    const QString target = trash + QStringLiteral("/Glarvin");
    const QString source = QDir(running).canonicalPath();
    const QString note = home().path() + QStringLiteral("/paused");
    QDir(copy).removeRecursively();
    makeBundle(copy, Bundle{.version = QStringLiteral("1000")});
    QProcess::execute("chown", {"-R", "65534", running});
    QProcess::execute("rm", {"-rf", "--", trashFolder});
    ASSERT_TRUE(QDir().mkpath(trashFolder));
    TmpfsOn elsewhere(trashFolder, "mode=0777,uid=65534,gid=65534,size=8m");
    if (!elsewhere.mounted())
        GTEST_SKIP() << elsewhere.why().toStdString();
    ASSERT_TRUE(QDir().mkpath(trash));
    ASSERT_EQ(::chown(QFile::encodeName(trash).constData(), kUser, kUser), 0);

    // The copy's walk stops at each folder it makes and twice at each file: the helper is stopped
    // once the last file of the older copy's copy into the Trash is whole, after those of the
    // install's own copy, just before the half copy takes its name in the Trash.
    const auto stops = [](const QString &bundle) {
        int count = 0;
        QDirIterator it(
            bundle, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            count += QFileInfo(it.next()).isDir() ? 1 : 2;
        return count;
    };
    const QByteArray lastFile =
        "GLARVIN_HELPER_PAUSE_TIME=" + QByteArray::number(stops(source) + stops(copy)) +
        "; export GLARVIN_HELPER_PAUSE_TIME\n";
    QString made;
    bool swapped = false;
    {
        // Then the other account swaps the half copy for a folder of its own where it can.
        AtStep at(note, [&](pid_t helper) {
            for (const QString &folder : {trashFolder, trash}) {
                const QStringList hidden = entriesOf(folder).filter(QStringLiteral(".partial-"));
                if (hidden.size() == 1)
                    made = folder + QLatin1Char('/') + hidden.front();
            }
            const QByteArray half = QFile::encodeName(made);
            const QByteArray away = QFile::encodeName(QFileInfo(made).path() + "/away");
            const QByteArray decoy = half + "/decoy";
            swapped =
                !made.isEmpty() &&
                waitFor(asUserProcess(other, [&] {
                    if (::renameat(AT_FDCWD, half.constData(), AT_FDCWD, away.constData()) != 0 ||
                        ::mkdir(half.constData(), 0777) != 0 ||
                        ::chmod(half.constData(), 0777) != 0 ||
                        ::open(decoy.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644) < 0)
                        ::_exit(1);
                })) == 0;
            ::kill(helper, SIGCONT);
        });
        auto r = runner(AtStep::body("copy", note) + lastFile + serveHelper(kUser));
        EXPECT_EQ(
            r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
            QByteArray());
        const QByteArray output = r->Auth("/bin/mv", {"-f", "--", copy, target});
        EXPECT_EQ(r->exitStatus(), 0) << output.toStdString();
        ASSERT_TRUE(at.finish()) << "the helper never stopped at the last file of its copy";
    }
    ASSERT_FALSE(made.isEmpty()) << "the helper stopped where it had no half copy in the Trash";
    EXPECT_FALSE(swapped) << made.toStdString();
    EXPECT_EQ(versionOf(copy), "1234");
    // The Trash lists the older copy, whole and the user's; nothing of the other account's.
    EXPECT_EQ(whyNotWhole(target), QString());
    EXPECT_EQ(versionOf(target), "1000");
    EXPECT_EQ(entriesOf(target), QStringList{QStringLiteral("Contents")});
    EXPECT_EQ(ownedByOthers(trash, kUser), QStringList());
}

TEST_F(PrivilegedRunnerForAnotherUser, AHomeInAFolderOnlyRootMaySearchTellsNothingOfIt)
{
    const QString base = QDir(home().path()).canonicalPath();
    const QString rootOnly = base + QStringLiteral("/rootonly");
    const QString secret = rootOnly + QStringLiteral("/s6secret");
    const QString linked = base + QStringLiteral("/linked-home");
    ThrowAwayAccount account(linked);
    if (!account.valid())
        GTEST_SKIP() << account.why().toStdString();
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(secret, linked));
    ASSERT_EQ(::lchown(QFile::encodeName(linked).constData(), account.uid(), account.gid()), 0);
    const QString copy = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    const QString source = QDir(running).canonicalPath();
    const QByteArray body = "PKEXEC_UID=" + QByteArray::number(account.uid()) + " exec '" +
                            GLARVIN_INSTALL_HELPER_FIXTURE "' '" + QFile::encodeName(apps()) +
                            "' '" + QFile::encodeName(base) + "'\n";
    QByteArray refusals[2];
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "the name exists" : "the name does not exist");
        if (exists)
            ASSERT_TRUE(QDir().mkpath(secret + QStringLiteral("/.local")));
        else
            ASSERT_TRUE(QDir(secret).removeRecursively());
        QDir(copy).removeRecursively();
        makeBundle(copy, Bundle{.version = QStringLiteral("1000")});
        makeRunning(Bundle());
        auto r = runner(body);
        EXPECT_EQ(
            r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
            QByteArray());
        const QByteArray output = r->Auth(
            "/bin/mv", {"-f", "--", copy, linked + QStringLiteral("/.local/share/Trash/files/G")});
        EXPECT_EQ(r->exitStatus(), 125) << output.toStdString();
        EXPECT_EQ(versionOf(copy), "1000");
        refusals[exists ? 0 : 1] = output;
    }
    EXPECT_EQ(refusals[0], refusals[1]);
    EXPECT_FALSE(refusals[1].contains("No such file")) << refusals[1].toStdString();
}

// Once the new copy has taken the name, the move answers 2 with a note whatever ends it, also an
// exception that is none of the helper's own (a helper short of memory); the install goes on.
TEST_F(PrivilegedRunnerForAnotherUser, AfterTheSwapEveryEndOfTheMoveSaysTheNewCopyIsInstalled)
{
    const QString appsFolder = QDir(apps()).canonicalPath();
    const QString copy = appsFolder + QStringLiteral("/Glarvin.app");
    const QString trash = QDir(trashFiles()).canonicalPath();
    const QString source = QDir(running).canonicalPath();
    struct Case
    {
        const char *step;
        bool trashElsewhere;
    };
    const Case cases[] = {{"swapped", false}, {"trashed", false}, {"copied", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        QDir(copy).removeRecursively();
        makeBundle(copy, Bundle{.version = QStringLiteral("1000")});
        makeRunning(Bundle());
        QProcess::execute("chown", {"-R", "65534", downloads()});
        std::unique_ptr<TmpfsOn> elsewhere;
        if (c.trashElsewhere) {
            elsewhere = std::make_unique<TmpfsOn>(trash);
            if (!elsewhere->mounted())
                GTEST_SKIP() << elsewhere->why().toStdString();
        }
        ASSERT_EQ(::chown(QFile::encodeName(trash).constData(), kUser, kUser), 0);
        auto r = runner(QByteArray("GLARVIN_HELPER_THROW_AT=") + c.step +
                        "; export GLARVIN_HELPER_THROW_AT\n" + serveHelper(kUser));
        EXPECT_EQ(
            r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
            QByteArray());
        const QByteArray output =
            r->Auth("/bin/mv", {"-f", "--", copy, trash + QStringLiteral("/Glarvin")});
        EXPECT_EQ(r->exitStatus(), 2) << output.toStdString();
        EXPECT_TRUE(output.startsWith("The new version is installed. ")) << output.toStdString();
        EXPECT_TRUE(output.contains("std::bad_alloc")) << output.toStdString();
        EXPECT_EQ(r->Auth("/bin/rm", {"-r", "--one-file-system", "--preserve-root", "--", source}),
                  QByteArray());
        EXPECT_EQ(r->exitStatus(), 0);
        r.reset();
        EXPECT_EQ(whyNotWhole(copy), QString());
        EXPECT_EQ(versionOf(copy), "1234");
        EXPECT_EQ(ownedByOthers(trash, kUser), QStringList());
        // The next start takes an older copy left beside the name to the Trash, which is the
        // account's and lists it.
        const QString trashFolder = QFileInfo(trash).path();
        ASSERT_EQ(::chown(QFile::encodeName(trashFolder).constData(), kUser, kUser), 0);
        {
            auto next = runner(serveHelper(kUser));
            next->Auth("/bin/chmod", {"-R", "u+rwX", "--", copy});
        }
        EXPECT_EQ(entriesOf(appsFolder), QStringList{QStringLiteral("Glarvin.app")});
        EXPECT_EQ(ownedByOthers(trash, kUser), QStringList());
        QProcess::execute("rm",
                          {"-rf",
                           "--",
                           trash + QStringLiteral("/Glarvin"),
                           trashFolder + QStringLiteral("/info")});
    }
}

// On a file system that cannot swap two names in one rename (EINVAL, as a network one answers),
// the older copy is set aside under a hidden name and the new one takes the name; a helper ended
// between the two renames leaves the name empty for a moment, and the next run puts the older
// copy back. One ended after the new copy took the name leaves the older copy set aside, whole,
// and the next run takes it to the account's Trash, listed there, instead of deleting it.
TEST_F(PrivilegedRunnerForAnotherUser, WithoutTheSwapTheOlderCopyIsSetAsideAndPutBack)
{
    const QString appsFolder = QDir(apps()).canonicalPath();
    const QString copy = appsFolder + QStringLiteral("/Glarvin.app");
    const QString trash = QDir(trashFiles()).canonicalPath();
    const QString target = trash + QStringLiteral("/Glarvin");
    const QString source = QDir(running).canonicalPath();
    const QString note = home().path() + QStringLiteral("/paused");
    const QByteArray noExchange =
        "GLARVIN_HELPER_NO_EXCHANGE=1; export GLARVIN_HELPER_NO_EXCHANGE\n";
    const QStringList cp = {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy};
    const auto layout = [&] {
        QProcess::execute("rm", {"-rf", "--", copy, target});
        makeBundle(copy, Bundle{.version = QStringLiteral("1000")});
        makeRunning(Bundle());
        QProcess::execute("chown", {"-R", "65534", downloads()});
    };

    layout();
    {
        auto r = runner(noExchange + serveHelper(kUser));
        EXPECT_EQ(r->Auth("/bin/cp", cp), QByteArray());
        const QByteArray output = r->Auth("/bin/mv", {"-f", "--", copy, target});
        EXPECT_EQ(output, QByteArray());
        EXPECT_EQ(r->exitStatus(), 0);
        EXPECT_EQ(r->Auth("/bin/rm", {"-r", "--one-file-system", "--preserve-root", "--", source}),
                  QByteArray());
    }
    EXPECT_EQ(versionOf(copy), "1234");
    EXPECT_EQ(versionOf(target), "1000");
    EXPECT_EQ(ownedByOthers(target, kUser), QStringList());
    EXPECT_EQ(entriesOf(appsFolder), QStringList{QStringLiteral("Glarvin.app")});

    // The Trash folder is the account's, which makes its info folder there.
    const QString info = QFileInfo(trash).path() + QStringLiteral("/info");
    ASSERT_EQ(::chown(QFile::encodeName(QFileInfo(trash).path()).constData(), kUser, kUser), 0);
    struct Case
    {
        const char *step;
        bool trashElsewhere;
        QByteArray installed; // the version at the name after the next run's start
        bool olderListed;     // the next run took the older copy to the Trash with its info file
    };
    const Case cases[] = {
        // Between the two renames: the name is empty until the next start puts the older copy back.
        {"setaside", false, "1000", false},
        // The older copy set aside: root's, given to the account, on another file system.
        {"swapped", false, "1234", true},
        {"given", false, "1234", true},
        {"swapped", true, "1234", true},
        // Its copy in the Trash is whole: it is not taken there a second time.
        {"copied", true, "1234", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.trashElsewhere ? ", the Trash elsewhere" : ""));
        layout();
        QDir(info).removeRecursively();
        std::optional<TmpfsOn> elsewhere;
        if (c.trashElsewhere) {
            elsewhere.emplace(trash);
            if (!elsewhere->mounted())
                GTEST_SKIP() << elsewhere->why().toStdString();
        }
        ASSERT_EQ(::chown(QFile::encodeName(trash).constData(), kUser, kUser), 0);
        {
            AtStep at(note, [](pid_t helper) { ::kill(helper, SIGKILL); });
            auto r = runner(noExchange + AtStep::body(c.step, note) + serveHelper(kUser));
            EXPECT_EQ(r->Auth("/bin/cp", cp), QByteArray());
            r->Auth("/bin/mv", {"-f", "--", copy, target});
            ASSERT_TRUE(at.finish()) << "the helper never reached " << c.step;
        }
        EXPECT_EQ(QFileInfo::exists(copy), c.installed == "1234");
        {
            auto next = runner(serveHelper(kUser));
            next->Auth("/bin/chmod", {"-R", "u+rwX", "--", copy});
        }
        EXPECT_EQ(whyNotWhole(copy), QString());
        EXPECT_EQ(versionOf(copy), c.installed);
        EXPECT_EQ(entriesOf(appsFolder), QStringList{QStringLiteral("Glarvin.app")});
        // Whatever reached the Trash is the whole older copy, once, and the account's.
        EXPECT_EQ(entriesOf(trash),
                  c.installed == "1234" ? QStringList{QStringLiteral("Glarvin")} : QStringList());
        if (c.installed == "1234") {
            EXPECT_EQ(whyNotWhole(target), QString());
            EXPECT_EQ(versionOf(target), "1000");
        }
        EXPECT_EQ(ownedByOthers(trash, kUser), QStringList());
        EXPECT_EQ(entriesOf(info),
                  c.olderListed ? QStringList{QStringLiteral("Glarvin.trashinfo")} : QStringList());
        if (c.olderListed) {
            const QByteArray listed = readAll(info + QStringLiteral("/Glarvin.trashinfo"));
            EXPECT_TRUE(QRegularExpression(
                            QStringLiteral("^\\[Trash Info\\]\nPath=%1\nDeletionDate=\\d{4}-\\d\\d-"
                                           "\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$")
                                .arg(QRegularExpression::escape(
                                    QString::fromLatin1(QUrl::toPercentEncoding(copy, "/")))))
                            .match(QString::fromUtf8(listed))
                            .hasMatch())
                << listed.toStdString();
            EXPECT_EQ(ownedByOthers(info, kUser), QStringList());
        }
        elsewhere.reset();
    }
    QDir(info).removeRecursively();
}

// A helper that runs out of descriptors says so: never that the older copy is not this program,
// and never a file of the older copy left root's in silence. The helper's descriptor limit is
// lowered to what it has open, plus a few more each round, where it stops at the start of the move
// (the older copy is checked) or after the swap (the older copy is given to the user).
TEST_F(PrivilegedRunnerForAnotherUser, RunningOutOfDescriptorsIsSaidAsSuch)
{
    const QString copy = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    const QString trash = QDir(trashFiles()).canonicalPath();
    const QString target = trash + QStringLiteral("/Glarvin");
    const QString source = QDir(running).canonicalPath();
    const QString note = home().path() + QStringLiteral("/paused");
    for (const char *step : {"moving", "swapped"}) {
        bool installedWhole = false;
        for (int spare = 0; spare < 24 && !installedWhole; ++spare) {
            SCOPED_TRACE(testing::Message() << step << ", " << spare << " spare");
            // What an earlier round kept beside the name is not this round's to note.
            for (const QString &entry : entriesOf(QFileInfo(copy).path()))
                QProcess::execute("rm", {"-rf", "--", QFileInfo(copy).path() + "/" + entry});
            QProcess::execute("rm", {"-rf", "--", target});
            makeBundle(copy, Bundle{.version = QStringLiteral("1000")});
            makeRunning(Bundle());
            QProcess::execute("chown", {"-R", "65534", downloads()});
            QByteArray output;
            int status = -1;
            {
                AtStep at(note, [&](pid_t helper) {
                    const qsizetype open =
                        QDir(QStringLiteral("/proc/%1/fd").arg(helper))
                            .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                            .size();
                    const struct rlimit few = {rlim_t(open + spare), rlim_t(open + spare)};
                    if (::prlimit(helper, RLIMIT_NOFILE, &few, nullptr) != 0)
                        ADD_FAILURE() << "prlimit: " << std::strerror(errno);
                    ::kill(helper, SIGCONT);
                });
                auto r = runner(AtStep::body(step, note) + serveHelper(kUser));
                EXPECT_EQ(r->Auth("/bin/cp",
                                  {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
                          QByteArray());
                output = r->Auth("/bin/mv", {"-f", "--", copy, target});
                status = r->exitStatus();
                ASSERT_TRUE(at.finish());
            }
            EXPECT_FALSE(output.contains("is not a copy of this program")) << output.toStdString();
            EXPECT_FALSE(output.contains("Bad file descriptor")) << output.toStdString();
            if (status == 0) {
                installedWhole = true;
                EXPECT_EQ(ownedByOthers(target, kUser), QStringList());
            } else {
                EXPECT_TRUE(output.contains("Too many open files")) << output.toStdString();
                EXPECT_EQ(versionOf(copy), status == 2 ? "1234" : "1000") << output.toStdString();
            }
        }
        EXPECT_TRUE(installedWhole) << "no round left the helper descriptors enough to install";
    }
}

// A folder listing that a disk cuts short with an error is no end of the folder: the update fails
// naming the folder and the error, and the older copy stays whole at the name. The helper's test
// build ends a listing where it comes to a named entry, found in the new copy only or in the
// older copy only.
TEST_F(PrivilegedRunnerForAnotherUser, AFolderListingCutShortFailsTheUpdateAndKeepsTheOlderCopy)
{
    const QString appsFolder = QDir(apps()).canonicalPath();
    const QString copy = appsFolder + QStringLiteral("/Glarvin.app");
    const QString trash = QDir(trashFiles()).canonicalPath();
    const QString target = trash + QStringLiteral("/Glarvin");
    struct Case
    {
        const char *name;
        bool inTheOlderCopy;
        const char *failedRequest;
        int status;
    };
    const Case cases[] = {
        {"the new copy's folder, as it is checked and copied", false, "/bin/cp", 125},
        {"the older copy's folder, as it goes to the Trash", true, "/bin/mv", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess::execute("rm", {"-rf", "--", copy, target});
        makeBundle(copy, Bundle{.version = QStringLiteral("1000")});
        makeRunning(Bundle());
        const QString source = QDir(running).canonicalPath();
        const QString folder =
            (c.inTheOlderCopy ? copy : source) + QStringLiteral("/Contents/Resources");
        QFile only(folder + QStringLiteral("/only-here.bin"));
        ASSERT_TRUE(only.open(QIODevice::WriteOnly));
        only.close();
        QProcess::execute("chown", {"-R", "65534", downloads()});
        QByteArray output;
        int status = -1;
        std::string failedAt;
        {
            auto r = runner("GLARVIN_HELPER_LISTING_FAILS_AT=only-here.bin; "
                            "export GLARVIN_HELPER_LISTING_FAILS_AT\n" +
                            serveHelper(kUser));
            const Request update[] = {
                {"/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}},
                {"/bin/mv", {"-f", "--", copy, target}},
                {"/bin/rm", {"-r", "--one-file-system", "--preserve-root", "--", source}},
            };
            for (const Request &request : update) {
                output = r->Auth(request.tool, request.arguments);
                status = r->exitStatus();
                if (status != 0) {
                    failedAt = request.tool.toStdString();
                    break;
                }
            }
        }
        EXPECT_EQ(failedAt, c.failedRequest) << output.toStdString();
        EXPECT_EQ(status, c.status) << output.toStdString();
        EXPECT_TRUE(output.contains(("cannot read “" + folder + "”: Input/output error").toUtf8()))
            << output.toStdString();
        EXPECT_EQ(whyNotWhole(copy), QString());
        EXPECT_EQ(versionOf(copy), "1000");
        EXPECT_TRUE(QFileInfo::exists(copy + QStringLiteral("/Contents/Resources/payload.bin")));
        EXPECT_EQ(entriesOf(appsFolder), QStringList{QStringLiteral("Glarvin.app")});
        EXPECT_EQ(entriesOf(trash), QStringList());
        EXPECT_TRUE(QFileInfo::exists(source));
    }
}

// A file of the older copy that the give-away cannot open (here it became a link after the walk
// looked at it) is noted with the new copy installed, never passed over as if it were the user's.
TEST_F(PrivilegedRunnerForAnotherUser, AFileTheGiveAwayCannotOpenIsNoted)
{
    const QString appsFolder = QDir(apps()).canonicalPath();
    const QString copy = appsFolder + QStringLiteral("/Glarvin.app");
    const QString target = QDir(trashFiles()).canonicalPath() + QStringLiteral("/Glarvin");
    const QString source = QDir(running).canonicalPath();
    const QString note = home().path() + QStringLiteral("/paused");
    QDir(copy).removeRecursively();
    makeBundle(copy, Bundle{.version = QStringLiteral("1000")});
    QProcess::execute("chown", {"-R", "65534", downloads()});
    QByteArray output;
    int status = -1;
    QString aside;
    {
        // The first file the helper gives away is the older copy's Info.plist, set aside beside
        // the new copy.
        AtStep at(note, [&](pid_t helper) {
            for (const QString &entry :
                 entriesOf(appsFolder).filter(QStringLiteral(".previous-"))) {
                aside = appsFolder + "/" + entry;
                const QString info = aside + QStringLiteral("/Contents/Info.plist");
                if (QFileInfo(info).isFile() && QFile::remove(info))
                    QFile::link(QStringLiteral("/etc/hostname"), info);
            }
            ::kill(helper, SIGCONT);
        });
        auto r = runner(AtStep::body("giving", note) + serveHelper(kUser));
        EXPECT_EQ(
            r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
            QByteArray());
        output = r->Auth("/bin/mv", {"-f", "--", copy, target});
        status = r->exitStatus();
        ASSERT_TRUE(at.finish()) << "the helper never gave a file away";
    }
    EXPECT_EQ(status, 2) << output.toStdString();
    EXPECT_TRUE(output.startsWith("The new version is installed. ")) << output.toStdString();
    EXPECT_TRUE(output.contains(("“" + aside + "/Contents/Info.plist”").toUtf8()))
        << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(versionOf(copy), "1234");
}

namespace {

// Every regular file below the folders, links not followed, that user owns and whose bytes are
// secret: a copy of a file of root's that became the user's.
QStringList copiesOf(const QByteArray &secret, uint user, const QStringList &folders)
{
    QStringList found;
    for (const QString &folder : folders) {
        QDirIterator it(folder,
                        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat st;
            if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_uid == user && readAll(path) == secret)
                found << path;
        }
    }
    return found;
}

} // namespace

// An older copy that a helper set aside and could not finish taking to the Trash, as the next
// start finds it, with the installed copy at its name; where that older copy went after the start.
class StaleOlderCopy : public PrivilegedRunnerForAnotherUser
{
protected:
    void SetUp() override
    {
        PrivilegedRunnerForAnotherUser::SetUp();
        if (IsSkipped())
            return;
        appsFolder = QDir(apps()).canonicalPath();
        copy = appsFolder + QStringLiteral("/Glarvin.app");
        trash = QDir(trashFiles()).canonicalPath();
        info = QFileInfo(trash).path() + QStringLiteral("/info");
        letOthersReach(appsFolder);
        // The Trash folder is the account's, which makes its info folder there.
        ASSERT_EQ(::chown(QFile::encodeName(QFileInfo(trash).path()).constData(), kUser, kUser), 0);
    }
    void TearDown() override
    {
        makeMutable();
        PrivilegedRunnerForAnotherUser::TearDown();
    }

    // Clears the immutable flag a case set in the Applications folder.
    void makeMutable()
    {
        if (appsFolder.isEmpty())
            return;
        QProcess chattr;
        chattr.setStandardErrorFile(QProcess::nullDevice());
        chattr.start("chattr", {"-R", "-i", appsFolder});
        chattr.waitForFinished();
    }

    // Empties the Applications folder and the Trash.
    void clear()
    {
        makeMutable();
        for (const QString &entry : entriesOf(appsFolder))
            QProcess::execute("rm", {"-rf", "--", appsFolder + "/" + entry});
        for (const QString &entry : entriesOf(trash))
            QProcess::execute("rm", {"-rf", "--", trash + "/" + entry});
        QDir(info).removeRecursively();
    }

    // The installed copy (1234) and, set aside beside it, the older one (1000), root's.
    void plant()
    {
        clear();
        makeBundle(copy, Bundle());
        aside = appsFolder + QStringLiteral("/.Glarvin.app.previous-abc123");
        makeBundle(aside, Bundle{.version = QStringLiteral("1000")});
    }

    // A helper's start with nothing to do but what was left; before runs first in the elevation.
    void nextStart(const QByteArray &before = {})
    {
        auto r = runner(before + serveHelper(kUser));
        r->Auth("/bin/chmod", {"-R", "u+rwX", "--", copy});
    }

    // The next update's move of the installed copy to "Glarvin 2" in the Trash: its answer, with
    // the status first.
    QByteArray nextUpdate()
    {
        makeRunning(Bundle());
        QProcess::execute("chown", {"-R", "65534", downloads()});
        auto r = runner(serveHelper(kUser));
        const QString source = QDir(running).canonicalPath();
        r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy});
        const QByteArray output =
            r->Auth("/bin/mv", {"-f", "--", copy, trash + QStringLiteral("/Glarvin 2")});
        return QByteArray::number(r->exitStatus()) + " " + output;
    }

    // Where the whole older copy (1000) is: "Trash" with its info file, "aside" at its hidden name,
    // else what is wrong.
    QString olderCopy() const
    {
        const QString inTrash = trash + QStringLiteral("/Glarvin");
        if (QFileInfo::exists(inTrash)) {
            if (!whyNotWhole(inTrash).isEmpty() || versionOf(inTrash) != "1000")
                return QStringLiteral("not whole in the Trash: ") + whyNotWhole(inTrash);
            if (!QFileInfo::exists(info + QStringLiteral("/Glarvin.trashinfo")))
                return QStringLiteral("in the Trash without its info file");
            return QStringLiteral("Trash");
        }
        for (const QString &entry : entriesOf(appsFolder)) {
            const QString path = appsFolder + "/" + entry;
            if (entry.startsWith(QStringLiteral(".Glarvin.app.previous-")) &&
                whyNotWhole(path).isEmpty() && versionOf(path) == "1000")
                return QStringLiteral("aside");
        }
        return QStringLiteral("gone: ") + entriesOf(appsFolder).join(' ') + " | " +
               entriesOf(trash).join(' ');
    }

    QString appsFolder, copy, trash, info, aside;
};

// A helper ended while it gave an older copy set aside to the account leaves a copy of root's whose
// inner folders are the account's already. A file of root's that the account moves into such a
// folder before the next start (with one name or two), or swaps in and out while that start runs,
// stays root's, unread: the start gives nothing of root's away, reads nothing of the account's with
// root's rights, keeps the copy beside the name and says so in the next move's answer.
TEST_F(StaleOlderCopy, AGiveAwayCutShortGivesNothingOfRootsAwayAtTheNextStart)
{
    const QString source = QDir(running).canonicalPath();
    const QString note = home().path() + QStringLiteral("/paused");
    const QString own = QDir(home().path()).canonicalPath() + QStringLiteral("/own");
    struct Case
    {
        const char *name;
        bool trashElsewhere;
        bool secondLink;
        bool swapLoop;
    };
    const Case cases[] = {
        {"moved in", false, false, false},
        {"moved in, the Trash elsewhere", true, false, false},
        {"moved in with a second link", false, true, false},
        {"moved in with a second link, the Trash elsewhere", true, true, false},
        {"swapped in and out during the start", false, false, true},
        {"swapped in and out during the start, the Trash elsewhere", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        makeBundle(copy, Bundle{.version = QStringLiteral("1000")});
        // An empty folder that the give-away hands over before the first file.
        QDir().mkpath(copy + QStringLiteral("/Contents/A"));
        makeRunning(Bundle());
        QProcess::execute("chown", {"-R", "65534", downloads()});
        ASSERT_EQ(::chown(QFile::encodeName(trash).constData(), kUser, kUser), 0);
        {
            AtStep at(note, [](pid_t helper) { ::kill(helper, SIGKILL); });
            auto r = runner("GLARVIN_HELPER_NO_EXCHANGE=1; export GLARVIN_HELPER_NO_EXCHANGE\n" +
                            AtStep::body("giving", note) + serveHelper(kUser));
            EXPECT_EQ(
                r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
                QByteArray());
            r->Auth("/bin/mv", {"-f", "--", copy, trash + QStringLiteral("/Glarvin")});
            ASSERT_TRUE(at.finish()) << "the helper never reached the give-away";
        }
        const QStringList left = entriesOf(appsFolder).filter(".Glarvin.app.previous-");
        ASSERT_EQ(left.size(), 1) << entriesOf(appsFolder).join(' ').toStdString();
        const QString setAside = appsFolder + "/" + left.front();
        const QString given = setAside + QStringLiteral("/Contents/A");
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(given).constData(), &st), 0);
        ASSERT_EQ(st.st_uid, kUser) << "the give-away was not cut short after a folder";
        ASSERT_EQ(::stat(QFile::encodeName(setAside).constData(), &st), 0);
        ASSERT_EQ(st.st_uid, 0u);

        // A file of root's, 0600, in a folder the account owns (as sudo leaves ~/.viminfo).
        QProcess::execute("rm", {"-rf", "--", own});
        QDir().mkpath(own + QStringLiteral("/box"));
        const QByteArray secret = "root's secret, " + QByteArray(c.name);
        const QString planted = own + QStringLiteral("/box/.viminfo");
        ASSERT_TRUE(writeFile(planted, secret, 0600));
        if (c.secondLink) {
            ASSERT_EQ(::link(QFile::encodeName(planted).constData(),
                             QFile::encodeName(own + QStringLiteral("/.viminfo-too")).constData()),
                      0);
        }
        const int kept = ::open(QFile::encodeName(planted).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(kept, 0);
        const auto closeKept = qScopeGuard([&] { ::close(kept); });
        for (const QString &folder : {own, own + QStringLiteral("/box")})
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kUser, kUser), 0);
        const QByteArray box = QFile::encodeName(own + QStringLiteral("/box"));
        const QByteArray into = QFile::encodeName(given + QStringLiteral("/box"));
        pid_t swapper = 0;
        if (c.swapLoop) {
            // An empty folder of the account's in the given one, swapped with the one holding
            // root's file for as long as the start runs.
            ASSERT_EQ(waitFor(asUserProcess(kUser, [&] { ::_exit(::mkdir(into, 0755)); })), 0);
            swapper = asUserProcess(kUser, [&] {
                for (;;)
                    ::renameat2(AT_FDCWD, box, AT_FDCWD, into, RENAME_EXCHANGE);
            });
        } else {
            ASSERT_EQ(waitFor(asUserProcess(kUser, [&] { ::_exit(::rename(box, into)); })), 0);
        }

        // The next update: its start sweeps what was left; its move says what stays.
        std::optional<TmpfsOn> elsewhere;
        if (c.trashElsewhere) {
            elsewhere.emplace(trash, "mode=0700,size=8m,uid=65534,gid=65534");
            if (!elsewhere->mounted())
                GTEST_SKIP() << elsewhere->why().toStdString();
        }
        QByteArray output;
        int status = -1;
        {
            auto r = runner(serveHelper(kUser));
            EXPECT_EQ(
                r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
                QByteArray());
            output = r->Auth("/bin/mv", {"-f", "--", copy, trash + QStringLiteral("/Glarvin 2")});
            status = r->exitStatus();
        }
        if (swapper > 0) {
            ::kill(swapper, SIGKILL);
            waitFor(swapper);
        }
        // Root's file is root's, 0600, as it was; nothing the account owns holds its bytes.
        ASSERT_EQ(::fstat(kept, &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_nlink, c.secondLink ? 2u : 1u);
        char bytes[256];
        const ssize_t got = ::pread(kept, bytes, sizeof bytes, 0);
        EXPECT_EQ(QByteArray(bytes, int(std::max<ssize_t>(got, 0))), secret);
        EXPECT_EQ(copiesOf(secret, kUser, {appsFolder, trash, own}), QStringList());
        EXPECT_EQ(versionOf(copy), "1234");
        if (!c.swapLoop) {
            // The older copy stays beside the name, named by the next move's answer with its
            // remedy; nothing in the account's Trash is another's.
            EXPECT_EQ(olderCopy(), QStringLiteral("aside"));
            EXPECT_EQ(status, 2) << output.toStdString();
            EXPECT_TRUE(output.startsWith("The new version is installed. "))
                << output.toStdString();
            EXPECT_TRUE(output.contains(("Left by an earlier update: The older copy could not be "
                                         "taken to your Trash and is left as “" +
                                         setAside + "”")
                                            .toUtf8()))
                << output.toStdString();
            EXPECT_TRUE(output.contains(("sudo rm -rf -- '" + setAside + "'").toUtf8()))
                << output.toStdString();
            EXPECT_EQ(ownedByOthers(trash, kUser), QStringList());
        } else {
            // Whole in the Trash or beside the name, wherever the swaps left root's file.
            const QString where = olderCopy();
            EXPECT_TRUE(where == QStringLiteral("Trash") || where == QStringLiteral("aside"))
                << where.toStdString();
        }
        elsewhere.reset();
    }
}

// A give-away that stops moves nothing into the Trash: not when the helper runs out of descriptors
// under a hard limit it cannot lift (as in a container), nor when the account put a FIFO into a
// folder already given to it. What reaches the account's Trash is the account's, all of it, so the
// account can empty it; else the older copy stays whole beside the name.
TEST_F(StaleOlderCopy, AGiveAwayThatStopsMovesNothingOfRootsToTheTrash)
{
    struct Case
    {
        int limit; // the hard descriptor limit; 0 for none
        bool fifo;
    };
    std::vector<Case> cases;
    // Hard limits as containers set them, and one that leaves enough.
    for (int limit = 10; limit <= 24; ++limit)
        cases.push_back({limit, false});
    cases.push_back({4096, false});
    cases.push_back({0, true});
    int trashed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fifo ? std::string("a FIFO in a given folder")
                            : "at most " + std::to_string(c.limit) + " descriptors");
        plant();
        // Deep enough that a walk holding a descriptor a level runs out under a low limit.
        QString deep = aside + QStringLiteral("/Contents/Resources");
        for (int level = 1; level <= 12; ++level) {
            deep += QStringLiteral("/d%1").arg(level);
            QDir().mkpath(deep);
            ASSERT_TRUE(writeFile(deep + QStringLiteral("/f"), "level", 0644));
        }
        QByteArray body;
        if (c.fifo) {
            const QByteArray given = QFile::encodeName(aside + QStringLiteral("/Contents/A"));
            ASSERT_EQ(::mkdir(given.constData(), 0755), 0);
            ASSERT_EQ(::chown(given.constData(), kUser, kUser), 0);
            ASSERT_EQ(
                waitFor(asUserProcess(kUser, [&] { ::_exit(::mkfifo(given + "/pipe", 0600)); })),
                0);
        } else {
            // Without the right to raise a hard limit, the helper keeps this one.
            body = "ulimit -n " + QByteArray::number(c.limit) + "\n";
            body +=
                serveHelper(kUser).replace("exec ", "exec setpriv --bounding-set=-sys_resource ");
        }
        if (body.isEmpty())
            nextStart();
        else
            runner(body)->Auth("/bin/chmod", {"-R", "u+rwX", "--", copy});
        EXPECT_EQ(ownedByOthers(trash, kUser).join(' '), QString());
        EXPECT_EQ(ownedByOthers(info, kUser).join(' '), QString());
        const QString where = olderCopy();
        EXPECT_TRUE(where == (c.fifo ? QStringLiteral("aside") : where) &&
                    (where == QStringLiteral("Trash") || where == QStringLiteral("aside")))
            << where.toStdString();
        trashed += where == QStringLiteral("Trash");
        EXPECT_EQ(versionOf(copy), "1234");
    }
    // A limit that leaves the helper enough lets it take the copy whole.
    EXPECT_GT(trashed, 0);
}

// An older copy set aside that the Trash cannot take at a helper's start stays beside the name,
// whole, for a later start, or reaches the Trash whole through a copy made and read with the
// account's rights: it is never removed without a trace, and nothing of root's lands in the Trash.
// The start takes a folder under a set-aside name to the Trash, giving it to the account, only
// when it carries this program's identifier, read without following links and, in a folder the
// account can change, with the account's rights. Another application's folder under such a name,
// root's and holding a file of root's alone, stays root's and in place, unread.
TEST_F(StaleOlderCopy, AnotherApplicationsFolderUnderASetAsideNameStaysAsItIs)
{
    enum Shape { OtherIdentifier, NoIdentifier, InfoPlistALink, ContentsTheAccounts };
    struct Case
    {
        const char *name;
        Shape shape;
    };
    const Case cases[] = {
        {"another identifier", OtherIdentifier},
        {"no identifier", NoIdentifier},
        {"its Info.plist a link to this program's", InfoPlistALink},
        {"its Contents the account's, its Info.plist root's alone naming this program",
         ContentsTheAccounts},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plant();
        QProcess::execute("rm", {"-rf", "--", aside});
        Bundle other{.identifier = QStringLiteral("org.example.Other"),
                     .version = QStringLiteral("1000"),
                     .payload = "root's alone"};
        if (c.shape == NoIdentifier)
            other.identifier.clear();
        if (c.shape == ContentsTheAccounts)
            other.identifier = QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER);
        makeBundle(aside, other);
        const QString payload = aside + QStringLiteral("/Contents/Resources/payload.bin");
        ASSERT_EQ(::chmod(QFile::encodeName(payload).constData(), 0600), 0);
        const QString plist = aside + QStringLiteral("/Contents/Info.plist");
        if (c.shape == InfoPlistALink) {
            ASSERT_TRUE(QFile::remove(plist));
            ASSERT_TRUE(QFile::link(copy + QStringLiteral("/Contents/Info.plist"), plist));
        }
        if (c.shape == ContentsTheAccounts) {
            ASSERT_EQ(::chmod(QFile::encodeName(plist).constData(), 0600), 0);
            ASSERT_EQ(::chown(QFile::encodeName(aside + QStringLiteral("/Contents")).constData(),
                              kUser,
                              kUser),
                      0);
        }
        const QStringList before = snapshot(aside);
        nextStart();
        EXPECT_EQ(snapshot(aside), before);
        EXPECT_EQ(readAll(payload), "root's alone");
        EXPECT_EQ(entriesOf(trash), QStringList());
        EXPECT_EQ(entriesOf(info), QStringList());
        EXPECT_EQ(versionOf(copy), "1234");
    }
}

TEST_F(StaleOlderCopy, AnOlderCopyTheTrashCannotTakeIsKeptOrCopiedWhole)
{
    enum State { Full, TrashALink, FilesALink, InfoALink, OtherFileSystem, BindMount, Immutable };
    struct Case
    {
        const char *name;
        State state;
        bool accounts; // the copy was given to the account before the helper ended
        const char *where;
    };
    const Case cases[] = {
        {"the Trash on a full file system", Full, false, "aside"},
        {"the Trash a link", TrashALink, false, "aside"},
        {"the Trash's files folder a link", FilesALink, false, "aside"},
        {"the Trash's info folder a link", InfoALink, false, "aside"},
        {"the account's copy, the Trash on another file system", OtherFileSystem, true, "Trash"},
        {"the account's copy, the Trash a bind mount of the same one", BindMount, true, "Trash"},
        {"a file nobody may change in the copy", Immutable, false, "aside"},
    };
    const QString trashFolder = QFileInfo(trash).path();
    const QString real = QDir(home().path()).canonicalPath() + QStringLiteral("/real");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plant();
        QProcess::execute("rm", {"-rf", "--", real});
        QDir().mkpath(real);
        ASSERT_EQ(::chown(QFile::encodeName(real).constData(), kUser, kUser), 0);
        if (c.accounts)
            QProcess::execute("chown", {"-R", "65534:65534", aside});
        std::optional<TmpfsOn> elsewhere;
        bool bound = false;
        const QByteArray files = QFile::encodeName(trash);
        const QByteArray linkTo = QFile::encodeName(real);
        switch (c.state) {
        case Full:
        case OtherFileSystem:
            elsewhere.emplace(trash,
                              c.state == Full ? "mode=0700,size=64k,uid=65534,gid=65534"
                                              : "mode=0700,size=8m,uid=65534,gid=65534");
            if (!elsewhere->mounted())
                GTEST_SKIP() << elsewhere->why().toStdString();
            if (c.state == Full) {
                QFile filler(trash + QStringLiteral("/.filler"));
                ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
                while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
                }
            }
            break;
        case TrashALink:
            ASSERT_EQ(::rename(QFile::encodeName(trashFolder).constData(), linkTo + "/Trash"), 0);
            ASSERT_EQ(::symlink(linkTo + "/Trash", QFile::encodeName(trashFolder).constData()), 0);
            break;
        case FilesALink:
            ASSERT_EQ(::rmdir(files.constData()), 0);
            ASSERT_EQ(::symlink(linkTo.constData(), files.constData()), 0);
            break;
        case InfoALink:
            ASSERT_EQ(::symlink(linkTo.constData(), QFile::encodeName(info).constData()), 0);
            break;
        case BindMount:
            bound = ::mount(linkTo.constData(), files.constData(), nullptr, MS_BIND, nullptr) == 0;
            if (!bound)
                GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
            break;
        case Immutable:
            if (QProcess::execute(
                    "chattr", {"+i", aside + QStringLiteral("/Contents/Resources/payload.bin")}) !=
                0)
                GTEST_SKIP() << "this file system cannot make a file immutable";
            break;
        }
        const auto undo = qScopeGuard([&] {
            if (bound)
                ::umount2(files.constData(), MNT_DETACH);
            if (c.state == TrashALink) {
                ::unlink(QFile::encodeName(trashFolder).constData());
                ::rename(linkTo + "/Trash", QFile::encodeName(trashFolder).constData());
            } else if (c.state == FilesALink) {
                ::unlink(files.constData());
                QDir().mkpath(trash);
                ::chown(files.constData(), kUser, kUser);
            } else if (c.state == InfoALink) {
                ::unlink(QFile::encodeName(info).constData());
            }
        });
        if (c.state == Immutable) {
            // The next update names what is left and how an administrator removes it.
            const QByteArray said = nextUpdate();
            EXPECT_TRUE(said.startsWith("2 The new version is installed. ")) << said.toStdString();
            EXPECT_TRUE(said.contains(("Left by an earlier update: The older copy could not be "
                                       "taken to your Trash and is left as “" +
                                       aside + "”")
                                          .toUtf8()))
                << said.toStdString();
            EXPECT_TRUE(said.contains("sudo chattr -ia -- '" + QFile::encodeName(aside) +
                                      "/Contents/Resources/payload.bin' && sudo rm -rf -- '" +
                                      QFile::encodeName(aside) + "'"))
                << said.toStdString();
        } else {
            nextStart();
        }
        EXPECT_EQ(olderCopy(), QString::fromUtf8(c.where));
        EXPECT_EQ(ownedByOthers(trash, kUser, {trash + QStringLiteral("/.filler")}).join(' '),
                  QString());
        EXPECT_EQ(versionOf(copy), "1234");
        if (QString::fromUtf8(c.where) == QStringLiteral("Trash")) {
            EXPECT_EQ(entriesOf(appsFolder), QStringList{QStringLiteral("Glarvin.app")});
        }
    }
}
