/*
 * Implements the colour objects behind CGColorRef and the C-style functions over them.
 * CGColorCreate copies the space's component count plus one alpha value into a ColorObject, which
 * holds its own reference to the space. The getters find the object through colorOf, which yields
 * null for anything not of the registered colour type, and then fall back to 0 or nullptr.
 * ColorObject supplies painting, equality, hashing and description for the object layer.
 */
#include "cgcolorref.h"

#include <QHash>

#include <algorithm>

namespace imaging {

namespace {

CFTypeID colorTypeId()
{
    // The type is registered lazily on first use, so every colour shares one type id.
    static const CFTypeID id = os::registerType("CGColor");
    return id;
}

float unit(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace

ColorObject::ColorObject(CGColorSpaceRef space, std::vector<float> components)
    : os::Object(colorTypeId())
    , m_space(space)
    , m_components(std::move(components))
{
    // This retain is balanced by the release in the destructor, so the space lives as long as any
    // colour that uses it.
    CFRetain(m_space);
}

ColorObject::~ColorObject()
{
    CFRelease(m_space);
}

QColor ColorObject::toQColor() const
{
    const auto &c = m_components;
    // Alpha is the last component, and an empty list reads as opaque.
    const float alpha = c.empty() ? 1.0f : unit(c.back());
    switch (CGColorSpaceGetModel(m_space)) {
    case kCGColorSpaceModelMonochrome:
        return QColor::fromRgbF(unit(c.at(0)), unit(c.at(0)), unit(c.at(0)), alpha);
    case kCGColorSpaceModelCMYK:
        return QColor::fromCmykF(unit(c.at(0)), unit(c.at(1)), unit(c.at(2)), unit(c.at(3)), alpha)
            .toRgb();
    default:
        // RGB needs three colour values plus alpha; with fewer, the result is black with the
        // stored alpha.
        if (c.size() < 4)
            return QColor(0, 0, 0, int(alpha * 255));
        return QColor::fromRgbF(unit(c[0]), unit(c[1]), unit(c[2]), alpha);
    }
}

bool ColorObject::equals(const os::Object &other) const
{
    const auto &o = static_cast<const ColorObject &>(other);
    // Components compare exactly, so 0.5 and 0.50001 differ.
    return m_components == o.m_components && CFEqual(m_space, o.m_space);
}

CFHashCode ColorObject::hash() const
{
    size_t h = 0;
    // Only the components are hashed. Colours that are equal under equals have the same
    // components, so they share a hash even though the space is left out.
    for (float v : m_components)
        h = h * 31 + qHash(v);
    return CFHashCode(h);
}

QString ColorObject::description() const
{
    QStringList values;
    for (float v : m_components)
        values.append(QString::number(v));
    return QStringLiteral("<CGColor> [%1]").arg(values.join(QLatin1Char(' ')));
}

} // namespace imaging

using imaging::ColorObject;

namespace {

const ColorObject *colorOf(CGColorRef color)
{
    return os::objectOfType<ColorObject>(color, CGColorGetTypeID());
}

} // namespace

CFTypeID CGColorGetTypeID()
{
    return imaging::colorTypeId();
}

CGColorRef CGColorCreate(CGColorSpaceRef space, const float *components)
{
    const long count = CGColorSpaceGetNumberOfComponents(space);
    if (count <= 0 || !components)
        return nullptr;
    // This reads count + 1 floats: an RGB space takes four values, which are red, green, blue and
    // alpha.
    return new ColorObject(space, std::vector<float>(components, components + count + 1));
}

long CGColorGetNumberOfComponents(CGColorRef color)
{
    const ColorObject *c = colorOf(color);
    return c ? long(c->components().size()) : 0;
}

const float *CGColorGetComponents(CGColorRef color)
{
    const ColorObject *c = colorOf(color);
    return c ? c->components().data() : nullptr;
}

float CGColorGetAlpha(CGColorRef color)
{
    const ColorObject *c = colorOf(color);
    // Null and empty colours read an alpha of 0, whereas toQColor treats an empty colour as
    // opaque.
    return c && !c->components().empty() ? c->components().back() : 0.0f;
}

CGColorSpaceRef CGColorGetColorSpace(CGColorRef color)
{
    const ColorObject *c = colorOf(color);
    return c ? c->space() : nullptr;
}
