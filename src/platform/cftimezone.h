#pragma once

// A system time zone.

#include "platform/cftype.h"

#include "os/cftime.h"

#include <memory>

class CFString;

class CFTimeZone : public CFType
{
public:
    using CFType::CFType;

    // The zone's identifier ("Europe/Berlin") in a wrapper of its own; a wrapper without a Handle
    // when this one holds no zone.
    virtual std::shared_ptr<CFString> Name() const;
    // Seconds east of GMT now (daylight saving included); 0 without a Handle.
    virtual double SecondsFromGMT() const;

    CFTimeZoneRef timeZoneRef() const { return static_cast<CFTimeZoneRef>(Handle()); }

    // A new wrapper of the zone the process runs in.
    static std::shared_ptr<CFTimeZone> SystemTimeZone();
    static qint32 CFTimeZoneGetTypeID();
    static std::shared_ptr<CFTimeZone> Create(CFTypeRef ref, bool retain);
};
