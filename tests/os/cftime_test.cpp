/*
 * Tests absolute time, date objects and time zones. Absolute time counts seconds from the
 * reference epoch, and utc builds such values from calendar fields. ZoneScope is created with a
 * zone name, and the system-zone checks run while it exists. Named and fixed-offset zones are also
 * checked.
 */
#include "os/cfstrings.h"
#include "os/cftime.h"

#include "os/zonescope.h"

#include <gtest/gtest.h>

using testzone::utc;
using testzone::ZoneScope;

TEST(CFTime, AbsoluteTimeCountsFrom2001)
{
    EXPECT_EQ(utc(2001, 1, 1), 0.0);
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    const double unixNow = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    // Adding the offset between the two epochs turns absolute time into Unix seconds. Two seconds
    // of slack covers the gap between the two clock reads.
    EXPECT_NEAR(now + kCFAbsoluteTimeIntervalSince1970, unixNow, 2.0);
}

TEST(CFTime, DatesCompareAndMeasureIntervals)
{
    CFDateRef a = CFDateCreate(nullptr, 100.0);
    CFDateRef b = CFDateCreate(nullptr, 160.0);
    CFDateRef c = CFDateCreate(nullptr, 100.0);
    // The result is the first date minus the second, so its sign flips with the argument order.
    EXPECT_EQ(CFDateGetTimeIntervalSinceDate(b, a), 60.0);
    EXPECT_EQ(CFDateGetTimeIntervalSinceDate(a, b), -60.0);
    EXPECT_TRUE(CFEqual(a, c));
    EXPECT_EQ(CFHash(a), CFHash(c));
    EXPECT_FALSE(CFEqual(a, b));
    for (CFDateRef d : {a, b, c})
        CFRelease(d);
}

TEST(CFTime, SystemZoneFollowsTZWithTheOffsetOfEachInstant)
{
    ZoneScope berlin("Europe/Berlin");
    CFTimeZoneRef zone = CFTimeZoneCopySystem();
    EXPECT_EQ(os::stringText(CFTimeZoneGetName(zone)), QStringLiteral("Europe/Berlin"));
    // The offset depends on the instant asked about: one hour in winter and two in summer.
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(zone, utc(2026, 1, 15)), 3600.0);
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(zone, utc(2026, 7, 15)), 7200.0);
    EXPECT_FALSE(CFTimeZoneIsDaylightSavingTime(zone, utc(2026, 1, 15)));
    EXPECT_TRUE(CFTimeZoneIsDaylightSavingTime(zone, utc(2026, 7, 15)));
    // The change on 2026-03-29 at 01:00 UTC.
    EXPECT_EQ(os::systemSecondsFromGMT(utc(2026, 3, 29, 0)), 3600);
    EXPECT_EQ(os::systemSecondsFromGMT(utc(2026, 3, 29, 1)), 7200);
    CFRelease(zone);
}

TEST(CFTime, ZonesByNameAndOffset)
{
    CFStringRef name = os::createString(QStringLiteral("America/New_York"));
    CFTimeZoneRef newYork = CFTimeZoneCreateWithName(nullptr, name, false);
    ASSERT_NE(newYork, nullptr);
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(newYork, utc(2026, 1, 15)), -18000.0);
    // The name is lent for the zone's life.
    EXPECT_EQ(CFGetRetainCount(CFTimeZoneGetName(newYork)), 1);
    CFStringRef bogus = os::createString(QStringLiteral("Nowhere/Special"));
    // An unknown name gives null rather than a fallback zone.
    EXPECT_EQ(CFTimeZoneCreateWithName(nullptr, bogus, false), nullptr);
    // A zone with a fixed offset of 5400 seconds reports that offset at any instant.
    CFTimeZoneRef fixed = CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 5400);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(fixed, utc(2026, 7, 1)), 5400.0);
    for (CFTypeRef r : {CFTypeRef(name), CFTypeRef(newYork), CFTypeRef(bogus), CFTypeRef(fixed)})
        CFRelease(r);
}
