/*
 * Checks the metadata date helpers. parseDateText reads six fields by their positions in the text.
 * normalised clamps each field into range on its own. dateText writes the fields zero-padded in
 * the colon form. sameFields compares all six fields one by one.
 */
#include "metadata/metadatadate.h"

#include <gtest/gtest.h>

using metadata::DateFields;

namespace {

bool sameFields(const DateFields &a, const DateFields &b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

} // namespace

TEST(MetadataDateText, ReadsFieldsByPositionOnly)
{
    struct Case
    {
        const char *text;
        DateFields expected;
    };
    // Fields are taken by position, so "2011-05-06T07.08.09" parses like the colon form. A part
    // that does not start with a digit reads 0, while "5x" reads 5.
    const Case cases[] = {
        {"2011:05:06 07:08:09", {2011, 5, 6, 7, 8, 9}},
        {"2011-05-06T07.08.09", {2011, 5, 6, 7, 8, 9}}, // separators are never examined
        {"2011:05:06", {2011, 5, 6, 0, 0, 0}},          // a short text: missing parts read 0
        {"2011:05:06 07:0", {2011, 5, 6, 7, 0, 0}},
        {"    :  :     :  :  ", {0, 0, 0, 0, 0, 0}},    // the blank date some cameras write
        {"2011:x5:06 07:08:09", {2011, 0, 6, 7, 8, 9}}, // a part not beginning with a number
        {"2011:5x:06 07:08:09", {2011, 5, 6, 7, 8, 9}}, // reads its leading number
        {"", {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(sameFields(metadata::parseDateText(QString::fromLatin1(c.text)), c.expected));
    }
}

TEST(MetadataDateText, ClampsEachFieldOnItsOwn)
{
    struct Case
    {
        DateFields fields;
        DateFields expected;
    };
    // Clamping never carries into the next field. 2011-04-31 becomes 04-30, not 05-01, and
    // 2011-02-29 becomes 02-28 because 2011 is not a leap year. Year 0 rises to 1 and hour -1
    // rises to 0.
    const Case cases[] = {
        {{2011, 4, 6, 7, 8, 9}, {2011, 4, 6, 7, 8, 9}},
        {{2012, 2, 29, 23, 59, 59}, {2012, 2, 29, 23, 59, 59}},
        // Out-of-range fields are clamped, never carried into the next field.
        {{2011, 0, 0, 0, 0, 0}, {2011, 1, 1, 0, 0, 0}},
        {{2011, 4, 31, 0, 0, 0}, {2011, 4, 30, 0, 0, 0}},
        {{2011, 2, 29, 0, 0, 0}, {2011, 2, 28, 0, 0, 0}},
        {{2011, 13, 6, 24, 60, 61}, {2011, 12, 6, 23, 59, 59}},
        {{0, 0, 0, -1, 0, 0}, {1, 1, 1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(metadata::dateText(c.fields).toStdString());
        EXPECT_TRUE(sameFields(metadata::normalised(c.fields), c.expected));
    }
}

TEST(MetadataDateText, WritesZeroPaddedFields)
{
    EXPECT_EQ(metadata::dateText({2011, 5, 6, 7, 8, 9}), QStringLiteral("2011:05:06 07:08:09"));
    // Years are padded to four digits, and longer years are written whole.
    EXPECT_EQ(metadata::dateText({812, 12, 31, 23, 0, 5}), QStringLiteral("0812:12:31 23:00:05"));
    EXPECT_EQ(metadata::dateText({12345, 1, 2, 3, 4, 5}), QStringLiteral("12345:01:02 03:04:05"));
}
