/*
 * Checks the text helpers in displaytext: coordinateText, signedCoordinate, reciprocalExposureText
 * and mapLink. Each test runs a table of inputs, including NaN, infinity, zero and negatives,
 * through one function and compares the result.
 */
#include "metadata/displaytext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(CoordinateText, WritesDegreesWithoutLeadingZeroOrTrailingZeros)
{
    struct Case
    {
        double degrees;
        const char *text;
    };
    // At most ten fraction digits are kept, so 12.34567890123 rounds to 12.3456789012. A value
    // that rounds to zero, and NaN, both give "." with no sign.
    const Case cases[] = {
        {48.5, "48.5"},
        {2.25, "2.25"},
        {-73.75, "-73.75"},
        {0.5, ".5"},
        {-0.5, "-.5"},
        {45, "45."},
        {0, "."},
        {12.34567890123, "12.3456789012"}, // ten fraction digits at most, rounded
        {-0.00000000001, "."},             // rounds to zero: no lone minus sign
        {std::numeric_limits<double>::quiet_NaN(), "."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(metadata::coordinateText(c.degrees), QString::fromLatin1(c.text));
    }
}

TEST(CoordinateText, AppliesTheHemisphereReference)
{
    struct Case
    {
        double value;
        const char *ref;
        char negativeRef;
        double expected;
    };
    // Only the negativeRef letter flips the sign, matched in either case. An empty ref keeps the
    // value, and an already negative value stays negative.
    const Case cases[] = {
        {33.85, "S", 'S', -33.85},
        {33.85, "s", 'S', -33.85},
        {33.85, "N", 'S', 33.85},
        {77.05, "W", 'W', -77.05},
        {77.05, "E", 'W', 77.05},
        {77.05, "", 'W', 77.05},
        {-73.75, "W", 'W', -73.75}, // already signed: not flipped back
        {0, "S", 'S', 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.ref);
        EXPECT_EQ(
            metadata::signedCoordinate(c.value, QString::fromLatin1(c.ref), QChar(c.negativeRef)),
            c.expected);
    }
}

TEST(ExposureText, ReciprocalOnlyForExposuresShorterThanASecond)
{
    struct Case
    {
        double seconds;
        const char *text; // null: the value stays a number of seconds
    };
    // Below one second the text is 1/ followed by the rounded reciprocal: 0.0125 gives 1/80 and
    // 0.999 gives 1/1. One second or more, zero, negatives, infinity and NaN give no text.
    const Case cases[] = {
        {0.004, "1/250"},
        {0.0125, "1/80"},
        {0.3, "1/3"},
        {1.0 / 75, "1/75"},
        {0.999, "1/1"},
        {1, nullptr},
        {1.5, nullptr},
        {2, nullptr},
        {0, nullptr}, // no reciprocal of nothing
        {-0.5, nullptr},
        {std::numeric_limits<double>::infinity(), nullptr},
        {std::numeric_limits<double>::quiet_NaN(), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto text = metadata::reciprocalExposureText(c.seconds);
        if (c.text)
            EXPECT_EQ(text.value_or(QStringLiteral("<none>")), QString::fromLatin1(c.text));
        else
            EXPECT_FALSE(text.has_value()) << text->toStdString();
    }
}

TEST(MapLink, CarriesThePositionAndTheFixedTail)
{
    const QUrl link = metadata::mapLink(48.5, -2.25);
    EXPECT_EQ(link.scheme(), QStringLiteral("https"));
    EXPECT_EQ(link.path(), QStringLiteral("/"));
    EXPECT_EQ(link.query(QUrl::FullyEncoded),
              QStringLiteral("q=48.5,-2.25&spn=0.05,0.05&t=h&om=1&hl=en"));
}
