#pragma once

// Colour objects of our system layer: a colour space (retained) and its components followed by
// alpha, as floats. Immutable.

#include "imaging/cgcolorspaceref.h"

#include <QColor>

#include <vector>

namespace imaging {
class ColorObject;
}
using CGColorRef = const imaging::ColorObject *;

namespace imaging {

class ColorObject : public os::Object
{
public:
    // Takes its own reference to space.
    ColorObject(CGColorSpaceRef space, std::vector<float> components);
    ~ColorObject() override;

    CGColorSpaceRef space() const { return m_space; }
    // The colour's components in the space's order, then alpha.
    const std::vector<float> &components() const { return m_components; }
    // The colour for painting: RGB as given, grey as equal RGB, CMYK by the naive conversion.
    // Components are clamped to 0..1 here only; the object keeps them as given.
    QColor toQColor() const;

    bool equals(const os::Object &other) const override;
    CFHashCode hash() const override;
    QString description() const override;

private:
    CGColorSpaceRef m_space;
    std::vector<float> m_components;
};

} // namespace imaging

CFTypeID CGColorGetTypeID();
// A new colour (caller owns it) from the space's component count plus one (alpha) values;
// nullptr for a null space or a null components pointer.
CGColorRef CGColorCreate(CGColorSpaceRef space, const float *components);
// The number of components including alpha; 0 for a null reference.
long CGColorGetNumberOfComponents(CGColorRef color);
// Borrowed; valid while the colour lives. nullptr for a null reference.
const float *CGColorGetComponents(CGColorRef color);
// The last component; 0 for a null reference.
float CGColorGetAlpha(CGColorRef color);
// Borrowed.
CGColorSpaceRef CGColorGetColorSpace(CGColorRef color);
