// CGContext: linear and radial gradients, the stepped gradients of LegacyMode, and shadows.

#include "imaging/cgcontext.h"

#include "imaging/cgcolor.h"
#include "imaging/cgcolorspace.h"
#include "imaging/cggradient.h"
#include "imaging/coregraphics.h"
#include "platform/cfarray.h"
#include "framework/nilcheck.h"

#include <cmath>

namespace {

// A colour with no handle converts to fully transparent rather than to black.
QColor qColorOf(const CGColor &color)
{
    const auto *c = static_cast<CGColorRef>(color.Handle());
    return c ? c->toQColor() : QColor(Qt::transparent);
}

// A new device RGB colour; the stepped gradients make one per step.
std::shared_ptr<CGColor> stepColor(double red, double green, double blue, double alpha)
{
    // The device RGB space is released once the colour holds it, so each step makes and drops its
    // own space; components go in red, green, blue, alpha order.
    const float components[4] = {float(red), float(green), float(blue), float(alpha)};
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    auto color = std::make_shared<CGColor>(CGColorCreate(space, components), false);
    CFRelease(space);
    return color;
}

QPointF shadowOffset(float angle, float distance)
{
    // The angle is turned by 270 before Radian converts it, and the offset is distance times its
    // cosine and sine; the surface takes it as a base-space offset that the CTM does not change.
    const double a = CoreGraphics::Radian(angle + 270);
    return QPointF(float(distance * std::cos(a)), float(distance * std::sin(a)));
}

CGGradientRamp rampOf(const std::shared_ptr<CGColor> &first, const std::shared_ptr<CGColor> &second,
                      const std::shared_ptr<CGColorSpace> &space)
{
    // The first colour lands at location 0 and the second at location 1; DrawGradient's reversed
    // arguments depend on this order.
    const std::shared_ptr<CFArray> colors = CFArray::CreateMutable();
    colors->AddValue(first);
    colors->AddValue(second);
    const std::shared_ptr<CGGradient> gradient = CGGradient::Create(colors, space, nullptr);
    return CGGradientGetRamp(static_cast<CGGradientRef>(gradient->Handle()));
}

} // namespace

void CGContext::DrawLinearGradient(CGPoint start, const std::shared_ptr<CGColor> &startColor,
                                   CGPoint end, const std::shared_ptr<CGColor> &endColor)
{
    // Legacy mode draws no linear gradient. Otherwise both y values go through flipY before
    // reaching the surface.
    if (LegacyMode())
        return;
    start.y = flipY(start.y);
    end.y = flipY(end.y);
    const CGGradientRamp ramp = rampOf(startColor, endColor, GetColorSpace());
    CGContextDrawLinearGradient(Handle, ramp, QPointF(start.x, start.y), QPointF(end.x, end.y));
}

void CGContext::DrawGradient(CGRect rect, const std::shared_ptr<CGColor> &first,
                             const std::shared_ptr<CGColor> &second, int32_t kind)
{
    if (LegacyMode()) {
        drawStepGradient(rect, checked(first), checked(second), kind);
        return;
    }
    CorrectRect(rect);
    // The second colour sits at location 0, the first at location 1.
    const CGGradientRamp ramp = rampOf(second, first, GetColorSpace());
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    if (kind == 0) {
        // Limited to the rectangle's width too, as the stepped form draws it.
        CGContextSaveGState(Handle);
        CGContextClipToRect(Handle, rect);
        // The axis runs up the rectangle's middle from its bottom edge to its top, so the second
        // colour sits at y and the first at y + h; the restore drops the clip again.
        CGContextDrawLinearGradient(Handle, ramp, QPointF(x + w / 2, y), QPointF(x + w / 2, y + h));
        CGContextRestoreGState(Handle);
    } else if (kind == 1) {
        const QPointF centre(x + w / 2, y + h / 2);
        // Only the width sets the radius, so this is a circle of diameter w centred in the
        // rectangle whatever its height, going from the second colour at the rim to the first at
        // the centre. Kinds other than 0 and 1 draw nothing.
        CGContextDrawRadialGradient(Handle, ramp, centre, w / 2, centre, 0);
    }
}

void CGContext::drawStepGradient(CGRect rect, const CGColor &first, const CGColor &second,
                                 int32_t kind)
{
    const QColor a = qColorOf(first);
    const QColor b = qColorOf(second);
    // n counts one-point steps: the height for kind 0, and half of it for kind 1, where each step
    // insets the oval by one point on every side.
    int32_t n = imaging::toInt32(rect.size.height);
    if (kind == 1)
        n = imaging::toInt32(n / 2.0);
    if (n < 0 || (kind != 0 && kind != 1))
        return;
    // A rectangle too low for one step gets a single step in the first colour.
    const double steps = n > 0 ? n : 1;
    const double dr = (b.redF() - a.redF()) / steps, dg = (b.greenF() - a.greenF()) / steps;
    const double db = (b.blueF() - a.blueF()) / steps, da = (b.alphaF() - a.alphaF()) / steps;
    SetShouldAntiAlias(false);
    const float x = rect.origin.x, y = rect.origin.y, w = rect.size.width;
    // Runs n + 1 times, so both end colours are drawn: with height 4 and red going from 0 to 1, dr
    // is 0.25 and lines at y through y + 4 get red 0, 0.25, 0.5, 0.75, 1.
    for (int32_t t = 0; t <= n; ++t) {
        if (kind == 0) {
            SetStrokeColor(stepColor(
                a.redF() + dr * t, a.greenF() + dg * t, a.blueF() + db * t, a.alphaF() + da * t));
            DrawLine(x, y + t, x + w, y + t);
        } else {
            // Ovals run from the outside in, starting at the second colour and stepping back, so t
            // = n reaches the first colour. Each is w - 2t wide and high: height 10 and width 20
            // give ovals 20, 18, up to 10 wide.
            const QColor from = n > 0 ? b : a;
            SetFillColor(stepColor(from.redF() - dr * t,
                                   from.greenF() - dg * t,
                                   from.blueF() - db * t,
                                   from.alphaF() - da * t));
            FillOval(CGRect{CGPoint{x + t, y + t}, CGSize{w - 2.0f * t, w - 2.0f * t}});
        }
    }
}

void CGContext::SetShadow(float angle, float distance, float blur)
{
    CGContextSetShadow(Handle, shadowOffset(angle, distance), blur);
}

void CGContext::SetShadowWithColor(float angle, float distance, float blur,
                                   const std::shared_ptr<CGColor> &color)
{
    const CGColor &c = checked(color);
    CGContextSetShadowWithColor(Handle, shadowOffset(angle, distance), blur, qColorOf(c));
}
