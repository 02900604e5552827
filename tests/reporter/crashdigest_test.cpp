// The digest of a crash report: each fixture is a small report aimed at one rule.
#include "reporterfixture.h"

#include "framework/folderitem.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A report as the system writes one: header, the crashed thread, another thread, the images.
const char *const kFullReport =
    "Process:         Glarvin [4242]\n"
    "Path:            /Applications/Glarvin.app/Contents/MacOS/Glarvin\n"
    "Identifier:      com.quorvenix.Glarvin\n"
    "Version:         1.0.0 (100)\n"
    "Code Type:       X86 (Native)\n"
    "\n"
    "Date/Time:       2011-05-06 07:08:09.123 +0200\n"
    "OS Version:      Mac OS X 10.6.8 (10K549)\n"
    "Report Version:  6\n"
    "\n"
    "Exception Type:  EXC_BAD_ACCESS (SIGSEGV)\n"
    "Exception Codes: KERN_INVALID_ADDRESS at 0x0000000000000000\n"
    "Crashed Thread:  1  Dispatch queue: worker\n"
    "\n"
    "Thread 0:\n"
    "0   libSystem.B.dylib             \t0x9a4f mach_msg_trap + 10\n"
    "\n"
    "Thread 1 Crashed:\n"
    "0   libSystem.B.dylib             \t0x9a4f __pthread_kill + 10\n"
    "1   Glarvin                       0x1234 0x1000 + 564\n"
    "12  Glarvin                       \t0x5678 0x1000 + 18040\n"
    "\n"
    "Thread 1 crashed with X86 Thread State (32-bit):\n"
    "  eax: 0x00000000\n"
    "\n"
    "Binary Images:\n"
    "    0x1000 -     0x4fff +Glarvin 1.0.0 (100) <0A1B> "
    "/Applications/Glarvin.app/Contents/MacOS/Glarvin\n"
    "   0x90000 -    0x9ffff +com.example.plugin 2.0.6 (2.0.6) <1234-ABCD> "
    "/Library/InputManagers/Plugin.bundle/Plugin\n"
    "   0xa0000 -    0xaffff  libSystem.B.dylib 125.2.11 (125.2.11) <7788> "
    "/usr/lib/libSystem.B.dylib\n"
    "   0xb0000 -    0xbffff +org.user.thing 1.0 (1) <99> /Users/al/library/Thing.bundle/Thing\n";

// The digest keeps the report name, the date, OS and report version lines, then joins path,
// version and code type, and joins exception type and codes. Only the crashed thread is kept, with
// frame numbers dropped and an address after a tab dropped. Images marked '+' other than the
// program's own follow as identifier, version and path, then END.
const char *const kFullDigest =
    "Report: Glarvin_2011-05-06-070809_mac.crash\n\n"
    "Date/Time:       2011-05-06 07:08:09.123 +0200\n"
    "OS Version:      Mac OS X 10.6.8 (10K549)\n"
    "Report Version:  6\n"
    "/Applications/Glarvin.app/Contents/MacOS/Glarvin  1.0.0 (100)  X86 (Native)\n"
    "EXC_BAD_ACCESS (SIGSEGV)  KERN_INVALID_ADDRESS at 0x0000000000000000\n"
    "\n"
    "Thread 1 Crashed:\n"
    "libSystem.B.dylib             \t__pthread_kill + 10\n"
    "Glarvin                       0x1234 0x1000 + 564\n"
    "Glarvin                       \t0x1000 + 18040\n"
    "\n"
    "Third Party Plugins: \n"
    "com.example.plugin 2.0.6  /Library/InputManagers/Plugin.bundle/Plugin\n"
    "org.user.thing 1.0  /Users/al/library/Thing.bundle/Thing\n"
    "END";

} // namespace

class CrashDigest : public ReporterTest
{
protected:
    // Writes the content to a file under the temporary folder and returns the reporter's digest of
    // it.
    QString digestOf(const QString &name, const QByteArray &content)
    {
        const QString path = m_folder.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        return reporter.CleanReport(FolderItem::Create(path));
    }
    // Removed together with its contents when the fixture is destroyed.
    QTemporaryDir m_folder;
};

TEST_F(CrashDigest, ReportsGiveTheirDigests)
{
    const struct
    {
        const char *name;
        QByteArray report;
        QString digest;
    } cases[] = {
        {"full report", kFullReport, QLatin1String(kFullDigest)},
        {"no crashed thread (a hang)",
         "Path: /x\nDate/Time: 1\nOS Version: 2\nThread 0:\n0 a 0x1 b\n",
         QStringLiteral(
             "Report: Glarvin_2011-05-06-070809_mac.crash\n\nDate/Time: 1\nOS Version: 2\nEND")},
        {"exception after the crashed thread, lower-case keys, versions apart",
         "path: /p\nReport Version: 9\nOS Version: 10\nversion:  3.1 \nCODE TYPE: X86\n"
         "Crashed Thread: 0\nException Type: late\n\nThread 0 Crashed:\n0   a \t0xff b + "
         "1\n\nBinary Images:\n",
         QStringLiteral(
             "Report: Glarvin_2011-05-06-070809_mac.crash\n\nReport Version: 9\nOS Version: 10\n"
             "/p  3.1  X86\n  \n\nThread 0 Crashed:\na \tb + 1\n\nThird Party Plugins: \nEND")},
        {"thread block missing",
         "Crashed Thread: 3\n\nThread 0 Crashed:\n0 x\n",
         QStringLiteral("Report: Glarvin_2011-05-06-070809_mac.crash\n\n    \n  \n\n\n\nThird "
                        "Party Plugins: \nEND")},
        {"empty report", "", QStringLiteral("Report: Glarvin_2011-05-06-070809_mac.crash\n\nEND")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(digestOf(QStringLiteral("Glarvin_2011-05-06-070809_mac.crash"), c.report),
                  c.digest);
    }
}

TEST_F(CrashDigest, FailuresBecomeOneLine)
{
    // Failures come back as one line of text instead of a digest.
    EXPECT_EQ(reporter.CleanReport(nullptr), QStringLiteral("Report file is NIL"));
    const QString missing = m_folder.path() + QStringLiteral("/gone.crash");
    EXPECT_EQ(reporter.CleanReport(FolderItem::Create(missing)),
              QStringLiteral("The Crash Report doesn't exists at ") + missing);
    // Root ignores file permissions, so the unreadable-file case runs only for other users.
    if (geteuid() != 0) {
        const QString locked = m_folder.path() + QStringLiteral("/locked.crash");
        digestOf(QStringLiteral("locked.crash"), "Crashed Thread: 0\n");
        QFile::setPermissions(locked, QFileDevice::Permissions());
        EXPECT_EQ(reporter.CleanReport(FolderItem::Create(locked)),
                  QStringLiteral("Unable to open the crash report at ") + locked);
    }
    // A pipe blocked the reader for good; a link was followed to a file that is not the report.
    const QString real = m_folder.path() + QStringLiteral("/real.txt");
    digestOf(QStringLiteral("real.txt"), "Crashed Thread: 0\n");
    const QString pipe = m_folder.path() + QStringLiteral("/pipe.crash");
    const QString link = m_folder.path() + QStringLiteral("/link.crash");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(real, link));
    // A FIFO or a symbolic link must be refused within 5 s with the same unable-to-open line.
    for (const QString &path : {pipe, link}) {
        SCOPED_TRACE(path.toStdString());
        QString digest;
        EXPECT_TRUE(testenv::endsWithin(
            5000, path, [&] { digest = reporter.CleanReport(FolderItem::Create(path)); }));
        EXPECT_EQ(digest, QStringLiteral("Unable to open the crash report at ") + path);
    }
}

TEST_F(CrashDigest, AReportBeyondTheCapIsReadOnlyUpToIt)
{
    // The image line lies past the cap: the digest holds the header and thread, not the image.
    QByteArray report =
        "Crashed Thread: 0\n\nThread 0 Crashed:\n0   a \t0x1 f + 1\n\nBinary Images:\n";
    // Spaces the size of the read cap push the image line past the cap, so the plugin is never
    // read.
    report += QByteArray(StreamlinedErrorReporter::kCrashReportReadCap, ' ') + '\n';
    report += "0x1 - 0x2 +com.late.plugin 1 (1) <9> /Library/Late\n";
    const QString digest = digestOf(QStringLiteral("big.crash"), report);
    EXPECT_TRUE(digest.contains(QStringLiteral("Thread 0 Crashed:\na \tf + 1\n")));
    EXPECT_FALSE(digest.contains(QStringLiteral("com.late.plugin")));
    // The plugin section is still emitted, empty, before END.
    EXPECT_TRUE(digest.endsWith(QStringLiteral("Third Party Plugins: \nEND")));
}
