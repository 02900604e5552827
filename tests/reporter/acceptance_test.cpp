// Whole programs: a probe that starts like Glarvin and fails on purpose, and Glarvin itself.
#include "reporterfixture.h"

#include "reporter/crashwriter.h"

#include "framework/folderitem.h"
#include "framework/systemlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <functional>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Result of one probe run. `code` stays -1 unless the run fills it in, and `out` holds only
// standard output.
struct ProbeRun
{
    QString out;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;

    QStringList lines(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            if (line.startsWith(prefix))
                found << line.mid(prefix.size());
        }
        return found;
    }
};

// Starts the probe binary named by the build macro and blocks until it ends. A run that takes
// longer than 60 s is killed and then awaited again, so the caller always gets a finished process
// with its status and code.
ProbeRun runProbe(const QStringList &arguments)
{
    QProcess probe;
    // Standard error goes straight to the test's own stderr, so `out` holds only the probe's
    // prefixed lines and `lines()` never sees diagnostics.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(GLARVIN_REPORTER_PROBE), arguments);
    ProbeRun run;
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
    }
    // Read only after the process has finished, so every line the probe printed is in the buffer.
    run.out = QString::fromUtf8(probe.readAllStandardOutput());
    run.status = probe.exitStatus();
    run.code = probe.exitCode();
    return run;
}

// An unreadable or missing file reads as an empty string, so callers cannot tell the two cases
// apart.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Bare file names (no folder), sorted by name, so two reports come back in a stable order.
QStringList crashReports(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.crash")}, QDir::Files, QDir::Name);
}

} // namespace

class ReporterAcceptance : public ReporterTest
{
};

// The "throw" probe raises an exception that the reporter catches. The second argument picks the
// dialog button the probe's fake answers with: action, cancel or alternate.
TEST_F(ReporterAcceptance, AnUnhandledExceptionIsRecordedShownAndSent)
{
    const ProbeRun sent = runProbe({QStringLiteral("throw"), QStringLiteral("action")});
    EXPECT_EQ(sent.status, QProcess::NormalExit);
    EXPECT_EQ(sent.code, 0);
    // Exactly one "continued" line proves the process went on running after the report was sent.
    EXPECT_EQ(sent.lines(QStringLiteral("continued")).size(), 1) << sent.out.toStdString();

    // The DIALOG line is '|'-separated. With no DIALOG line, value(0) is empty and splits into a
    // single field, so the size check below fails and prints the output.
    const QStringList dialog =
        sent.lines(QStringLiteral("DIALOG ")).value(0).split(QLatin1Char('|'));
    // Eight fields: icon, title, message, explanation, the three button captions and the answer
    // given.
    ASSERT_EQ(dialog.size(), 8) << sent.out.toStdString();
    EXPECT_EQ(dialog[0], QStringLiteral("caution"));
    EXPECT_EQ(dialog[1], QStringLiteral("Glarvin"));
    EXPECT_EQ(dialog[2], QStringLiteral("Glarvin Encountered an error"));
    // The probe prints carriage returns as the two characters backslash and r, so the expected
    // text is spelt with escaped backslashes.
    EXPECT_TRUE(dialog[3].contains(QStringLiteral("\" occured in ")));
    EXPECT_TRUE(dialog[3].endsWith(
        QStringLiteral("\\r\\rSending an Error Report requires an active internet connection.")));
    // The last three captions are fixed, and the final field names the button that was answered.
    EXPECT_EQ(dialog.mid(4),
              QStringList({"Send Report", "Ignore", "Quit Glarvin", "default-action"}));

    const QStringList printed = sent.lines(QStringLiteral("LINK "));
    ASSERT_EQ(printed.size(), 1);
    // fromEncoded keeps the percent-encoding as printed, so the query can be split into pairs
    // before decoding.
    const QUrl link = QUrl::fromEncoded(printed.front().toLatin1());
    EXPECT_TRUE(printed.front().startsWith(QStringLiteral(
        "https://www.quorvenix.com/contact/reportForm.php?type=Error%20Report&id=")));
    // The key order is checked exactly, not just the set of keys.
    EXPECT_EQ(keysOf(link),
              QStringList({"type",
                           "id",
                           "errorReport",
                           "hw",
                           "gc",
                           "ss",
                           "lg",
                           "an",
                           "ab",
                           "appVersion",
                           "appUsage",
                           "processor",
                           "m",
                           "n",
                           "b"}));
    // The third query pair is errorReport; `.second` is its decoded value. If the pair were
    // missing, value(2) would give an empty pair and the check below would fail.
    const QString report = queryOf(link).value(2).second;
    // The first double quote of a value is dropped; the second travels encoded.
    EXPECT_TRUE(
        report.startsWith(QStringLiteral("\nMessage: (42) The probe failed on purpose\"\n")))
        << report.toStdString();
    // In the raw link the surviving quote and the line end appear percent-encoded, as %22 and %0A.
    EXPECT_TRUE(printed.front().contains(QStringLiteral("on%20purpose%22%0A")));

    const QString file = readDesktopFile(QStringLiteral("Glarvin Error Report.txt"));
    EXPECT_TRUE(file.startsWith(QStringLiteral("## Error Report created and written to disk at ")));
    // The record on disk keeps both quotes, unlike the sent value.
    EXPECT_TRUE(file.contains(QStringLiteral("\nMessage: (42) The probe failed \"on purpose\"\n")));

    // Ignore carries on without a link; the record is appended.
    const ProbeRun ignored = runProbe({QStringLiteral("throw"), QStringLiteral("cancel")});
    EXPECT_EQ(ignored.code, 0);
    EXPECT_EQ(ignored.lines(QStringLiteral("continued")).size(), 1);
    EXPECT_TRUE(ignored.lines(QStringLiteral("LINK ")).isEmpty());
    // Two headers in the same file show that the second run appended to the record rather than
    // replacing it.
    EXPECT_EQ(readDesktopFile(QStringLiteral("Glarvin Error Report.txt"))
                  .count(QStringLiteral("## Error Report created")),
              2);

    // Quit ends the process with 173 at once: the crash flag stays set for the next start.
    const ProbeRun quit = runProbe({QStringLiteral("throw"), QStringLiteral("alternate")});
    EXPECT_EQ(quit.status, QProcess::NormalExit);
    // A normal exit with code 173, not a signal; no "continued" line follows.
    EXPECT_EQ(quit.code, 173);
    EXPECT_TRUE(quit.lines(QStringLiteral("continued")).isEmpty());
    // The quit path skips clearing the flag, so it reads 1 on the next start.
    EXPECT_EQ(storedCrashFlag(), 1);
}

TEST_F(ReporterAcceptance, ASegmentationFaultLeavesAReportTheNextStartOffers)
{
    const ProbeRun crashed = runProbe({QStringLiteral("segv")});
    EXPECT_EQ(crashed.status, QProcess::CrashExit);
    // For a CrashExit the test expects QProcess to report the terminating signal number as the
    // exit code.
    EXPECT_EQ(crashed.code, SIGSEGV);

    const QStringList reports = crashReports(reportsFolder());
    ASSERT_EQ(reports.size(), 1);
    // Name shape: the program name, date, six-digit time of day, then an underscore, the host and
    // ".crash".
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Glarvin_\\d{4}-\\d\\d-\\d\\d-\\d{6}_.+\\.crash$"))
            .match(reports.front())
            .hasMatch())
        << reports.front().toStdString();
    const QString path = reportsFolder() + QLatin1Char('/') + reports.front();
    // 0x0077 masks the group and other permission bits; all of them must be clear.
    EXPECT_EQ(int(QFile::permissions(path) & 0x0077), 0) << "readable by its owner only";
    const QString digest = reporter.CleanReport(FolderItem::Create(path));
    EXPECT_TRUE(digest.contains(QStringLiteral("/glarvin_reporter_probe  1.0.0 (100)  X86-64\n")))
        << digest.toStdString();
    EXPECT_TRUE(digest.contains(QStringLiteral("\nSIGSEGV  SEGV_MAPERR at 0x0000000000000000\n")));
    // The crashed frame is named by its symbol, its address gone.
    const qsizetype thread = digest.indexOf(QStringLiteral("\nThread 0 Crashed:\n"));
    ASSERT_GE(thread, 0) << digest.toStdString();
    // The text starts with "\nThread 0 Crashed:\n", so section 0 is empty, section 1 is the header
    // and section 2 is the first frame.
    const QString frame = digest.mid(thread).section(QLatin1Char('\n'), 2, 2);
    EXPECT_TRUE(frame.startsWith(QStringLiteral("glarvin_reporter_probe"))) << frame.toStdString();
    // The frame keeps its symbol, and its hexadecimal address has been stripped.
    EXPECT_TRUE(frame.contains(QStringLiteral("crashNow")) && !frame.contains(QStringLiteral("0x")))
        << frame.toStdString();

    // The segfault left the flag set, so this start offers the report and answers Send Report.
    const ProbeRun next = runProbe({QStringLiteral("start"), QStringLiteral("action")});
    EXPECT_EQ(next.code, 0);
    const QStringList dialog =
        next.lines(QStringLiteral("DIALOG ")).value(0).split(QLatin1Char('|'));
    ASSERT_EQ(dialog.size(), 8) << next.out.toStdString();
    // The crash dialog uses the question icon, not the caution icon of the exception dialog.
    EXPECT_EQ(dialog[0], QStringLiteral("question"));
    EXPECT_EQ(dialog[2],
              QStringLiteral("Glarvin crashed or was force quite last time it was used."));
    const QStringList printed = next.lines(QStringLiteral("LINK "));
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed.front().contains(QStringLiteral("?type=Crash%20Report&id=")));
    const QString sent = queryOf(QUrl::fromEncoded(printed.front().toLatin1())).value(2).second;
    // The sent value is the same digest the test computed, cut to 5,120 characters and wrapped in
    // one line end on each side.
    EXPECT_EQ(sent, QLatin1Char('\n') + digest.left(5120) + QLatin1Char('\n'));

    // A crash on another thread names that thread.
    const ProbeRun worker = runProbe({QStringLiteral("segv-thread")});
    EXPECT_EQ(worker.code, SIGSEGV);
    const QStringList both = crashReports(reportsFolder());
    // The second crash adds its own report beside the first, which is kept.
    ASSERT_EQ(both.size(), 2);
    for (const QString &name : both) {
        const QString text = readFile(reportsFolder() + QLatin1Char('/') + name);
        const QString number = QRegularExpression(QStringLiteral("\nCrashed Thread:\\s+(\\d+)\n"))
                                   .match(text)
                                   .captured(1);
        // Skips the main-thread report from above, and any file without a Crashed Thread line.
        if (name == reports.front() || number.isEmpty())
            continue;
        // The number comes from the raw report, and the worker thread must not be thread 0.
        EXPECT_NE(number, QStringLiteral("0"));
        const QString threadDigest =
            reporter.CleanReport(FolderItem::Create(reportsFolder() + QLatin1Char('/') + name));
        EXPECT_TRUE(threadDigest.contains(QStringLiteral("\nThread ") + number +
                                          QStringLiteral(" Crashed:\nglarvin_reporter_probe")))
            << threadDigest.toStdString();
        EXPECT_TRUE(threadDigest.contains(QStringLiteral("crashNow")));
    }
}

TEST_F(ReporterAcceptance, AForcedQuitBringsTheCrashDialogAndACleanQuitDoesNot)
{
    // The segfault leaves the flag set, so a plain start shows exactly one dialog.
    ASSERT_EQ(runProbe({QStringLiteral("segv")}).code, SIGSEGV);
    EXPECT_EQ(runProbe({QStringLiteral("start")}).lines(QStringLiteral("DIALOG ")).size(), 1);

    const ProbeRun quit = runProbe({QStringLiteral("quit")});
    // The start run above ended without the quit path, so the flag was still set and this run
    // shows a dialog too, before quitting cleanly.
    EXPECT_EQ(quit.lines(QStringLiteral("DIALOG ")).size(), 1) << "the previous run was not quit";
    EXPECT_EQ(storedCrashFlag(), 0);
    // After the clean quit the flag is 0, so no dialog appears.
    EXPECT_TRUE(runProbe({QStringLiteral("start")}).lines(QStringLiteral("DIALOG ")).isEmpty());

    QProcess idle;
    idle.start(QStringLiteral(GLARVIN_REPORTER_PROBE), {QStringLiteral("idle")});
    ASSERT_TRUE(idle.waitForStarted());
    QByteArray said;
    // Output is collected across polls because "ready" may arrive in pieces. The state check ends
    // the wait early if the probe exits first.
    QTRY_VERIFY_WITH_TIMEOUT((said += idle.readAllStandardOutput()).contains("ready") ||
                                 idle.state() != QProcess::Running,
                             60000);
    // Still running here means it printed "ready", so the flag is set when the kill arrives.
    ASSERT_EQ(idle.state(), QProcess::Running);
    ::kill(pid_t(idle.processId()), SIGKILL);
    ASSERT_TRUE(idle.waitForFinished(30000));

    // SIGKILL gave no chance to clear the flag, so this start treats the last run as a crash.
    const ProbeRun after = runProbe({QStringLiteral("start")});
    const QStringList shownDialogs = after.lines(QStringLiteral("DIALOG "));
    ASSERT_EQ(shownDialogs.size(), 1) << after.out.toStdString();
    EXPECT_TRUE(shownDialogs.front().startsWith(
        QStringLiteral("question|Glarvin|Glarvin crashed or was force quite")));
}

TEST_F(ReporterAcceptance, GlarvinItselfTellsACrashFromACleanQuit)
{
    // The real application bundle from the build, not the probe.
    const QString program = testenv::bundleDir() + QStringLiteral("/Contents/MacOS/Glarvin");
    ASSERT_TRUE(QFile::exists(program));
    const QString plist = home().configHome() + QStringLiteral("/com.quorvenix.Glarvin.plist");
    const QString checkpoints = desktop() + QStringLiteral("/Glarvin.log");
    // Rereads the preferences file on each call and looks for the crashDector key followed by
    // <true/> or <false/>. A missing file reads as empty and never matches.
    const auto flag = [&plist](const char *value) {
        return QRegularExpression(
                   QStringLiteral("<key>crashDector</key>\\s*<%1/>").arg(QLatin1String(value)))
            .match(readFile(plist))
            .hasMatch();
    };
    // The offscreen platform lets the program start without a display. The lambda returns whether
    // the process started.
    const auto start = [&program](QProcess &glarvin) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        glarvin.setProcessEnvironment(env);
        glarvin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        glarvin.start(program, {});
        return glarvin.waitForStarted();
    };

    // A run that quits cleanly leaves the flag cleared; the next run sets it and shows nothing.
    QProcess first;
    ASSERT_TRUE(start(first));
    // Waiting until the file says true ensures the run has set its flag before it is stopped.
    QTRY_VERIFY_WITH_TIMEOUT(flag("true"), 60000);
    // terminate() asks for a normal shutdown. An exit code of 0 and a false flag show that the
    // clean-quit path ran.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(flag("false"));

    QProcess second;
    ASSERT_TRUE(start(second));
    QTRY_VERIFY_WITH_TIMEOUT(flag("true"), 60000);
    // No checkpoint log exists because the previous run quit cleanly.
    EXPECT_FALSE(QFile::exists(checkpoints));
    // A segmentation fault: the program's own report is written and the signal still ends it.
    ::kill(pid_t(second.processId()), SIGSEGV);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(second.exitCode(), SIGSEGV);
    const QStringList reports = crashReports(reportsFolder());
    ASSERT_EQ(reports.size(), 1);
    const QString digest = reporter.CleanReport(
        FolderItem::Create(reportsFolder() + QLatin1Char('/') + reports.front()));
    EXPECT_TRUE(digest.contains(
        QStringLiteral("/Glarvin.app/Contents/MacOS/Glarvin  1.0.0 (100)  X86-64\n")));
    EXPECT_TRUE(digest.contains(QStringLiteral("\nSIGSEGV  SI_USER from process ")));

    // The next start finds it and shows the crash dialog (which waits here until killed).
    const QString found =
        QStringLiteral(" Found log file, showing dialog and preparing to send back.");
    QProcess third;
    ASSERT_TRUE(start(third));
    // The crash dialog blocks this run, so the test waits for its checkpoint line and then kills
    // the process.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(checkpoints).contains(found), 60000);
    ::kill(pid_t(third.processId()), SIGKILL);
    ASSERT_TRUE(third.waitForFinished(30000));

    // A forced quit: the flag is still set, so the next start offers the report again.
    QProcess fourth;
    ASSERT_TRUE(start(fourth));
    // The log is appended across runs, so a second found line means the fourth start also saw the
    // flag left set by the SIGKILL.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(checkpoints).count(found) == 2, 60000);
    EXPECT_EQ(readFile(checkpoints)
                  .count(QStringLiteral(" Glarvin believes it crashed last time it was used.")),
              2);
    ::kill(pid_t(fourth.processId()), SIGKILL);
    ASSERT_TRUE(fourth.waitForFinished(30000));
}

TEST_F(ReporterAcceptance, ACrashReportNeverWritesThroughALinkAtItsName)
{
    // Someone who can write the reports folder plants links at the names the next reports would
    // take, for the coming seconds: a report must go under a fresh name of its own instead.
    QDir().mkpath(reportsFolder());
    // Holds "keep" so that any write through a planted link would show up as changed content.
    const QString victim = home().home() + QStringLiteral("/victim.txt");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    // The buffer is zeroed and one byte is withheld, so the name stays terminated even if it is
    // truncated.
    char hostName[128] = {};
    ::gethostname(hostName, sizeof hostName - 1);
    // Slashes become '-' so the planted names use the same name scheme the report writer uses in
    // the name shape checked above.
    const QString host =
        QString::fromLocal8Bit(hostName).replace(QLatin1Char('/'), QLatin1Char('-'));
    const QDateTime now = QDateTime::currentDateTime();
    // Covers from one second before now to 29 seconds after, 31 names in all, so the crash lands
    // on a taken name whenever it happens.
    for (int second = -1; second < 30; ++second) {
        const QString name = QStringLiteral("Glarvin_") +
                             now.addSecs(second).toString(QStringLiteral("yyyy-MM-dd-HHmmss")) +
                             QLatin1Char('_') + host + QStringLiteral(".crash");
        ASSERT_TRUE(QFile::link(victim, reportsFolder() + QLatin1Char('/') + name));
    }

    const ProbeRun crashed = runProbe({QStringLiteral("segv")});
    EXPECT_EQ(crashed.status, QProcess::CrashExit);
    EXPECT_EQ(readFile(victim), QStringLiteral("keep"));
    QStringList written;
    // Only real files count; the 31 planted links are skipped.
    for (const QFileInfo &info : QDir(reportsFolder()).entryInfoList({QStringLiteral("*.crash")}))
        if (!info.isSymLink())
            written << info.fileName();
    ASSERT_EQ(written.size(), 1);
    // The written name carries "-2" before the host part, which none of the planted names has.
    EXPECT_TRUE(written.front().contains(QStringLiteral("-2_"))) << written.front().toStdString();
}

TEST_F(ReporterAcceptance, AReportsFolderThatIsNotTheUsersOwnIsLeftAloneAndGetsNoReport)
{
    // A link at the reports folder once had every start make its target private (a folder 755 ->
    // 700, a file 644 -> 700), and the next crash report went into the folder it led to.
    const QString victim = home().home() + QStringLiteral("/victim");
    // `make` builds the situation, and `otherUser` rows need root for chown. `victimMode` is the
    // file type and mode that must survive, and `reason` is the text the system log must give.
    struct Case
    {
        const char *name;
        std::function<void()> make;
        bool otherUser;
        mode_t victimMode;
        const char *reason;
    };
    const Case cases[] = {
        {"link to a folder",
         [&] {
             QDir().mkpath(victim);
             ::chmod(QFile::encodeName(victim).constData(), 0755);
             // The reports folder path becomes a symbolic link to the 0755 victim folder.
             QFile::link(victim, reportsFolder());
         },
         false,
         S_IFDIR | 0755,
         "a symbolic link"},
        {"link to a file",
         [&] {
             QFile file(victim);
             if (file.open(QIODevice::WriteOnly))
                 file.write("keep");
             file.close();
             ::chmod(QFile::encodeName(victim).constData(), 0644);
             QFile::link(victim, reportsFolder());
         },
         false,
         S_IFREG | 0644,
         "a symbolic link"},
        {"folder of another user",
         [&] {
             QDir().mkpath(victim);
             ::chmod(QFile::encodeName(victim).constData(), 0755);
             ::chown(QFile::encodeName(victim).constData(), 65534, 65534);
             // The folder owned by the other user takes the reports folder's place, so the reports
             // path itself is not the user's own.
             QFile::rename(victim, reportsFolder());
         },
         true,
         S_IFDIR | 0755,
         "belongs to another user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The chown above only works as root; without root the row is skipped.
        if (c.otherUser && testenv::skipRowWithoutRoot(c.name))
            continue;
        // Clears both paths, whether folder, file or link, and recreates only the parent, so each
        // row starts from nothing.
        FolderItem(reportsFolder()).DeleteAll();
        QFile::remove(reportsFolder());
        FolderItem(victim).DeleteAll();
        QFile::remove(victim);
        QDir().mkpath(QFileInfo(reportsFolder()).path());
        c.make();
        // The one that is checked: where the reports would go.
        const QString checked = QFileInfo(reportsFolder()).isSymLink() ? victim : reportsFolder();

        // Clearing the log first means only entries from the init below are counted.
        framework::clearSystemLog();
        StreamlinedErrorReporter::init(QStringLiteral("Glarvin"));
        // Uninstalling right after init restores the test's own signal handlers.
        reporter::CrashWriter::uninstall();
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(checked).constData(), &info), 0);
        // Masks the type and all permission bits, so a mode change such as 0755 to 0700, or a
        // swapped file type, fails the check.
        EXPECT_EQ(info.st_mode & (S_IFMT | 07777), c.victimMode) << "made private";
        bool logged = false;
        for (const auto &entry : framework::systemLogEntries())
            logged = logged || (entry.text.contains(reportsFolder()) &&
                                entry.text.contains(QLatin1String(c.reason)));
        EXPECT_TRUE(logged);

        const ProbeRun crashed = runProbe({QStringLiteral("segv")});
        EXPECT_EQ(crashed.status, QProcess::CrashExit);
        // A folder must hold no report; a file must keep its "keep" content.
        if (S_ISDIR(c.victimMode))
            EXPECT_EQ(crashReports(checked), QStringList()) << "a report was written there";
        else
            EXPECT_EQ(readFile(victim), QStringLiteral("keep"));
        // The probe starts the reporter too, and its start must leave the mode unchanged as well.
        ASSERT_EQ(::stat(QFile::encodeName(checked).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & (S_IFMT | 07777), c.victimMode) << "made private by the probe";
    }
}
