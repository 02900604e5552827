/*
 * Checks shell::installLogFile: with GLARVIN_LOG_FILE naming a file when it is installed, lines
 * from SystemLog and from shell::systemLog both end up in that file. When a folder stands at that
 * path, the failure is logged once, not again on the next failed line, and once more after the
 * file has taken a line and then failed again.
 */
#include "app/shellbridge.h"

#include "framework/systemlog.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A marker that no expected contents equal, so a file that cannot be read fails the comparison.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Counts log entries containing the text, not equal to it, since the failure message ends with the
// system's reason.
int linesSaying(const QString &text)
{
    int count = 0;
    for (const framework::SystemLogEntry &entry : framework::systemLogEntries())
        count += entry.text.contains(text) ? 1 : 0;
    return count;
}

} // namespace

// The file GLARVIN_LOG_FILE names takes every line of the log, the lower layers' too; while it
// cannot take them, that is said once, and again each time it stops taking them anew.
TEST(LogFile, TakesEveryLineAndSaysOnceWhenItCannot)
{
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/glarvin.log");
    // Clears the log sink for the test; the one it replaces is put back at the end.
    const framework::SystemLogSink previous = framework::setSystemLogSink({});
    {
        // The variable is set only around installation; the path is taken from it then.
        const testenv::ScopedVariable file("GLARVIN_LOG_FILE", QFile::encodeName(path));
        shell::installLogFile();
    }
    // Clears earlier entries so that only this test's failure messages are counted.
    framework::clearSystemLog();
    const QString cannot = QStringLiteral("The log file ") + path +
                           QStringLiteral(" cannot be written: “") + path + QStringLiteral("”: ");

    SystemLog(QStringLiteral("from the framework"));
    shell::systemLog(QStringLiteral("from the shell"));
    EXPECT_EQ(contents(path), QByteArray("from the framework\nfrom the shell\n"));

    struct Step
    {
        const char *line;
        bool fileTakesLines;
        int saidSoFar;
    };
    // one fails, and the failure is said once; two fails, still once; three is written; four fails
    // anew, so it is said a second time.
    const Step steps[] = {
        {"one", false, 1}, {"two", false, 1}, {"three", true, 1}, {"four", false, 2}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.line);
        QFile::remove(path);
        // Removes the folder a previous step left where the file should be.
        QDir(path).removeRecursively();
        if (!step.fileTakesLines) {
            // A folder at the file's path makes the write fail.
            ASSERT_TRUE(QDir().mkdir(path)); // a folder where the file should be
        }
        SystemLog(QString::fromLatin1(step.line));
        EXPECT_EQ(linesSaying(cannot), step.saidSoFar);
        if (step.fileTakesLines) {
            EXPECT_EQ(contents(path), QByteArray(step.line) + '\n');
        }
    }
    framework::setSystemLogSink(previous);
}
