#pragma once

#include "imaging/cgcontextref.h"
#include "platform/cftype.h"

#include <memory>

class CFArray;
class CGColorSpace;

namespace imaging {
class GradientObject;
}
using CGGradientRef = const imaging::GradientObject *;

// A colour ramp for the drawing context's gradients: a wrapper owning one system gradient.
class CGGradient : public CFType
{
public:
    using CFType::CFType;

    // A gradient of the array's colours (CGColor references) in the space (nil: the shared device
    // RGB space), at `locations` (one per colour, 0 to 1) or spread evenly from 0 to 1 when null.
    // A nil array raises NilObjectException.
    static std::shared_ptr<CGGradient> Create(const std::shared_ptr<CFArray> &colors,
                                              const std::shared_ptr<CGColorSpace> &space,
                                              const float *locations);

    static qint32 CGGradientGetTypeID();
};

// A new gradient (the caller owns it); nullptr for a null array or one with an element that is
// no colour.
CGGradientRef CGGradientCreateWithColors(CFTypeRef space, CFTypeRef colors, const float *locations);
// The ramp of a gradient; empty for null.
CGGradientRamp CGGradientGetRamp(CGGradientRef gradient);
