/*
 * Implements dates as a double count of seconds from the 2001 reference instant, and time zones
 * backed by QTimeZone. When Qt does not know a zone, its offsets fall back to the C library's
 * local time. Conversions to Qt or C time add kCFAbsoluteTimeIntervalSince1970 and then floor, so
 * a fractional instant rounds toward the past. The system zone name comes from TZ or Qt's system
 * setting. The fallback paths call tzset() on each query, so a changed TZ takes effect at once.
 */
#include "os/cftime.h"

#include "os/cfstrings.h"

#include <QDateTime>
#include <QHash>

#include <chrono>
#include <cmath>
#include <ctime>

namespace os {

namespace {

bool isDate(CFTypeRef ref)
{
    return CFGetTypeID(ref) == kDateTypeId;
}

bool isZone(CFTypeRef ref)
{
    return CFGetTypeID(ref) == kTimeZoneTypeId;
}

bool isString(CFTypeRef ref)
{
    return CFGetTypeID(ref) == kStringTypeId;
}

QDateTime toUtc(CFAbsoluteTime at)
{
    // Flooring rather than truncating keeps negative fractions in the earlier millisecond: a
    // 1970-based value of -0.0005 s maps to -1 ms, not 0.
    const double ms = std::floor((at + kCFAbsoluteTimeIntervalSince1970) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), QTimeZone::utc());
}

std::time_t toTimeT(CFAbsoluteTime at)
{
    return static_cast<std::time_t>(std::floor(at + kCFAbsoluteTimeIntervalSince1970));
}

// The name of the zone the process runs in: TZ when set (without a leading ':' or a zoneinfo
// path), otherwise the system setting.
QString systemZoneName()
{
    QString tz = qEnvironmentVariable("TZ");
    if (tz.startsWith(u':'))
        tz.remove(0, 1);
    // A path such as "/usr/share/zoneinfo/Europe/Berlin" keeps only "Europe/Berlin"; 9 is the
    // length of "zoneinfo/".
    const qsizetype zoneinfo = tz.indexOf(QLatin1String("zoneinfo/"));
    if (zoneinfo >= 0)
        tz = tz.mid(zoneinfo + 9);
    if (!tz.isEmpty())
        return tz;
    if (qEnvironmentVariableIsSet("TZ"))
        return QStringLiteral("UTC"); // TZ set but empty means UTC to the C library
    const QByteArray id = QTimeZone::systemTimeZoneId();
    return id.isEmpty() ? QStringLiteral("UTC") : QString::fromUtf8(id);
}

} // namespace

DateObject::DateObject(CFAbsoluteTime time)
    : Object(kDateTypeId)
    , m_time(time)
{}

bool DateObject::equals(const Object &other) const
{
    return m_time == static_cast<const DateObject &>(other).m_time;
}

CFHashCode DateObject::hash() const
{
    return static_cast<CFHashCode>(qHash(m_time));
}

QString DateObject::description() const
{
    // ISO 8601 text in UTC with milliseconds.
    return toUtc(m_time).toString(Qt::ISODateWithMs);
}

TimeZoneObject::TimeZoneObject(const QString &name, QTimeZone zone)
    : Object(kTimeZoneTypeId)
    , m_name(name)
    , m_zone(std::move(zone))
    , m_nameString(createString(name))
{}

TimeZoneObject::~TimeZoneObject()
{
    CFRelease(m_nameString);
}

int TimeZoneObject::secondsFromGMT(CFAbsoluteTime at) const
{
    // A default-constructed or unknown QTimeZone is invalid, which routes the query to the C
    // library's local time.
    if (m_zone.isValid())
        return m_zone.offsetFromUtc(toUtc(at));
    return systemSecondsFromGMT(at);
}

bool TimeZoneObject::isDaylightSavingTime(CFAbsoluteTime at) const
{
    if (m_zone.isValid())
        return m_zone.isDaylightTime(toUtc(at));
    // tzset() re-reads TZ so the answer follows the current environment. A localtime_r failure or
    // a negative tm_isdst (unknown) gives false.
    tzset();
    const std::time_t t = toTimeT(at);
    std::tm parts{};
    return localtime_r(&t, &parts) && parts.tm_isdst > 0;
}

bool TimeZoneObject::equals(const Object &other) const
{
    // Zones compare by name only, so two zones with identical offsets but different names are
    // unequal.
    return m_name == static_cast<const TimeZoneObject &>(other).m_name;
}

CFHashCode TimeZoneObject::hash() const
{
    return static_cast<CFHashCode>(qHash(m_name));
}

int systemSecondsFromGMT(CFAbsoluteTime at)
{
    tzset();
    const std::time_t t = toTimeT(at);
    std::tm parts{};
    if (!localtime_r(&t, &parts))
        return 0;
    // tm_gmtoff counts seconds east of GMT, the same sign as QTimeZone::offsetFromUtc. A
    // localtime_r failure gives 0.
    return static_cast<int>(parts.tm_gmtoff);
}

} // namespace os

using os::isDate;
using os::isString;
using os::isZone;

CFTypeID CFDateGetTypeID()
{
    return os::kDateTypeId;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime time)
{
    return new os::DateObject(time);
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date)
{
    return isDate(date) ? date->time() : 0.0;
}

CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef date, CFDateRef other)
{
    if (!isDate(date) || !isDate(other))
        return 0.0;
    return date->time() - other->time();
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent()
{
    using namespace std::chrono;
    const auto now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Microsecond resolution from the system clock, shifted from the 1970 epoch to the 2001 one.
    return static_cast<double>(now) / 1e6 - kCFAbsoluteTimeIntervalSince1970;
}

CFTypeID CFTimeZoneGetTypeID()
{
    return os::kTimeZoneTypeId;
}

CFTimeZoneRef CFTimeZoneCopySystem()
{
    const QString name = os::systemZoneName();
    QTimeZone zone(name.toUtf8());
    // A zone Qt does not know (a POSIX rule in TZ) falls back to the C library's local time.
    return new os::TimeZoneObject(name, zone.isValid() ? zone : QTimeZone());
}

CFTimeZoneRef CFTimeZoneCreateWithName(CFAllocatorRef, CFStringRef name, bool)
{
    if (!isString(name))
        return nullptr;
    QTimeZone zone(name->text().toUtf8());
    if (!zone.isValid())
        return nullptr;
    return new os::TimeZoneObject(name->text(), zone);
}

CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef, CFTimeInterval interval)
{
    // The fraction is dropped toward zero: 3600.9 becomes 3600, and -1.5 becomes -1.
    const int seconds = static_cast<int>(interval);
    QTimeZone zone(seconds);
    if (!zone.isValid())
        return nullptr;
    // The zone is named with Qt's id for the offset zone, not with a name the caller gave.
    return new os::TimeZoneObject(QString::fromUtf8(zone.id()), zone);
}

CFStringRef CFTimeZoneGetName(CFTimeZoneRef zone)
{
    // Not retained: the caller borrows the zone's own string.
    return isZone(zone) ? zone->nameString() : nullptr;
}

CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef zone, CFAbsoluteTime at)
{
    // The int offset is returned as a double.
    return isZone(zone) ? zone->secondsFromGMT(at) : 0.0;
}

bool CFTimeZoneIsDaylightSavingTime(CFTimeZoneRef zone, CFAbsoluteTime at)
{
    return isZone(zone) && zone->isDaylightSavingTime(at);
}
