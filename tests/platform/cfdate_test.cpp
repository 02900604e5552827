/*
 * Tests CFDate and CFTimeZone against a system zone that ZoneScope sets through TZ for each test.
 * A local Date converts to absolute time with the offset in force at its own instant and converts
 * back unchanged. Intervals count real seconds across a clock change. Nil input, text and times
 * far from now are covered too.
 */
#include "platform/cfdate.h"
#include "platform/cfstring.h"
#include "platform/cftimezone.h"

#include "framework/exceptions.h"

#include "os/zonescope.h"

#include <gtest/gtest.h>

using testzone::utc;
using testzone::ZoneScope;

TEST(CFDate, AtGMTTheOriginsLineUp)
{
    ZoneScope gmt("UTC");
    CFDate origin(Date(2001, 1, 1));
    // Absolute time counts from this origin, so at UTC its local midnight is exactly 0.
    EXPECT_EQ(CFDateGetAbsoluteTime(origin.dateRef()), 0.0);
    const std::optional<Date> back = CFDate::ConvertToDate(CFDateCreate(nullptr, 0), false);
    ASSERT_TRUE(back);
    // Absolute 0 is expected to come back with TotalSeconds equal to
    // kCFAbsoluteTimeIntervalSince1904, so TotalSeconds counts from that epoch.
    EXPECT_EQ(back->TotalSeconds(), kCFAbsoluteTimeIntervalSince1904);
}

TEST(CFDate, BerlinDatesUseTheOffsetOfTheirOwnInstant)
{
    // Dates on both sides of the spring and autumn changes, converted whatever the season of
    // the moment the test runs.
    ZoneScope berlin("Europe/Berlin");
    struct Case
    {
        Date local;
        CFAbsoluteTime absolute;
    };
    // Winter entries are one hour ahead of UTC and summer entries two. A summer noon is therefore
    // 10:00 UTC, and the origin's local midnight lies 3600 seconds before absolute 0.
    const Case cases[] = {
        {Date(2001, 1, 1), -3600.0},
        {Date(2026, 1, 15, 12, 0), utc(2026, 1, 15, 11)},
        {Date(2026, 3, 29, 1, 30), utc(2026, 3, 29, 0, 30)}, // before the spring change
        {Date(2026, 3, 29, 3, 30), utc(2026, 3, 29, 1, 30)}, // after it
        {Date(2026, 7, 15, 12, 0), utc(2026, 7, 15, 10)},
        {Date(2026, 10, 25, 4, 0), utc(2026, 10, 25, 3)}, // after the autumn change
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.local.SQLDateTime().toStdString());
        CFDate date(c.local);
        EXPECT_EQ(CFDateGetAbsoluteTime(date.dateRef()), c.absolute);
        const std::optional<Date> back = date.DateValue();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->SQLDateTime(), c.local.SQLDateTime());
        EXPECT_EQ(back->TotalSeconds(), c.local.TotalSeconds());
    }
}

TEST(CFDate, IntervalsBetweenDates)
{
    ZoneScope berlin("Europe/Berlin");
    auto earlier = std::make_shared<CFDate>(Date(2026, 3, 29, 1, 59));
    CFDate later(Date(2026, 3, 29, 3, 0)); // one minute later: 02:00 to 03:00 does not exist
    // By the wall clock the gap is 61 minutes, or 3660 seconds, but the skipped hour leaves 60
    // real seconds, and that is what the interval must give.
    EXPECT_EQ(later.GetTimeIntervalSinceDate(earlier), 60.0);
    EXPECT_EQ(earlier->GetTimeIntervalSinceDate(earlier), 0.0);
    EXPECT_THROW(later.GetTimeIntervalSinceDate(nullptr), NilObjectException);
}

TEST(CFDate, FactoriesAndNow)
{
    EXPECT_FALSE(CFDate::ConvertToDate(nullptr, true));
    EXPECT_FALSE(CFDate::ConvertToDate(nullptr, false));
    EXPECT_EQ(CFDate::Create(nullptr, true), nullptr);
    CFDate now;
    // The five-second margin allows for the time between the two readings.
    EXPECT_NEAR(CFDateGetAbsoluteTime(now.dateRef()), CFAbsoluteTimeGetCurrent(), 5.0);
    // Text where a date was expected reads as no date.
    CFString text("2026-01-01");
    EXPECT_FALSE(CFDate::ConvertToDate(text.Handle(), true));
}

TEST(CFDate, TimesBeyondAnyCalendarKeepTheirSide)
{
    ZoneScope gmt("UTC");
    const Date now;
    // For each magnitude only the side of now is checked, not an exact Date.
    for (double seconds : {5e13, 1e20, 1e300}) {
        SCOPED_TRACE(seconds);
        const std::optional<Date> later =
            CFDate::ConvertToDate(CFDateCreate(nullptr, seconds), false);
        const std::optional<Date> earlier =
            CFDate::ConvertToDate(CFDateCreate(nullptr, -seconds), false);
        ASSERT_TRUE(later && earlier);
        EXPECT_GT(*later, now);
        EXPECT_LT(*earlier, now);
    }
}

TEST(CFTimeZone, SystemZoneNameAndCurrentOffset)
{
    ZoneScope berlin("Europe/Berlin");
    const std::shared_ptr<CFTimeZone> zone = CFTimeZone::SystemTimeZone();
    EXPECT_EQ(zone->RetainCount(), 1);
    const std::shared_ptr<CFString> name = zone->Name();
    EXPECT_EQ(name->StringValue(), QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(name->RetainCount(), 2); // the zone lends it, the wrapper retains it
    EXPECT_EQ(zone->SecondsFromGMT(), os::systemSecondsFromGMT(CFAbsoluteTimeGetCurrent()));
    const double offset = zone->SecondsFromGMT();
    // Berlin is 3600 seconds ahead in winter and 7200 in summer. The offset is taken at the
    // current moment, so either value is accepted.
    EXPECT_TRUE(offset == 3600.0 || offset == 7200.0);
    EXPECT_EQ(CFTimeZone::Create(nullptr, true), nullptr);
}
