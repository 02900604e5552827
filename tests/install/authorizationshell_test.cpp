#include "installfixture.h"

#include "install/authorizationshell.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

using namespace install;

namespace {

void writeScript(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class PrivilegedRunner : public InstallTest
{
protected:
    void SetUp() override
    {
        InstallTest::SetUp();
        QDir().mkpath(apps());
        QDir().mkpath(trashFiles());
        makeBundle(apps() + QStringLiteral("/Glarvin.app"), Bundle());
        log = home().path() + QStringLiteral("/elevation.log");
    }
    QString elevation(const QByteArray &body)
    {
        const QString path = home().path() + QStringLiteral("/fake-pkexec");
        writeScript(path, "#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(log) + "'\n" + body);
        return path;
    }
    std::unique_ptr<SyncAuth> runner(const QByteArray &body = "exec \"$@\"\n")
    {
        return std::make_unique<SyncAuth>(elevation(body),
                                          QStringLiteral(GLARVIN_INSTALL_HELPER),
                                          QStringList{QDir(apps()).canonicalPath(),
                                                      QDir(trashFiles()).canonicalPath(),
                                                      QDir(running).canonicalPath()});
    }
    int starts() const
    {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        return f.readAll().count('\n');
    }
    QString log;
};

TEST_F(PrivilegedRunner, OneElevationServesEveryCommandAndEachGetsItsOwnOutput)
{
    auto r = runner();
    const QString copy = QDir(apps()).canonicalPath() + QStringLiteral("/Glarvin.app");
    const QString target = QDir(trashFiles()).canonicalPath() + QStringLiteral("/Glarvin");
    EXPECT_EQ(r->Auth(QStringLiteral("/bin/chmod"), {"-R", "u+rwX", "--", copy}), QByteArray());
    EXPECT_EQ(r->ErrorNumber(), 0);
    EXPECT_EQ(r->Auth(QStringLiteral("/bin/mv"), {"-f", "--", copy, target}), QByteArray());
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/Contents/Info.plist")).isFile());
    // A tool's own failure comes back as its output.
    const QByteArray output = r->Auth(QStringLiteral("/bin/chmod"), {"-R", "u+rwX", "--", copy});
    EXPECT_TRUE(output.contains("No such file")) << output.toStdString();
    EXPECT_NE(r->exitStatus(), 0);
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
        {"a copy over an existing one",
         QStringLiteral("/bin/cp"),
         {"-R", "-P", "--preserve=mode,timestamps", "--", source, copy}},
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
        QFile::remove(log);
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
    const QStringList cases[] = {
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
