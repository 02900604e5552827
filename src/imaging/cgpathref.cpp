/*
 * Keeps a path as a flat list of elements in an os::Object subclass, each element holding the
 * points it was given, already transformed. The add functions map their points through an optional
 * affine transform and append; rectangles and ellipses are built from move, line, curve and close
 * calls. Readers convert the list to a QPainterPath for containment tests, scan points for the
 * bounding box, or copy the list out. Every function taking a path accepts null and then does
 * nothing or gives an empty result.
 */
#include "imaging/cgpathref.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace os {

class PathObject : public Object
{
public:
    PathObject()
        : Object(CGPathGetTypeID())
    {}

    QString description() const override
    {
        return QStringLiteral("<CGPath %1 elements>").arg(elements.size());
    }

    // Only the first pointCount(type) points of an element are ever used.
    std::vector<CGPathElement> elements;
};

} // namespace os

namespace {

CGPoint apply(const CGAffineTransform *m, float x, float y)
{
    // A null transform means identity, so callers can pass nullptr instead of building one.
    if (!m)
        return CGPoint{x, y};
    // x' = a*x + c*y + tx and y' = b*x + d*y + ty in double, narrowed once; a translation by (5,
    // 0) maps (1, 2) to (6, 2).
    const double dx = x, dy = y;
    return CGPoint{float(m->a * dx + m->c * dy + m->tx), float(m->b * dx + m->d * dy + m->ty)};
}

void append(CGMutablePathRef path, CGPathElement::Type type, std::initializer_list<CGPoint> points)
{
    if (!path)
        return;
    CGPathElement element;
    element.type = type;
    // Callers pass at most three points, for a cubic.
    int i = 0;
    for (const CGPoint &p : points)
        element.points[i++] = p;
    path->elements.push_back(element);
}

// CloseSubpath carries no points, so every point loop skips it.
int pointCount(CGPathElement::Type type)
{
    switch (type) {
    case CGPathElement::MoveToPoint:
    case CGPathElement::AddLineToPoint:
        return 1;
    case CGPathElement::AddQuadCurveToPoint:
        return 2;
    case CGPathElement::AddCurveToPoint:
        return 3;
    case CGPathElement::CloseSubpath:
        break;
    }
    return 0;
}

} // namespace

CFTypeID CGPathGetTypeID()
{
    static const CFTypeID id = os::registerType("CGPath");
    return id;
}

CGMutablePathRef CGPathCreateMutable()
{
    return new os::PathObject;
}

CGMutablePathRef CGPathCreateMutableCopy(CGPathRef path)
{
    if (!path)
        return nullptr;
    auto *copy = new os::PathObject;
    // The element vector is copied, so later changes to either path leave the other alone.
    copy->elements = path->elements;
    return copy;
}

void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform *m, float x, float y)
{
    append(path, CGPathElement::MoveToPoint, {apply(m, x, y)});
}

void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform *m, float x, float y)
{
    append(path, CGPathElement::AddLineToPoint, {apply(m, x, y)});
}

void CGPathAddQuadCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m, float cpx,
                               float cpy, float x, float y)
{
    // Control and end points go through the same transform.
    append(path, CGPathElement::AddQuadCurveToPoint, {apply(m, cpx, cpy), apply(m, x, y)});
}

void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m, float cp1x,
                           float cp1y, float cp2x, float cp2y, float x, float y)
{
    append(path,
           CGPathElement::AddCurveToPoint,
           {apply(m, cp1x, cp1y), apply(m, cp2x, cp2y), apply(m, x, y)});
}

void CGPathCloseSubpath(CGMutablePathRef path)
{
    append(path, CGPathElement::CloseSubpath, {});
}

void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform *m, const CGRect &rect)
{
    // Corners in order (x0,y0), (x1,y0), (x1,y1), (x0,y1), then closed.
    const float x0 = rect.origin.x, y0 = rect.origin.y;
    const float x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
    CGPathMoveToPoint(path, m, x0, y0);
    CGPathAddLineToPoint(path, m, x1, y0);
    CGPathAddLineToPoint(path, m, x1, y1);
    CGPathAddLineToPoint(path, m, x0, y1);
    CGPathCloseSubpath(path);
}

void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform *m, const CGRect &rect)
{
    // Four cubic quarter arcs; k places the control points for a close fit to a circle.
    constexpr double k = 0.5522847498307936;
    // A 20 by 10 rect at (0, 0) gives rx 10, ry 5, centre (10, 5), and the first point (20, 5).
    const double rx = rect.size.width / 2.0, ry = rect.size.height / 2.0;
    const double cx = rect.origin.x + rx, cy = rect.origin.y + ry;
    auto f = [](double v) {
        return float(v);
    };
    CGPathMoveToPoint(path, m, f(cx + rx), f(cy));
    CGPathAddCurveToPoint(
        path, m, f(cx + rx), f(cy + k * ry), f(cx + k * rx), f(cy + ry), f(cx), f(cy + ry));
    CGPathAddCurveToPoint(
        path, m, f(cx - k * rx), f(cy + ry), f(cx - rx), f(cy + k * ry), f(cx - rx), f(cy));
    CGPathAddCurveToPoint(
        path, m, f(cx - rx), f(cy - k * ry), f(cx - k * rx), f(cy - ry), f(cx), f(cy - ry));
    CGPathAddCurveToPoint(
        path, m, f(cx + k * rx), f(cy - ry), f(cx + rx), f(cy - k * ry), f(cx + rx), f(cy));
    CGPathCloseSubpath(path);
}

void CGPathAddPath(CGMutablePathRef path, const CGAffineTransform *m, CGPathRef other)
{
    if (!path || !other)
        return;
    // Copy first: `other` may be `path` itself.
    const std::vector<CGPathElement> source = other->elements;
    for (CGPathElement element : source) {
        // Each element is a by-value copy, so mapping its points through m leaves the source
        // untouched.
        for (int i = 0; i < pointCount(element.type); ++i)
            element.points[i] = apply(m, element.points[i].x, element.points[i].y);
        path->elements.push_back(element);
    }
}

void CGPathApplyTransform(CGMutablePathRef path, const CGAffineTransform &t)
{
    if (!path)
        return;
    // Elements change in place, so their count and order stay the same.
    for (CGPathElement &element : path->elements) {
        for (int i = 0; i < pointCount(element.type); ++i)
            element.points[i] = apply(&t, element.points[i].x, element.points[i].y);
    }
}

QPainterPath CGPathToPainterPath(CGPathRef path)
{
    QPainterPath out;
    // Non-zero winding matches CGPathContainsPoint's non-eoFill case.
    out.setFillRule(Qt::WindingFill);
    if (!path)
        return out;
    auto q = [](const CGPoint &p) {
        return QPointF(p.x, p.y);
    };
    for (const CGPathElement &e : path->elements) {
        switch (e.type) {
        case CGPathElement::MoveToPoint:
            out.moveTo(q(e.points[0]));
            break;
        case CGPathElement::AddLineToPoint:
            out.lineTo(q(e.points[0]));
            break;
        case CGPathElement::AddQuadCurveToPoint:
            out.quadTo(q(e.points[0]), q(e.points[1]));
            break;
        case CGPathElement::AddCurveToPoint:
            out.cubicTo(q(e.points[0]), q(e.points[1]), q(e.points[2]));
            break;
        case CGPathElement::CloseSubpath:
            out.closeSubpath();
            break;
        }
    }
    return out;
}

bool CGPathContainsPoint(CGPathRef path, const CGAffineTransform *m, CGPoint point, bool eoFill)
{
    // An empty path contains nothing, so no QPainterPath is built.
    if (!path || path->elements.empty())
        return false;
    QPainterPath shape = CGPathToPainterPath(path);
    shape.setFillRule(eoFill ? Qt::OddEvenFill : Qt::WindingFill);
    // The probe is mapped through m like added points, so it is tested in the same space as points
    // added with that m.
    const CGPoint probe = apply(m, point.x, point.y);
    return shape.contains(QPointF(probe.x, probe.y));
}

CGRect CGPathGetBoundingBox(CGPathRef path)
{
    if (!path)
        return CGRect{};
    bool any = false;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const CGPathElement &e : path->elements) {
        for (int i = 0; i < pointCount(e.type); ++i) {
            const CGPoint &p = e.points[i];
            // The first point seeds all four bounds; starting from the zero values would pull the
            // box toward the origin.
            if (!any) {
                minX = maxX = p.x;
                minY = maxY = p.y;
                any = true;
            }
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    // A path with no elements, or only close elements, has no points and gives the zero rectangle.
    if (!any)
        return CGRect{};
    // Control points count too, so a curve's box can be larger than the curve itself.
    return CGRect{CGPoint{minX, minY}, CGSize{maxX - minX, maxY - minY}};
}

bool CGPathIsEmpty(CGPathRef path)
{
    // Null counts as empty; a path holding only a close element does not.
    return !path || path->elements.empty();
}

std::vector<CGPathElement> CGPathGetElements(CGPathRef path)
{
    return path ? path->elements : std::vector<CGPathElement>{};
}
