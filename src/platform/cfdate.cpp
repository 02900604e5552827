#include "platform/cfdate.h"

#include "framework/nilcheck.h"

#include <QDateTime>

#include <cmath>

CFDate::CFDate(const Date &date)
    : CFType(nullptr, false)
{
    adoptHandle(CFDateCreate(nullptr, absoluteTimeFromTotalSeconds(date.TotalSeconds())));
}

CFDate::CFDate()
    : CFType(CFDateCreate(nullptr, CFAbsoluteTimeGetCurrent()), false)
{}

std::optional<Date> CFDate::DateValue() const
{
    const CFDateRef date = dateRef();
    if (CFGetTypeID(date) != ::CFDateGetTypeID())
        return std::nullopt;
    return Date::fromTotalSeconds(totalSecondsFromAbsoluteTime(CFDateGetAbsoluteTime(date)));
}

double CFDate::GetTimeIntervalSinceDate(const std::shared_ptr<CFDate> &other) const
{
    return CFDateGetTimeIntervalSinceDate(dateRef(), checked(other).dateRef());
}

qint32 CFDate::CFDateGetTypeID()
{
    return static_cast<qint32>(::CFDateGetTypeID());
}

std::optional<Date> CFDate::ConvertToDate(CFTypeRef ref, bool retain)
{
    if (!ref)
        return std::nullopt;
    return CFDate(ref, retain).DateValue();
}

std::shared_ptr<CFDate> CFDate::Create(CFTypeRef ref, bool retain)
{
    return ref ? std::make_shared<CFDate>(ref, retain) : nullptr;
}

CFAbsoluteTime CFDate::absoluteTimeFromTotalSeconds(double totalSeconds)
{
    // The framework resolves the local wall-clock time with the offset in force at that time.
    const QDateTime local = Date::fromTotalSeconds(totalSeconds).toQDateTime();
    return static_cast<double>(local.toMSecsSinceEpoch()) / 1000.0 -
           kCFAbsoluteTimeIntervalSince1970;
}

double CFDate::totalSecondsFromAbsoluteTime(CFAbsoluteTime time)
{
    const double ms = std::round((time + kCFAbsoluteTimeIntervalSince1970) * 1000.0);
    // Some three million years away no zone applies: the time counts as wall-clock time as it is
    // (and the framework's date saturates it; NaN gives its origin).
    if (!(std::fabs(ms) < 1e17))
        return time + kCFAbsoluteTimeIntervalSince1904;
    const QDateTime instant =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), QTimeZone::utc());
    return Date::fromQDateTime(instant).TotalSeconds();
}
