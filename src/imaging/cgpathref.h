#pragma once

#include "imaging/cggeometry.h"
#include "os/cfruntime.h"

#include <QPainterPath>

#include <vector>

// The system path object behind CGPath: a list of elements in the path's own coordinates, counted
// like every object of the runtime (CFRetain / CFRelease). Curves are kept as they were added (a
// quadratic curve stays quadratic), so the bounding box with control points is the one of the
// outline as built.

struct CGPathElement
{
    enum Type { MoveToPoint, AddLineToPoint, AddQuadCurveToPoint, AddCurveToPoint, CloseSubpath };
    Type type = MoveToPoint;
    // 1 point for move and line, 2 for a quadratic curve (control, end), 3 for a cubic curve.
    CGPoint points[3];
};

namespace os {
class PathObject;
}
using CGPathRef = const os::PathObject *;
using CGMutablePathRef = os::PathObject *;

CFTypeID CGPathGetTypeID();
// A new empty path; the caller owns it.
CGMutablePathRef CGPathCreateMutable();
// A new path with the same elements; the caller owns it. Null for null.
CGMutablePathRef CGPathCreateMutableCopy(CGPathRef path);

// Adding geometry. `m` (may be null) transforms the given points before they are stored.
void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform *m, float x, float y);
void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform *m, float x, float y);
void CGPathAddQuadCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m, float cpx,
                               float cpy, float x, float y);
void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m, float cp1x,
                           float cp1y, float cp2x, float cp2y, float x, float y);
void CGPathCloseSubpath(CGMutablePathRef path);
// A closed rectangle: its four corners counter-clockwise from (x, y), then a close element.
void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform *m, const CGRect &rect);
// A closed ellipse of four cubic curves inscribed in the rectangle.
void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform *m, const CGRect &rect);
// Appends every element of `other`, transformed.
void CGPathAddPath(CGMutablePathRef path, const CGAffineTransform *m, CGPathRef other);
// Replaces every stored point p by t(p).
void CGPathApplyTransform(CGMutablePathRef path, const CGAffineTransform &t);

// Whether the point (transformed by m) lies inside the path's filled area: the non-zero winding
// rule, or even-odd when eoFill is true; every open subpath counts as closed. False for an empty
// path.
bool CGPathContainsPoint(CGPathRef path, const CGAffineTransform *m, CGPoint point, bool eoFill);
// The box around every point, control points included; (0, 0, 0, 0) for an empty path.
CGRect CGPathGetBoundingBox(CGPathRef path);
bool CGPathIsEmpty(CGPathRef path);
std::vector<CGPathElement> CGPathGetElements(CGPathRef path);
// The outline as a QPainterPath in the path's coordinates (winding fill).
QPainterPath CGPathToPainterPath(CGPathRef path);
