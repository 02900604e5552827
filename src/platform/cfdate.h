#pragma once

// A system date (absolute seconds from 2001-01-01 GMT), converted to and from the framework's
// local dates with the offset of the system time zone at the date's own instant, so round trips
// are exact across daylight-saving changes.

#include "platform/cftype.h"

#include "framework/date.h"
#include "os/cftime.h"

#include <memory>
#include <optional>

class CFDate : public CFType
{
public:
    using CFType::CFType;
    explicit CFDate(const Date &date);
    // Now.
    CFDate();

    // A new framework date; nothing without a Handle or for a reference that is no date.
    virtual std::optional<Date> DateValue() const;
    // Seconds by which this date lies after other (negative when before). NilObjectException for
    // a nil other.
    virtual double GetTimeIntervalSinceDate(const std::shared_ptr<CFDate> &other) const;

    CFDateRef dateRef() const { return static_cast<CFDateRef>(Handle()); }

    static qint32 CFDateGetTypeID();
    // Nothing for a null ref.
    static std::optional<Date> ConvertToDate(CFTypeRef ref, bool retain);
    static std::shared_ptr<CFDate> Create(CFTypeRef ref, bool retain);

    // The conversions behind the class, between the framework's local total seconds (from
    // 1904-01-01 local) and absolute time, with the offset of the system time zone (TZ included)
    // at the date's own instant.
    static CFAbsoluteTime absoluteTimeFromTotalSeconds(double totalSeconds);
    static double totalSecondsFromAbsoluteTime(CFAbsoluteTime time);
};
