// The crash flag across runs, the crash dialog and the checkpoint log.
#include "reporterfixture.h"

#include "reporter/crashwriter.h"
#include "reporter/reporterstate.h"

#include "platform/cfpreferences.h"

#include "framework/systemlog.h"

#include <QDateTime>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <signal.h>

namespace {

// Creates missing parent folders and overwrites any existing file. On an open failure the ASSERT
// only returns from this helper, so the caller goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file's time as the detector reads it: birth where the file system records it, else change.
qint64 fileTime(const QString &path)
{
    // Falls back to lastModified when the file system gives no birth time; the result is in
    // milliseconds since the epoch.
    const QFileInfo info(path);
    QDateTime time = info.birthTime();
    if (!time.isValid())
        time = info.lastModified();
    return time.toMSecsSinceEpoch();
}

// Waits until a file written now is stamped later than the one at `previous`. File systems stamp
// files from a clock that moves in steps of several milliseconds, so a wall clock that has moved
// on is not enough: a probe file is written until its stamp is later.
void waitForALaterFileTime(const QString &previous)
{
    const qint64 before = fileTime(previous);
    // The probe file sits in the same folder, so it is stamped by the same file system as
    // `previous`.
    const QString probe = QFileInfo(previous).path() + QStringLiteral("/probe.tmp");
    const bool later = QTest::qWaitFor(
        [&] {
            // Each poll writes, stamps and removes the probe file, so nothing is left behind
            // either way.
            writeFile(probe, "x");
            const qint64 now = fileTime(probe);
            QFile::remove(probe);
            return now > before;
        },
        10000);
    // The failure is recorded without stopping the test.
    if (!later)
        ADD_FAILURE() << "the file stamps did not move on within 10 s";
}

// A report whose crashed thread has so many frames that its digest is longer than a form takes.
QByteArray longReport()
{
    // A header with the fields the digest reads, then one crashed thread.
    QByteArray report = "Process:         Glarvin [4242]\n"
                        "Path:            /opt/Glarvin.app/Contents/MacOS/Glarvin\n"
                        "Version:         1.0.0 (100)\n"
                        "Code Type:       X86-64\n\n"
                        "Exception Type:  SIGSEGV\n"
                        "Exception Codes: SEGV_MAPERR at 0x0000000000000000\n"
                        "Crashed Thread:  0\n\n"
                        "Thread 0 Crashed:\n";
    // 300 frames make the digest longer than the 5,120-character cut. The frame number is i modulo
    // 100 padded to four characters, so i = 107 gives "7   ".
    for (int i = 0; i < 300; ++i)
        report += QByteArray::number(i % 100).leftJustified(4, ' ') +
                  "Glarvin                         \t0x000055d5e1234567 crashNow + 4\n";
    return report + "\nBinary Images:\n";
}

} // namespace

class CrashDetector : public ReporterTest
{
};

// Both an absent flag and a stored false count as a clean previous run.
TEST_F(CrashDetector, ACleanPreviousRunSetsTheFlagAndShowsNothing)
{
    const bool no = false;
    // A null pointer stands for an absent key, as the trace label shows.
    const bool *stored[] = {nullptr, &no};
    for (const bool *value : stored) {
        SCOPED_TRACE(value ? "stored False" : "absent");
        storeCrashFlag(value);
        reporter.CrashDetectorInstall();
        // Install sets the flag for the run that is now starting.
        EXPECT_EQ(storedCrashFlag(), 1);
        EXPECT_TRUE(dialogs->shown().isEmpty());
        EXPECT_FALSE(StreamlinedErrorReporter::CheckPointLogging());
        EXPECT_FALSE(QFile::exists(desktop() + QStringLiteral("/Glarvin.log")));
    }
    // A value of another type reads as no crash.
    CFPreferences::setStringValue(QStringLiteral("crashDector"), QStringLiteral("yes"));
    CFPreferences::Synchronize();
    CFPreferences::resetForTesting();
    reporter.CrashDetectorInstall();
    EXPECT_EQ(storedCrashFlag(), 1);
    EXPECT_TRUE(dialogs->shown().isEmpty());

    // Remove is the clean-quit step that clears the flag.
    reporter.CrashDetectorRemove();
    EXPECT_EQ(storedCrashFlag(), 0);
}

TEST_F(CrashDetector, AnUncleanRunWithoutAReportLogsOneLine)
{
    const bool yes = true;
    storeCrashFlag(&yes);
    // A fixed clock makes the time in the log line predictable.
    reporter::detail::setNowForTesting([] { return QDateTime(QDate(2026, 7, 8), QTime(9, 5, 3)); });
    reporter.CrashDetectorInstall();

    EXPECT_TRUE(dialogs->shown().isEmpty());
    EXPECT_EQ(storedCrashFlag(), 1);
    EXPECT_TRUE(StreamlinedErrorReporter::CheckPointLogging());
    EXPECT_EQ(StreamlinedErrorReporter::CheckPoint(), QString());
    // Line format: the system locale's short date, a space, HH:mm:ss, a space, the text, then a
    // line end.
    EXPECT_EQ(readDesktopFile(QStringLiteral("Glarvin.log")),
              QLocale::system().toString(QDate(2026, 7, 8), QLocale::ShortFormat) +
                  QStringLiteral(" 09:05:03 Glarvin believes it crashed last time it was used. "
                                 "Searching for a crash log...\n"));
    // Later checkpoints of this run are logged; the empty text never is.
    StreamlinedErrorReporter::setCheckPoint(QStringLiteral("Aligning"));
    StreamlinedErrorReporter::setCheckPoint(QString());
    // Two lines, the install line and "Aligning", show the empty checkpoint added none.
    EXPECT_EQ(readDesktopFile(QStringLiteral("Glarvin.log")).count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(readDesktopFile(QStringLiteral("Glarvin.log"))
                    .endsWith(QStringLiteral(" 09:05:03 Aligning\n")));
}

TEST_F(CrashDetector, TheNewestReportOfTheProgramIsOffered)
{
    const bool yes = true;
    storeCrashFlag(&yes);
    // The reports are written with pauses in between, so their file times are strictly ordered.
    writeFile(reportsFolder() + QStringLiteral("/Glarvin_older.crash"), "Report Version: old\n");
    waitForALaterFileTime(reportsFolder() + QStringLiteral("/Glarvin_older.crash"));
    // Another letter case of the name counts.
    writeFile(reportsFolder() + QStringLiteral("/glarvin_newest.crash"), longReport());
    waitForALaterFileTime(reportsFolder() + QStringLiteral("/glarvin_newest.crash"));
    writeFile(reportsFolder() + QStringLiteral("/Other_even_newer.crash"),
              "Report Version: other\n");

    // `enhancer` plants a framework file in the system folder before install. An empty `linkStart`
    // means no link may be opened.
    struct Case
    {
        DialogButton answer;
        bool enhancer;
        QByteArray linkStart;
    };
    const Case cases[] = {
        {DialogButton::Cancel, false, QByteArray()},
        {DialogButton::Action,
         false,
         "https://www.quorvenix.com/contact/reportForm.php?type=Crash%20Report&id="},
        {DialogButton::Alternate, true, "https://www.quorvenix.com/support/unsaneProblems.php"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.answer));
        // Only the last row plants the file, so the rows before it see no framework.
        if (c.enhancer)
            writeSystemFile(QStringLiteral("Library/Frameworks/ApplicationEnhancer.framework"),
                            "x");
        // The fakes are reset for each row, so shown() and opened() hold only this row's install.
        dialogs->clear();
        links->clear();
        dialogs->answer(c.answer);
        reporter.CrashDetectorInstall();

        ASSERT_EQ(dialogs->shown().size(), 1);
        const MessageDialog &d = dialogs->shown().front();
        EXPECT_EQ(d.title, QStringLiteral("Glarvin"));
        EXPECT_EQ(d.icon, MessageDialog::Icon::Question);
        EXPECT_EQ(d.actionCaption, QStringLiteral("Send Report"));
        EXPECT_EQ(d.cancelCaption, QStringLiteral("Ignore"));
        EXPECT_TRUE(d.cancelVisible);
        const QString available =
            QStringLiteral(" If the application crashed please click on \"Send "
                           "Report\" to send the crash report to Quorvenix.");
        // With the framework present, the dialog offers a third button and a different message.
        if (c.enhancer) {
            EXPECT_TRUE(d.alternateVisible);
            EXPECT_EQ(d.alternateCaption, QStringLiteral("Removal Info..."));
            EXPECT_TRUE(d.message.contains(QStringLiteral("if Glarvin continues to crash")));
            EXPECT_TRUE(
                d.explanation.startsWith(QStringLiteral("Glarvin has detected that it crashed or "
                                                        "was force quit last time it was used. "
                                                        "Glarvin has detected the presence of")));
        } else {
            EXPECT_FALSE(d.alternateVisible);
            EXPECT_EQ(d.message,
                      QStringLiteral("Glarvin crashed or was force quite last time it was used."));
            EXPECT_EQ(d.explanation,
                      QStringLiteral("Glarvin has detected that it crashed or was force "
                                     "quit last time it was used.") +
                          available);
        }
        if (c.linkStart.isEmpty()) {
            EXPECT_TRUE(links->opened().isEmpty());
        } else {
            ASSERT_EQ(links->opened().size(), 1);
            EXPECT_TRUE(links->opened().front().toEncoded().startsWith(c.linkStart))
                << links->opened().front().toEncoded().constData();
        }
        if (c.answer == DialogButton::Action) {
            QString sent;
            // Scans every pair for errorReport, rather than relying on its position in the query.
            for (const auto &[key, value] : queryOf(links->opened().front())) {
                if (key == QLatin1String("errorReport"))
                    sent = value;
            }
            // The digest of the newest report, cut to 5,120 characters, between line ends.
            EXPECT_EQ(sent.size(), 5120 + 2);
            // The digest names its report, proving the newest file was chosen over the older one.
            EXPECT_TRUE(sent.startsWith(QStringLiteral("\nReport: glarvin_newest.crash\n\n")))
                << sent.left(200).toStdString();
            EXPECT_TRUE(
                sent.contains(QStringLiteral("SIGSEGV  SEGV_MAPERR at 0x0000000000000000\n")));
        }
        // No answer changes the flag; it turns False only with the quit.
        EXPECT_EQ(storedCrashFlag(), 1);
        EXPECT_EQ(StreamlinedErrorReporter::CheckPoint(), QString());
        EXPECT_TRUE(readDesktopFile(QStringLiteral("Glarvin.log"))
                        .endsWith(QStringLiteral(
                            " Found log file, showing dialog and preparing to send back.\n")));
    }
}

TEST_F(CrashDetector, ADesktopThatCannotBeWrittenNeverStopsStartUp)
{
    const bool yes = true;
    storeCrashFlag(&yes);
    // Without the desktop folder the checkpoint log cannot be created.
    ASSERT_TRUE(QDir(desktop()).removeRecursively());
    framework::clearSystemLog();

    // Install must not throw; the failure is reported in the system log instead.
    EXPECT_NO_THROW(reporter.CrashDetectorInstall());
    EXPECT_TRUE(StreamlinedErrorReporter::CheckPointLogging());
    EXPECT_EQ(storedCrashFlag(), 1);
    bool logged = false;
    for (const auto &entry : framework::systemLogEntries())
        logged =
            logged || entry.text.startsWith(QStringLiteral("Could not write the checkpoint log: "));
    EXPECT_TRUE(logged);
}

TEST_F(CrashDetector, CheckpointsAreLoggedOnlyWhileLoggingIsOn)
{
    reporter::detail::setNowForTesting(
        [] { return QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59)); });
    // Logging is off by default: the checkpoint is stored but not written.
    StreamlinedErrorReporter::setCheckPoint(QStringLiteral("quiet"));
    EXPECT_EQ(StreamlinedErrorReporter::CheckPoint(), QStringLiteral("quiet"));
    EXPECT_FALSE(QFile::exists(desktop() + QStringLiteral("/Glarvin.log")));
    StreamlinedErrorReporter::setCheckPointLogging(true);
    StreamlinedErrorReporter::setCheckPoint(QStringLiteral("loud"));
    EXPECT_EQ(readDesktopFile(QStringLiteral("Glarvin.log")),
              QLocale::system().toString(QDate(2026, 1, 2), QLocale::ShortFormat) +
                  QStringLiteral(" 23:59:59 loud\n"));
}

TEST_F(CrashDetector, TheCrashWriterTakesTheFatalSignalsUntilUninstalled)
{
    struct sigaction before
    {
    };
    // A null new action only reads the current handler, so this call changes nothing.
    sigaction(SIGSEGV, nullptr, &before);
    StreamlinedErrorReporter::init(QStringLiteral("Glarvin"));
    struct sigaction during
    {
    };
    sigaction(SIGSEGV, nullptr, &during);
    // Init installs a three-argument handler of its own and creates the reports folder.
    EXPECT_TRUE(during.sa_flags & SA_SIGINFO);
    EXPECT_NE(reinterpret_cast<void *>(during.sa_sigaction),
              reinterpret_cast<void *>(before.sa_sigaction));
    EXPECT_TRUE(QDir(reportsFolder()).exists());
    reporter::CrashWriter::uninstall();
    struct sigaction after
    {
    };
    sigaction(SIGSEGV, nullptr, &after);
    // Uninstall puts back exactly the handler that was there before init.
    EXPECT_EQ(reinterpret_cast<void *>(after.sa_sigaction),
              reinterpret_cast<void *>(before.sa_sigaction));
}
