/*
 * Wraps colour space references, giving their component count, a readable name, the cached device
 * RGB space, and fresh spaces made by kind or by name.
 */
#include "cgcolorspace.h"

#include "framework/nilcheck.h"
#include "platform/cfstring.h"

namespace {

struct DisplayName
{
    const char *system;
    const char *display;
};

// Maps system space names to display names. Name matches them ignoring letter case and otherwise
// returns the system name unchanged.
const DisplayName kDisplayNames[] = {
    {"kCGColorSpaceGenericGray", "Apple Gray"},
    {"kCGColorSpaceGenericRGB", "Apple RGB"},
    {"kCGColorSpaceGenericCMYK", "Apple CMYK"},
    {"kCGColorSpaceGenericRGBLinear", "Apple Linear RGB"},
    {"kCGColorSpaceAdobeRGB1998", "Adobe RGB"},
    {"kCGColorSpaceSRGB", "sRGB IEC61966-2.1"},
    {"kCGColorSpaceGenericGrayGamma2_2", "Apple Gray with Gamma 2.2"},
};

} // namespace

qint32 CGColorSpace::NumberOfComponents() const
{
    return qint32(CGColorSpaceGetNumberOfComponents(spaceRef()));
}

QString CGColorSpace::Name() const
{
    const QString name = CFString::ConvertToString(CGColorSpaceCopyName(spaceRef()), false);
    for (const DisplayName &d : kDisplayNames)
        if (name.compare(QLatin1String(d.system), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(d.display);
    return name;
}

std::shared_ptr<CGColorSpace> CGColorSpace::GenericRGB()
{
    // Built once and shared by every caller; CGColor uses it as its default space.
    static const std::shared_ptr<CGColorSpace> igRGB =
        std::make_shared<CGColorSpace>(CGColorSpaceCreateDeviceRGB(), false);
    return igRGB;
}

std::shared_ptr<CGColorSpace> CGColorSpace::GenericGrey()
{
    // Unlike GenericRGB, this makes a new space object on each call.
    return std::make_shared<CGColorSpace>(CGColorSpaceCreateDeviceGray(), false);
}

std::shared_ptr<CGColorSpace> CGColorSpace::Create(CFTypeRef ref, bool retain)
{
    // A null reference gives nullptr rather than an empty wrapper, so a failed
    // CGColorSpaceCreateWithName in CreateWithName also comes back as nullptr.
    if (!ref)
        return nullptr;
    return std::make_shared<CGColorSpace>(ref, retain);
}

std::shared_ptr<CGColorSpace> CGColorSpace::CreateWithName(const std::shared_ptr<CFString> &name)
{
    return Create(CGColorSpaceCreateWithName(checked(name).stringRef()), false);
}
