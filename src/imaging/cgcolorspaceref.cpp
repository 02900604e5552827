/*
 * Implements the colour-space objects of the system layer. Each space is a ColorSpaceObject
 * holding a model, an optional system name and a Qt colour space, all under one type id that is
 * registered on first use. A fixed table ties each known system name to its model and to a factory
 * for the matching Qt space. CGColorSpaceCreateWithName searches the table by name,
 * colorSpaceCreateForQt searches it by Qt space, and registerColorSpaceConstants publishes its
 * names as string constants. The accessors check the reference's type first and give 0, Unknown or
 * nullptr for a null or foreign reference.
 */
#include "cgcolorspaceref.h"

#include "os/cfconstants.h"
#include "os/cfstrings.h"

namespace imaging {

namespace {

CFTypeID colorSpaceTypeId()
{
    // A function-local static, so the type is registered once, on the first call, and every later
    // call returns the same id.
    static const CFTypeID id = os::registerType("CGColorSpace");
    return id;
}

struct Named
{
    const char *name;
    CGColorSpaceModel model;
    // Called on each lookup, so every match builds a fresh QColorSpace rather than sharing one.
    QColorSpace (*qt)();
};

// Grey and CMYK entries have no Qt counterpart; an invalid QColorSpace marks that.
QColorSpace noQt()
{
    return {};
}

const Named kNamedSpaces[] = {
    {"kCGColorSpaceGenericGray", kCGColorSpaceModelMonochrome, noQt},
    {"kCGColorSpaceGenericGrayGamma2_2", kCGColorSpaceModelMonochrome, noQt},
    {"kCGColorSpaceGenericRGB",
     kCGColorSpaceModelRGB,
     [] {
         // Qt has no named generic RGB, so this pairs sRGB primaries with a plain gamma curve of
         // 1.8.
         return QColorSpace(QColorSpace::Primaries::SRgb, 1.8f);
     }},
    {"kCGColorSpaceGenericRGBLinear",
     kCGColorSpaceModelRGB,
     [] {
         return QColorSpace(QColorSpace::SRgbLinear);
     }},
    {"kCGColorSpaceGenericCMYK", kCGColorSpaceModelCMYK, noQt},
    {"kCGColorSpaceAdobeRGB1998",
     kCGColorSpaceModelRGB,
     [] {
         return QColorSpace(QColorSpace::AdobeRgb);
     }},
    {"kCGColorSpaceSRGB",
     kCGColorSpaceModelRGB,
     [] {
         return QColorSpace(QColorSpace::SRgb);
     }},
    {"kCGColorSpaceLinearSRGB",
     kCGColorSpaceModelRGB,
     [] {
         return QColorSpace(QColorSpace::SRgbLinear);
     }},
    {"kCGColorSpaceDisplayP3",
     kCGColorSpaceModelRGB,
     [] {
         return QColorSpace(QColorSpace::DisplayP3);
     }},
    {"kCGColorSpaceDCIP3",
     kCGColorSpaceModelRGB,
     [] {
         return QColorSpace(QColorSpace::Primaries::DciP3D65, 2.6f);
     }},
    {"kCGColorSpaceROMMRGB",
     kCGColorSpaceModelRGB,
     [] {
         return QColorSpace(QColorSpace::ProPhotoRgb);
     }},
};

} // namespace

ColorSpaceObject::ColorSpaceObject(CGColorSpaceModel model, const QString &name,
                                   const QColorSpace &qt)
    : os::Object(colorSpaceTypeId())
    , m_model(model)
    , m_name(name)
    , m_qt(qt)
{}

int ColorSpaceObject::numberOfComponents() const
{
    switch (m_model) {
    case kCGColorSpaceModelMonochrome:
        return 1;
    case kCGColorSpaceModelRGB:
        return 3;
    case kCGColorSpaceModelCMYK:
        return 4;
    default:
        // Reached for kCGColorSpaceModelUnknown, giving 0 components.
        return 0;
    }
}

bool ColorSpaceObject::equals(const os::Object &other) const
{
    // Comparison assumes the other object is a colour space too; all three fields must match, so a
    // named and an unnamed space with the same Qt space differ.
    const auto &o = static_cast<const ColorSpaceObject &>(other);
    return m_model == o.m_model && m_name == o.m_name && m_qt == o.m_qt;
}

QString ColorSpaceObject::description() const
{
    static const char *const models[] = {"Gray", "RGB", "CMYK"};
    // The model value indexes the table directly (0 Gray, 1 RGB, 2 CMYK); anything else, such as
    // Unknown (-1), prints as Unknown.
    const QString model = m_model >= 0 && m_model <= 2 ? QString::fromLatin1(models[m_model])
                                                       : QStringLiteral("Unknown");
    return QStringLiteral("<CGColorSpace %1 %2>")
        .arg(model, m_name.isEmpty() ? QStringLiteral("(device)") : m_name);
}

CGColorSpaceRef colorSpaceCreateForQt(const QColorSpace &qt)
{
    // Untagged and sRGB pictures both become device RGB, so the table's sRGB entry is never
    // matched from here.
    if (!qt.isValid() || qt == QColorSpace(QColorSpace::SRgb))
        return CGColorSpaceCreateDeviceRGB();
    // Only RGB entries are compared, and the first match wins: a linear sRGB picture matches
    // kCGColorSpaceGenericRGBLinear before kCGColorSpaceLinearSRGB, since both give the same Qt
    // space.
    for (const Named &n : kNamedSpaces)
        if (n.model == kCGColorSpaceModelRGB && n.qt() == qt)
            return new ColorSpaceObject(n.model, QString::fromLatin1(n.name), qt);
    // A profile outside the table keeps its Qt space but has no name, so CGColorSpaceCopyName
    // gives nullptr for it.
    return new ColorSpaceObject(kCGColorSpaceModelRGB, QString(), qt);
}

void registerColorSpaceConstants()
{
    for (const Named &n : kNamedSpaces)
        os::registerStringConstant(n.name, n.name);
}

} // namespace imaging

using imaging::ColorSpaceObject;

CFTypeID CGColorSpaceGetTypeID()
{
    return imaging::colorSpaceTypeId();
}

CGColorSpaceRef CGColorSpaceCreateDeviceRGB()
{
    return new ColorSpaceObject(kCGColorSpaceModelRGB, QString(), QColorSpace(QColorSpace::SRgb));
}

CGColorSpaceRef CGColorSpaceCreateDeviceGray()
{
    return new ColorSpaceObject(kCGColorSpaceModelMonochrome, QString(), QColorSpace());
}

CGColorSpaceRef CGColorSpaceCreateDeviceCMYK()
{
    return new ColorSpaceObject(kCGColorSpaceModelCMYK, QString(), QColorSpace());
}

CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name)
{
    const QString text = os::stringText(name);
    // The match is exact, case included, and the stored name is the caller's text.
    for (const auto &n : imaging::kNamedSpaces)
        if (text == QLatin1String(n.name))
            return new ColorSpaceObject(n.model, text, n.qt());
    return nullptr;
}

long CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space)
{
    const auto *s = os::objectOfType<ColorSpaceObject>(space, CGColorSpaceGetTypeID());
    return s ? s->numberOfComponents() : 0;
}

CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space)
{
    const auto *s = os::objectOfType<ColorSpaceObject>(space, CGColorSpaceGetTypeID());
    return s ? s->model() : kCGColorSpaceModelUnknown;
}

CFStringRef CGColorSpaceCopyName(CGColorSpaceRef space)
{
    const auto *s = os::objectOfType<ColorSpaceObject>(space, CGColorSpaceGetTypeID());
    // Device spaces have an empty name, so they give nullptr here just as a null or foreign
    // reference does.
    if (!s || s->name().isEmpty())
        return nullptr;
    return os::createString(s->name());
}
