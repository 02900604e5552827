/*
 * Builds a colour ramp from an array of colour objects and wraps it in a GradientObject registered
 * under the CGGradient type name. Each array element becomes one stop, at its given location or at
 * an evenly spaced one. Create rejects a nil array, falls back to the generic RGB space, and hands
 * the new reference to a wrapper that takes ownership. CGGradientGetRamp reads the stops back out.
 */
#include "imaging/cggradient.h"

#include "imaging/cgcolorref.h"
#include "imaging/cgcolorspace.h"
#include "os/cfcollections.h"
#include "platform/cfarray.h"
#include "framework/nilcheck.h"

namespace imaging {

class GradientObject : public os::Object
{
public:
    explicit GradientObject(const CGGradientRamp &r)
        : Object(CFTypeID(CGGradient::CGGradientGetTypeID()))
        , ramp(r)
    {}

    QString description() const override
    {
        return QStringLiteral("<CGGradient %1 colours>").arg(ramp.stops.size());
    }

    const CGGradientRamp ramp;
};

} // namespace imaging

std::shared_ptr<CGGradient> CGGradient::Create(const std::shared_ptr<CFArray> &colors,
                                               const std::shared_ptr<CGColorSpace> &space,
                                               const float *locations)
{
    const CFArray &array = checked(colors);
    const std::shared_ptr<CGColorSpace> s = space ? space : CGColorSpace::GenericRGB();
    return std::make_shared<CGGradient>(
        CGGradientCreateWithColors(s->Handle(), array.Handle(), locations), false);
}

qint32 CGGradient::CGGradientGetTypeID()
{
    // The function-local static registers the type name only on the first call; later calls return
    // the same id.
    static const CFTypeID id = os::registerType("CGGradient");
    return qint32(id);
}

CGGradientRef CGGradientCreateWithColors(CFTypeRef, CFTypeRef colors, const float *locations)
{
    const auto array = static_cast<CFArrayRef>(colors);
    if (!array)
        return nullptr;
    const CFIndex count = CFArrayGetCount(array);
    CGGradientRamp ramp;
    for (CFIndex i = 0; i < count; ++i) {
        const auto *color = os::objectOfType<imaging::ColorObject>(CFArrayGetValueAtIndex(array, i),
                                                                   CGColorGetTypeID());
        // A single element that is not a colour abandons the whole gradient rather than skipping
        // that stop.
        if (!color)
            return nullptr;
        // Without locations the stops are spaced evenly: three colours give 0, 0.5 and 1, and a
        // single colour gives 0. Every location is clamped to 0..1, so 1.2 becomes 1.
        const qreal at = locations ? qreal(locations[i]) : count > 1 ? qreal(i) / (count - 1) : 0.0;
        ramp.stops.append({std::clamp<qreal>(at, 0, 1), color->toQColor()});
    }
    return new imaging::GradientObject(ramp);
}

CGGradientRamp CGGradientGetRamp(CGGradientRef gradient)
{
    return gradient ? gradient->ramp : CGGradientRamp{};
}
