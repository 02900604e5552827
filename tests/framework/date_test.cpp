/*
 * Checks the framework's calendar, colour and byte helpers. For Date it covers the second count
 * from 1904 in local wall time, how out-of-range fields roll over, strict SQL parsing and how huge
 * second counts saturate. For Color it covers packed integer forms and clamping, and for
 * MemoryBlock it covers byte-order-aware typed access, bounds checks and zero filling. Tests that
 * depend on the time zone use a fixture that sets TZ and afterwards puts back whatever was there
 * before.
 */
#include "framework/date.h"
#include "framework/color.h"
#include "framework/memoryblock.h"
#include "framework/exceptions.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <ctime>
#include <cstdlib>
#include <limits>

namespace {

// Sets the process time zone for one test.
class ZoneTest : public ::testing::Test
{
protected:
    void useZone(const char *zone)
    {
        // Changing TZ alone is not enough: tzset makes the C library reread the variable before
        // the next local-time conversion.
        qputenv("TZ", zone);
        tzset();
    }
    void SetUp() override
    {
        // The saved value is kept together with a separate flag, because an unset TZ and a TZ set
        // to an empty string are different zones to the C library.
        m_saved = qgetenv("TZ");
        m_had = qEnvironmentVariableIsSet("TZ");
    }
    void TearDown() override
    {
        // The variable is restored exactly: put back if it existed, removed if it did not. Either
        // way tzset runs again so later tests see the original zone.
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_had = false;
};

} // namespace

// The same numbers in every zone show that TotalSeconds counts wall-clock time, not a UTC instant.
// From 1904 to 2001 there are 97 years with 25 leap days (1904 to 2000), giving 35430 days, and
// 35430 × 86400 = 3061152000.
TEST_F(ZoneTest, TotalSecondsCountLocalWallTimeFrom1904InEveryZone)
{
    for (const char *zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        useZone(zone);
        EXPECT_DOUBLE_EQ(Date(1904, 1, 1).TotalSeconds(), 0.0);
        EXPECT_DOUBLE_EQ(Date(2001, 1, 1).TotalSeconds(), 3061152000.0);
        EXPECT_DOUBLE_EQ(Date(2001, 1, 1, 0, 0, 1.5).TotalSeconds(), 3061152001.5);
    }
}

TEST_F(ZoneTest, QDateTimeRoundTripKeepsTheInstantInSummerAndWinter)
{
    useZone("Europe/Berlin");
    // Berlin is UTC+2 in July and UTC+1 in January, so 12:00 UTC reads as 14:00 and 13:00 locally.
    // Converting back must still give the same instant.
    const QDateTime summer(QDate(2020, 7, 1), QTime(12, 0), Qt::UTC);
    const QDateTime winter(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC);
    const Date s = Date::fromQDateTime(summer);
    const Date w = Date::fromQDateTime(winter);
    EXPECT_EQ(s.Hour(), 14);
    EXPECT_EQ(w.Hour(), 13);
    EXPECT_DOUBLE_EQ(s.GMTOffset(), 2.0);
    EXPECT_DOUBLE_EQ(w.GMTOffset(), 1.0);
    EXPECT_EQ(s.toQDateTime().toMSecsSinceEpoch(), summer.toMSecsSinceEpoch());
    EXPECT_EQ(w.toQDateTime().toMSecsSinceEpoch(), winter.toMSecsSinceEpoch());
}

TEST(Date, FieldsNormaliseLikeACalendar)
{
    struct Case
    {
        int year, month, day, hour;
        const char *expected;
    };
    // Each field rolls over into the next larger one. Month 13 becomes January of the next year,
    // month 0 becomes December of the year before, and day 0 is the last day of the previous month
    // (28 in non-leap 2026). 30 February 2024 is 1 March because 2024 has a 29th, and hour 24 is
    // midnight of the next day.
    const Case cases[] = {
        {2026, 13, 1, 0, "2027-01-01 00:00:00"},
        {2026, 0, 1, 0, "2025-12-01 00:00:00"},
        {2026, 3, 0, 0, "2026-02-28 00:00:00"},
        {2024, 2, 30, 0, "2024-03-01 00:00:00"},
        {2026, 12, 31, 24, "2027-01-01 00:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Date(c.year, c.month, c.day, c.hour).SQLDateTime(), QLatin1String(c.expected));
    }
    Date d(2026, 1, 31);
    // Changing only the month keeps day 31, so 31 February 2026 rolls three days past the 28th
    // into 3 March.
    d.setMonth(2);
    EXPECT_EQ(d.SQLDate(), QStringLiteral("2026-03-03"));
}

TEST(Date, WeekdayAndDayOfYear)
{
    // 1 January 2026 is a Thursday and 14 December is day 348, so 347 days later falls four
    // weekdays on, a Monday. With Sunday as 1, Monday is 2 and Saturday is 7.
    const Date monday(2026, 12, 14);
    EXPECT_EQ(monday.DayOfWeek(), 2); // 1 = Sunday
    EXPECT_EQ(Date(2026, 12, 13).DayOfWeek(), 1);
    EXPECT_EQ(Date(2026, 12, 19).DayOfWeek(), 7);
    EXPECT_EQ(Date(2024, 12, 31).DayOfYear(), 366);
}

TEST(Date, ParsesOnlyWellFormedSqlText)
{
    struct Case
    {
        const char *text;
        bool ok;
        const char *back;
    };
    // The parser accepts a date alone, a date with hours and minutes, or a full date and time. A
    // missing time or missing seconds read back as zeros. Unlike the constructor it rejects
    // out-of-range fields such as 30 February or hour 24 rather than rolling them over.
    const Case cases[] = {
        {"2026-12-14", true, "2026-12-14 00:00:00"},
        {"2026-12-14 08:05", true, "2026-12-14 08:05:00"},
        {"2026-12-14 08:05:09", true, "2026-12-14 08:05:09"},
        {"2026-02-30", false, ""},
        {"2026-12-14 24:00:00", false, ""},
        {"14.12.2026", false, ""},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto d = Date::fromSQLDateTime(QString::fromLatin1(c.text));
        ASSERT_EQ(d.has_value(), c.ok);
        if (d) {
            EXPECT_EQ(d->SQLDateTime(), QLatin1String(c.back));
        }
    }
}

TEST(Color, ComponentsAndIntegerForms)
{
    // In 0x80112233 the top byte is alpha (0x80), followed by red 0x11, green 0x22 and blue 0x33.
    // rgb() drops the alpha byte.
    const Color c = Color::fromArgb(0x80112233);
    EXPECT_EQ(c, Color(0x11, 0x22, 0x33, 0x80));
    EXPECT_EQ(c.rgb(), 0x112233u);
    EXPECT_EQ(c.argb(), 0x80112233u);
    // Components outside 0–255 are clamped, not wrapped: 300 becomes 255 and −5 becomes 0.
    EXPECT_EQ(Color(300, -5, 7).Red(), 255);
    EXPECT_EQ(Color(300, -5, 7).Green(), 0);
    EXPECT_EQ(Color::fromRgb(0x112233).Alpha(), 255);
}

TEST(MemoryBlock, TypedValuesFollowTheBlockByteOrder)
{
    // A new block is little-endian by default, so 0x01020304 is stored lowest byte first, and −2
    // as a 16-bit value is stored as FE FF.
    MemoryBlock little(16);
    little.setUInt32Value(0, 0x01020304u);
    little.setInt16Value(4, -2);
    little.setSingleValue(8, 1.5f);
    EXPECT_EQ(little.StringValue(0, 4), QByteArray("\x04\x03\x02\x01", 4));
    EXPECT_EQ(little.StringValue(4, 2), QByteArray("\xfe\xff", 2));
    EXPECT_EQ(little.SingleValue(8), 1.5f);

    MemoryBlock big(16);
    big.setLittleEndian(false);
    big.setUInt32Value(0, 0x01020304u);
    big.setDoubleValue(8, -0.25);
    EXPECT_EQ(big.StringValue(0, 4), QByteArray("\x01\x02\x03\x04", 4));
    EXPECT_EQ(big.DoubleValue(8), -0.25);
    // Byte order applies when a value is accessed, not to what is stored. The same four bytes 01
    // 02 03 04 read as little-endian give 0x04030201.
    big.setLittleEndian(true);
    EXPECT_EQ(big.UInt32Value(0), 0x04030201u);
}

TEST(MemoryBlock, EveryAccessOutsideTheBlockRaises)
{
    // In an 8-byte block an access is allowed only if its last byte is at offset 7 or lower. An
    // 8-byte read at 1, a 2-byte write at 7, 5 bytes from 4 and 3 bytes from 6 each run one byte
    // past the end.
    MemoryBlock block(8);
    EXPECT_NO_THROW(block.Int64Value(0));
    EXPECT_THROW(block.Int64Value(1), OutOfBoundsException);
    EXPECT_THROW(block.Int32Value(-1), OutOfBoundsException);
    EXPECT_THROW(block.setInt16Value(7, 1), OutOfBoundsException);
    EXPECT_THROW(block.StringValue(4, 5), OutOfBoundsException);
    EXPECT_THROW(block.setStringValue(6, "abc"), OutOfBoundsException);
    EXPECT_THROW(MemoryBlock(-1), OutOfBoundsException);
    // Huge offsets must not wrap around the check.
    EXPECT_THROW(block.StringValue(std::numeric_limits<qsizetype>::max(), 2), OutOfBoundsException);
}

TEST(MemoryBlock, StartsZeroedAndGrowsZeroed)
{
    MemoryBlock block(80);
    EXPECT_EQ(block.bytes(), QByteArray(80, '\0'));
    block.setStringValue(0, "abc");
    // Shrinking to 2 bytes drops the 'c', and growing back to 6 fills with zeros rather than
    // bringing back the old bytes. CString stops at the first zero byte.
    block.setSize(2);
    block.setSize(6);
    EXPECT_EQ(block.bytes(), QByteArray("ab\0\0\0\0", 6));
    EXPECT_EQ(block.CString(0), QByteArray("ab"));
    // The clone has storage of its own, so a write to it leaves the original's first byte
    // unchanged.
    auto copy = block.Clone();
    copy->setByte(0, 'z');
    EXPECT_EQ(block.Byte(0), 'a');
}

TEST(Date, SecondsBeyondAnyCalendarSaturateAndNaNIsTheOrigin)
{
    // Zero seconds is the 1904 origin. Counts too large for any calendar, including infinity,
    // clamp to far-off dates on the correct side of it, and NaN maps to the origin itself.
    const Date origin = Date::fromTotalSeconds(0);
    const double infinity = std::numeric_limits<double>::infinity();
    for (double huge : {1e300, infinity}) {
        SCOPED_TRACE(huge);
        EXPECT_GT(Date::fromTotalSeconds(huge), origin);
        EXPECT_LT(Date::fromTotalSeconds(-huge), origin);
        EXPECT_GT(Date::fromTotalSeconds(huge).TotalSeconds(), 1e15);
        EXPECT_LT(Date::fromTotalSeconds(-huge).TotalSeconds(), -1e15);
    }
    EXPECT_EQ(Date::fromTotalSeconds(std::numeric_limits<double>::quiet_NaN()), origin);
}
