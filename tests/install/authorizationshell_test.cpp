#include "installfixture.h"

#include "install/authorizationshell.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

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
    auto r = runner();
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
        const QByteArray output = r->Auth(c.tool, c.arguments);
        EXPECT_TRUE(output.startsWith("Refused: ")) << output.toStdString();
        EXPECT_EQ(r->exitStatus(), 125);
    }
    EXPECT_FALSE(QFileInfo::exists(home().path() + QStringLiteral("/owned")));
    EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/Contents/Info.plist")).isFile());
    EXPECT_TRUE(QFileInfo(source + QStringLiteral("/Contents/Info.plist")).isFile());
    EXPECT_EQ(starts(), 1);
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
        // The test's own fake elevation program, its log and the helper copy come and go.
        if (path.contains(QStringLiteral("/elevation.log")) ||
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

        auto r = runner(c.before + serveHelper(c.user == uint(-1) ? uint(::getuid()) : c.user));
        for (const Request &request : c.prelude) {
            EXPECT_EQ(r->Auth(request.tool, request.arguments), QByteArray());
            EXPECT_EQ(r->exitStatus(), 0);
        }
        if (c.between)
            c.between();
        const QStringList before = snapshot(root);
        for (const Request &request : c.requests) {
            SCOPED_TRACE(request.arguments.join(QLatin1Char(' ')).left(200).toStdString());
            const QByteArray output = r->Auth(request.tool, request.arguments);
            EXPECT_TRUE(output.startsWith("Refused: ")) << output.toStdString();
            EXPECT_TRUE(output.contains(c.refusal)) << output.toStdString();
            EXPECT_EQ(r->exitStatus(), 125);
        }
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

TEST_F(PrivilegedRunnerForAnotherUser, AFileOfTheOldCopyThatCannotBeGivenAwayIsSaid)
{
    const QString copy = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    const QString target = QDir(trashFiles()).canonicalPath() + QStringLiteral("/Glarvin");
    // An immutable file: not even root can change its owner.
    const QString stuck = copy + QStringLiteral("/Contents/Resources/payload.bin");
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), stuck}) != 0)
        GTEST_SKIP() << "this file system cannot make a file immutable (chattr +i)";
    const QString moved = target + QStringLiteral("/Contents/Resources/payload.bin");
    const auto mutableAgain = qScopeGuard([&] {
        for (const QString &path : {stuck, moved})
            if (QFileInfo::exists(path))
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    });

    auto r = runner(serveHelper(kUser));
    const QString source = QDir(running).canonicalPath();
    EXPECT_EQ(r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
              QByteArray());
    const QByteArray output = r->Auth("/bin/mv", {"-f", "--", copy, target});
    EXPECT_TRUE(output.contains("not all of it is yours: cannot give away “payload.bin”"))
        << output.toStdString();
    EXPECT_EQ(r->exitStatus(), 1);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(moved).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    QFile installed(copy + QStringLiteral("/Contents/Resources/payload.bin"));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), "pixels");
}

TEST_F(PrivilegedRunnerForAnotherUser, AHelperCutShortLeavesNoStagingBehind)
{
    const QString appsFolder = QDir(apps()).canonicalPath();
    const QString copy = appsFolder + QStringLiteral("/Glarvin.app");
    QDir(copy).removeRecursively();
    // What a helper ended in the middle of a copy left behind.
    const QString stale = appsFolder + QStringLiteral("/.Glarvin.app.partial-abc123");
    makeBundle(stale, Bundle());
    // A bundle larger than the limits the caller sets.
    makeRunning(Bundle{.payload = QByteArray(256 * 1024, 'x')});

    // Soft limits: a helper without the right to raise hard ones lifts these alone.
    auto r = runner("ulimit -S -f 16 && ulimit -S -t 1 || exit 1\n" + serveHelper(kUser));
    const QString source = QDir(running).canonicalPath();
    EXPECT_EQ(r->Auth("/bin/cp", {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}),
              QByteArray());
    EXPECT_EQ(r->exitStatus(), 0);
    EXPECT_EQ(QFileInfo(copy + QStringLiteral("/Contents/Resources/payload.bin")).size(),
              256 * 1024);
    EXPECT_EQ(entriesOf(appsFolder), QStringList{QStringLiteral("Glarvin.app")});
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
        QProcess::execute("chown", {"-R", "65534", running});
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
