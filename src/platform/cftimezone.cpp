/*
 * Wraps a time zone: Name retains the borrowed Get result, while SystemTimeZone adopts the Copy
 * result without retaining. Both hand out new shared wrappers.
 */
#include "platform/cftimezone.h"

#include "platform/cfstring.h"

std::shared_ptr<CFString> CFTimeZone::Name() const
{
    return std::make_shared<CFString>(CFTimeZoneGetName(timeZoneRef()), true);
}

double CFTimeZone::SecondsFromGMT() const
{
    return CFTimeZoneGetSecondsFromGMT(timeZoneRef(), CFAbsoluteTimeGetCurrent());
}

std::shared_ptr<CFTimeZone> CFTimeZone::SystemTimeZone()
{
    return std::make_shared<CFTimeZone>(CFTimeZoneCopySystem(), false);
}

qint32 CFTimeZone::CFTimeZoneGetTypeID()
{
    return static_cast<qint32>(::CFTimeZoneGetTypeID());
}

std::shared_ptr<CFTimeZone> CFTimeZone::Create(CFTypeRef ref, bool retain)
{
    return ref ? std::make_shared<CFTimeZone>(ref, retain) : nullptr;
}
