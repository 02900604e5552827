#pragma once

// Colour space objects of our system layer. Device RGB is sRGB; grey and CMYK spaces have a model
// and a component count but no Qt colour space (pixels are never stored in them).

#include "os/cfruntime.h"

#include <QColorSpace>
#include <QString>

namespace imaging {
class ColorSpaceObject;
}
using CGColorSpaceRef = const imaging::ColorSpaceObject *;

enum CGColorSpaceModel : int {
    kCGColorSpaceModelUnknown = -1,
    kCGColorSpaceModelMonochrome = 0,
    kCGColorSpaceModelRGB = 1,
    kCGColorSpaceModelCMYK = 2,
};

namespace imaging {

class ColorSpaceObject : public os::Object
{
public:
    ColorSpaceObject(CGColorSpaceModel model, const QString &name, const QColorSpace &qt);

    CGColorSpaceModel model() const { return m_model; }
    // The system name ("kCGColorSpaceSRGB"); empty for a space without one (the device spaces).
    QString name() const { return m_name; }
    // The Qt colour space of an RGB space; invalid for grey and CMYK.
    QColorSpace qtColorSpace() const { return m_qt; }
    int numberOfComponents() const;

    bool equals(const os::Object &other) const override;
    QString description() const override;

private:
    CGColorSpaceModel m_model;
    QString m_name;
    QColorSpace m_qt;
};

// A new reference to the space of a picture tagged with qt: device RGB for untagged or sRGB
// pictures, a named space where the profile is one we know by name, else an unnamed RGB space.
CGColorSpaceRef colorSpaceCreateForQt(const QColorSpace &qt);

// Registers the colour-space names as system string constants ("kCGColorSpaceSRGB", ...).
void registerColorSpaceConstants();

} // namespace imaging

CFTypeID CGColorSpaceGetTypeID();
// New references the caller owns. Device RGB is a new object each call, like the system's.
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceCreateDeviceGray();
CGColorSpaceRef CGColorSpaceCreateDeviceCMYK();
// nullptr for a name we do not know (or a null or non-string reference).
CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name);
// 0 for a null reference.
long CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);
CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space);
// A new string the caller owns; nullptr for a space without a name.
CFStringRef CGColorSpaceCopyName(CGColorSpaceRef space);
