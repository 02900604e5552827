// CGContext: rectangles, ovals, rounded rectangles, lines, polygons, paths and clipping.

#include "imaging/cgcontext.h"

#include "imaging/cgpath.h"
#include "framework/nilcheck.h"

#include <QCoreApplication>
#include <QThread>

// Each of these five rectangle calls runs CorrectRect first, so callers pass rectangles in the
// context's own coordinates.
void CGContext::ClearRect(CGRect rect)
{
    CorrectRect(rect);
    CGContextClearRect(Handle, rect);
}

void CGContext::DrawRect(CGRect rect)
{
    CorrectRect(rect);
    CGContextStrokeRect(Handle, rect);
}

void CGContext::FillRect(CGRect rect)
{
    CorrectRect(rect);
    CGContextFillRect(Handle, rect);
}

void CGContext::DrawOval(CGRect rect)
{
    CorrectRect(rect);
    CGContextStrokeEllipseInRect(Handle, rect);
}

void CGContext::FillOval(CGRect rect)
{
    CorrectRect(rect);
    CGContextFillEllipseInRect(Handle, rect);
}

void CGContext::DrawRoundRect(CGRect rect, float radius)
{
    if (!Handle)
        return;
    CorrectRect(rect);
    // Stroked through DrawPath, which appends the path to the surface's current path before
    // drawing.
    const std::shared_ptr<CGPath> path = CGPath::CreateFromContext(this);
    path->AddRoundRect(rect, radius);
    DrawPath(path, kCGPathStroke);
}

void CGContext::FillRoundRect(CGRect rect, float radius)
{
    if (!Handle)
        return;
    const std::shared_ptr<CGPath> path = CGPath::CreateFromContext(this);
    CorrectRect(rect);
    // Flipped once more here and once by each of the path's point operations: the outline lies on
    // the corrected rectangle.
    const float x = rect.origin.x, w = rect.size.width, h = rect.size.height, r = radius;
    // With Area height 100 and a corrected rectangle at y 10 with height 20, y becomes 70. The
    // path flips (x, y + r) back to 30 - r, inside the corrected span 10 to 30. The corners are
    // quadratic curves whose control point is the rectangle's corner.
    const float y = float(double(Area.height) - (double(rect.origin.y) + h));
    path->MoveToPoint(x, y + r);
    path->AddLineToPoint(x, y + h - r);
    path->AddQuadCurveToPoint(x, y + h, x + r, y + h);
    path->AddLineToPoint(x + w - r, y + h);
    path->AddQuadCurveToPoint(x + w, y + h, x + w, y + h - r);
    path->AddLineToPoint(x + w, y + r);
    path->AddQuadCurveToPoint(x + w, y, x + w - r, y);
    path->AddLineToPoint(x + r, y);
    path->AddQuadCurveToPoint(x, y, x, y + r);
    DrawPath(path, kCGPathFill);
}

void CGContext::DrawLine(float x1, float y1, float x2, float y2)
{
    BeginPath();
    // MoveToPoint and AddLineToPoint pass coordinates to the surface unflipped, so the y values
    // are flipped here; Drawpath then strokes and consumes the path.
    MoveToPoint(x1, flipY(y1));
    AddLineToPoint(x2, flipY(y2));
    EndPath();
    Drawpath(kCGPathStroke);
}

void CGContext::DrawPolygon(std::vector<int32_t> *points, int32_t mode)
{
    // Coordinates are x, y pairs starting at element 1. An odd last index means the final y is
    // missing, so the caller's own vector is grown with zeros. For n = 5 it grows to seven
    // elements, and the third point gets y 0, which is drawn at Area.height.
    std::vector<int32_t> &p = checked(points);
    // Element 0 is not used; the upper bound is the last index.
    const qsizetype n = qsizetype(p.size()) - 1;
    if (n < 2)
        return;
    if (n % 2 != 0)
        p.resize(size_t(n + 2), 0);
    const double height = Area.height;
    const QCoreApplication *app = QCoreApplication::instance();
    const bool worker = app && QThread::currentThread() != app->thread();
    BeginPath();
    MoveToPoint(float(p[1]), float(height - p[2]));
    for (qsizetype i = 3; i <= n; i += 2) {
        AddLineToPoint(float(p[size_t(i)]), float(height - p[size_t(i + 1)]));
        // Long outlines drawn on a worker let the other threads run.
        if (worker)
            QThread::yieldCurrentThread();
    }
    EndPath();
    Drawpath(mode);
}

void CGContext::BeginPath()
{
    // Everything between BeginPath and EndPath goes into one current path; a second BeginPath
    // while it is open does not clear it.
    if (!OpenPath)
        CGContextBeginPath(Handle);
    OpenPath = true;
}

void CGContext::EndPath()
{
    // Closes the last subpath only when BeginPath opened one.
    if (OpenPath)
        CGContextClosePath(Handle);
    OpenPath = false;
}

void CGContext::MoveToPoint(float x, float y)
{
    CGContextMoveToPoint(Handle, x, y);
}

void CGContext::AddLineToPoint(float x, float y)
{
    CGContextAddLineToPoint(Handle, x, y);
}

void CGContext::AddQuadCurveToPoint(float cpx, float cpy, float x, float y)
{
    CGContextAddQuadCurveToPoint(Handle, cpx, cpy, x, y);
}

// Unlike DrawPath, this draws only what the current path already holds.
void CGContext::Drawpath(int32_t mode)
{
    CGContextDrawPath(Handle, mode);
}

void CGContext::DrawPath(const std::shared_ptr<CGPath> &path, int32_t mode)
{
    const CGPath &p = checked(path);
    // The given path is appended, so any segments still pending from MoveToPoint or AddLineToPoint
    // are drawn with it.
    CGContextAddPath(Handle, CGPathToPainterPath(p.pathRef()));
    CGContextDrawPath(Handle, mode);
}

std::shared_ptr<CGPath> CGContext::NewPath_OLD()
{
    return CGPath::CreateFromContext(this);
}

void CGContext::SetClipping(float x, float y, float width, float height)
{
    if (!Handle)
        return;
    // The origin moves to the new area's bottom-left corner. With Area height 300, y 20 and height
    // 100, the translation is to (x, 180). Area then takes the clip's size, so later flips use the
    // new height and a second call nests inside the first.
    if (DisableRectCorrection)
        Translate(x, y);
    else
        Translate(x, float(double(Area.height) - (double(y) + height)));
    CGContextClipToRect(Handle, CGRect{CGPoint{0, 0}, CGSize{width, height}});
    Area = CGSize{width, height};
}

void CGContext::setClippingFromRect(CGRect rect)
{
    SetClipping(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

CGRect CGContext::GetClipBoundingBox() const
{
    return CGContextGetClipBoundingBox(Handle);
}
