// The error report: report text, record on the Desktop, dialog and its three answers.
#include "reporterfixture.h"

#include "reporter/reporterstate.h"

#include "framework/exceptions.h"
#include "framework/systemlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace {

// Builds the exception the reporter receives: message and number go to the constructor and the
// frames replace its stack in the given order, so a test decides which frame the dialog names
// first.
RuntimeException errorWith(int number, const QString &message, const QStringList &stack)
{
    RuntimeException error(message, number);
    error.Stack() = stack;
    return error;
}

// Returns the decoded value of the first errorReport pair, or a marker text no expected report
// equals, so a missing key fails the comparison instead of matching an empty string.
QString errorReportOf(const QUrl &link)
{
    for (const auto &[key, value] : ReporterTest::queryOf(link)) {
        if (key == QLatin1String("errorReport"))
            return value;
    }
    return QStringLiteral("<no errorReport>");
}

} // namespace

class ErrorReport : public ReporterTest
{
};

TEST_F(ErrorReport, ReportTextHoldsMessageCheckpointAndStack)
{
    // Two stack entries starting with a control character differ by one character: the case below
    // expects the 255-character one in the report and the 256-character one dropped, while a
    // printable entry of 400 characters stays whole.
    const QString longControl = QChar(1) + QString(254, QLatin1Char('x'));    // 255 bytes
    const QString tooLongControl = QChar(1) + QString(255, QLatin1Char('x')); // 256 bytes
    const QString longPrintable = QString(400, QLatin1Char('p'));
    struct Case
    {
        const char *name;
        int number;
        QString message;
        QString checkPoint;
        QStringList stack;
        QString expected;
    };
    // Each case is the error that goes in and the report text expected both in the link and in the
    // Desktop record; an empty expectation means the link has no errorReport key and the record
    // has nothing between the memory line's empty line and the hardware line.
    const Case cases[] = {
        {"nothing", 0, QString(), QString(), {}, QString()},
        {"number only", 5, QString(), QString(), {}, QStringLiteral("Message: (5) \n")},
        {"message and frames",
         0,
         QStringLiteral("Bad index"),
         QString(),
         {QStringLiteral("Photo.Item"), QStringLiteral("MainWindow.Add")},
         QStringLiteral("Message: (0) Bad index\nPhoto.Item\nMainWindow.Add\n")},
        {"checkpoint",
         3,
         QStringLiteral("x"),
         QStringLiteral("Saving"),
         {QStringLiteral("f")},
         QStringLiteral("Message: (3) x\nCheckPoint: Saving\nf\n")},
        {"raw entries",
         0,
         QString(),
         QString(),
         {longControl, tooLongControl, longPrintable},
         longControl + QLatin1Char('\n') + longPrintable + QLatin1Char('\n')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder keeps links across iterations, so it is cleared to let the size check count
        // only this error's link.
        links->clear();
        // The checkpoint is static and outlives each call, so every case sets it, the empty one
        // included, to keep the previous case's value out of the report.
        StreamlinedErrorReporter::setCheckPoint(c.checkPoint);
        dialogs->answer(DialogButton::Action);
        reporter.HandleError(errorWith(c.number, c.message, c.stack));
        ASSERT_EQ(links->opened().size(), 1);
        const QUrl link = links->opened().front();
        // The first query pair's value names the kind of report; its key is not checked.
        EXPECT_EQ(queryOf(link).value(0).second, QStringLiteral("Error Report"));
        // In the link the report text is wrapped in one newline on each side, e.g. "\nMessage: (5)
        // \n\n" for the number-only case.
        if (c.expected.isEmpty())
            EXPECT_FALSE(keysOf(link).contains(QStringLiteral("errorReport")));
        else
            EXPECT_EQ(errorReportOf(link), QLatin1Char('\n') + c.expected + QLatin1Char('\n'));
        // The same report text stands in the record, after the empty line under the memory line.
        const QString file = readDesktopFile(QStringLiteral("Glarvin Error Report.txt"));
        // The record file is searched for the end of the memory line and its empty line, then the
        // expected text, then the hardware line; on failure the file's tail is printed.
        EXPECT_TRUE(file.contains(QStringLiteral(" obj)\n\n") + c.expected +
                                  QStringLiteral("\nHardware: ")))
            << file.right(2000).toStdString();
    }
}

TEST_F(ErrorReport, RecordsFollowOneAnotherWithTheSystemDescription)
{
    // The fixture laptop supplies the hardware and graphics lines checked below.
    makeLaptop();
    // The offset of 5 * 3600 + 1800 seconds is 5.5 hours, which the header writes as "+5.50".
    reporter::detail::setNowForTesting(
        [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone(5 * 3600 + 1800)); });
    // One Cancel per error, so neither call opens a link and each only writes its record.
    dialogs->answer(DialogButton::Cancel);
    dialogs->answer(DialogButton::Cancel);
    reporter.HandleError(errorWith(7, QStringLiteral("first"), {QStringLiteral("A.b")}));
    reporter.HandleError(errorWith(0, QStringLiteral("second"), {}));

    const QStringList lines =
        readDesktopFile(QStringLiteral("Glarvin Error Report.txt")).split(QLatin1Char('\n'));
    // 4.70 GHz matches the cpufreq maximum of 4700000 kHz, not the 1197 MHz listed in cpuinfo.
    const QString hardware = QStringLiteral("Hardware: LENOVO 20XW0055GE(n 9), 4.70 GHz, 16 GB");
    // The connected card1 is named from its pci.ids entry 73bf, and its memory of 17163091968
    // bytes divided by 1048576 gives 16368 MB.
    const QString graphics =
        QStringLiteral("Graphics: Navi 21 [Radeon RX 6800/6800 XT / 6900 XT] (16368 MB)");
    // The codename in parentheses from os-release is absent; the kernel release set in SetUp
    // stands there instead.
    const QString system = QStringLiteral("Debian GNU/Linux 12 (6.1.0-18-amd64), Quicktime: ");
    const QString head = QStringLiteral(
        "## Error Report created and written to disk at 2026-03-04 05:06:07 (+5.50) ##");
    const QRegularExpression memory(QStringLiteral("^\\d+ MB \\(\\d+ obj\\)$"));
    // A record with one frame takes 13 lines and the second error has none, hence minus one; the
    // file ends with a newline, so split leaves an empty last piece, hence plus one.
    ASSERT_EQ(lines.size(), 2 * 13 - 1 + 1) << lines.join(QLatin1Char('\n')).toStdString();
    for (int record = 0; record < 2; ++record) {
        SCOPED_TRACE(record);
        // Records start every 13 lines because the first has exactly 13; from its sixth line on,
        // the frameless second record sits one line earlier, so offsets subtract record.
        const int at = record * 13;
        EXPECT_EQ(lines[at], head);
        EXPECT_EQ(lines[at + 1], QStringLiteral("Glarvin 1.0.0"));
        EXPECT_TRUE(memory.match(lines[at + 2]).hasMatch()) << lines[at + 2].toStdString();
        EXPECT_EQ(lines[at + 3], QString());
        EXPECT_EQ(lines[at + 4],
                  record == 0 ? QStringLiteral("Message: (7) first")
                              : QStringLiteral("Message: (0) second"));
        EXPECT_EQ(lines[at + 6 - record], QString()) << "extra information (none)";
        EXPECT_EQ(lines[at + 7 - record], hardware);
        EXPECT_EQ(lines[at + 8 - record], graphics);
        EXPECT_EQ(lines[at + 9 - record], system);
        EXPECT_TRUE(lines[at + 10 - record].startsWith(QStringLiteral("Language: ")));
        EXPECT_EQ(lines[at + 11 - record], QString());
        EXPECT_EQ(lines[at + 12 - record], QString());
    }
    EXPECT_EQ(lines[5], QStringLiteral("A.b"));
}

TEST_F(ErrorReport, DialogNamesTheFailingFramesAndOffersThreeButtons)
{
    struct Case
    {
        QStringList stack;
        QString where;
    };
    // The dialog quotes the first frame and names the second as the place; a third frame is left
    // out, and missing frames leave the quotes or the place empty, with the text's spelling kept.
    const Case cases[] = {
        {{QStringLiteral("Photo.Item"),
          QStringLiteral("MainWindow.Add"),
          QStringLiteral("App.Open")},
         QStringLiteral("\"Photo.Item\" occured in MainWindow.Add. ")},
        {{QStringLiteral("Photo.Item")}, QStringLiteral("\"Photo.Item\" occured in . ")},
        {{}, QStringLiteral("\"\" occured in . ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where.toStdString());
        // Cleared each pass so shown() holds only this error's dialog; one Cancel is queued per
        // error.
        dialogs->clear();
        dialogs->answer(DialogButton::Cancel);
        reporter.HandleError(errorWith(1, QStringLiteral("x"), c.stack));
        ASSERT_EQ(dialogs->shown().size(), 1);
        const MessageDialog &d = dialogs->shown().front();
        EXPECT_EQ(d.title, QStringLiteral("Glarvin"));
        EXPECT_EQ(d.message, QStringLiteral("Glarvin Encountered an error"));
        EXPECT_EQ(d.icon, MessageDialog::Icon::Caution);
        // Paragraphs in the explanation are separated by carriage returns, not newlines.
        EXPECT_EQ(d.explanation,
                  c.where +
                      QStringLiteral("Please send this error report to Quorvenix along with an "
                                     "explanation of what you were doing at the time the error "
                                     "occurred.\r\rSending an Error Report requires an active "
                                     "internet connection."));
        EXPECT_EQ(d.actionCaption, QStringLiteral("Send Report"));
        EXPECT_EQ(d.defaultButton, DialogButton::Action);
        EXPECT_TRUE(d.cancelVisible);
        EXPECT_EQ(d.cancelCaption, QStringLiteral("Ignore"));
        EXPECT_TRUE(d.alternateVisible);
        EXPECT_EQ(d.alternateCaption, QStringLiteral("Quit Glarvin"));
    }
    // Ignore sends nothing.
    EXPECT_TRUE(links->opened().isEmpty());
}

TEST_F(ErrorReport, WithoutADesktopFolderTheDialogStillComesAndTheLogSaysWhy)
{
    // Without the Desktop folder the record cannot be written; the check after the call makes sure
    // the reporter did not create the folder again.
    ASSERT_TRUE(QDir(desktop()).removeRecursively());
    framework::clearSystemLog();
    dialogs->answer(DialogButton::Cancel);
    reporter.HandleError(errorWith(1, QStringLiteral("x"), {}));
    EXPECT_EQ(dialogs->shown().size(), 1);
    EXPECT_FALSE(QFile::exists(desktop()));
    bool logged = false;
    // One entry is enough, but it must both start with the fixed prefix and name the missing
    // Desktop folder.
    for (const auto &entry : framework::systemLogEntries())
        logged = logged ||
                 (entry.text.startsWith(QStringLiteral("Could not write the error report: ")) &&
                  entry.text.contains(QStringLiteral("no Desktop folder")));
    EXPECT_TRUE(logged);
}

TEST_F(ErrorReport, EnhancerIsFlaggedInRecordReportAndLink)
{
    // The marker file lies under the fixture system root that SetUp made the reporter's root for
    // system paths.
    writeSystemFile(QStringLiteral("Library/Frameworks/ApplicationEnhancer.framework/Info"), "x");
    dialogs->answer(DialogButton::Action);
    reporter.HandleError(errorWith(2, QStringLiteral("x"), {QStringLiteral("f")}));
    const QString warning = QStringLiteral("!! UNSANITY HAXIES ARE IN MEMORY SPACE !!");
    const QString file = readDesktopFile(QStringLiteral("Glarvin Error Report.txt"));
    // The warning is the record's second line, right after the header, and stands again between
    // the message line and the frame.
    EXPECT_EQ(file.split(QLatin1Char('\n')).value(1), warning);
    EXPECT_TRUE(
        file.contains(QStringLiteral("Message: (2) x\n") + warning + QStringLiteral("\nf\n")));
    ASSERT_EQ(links->opened().size(), 1);
    // The flag has to be the link's last query field.
    EXPECT_TRUE(links->opened().front().toEncoded().endsWith("&unsanity=true"));
}

TEST_F(ErrorReport, AWorkerThreadsErrorIsShownOnTheMainThread)
{
    QThread *dialogThread = nullptr;
    // The responder notes which thread showed the dialog and answers Cancel so nothing is sent.
    dialogs->setResponder([&dialogThread](const MessageDialog &) {
        dialogThread = QThread::currentThread();
        return DialogButton::Cancel;
    });
    std::unique_ptr<QThread> worker(QThread::create(
        [this] { reporter.HandleError(errorWith(1, QStringLiteral("from a worker"), {})); }));
    worker->start();
    // QTRY_VERIFY_WITH_TIMEOUT runs the test thread's event loop while it waits, so a dialog
    // handed to the main thread can be shown before the worker finishes; the wait gives up after
    // 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 30000);
    // The test body runs on the main thread, so equality means the dialog was shown there and not
    // on the worker.
    EXPECT_EQ(dialogThread, QThread::currentThread());
}

TEST_F(ErrorReport, DesktopFilesAreMadePrivateAndOnlyRegularOnesAreWritten)
{
    // A pipe on the Desktop hung the start after an unclean exit and hung HandleError; a link was
    // written through; new files were readable by everyone. A pipe at user-dirs.dirs, where the
    // Desktop is looked up, hung them too.
    const bool yes = true;
    // Each route pairs a Desktop file with the call expected to write it: installing the crash
    // detector over a stored true crash flag, or reporting an error answered with Cancel.
    struct Route
    {
        QString file;
        std::function<void()> write;
    };
    const Route routes[] = {
        {QStringLiteral("Glarvin.log"),
         [&] {
             storeCrashFlag(&yes);
             reporter.CrashDetectorInstall();
         }},
        {QStringLiteral("Glarvin Error Report.txt"),
         [&] {
             dialogs->answer(DialogButton::Cancel);
             reporter.HandleError(errorWith(1, QStringLiteral("x"), {}));
         }},
    };
    const QString elsewhere = home().path() + QStringLiteral("/elsewhere.txt");
    const QString userDirs = home().configHome() + QStringLiteral("/user-dirs.dirs");
    enum class Kind { None, Pipe, Link, PipeAtUserDirs };
    for (const Route &route : routes) {
        // Each file meets four setups: nothing in place, a named pipe at its path, a symbolic link
        // to a file outside the Desktop, and a named pipe where the Desktop folder is looked up.
        for (const Kind kind : {Kind::None, Kind::Pipe, Kind::Link, Kind::PipeAtUserDirs}) {
            SCOPED_TRACE(route.file.toStdString() + " kind " + std::to_string(int(kind)));
            const QString path = desktop() + QLatin1Char('/') + route.file;
            const QByteArray native = QFile::encodeName(path);
            // Leftovers of the previous kind are removed first; a remove of a missing file just
            // fails.
            QFile::remove(path);
            QFile::remove(elsewhere);
            QFile::remove(userDirs);
            if (kind == Kind::Pipe) {
                ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
            }
            // Without XDG_DESKTOP_DIR, the Desktop is read from user-dirs.dirs.
            std::optional<testenv::ScopedVariable> lookedUp;
            if (kind == Kind::PipeAtUserDirs) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(userDirs).constData(), 0600), 0);
                lookedUp.emplace("XDG_DESKTOP_DIR", QByteArray());
            }
            if (kind == Kind::Link) {
                QFile target(elsewhere);
                ASSERT_TRUE(target.open(QIODevice::WriteOnly));
                target.write("mine\n");
                target.close();
                ASSERT_TRUE(QFile::link(elsewhere, path));
            }
            // Reporter state is reset and the log cleared, so the log check below sees only this
            // run.
            StreamlinedErrorReporter::resetForTesting();
            framework::clearSystemLog();
            // The route must end within 5000 ms; for the user-dirs kind the path passed is that
            // pipe, otherwise the Desktop file.
            EXPECT_TRUE(testenv::endsWithin(
                5000, kind == Kind::PipeAtUserDirs ? userDirs : path, route.write))
                << "blocked on the file";

            struct stat info = {};
            // lstat inspects the path itself, so a symbolic link shows as a link and not as its
            // target.
            ASSERT_EQ(::lstat(native.constData(), &info), 0);
            // With no pipe or link at the Desktop path, the file must come out regular, readable
            // and writable by its owner only, and not empty.
            if (kind == Kind::None || kind == Kind::PipeAtUserDirs) {
                EXPECT_TRUE(S_ISREG(info.st_mode));
                EXPECT_EQ(info.st_mode & 0777, 0600u);
                EXPECT_FALSE(readDesktopFile(route.file).isEmpty());
                continue;
            }
            // Otherwise the pipe or link must still stand where it was.
            EXPECT_EQ(S_ISFIFO(info.st_mode), kind == Kind::Pipe) << "not left alone";
            EXPECT_EQ(S_ISLNK(info.st_mode), kind == Kind::Link) << "not left alone";
            if (kind == Kind::Link) {
                QFile target(elsewhere);
                ASSERT_TRUE(target.open(QIODevice::ReadOnly));
                EXPECT_EQ(target.readAll(), QByteArray("mine\n")) << "written through the link";
            }
            // Some log entry must name both the path and what was found there.
            bool logged = false;
            for (const auto &entry : framework::systemLogEntries()) {
                logged = logged || (entry.text.contains(path) &&
                                    entry.text.contains(kind == Kind::Pipe
                                                            ? QLatin1String("a named pipe")
                                                            : QLatin1String("a symbolic link")));
            }
            EXPECT_TRUE(logged);
        }
    }
}
