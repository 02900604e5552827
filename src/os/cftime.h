#pragma once

// System dates (seconds from 2001-01-01 00:00:00 GMT) and time zones.

#include "os/cfruntime.h"

#include <QTimeZone>

namespace os {
class DateObject;
class TimeZoneObject;
} // namespace os

using CFAbsoluteTime = double;
using CFTimeInterval = double;
using CFDateRef = const os::DateObject *;
using CFTimeZoneRef = const os::TimeZoneObject *;

// Seconds between 1970-01-01 and 2001-01-01 (GMT).
constexpr CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
// Seconds between 1904-01-01 and 2001-01-01.
constexpr CFTimeInterval kCFAbsoluteTimeIntervalSince1904 = 3061152000.0;

namespace os {

class DateObject final : public Object
{
public:
    explicit DateObject(CFAbsoluteTime time);
    CFAbsoluteTime time() const { return m_time; }
    bool equals(const Object &other) const override;
    CFHashCode hash() const override;
    QString description() const override;

private:
    CFAbsoluteTime m_time;
};

class TimeZoneObject final : public Object
{
public:
    // name is the zone's identifier ("Europe/Berlin"). A zone without a valid QTimeZone reads its
    // offsets from the C library's local time (the system zone under a TZ rule Qt does not know).
    TimeZoneObject(const QString &name, QTimeZone zone);
    ~TimeZoneObject() override;
    const QString &name() const { return m_name; }
    // The name as a string object, lent for the life of the zone.
    CFStringRef nameString() const { return m_nameString; }
    // Seconds east of GMT at the instant (daylight saving included).
    int secondsFromGMT(CFAbsoluteTime at) const;
    bool isDaylightSavingTime(CFAbsoluteTime at) const;
    bool equals(const Object &other) const override;
    CFHashCode hash() const override;
    QString description() const override { return m_name; }

private:
    QString m_name;
    QTimeZone m_zone;
    CFStringRef m_nameString;
};

// The system zone's offset from GMT at an instant, read from the C library (it follows TZ and
// tzset(), so tests can switch zones).
int systemSecondsFromGMT(CFAbsoluteTime at);

} // namespace os

CFTypeID CFDateGetTypeID();
CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime time);
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);
// Seconds by which date lies after other (negative when before); 0 when either is null.
CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef date, CFDateRef other);
CFAbsoluteTime CFAbsoluteTimeGetCurrent();

CFTypeID CFTimeZoneGetTypeID();
// The zone the process runs in (TZ, else the system setting), as it is at the call.
CFTimeZoneRef CFTimeZoneCopySystem();
// nullptr for an unknown name.
CFTimeZoneRef CFTimeZoneCreateWithName(CFAllocatorRef allocator, CFStringRef name, bool tryAbbrev);
CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef allocator,
                                                      CFTimeInterval interval);
// Borrowed; lives as long as the zone.
CFStringRef CFTimeZoneGetName(CFTimeZoneRef zone);
CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef zone, CFAbsoluteTime at);
bool CFTimeZoneIsDaylightSavingTime(CFTimeZoneRef zone, CFAbsoluteTime at);
