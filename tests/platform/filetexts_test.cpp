/*
 * Tests the text helpers in filetexts: relativePath's home-folder substitution, fileSize's unit
 * scaling and rounding, and relativeDateTime's day words. Each helper takes the locale, time zone,
 * reference "now" and word set as arguments, so no case depends on the machine's clock, zone or
 * language settings. Table-driven cases run under SCOPED_TRACE so a failure names its input.
 */
#include "platform/filetexts.h"

#include <gtest/gtest.h>

#include <cmath>

using filetexts::fileSize;
using filetexts::relativeDateTime;
using filetexts::relativePath;

// The home folder is replaced only when the path equals it or continues with a slash, and a
// trailing slash on home is ignored: home "/home/al/" with "/home/al/x" still gives "~/x".
TEST(RelativePath, ReplacesTheHomeFolderOnlyAtAFolderBoundary)
{
    struct Case
    {
        const char *path, *home, *expected;
    };
    const Case cases[] = {
        {"/home/al", "/home/al", "~"},
        {"/home/al/", "/home/al", "~/"},
        {"/home/al/Pictures/x.jpg", "/home/al", "~/Pictures/x.jpg"},
        {"/home/al/x", "/home/al/", "~/x"},
        // A longer name that merely starts with the home folder's name is another folder.
        {"/home/alice/x", "/home/al", "/home/alice/x"},
        // Linux file names are case-sensitive.
        {"/home/AL/x", "/home/al", "/home/AL/x"},
        {"/tmp/x", "/home/al", "/tmp/x"},
        {"/home", "/home/al", "/home"},
        {"/x", "", "/x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " with home " << c.home);
        // Expected texts are byte literals, so they are converted with fromUtf8 before comparing
        // with the QString result.
        EXPECT_EQ(relativePath(c.path, c.home), QString::fromUtf8(c.expected));
    }
}

// Units step by 1000. Bytes and kilobytes are whole numbers, as 1536.9 rounds to "2 KB". From
// megabytes up, the decimals pattern applies: 1234567 / 1e6 = 1.234567 gives "1.23 MB" with ".00",
// "1.2 MB" with ".0" and "1 MB" with "". The unit is chosen before rounding, so 999999 reads
// "1,000 KB", not "1 MB". TB is the largest unit, so 1234e12 stays "1,234.00 TB".
TEST(FileSizeText, FollowsTheDecimalUnitTable)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case
    {
        double bytes;
        // In these cases "", ".0" and ".00" ask for zero, one and two decimal places.
        const char *decimals, *expected;
    };
    const Case cases[] = {
        {0, ".00", "0 b"},
        {999, ".00", "999 b"},
        {1000, ".00", "1 KB"},
        {1536.9, ".00", "2 KB"},
        {999999, ".00", "1,000 KB"},
        {1000000, ".00", "1.00 MB"},
        {1234567, ".00", "1.23 MB"},
        {999999999, ".00", "1,000.00 MB"},
        {2500000000.0, ".00", "2.50 GB"},
        {1e12, ".00", "1.00 TB"},
        {1234e12, ".00", "1,234.00 TB"},
        {-2048, ".00", "-2 KB"},
        {1234567, "", "1 MB"},
        {2500000000.0, "", "3 GB"},
        {1234567, ".0", "1.2 MB"},
        {std::nan(""), ".00", "0 b"}, // no count at all reads as none
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " with \"" << c.decimals << "\"");
        // The locale is passed in explicitly, so the grouping comma and decimal point here are
        // those of US English whatever the system locale is.
        EXPECT_EQ(fileSize(c.bytes, c.decimals, english), QString::fromUtf8(c.expected));
    }
}

// The same values in German swap the separators: a decimal comma in "1,23" and a grouping point in
// "1.000".
TEST(FileSizeText, UsesTheLocaleSeparators)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(fileSize(1234567, ".00", german), QStringLiteral("1,23 MB"));
    EXPECT_EQ(fileSize(999999, ".00", german), QStringLiteral("1.000 KB"));
}

namespace {

// Builds a wall-clock time in the given zone to the minute, with seconds left at zero.
QDateTime at(const QTimeZone &zone, int y, int m, int d, int hh, int mm)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm), zone);
}

} // namespace

// Days are named relative to now: today, yesterday and tomorrow get words, and nearby days get a
// weekday name. Going back, 7 days still gives a weekday, but 8 days gives the full date with
// year. The time uses the locale's short format, as in "10:42 AM".
TEST(RelativeDateTime, NamesTheDayRelativeToToday)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QTimeZone zone("Europe/Berlin");
    const auto words = filetexts::englishDayWords();
    // Monday, 14 December 2026, 09:00.
    const QDateTime now = at(zone, 2026, 12, 14, 9, 0);
    struct Case
    {
        QDateTime date;
        const char *expected;
    };
    const Case cases[] = {
        {at(zone, 2026, 12, 14, 10, 42), "Today at 10:42 AM"}, // later in the day than now
        {at(zone, 2026, 12, 14, 0, 0), "Today at 12:00 AM"},
        {at(zone, 2026, 12, 13, 23, 59), "Yesterday at 11:59 PM"},
        {at(zone, 2026, 12, 15, 8, 0), "Tomorrow at 8:00 AM"},
        {at(zone, 2026, 12, 12, 8, 0), "Saturday at 8:00 AM"},
        {at(zone, 2026, 12, 7, 8, 0), "Monday at 8:00 AM"},      // 7 days back: same weekday
        {at(zone, 2026, 12, 6, 8, 0), "Dec 6, 2026 at 8:00 AM"}, // 8 days back
        {at(zone, 2026, 12, 16, 8, 0), "Wednesday at 8:00 AM"},  // 2 days ahead
        {at(zone, 2027, 12, 14, 8, 0), "Tuesday at 8:00 AM"},    // a year ahead
    };
    for (const Case &c : cases) {
        // The expected text alone is enough to identify a failing case.
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(relativeDateTime(c.date, now, english, zone, words),
                  QString::fromUtf8(c.expected));
    }
}

// Day counts must follow the calendar across a year boundary, including years after a leap day.
TEST(RelativeDateTime, CountsDaysAcrossTheYearEnd)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto words = filetexts::englishDayWords();
    const QTimeZone zone("America/New_York");
    // 2012 and 2024 are leap years; 2013 follows one.
    for (int year : {2012, 2013, 2024, 2026}) {
        SCOPED_TRACE(year);
        // Now is 00:05 and the date is 23:50 the evening before. These moments are only 15 minutes
        // apart, yet they read as "Yesterday", so days are counted by calendar date and not by
        // 24-hour spans. December 24 lies 8 days back and so gets the full date.
        const QDateTime now = at(zone, year + 1, 1, 1, 0, 5);
        const QString text =
            relativeDateTime(at(zone, year, 12, 31, 23, 50), now, english, zone, words);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Yesterday at "))) << text.toStdString();
        const QString back8 =
            relativeDateTime(at(zone, year, 12, 24, 12, 0), now, english, zone, words);
        EXPECT_TRUE(back8.startsWith(QStringLiteral("Dec 24, %1 at").arg(year)))
            << back8.toStdString();
    }
}

// The same two instants read differently by zone, so the day boundary comes from the zone argument
// and not from the QDateTime's own UTC spec.
TEST(RelativeDateTime, TakesTheDaysInTheGivenZone)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto words = filetexts::englishDayWords();
    // 23:30 UTC on 31 December is already 1 January in Auckland, and still 31 December in UTC.
    const QDateTime date = QDateTime(QDate(2026, 12, 31), QTime(23, 30), Qt::UTC);
    const QDateTime now = QDateTime(QDate(2027, 1, 1), QTime(0, 10), Qt::UTC);
    EXPECT_TRUE(
        relativeDateTime(date, now, english, QTimeZone::utc(), words).startsWith("Yesterday"));
    EXPECT_TRUE(relativeDateTime(date, now, english, QTimeZone("Pacific/Auckland"), words)
                    .startsWith("Today"));
}

// The dateAtTime template may put its placeholders in any order and case. Here the time comes
// first, so the result starts with "9:00" and ends with ", heute".
TEST(RelativeDateTime, PlaceholdersMayComeInAnyOrderAndCase)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    auto words = filetexts::englishDayWords();
    words.dateAtTime = QStringLiteral("<TIME>, <Date>");
    words.today = QStringLiteral("heute");
    const QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    const QString text = relativeDateTime(now, now, english, QTimeZone::utc(), words);
    EXPECT_TRUE(text.endsWith(QStringLiteral(", heute"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("9:00"))) << text.toStdString();
}
