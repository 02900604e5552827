#pragma once

#include "imaging/cgcolorspaceref.h"
#include "platform/cftype.h"

#include <QString>

#include <memory>

class CFString;

// A colour space. Everything the imaging layer makes (contexts, colours without a space, icon
// bitmaps) uses the one shared device RGB space of GenericRGB; images report their own space.
// Despite their names, GenericRGB and GenericGrey are the device spaces, not the named generic
// ones.
class CGColorSpace : public CFType
{
public:
    using CFType::CFType;

    // 3 for RGB, 1 for grey, 4 for CMYK; 0 without a Handle.
    virtual qint32 NumberOfComponents() const;
    // The display name of a named space ("sRGB IEC61966-2.1" for "kCGColorSpaceSRGB"; the table
    // is matched without regard to case), the system name itself for a named space outside the
    // table, and "" for a space without a name (the device spaces).
    QString Name() const;

    CGColorSpaceRef spaceRef() const { return static_cast<CGColorSpaceRef>(Handle()); }

    // The one shared device RGB space, made on first use; every call returns that same object.
    static std::shared_ptr<CGColorSpace> GenericRGB();
    // A new device grey space on every call.
    static std::shared_ptr<CGColorSpace> GenericGrey();
    // Nil for a null ref; else a wrapper that takes over (retain false) or retains (true) ref.
    static std::shared_ptr<CGColorSpace> Create(CFTypeRef ref, bool retain);
    // The space of that system name (such as the text of the constant "kCGColorSpaceSRGB"); nil
    // when no space has that name. NilObjectException for a nil name.
    static std::shared_ptr<CGColorSpace> CreateWithName(const std::shared_ptr<CFString> &name);
};
