#include "framework/endingnote.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <unistd.h>

namespace {

// In a process of its own, as the handler that ends the process writes them: notes made, some
// withdrawn or dropped, one made in the place a dropped one left, then written twice.
void writeNotes(const QString &log)
{
    framework::EndingNote::setLogFile(log);
    framework::EndingNote first(QStringLiteral("The HDR being saved as “a b.jpg” is lost."));
    framework::EndingNote withdrawn(QStringLiteral("withdrawn"));
    auto dropped = std::make_unique<framework::EndingNote>(QStringLiteral("dropped"));
    framework::EndingNote second(QStringLiteral("second"));
    withdrawn.withdraw();
    withdrawn.withdraw();
    dropped.reset();
    framework::EndingNote third(QStringLiteral("third"));
    framework::EndingNote::writeAll();
    framework::EndingNote::writeAll();
    ::_exit(0);
}

} // namespace

TEST(EndingNote, TheProcessEndingWritesEachNoteStandingOnceAfterTheLogsLines)
{
    // The death test's child runs this body again: it takes the folder its parent made.
    const testenv::DeathTestFolder shared("GLARVIN_TEST_ENDING_NOTE_FOLDER");
    const QString folder = shared.path();
    const QString log = folder + QStringLiteral("/glarvin.log");
    {
        QFile earlier(log);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write("an earlier line\n");
    }
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(writeNotes(log), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);

    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeLast(), QString()) << "the last line is whole";
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("an earlier line"));
    lines.sort();
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("The HDR being saved as “a b.jpg” is lost."),
                           QStringLiteral("second"),
                           QStringLiteral("third")}));
}
