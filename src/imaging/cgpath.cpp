/*
 * Implements CGPath on the path reference calls. Each point operation reads the 24-byte
 * Transformation buffer into a CGAffineTransform, flips y against height and hands both to the
 * matching CGPath* call, which stores the transformed points. Rotate, Scale and Move instead
 * rewrite the points already stored. Paths made here start with an identity transform and a fixed
 * height, and Clone copies the points but not the transform.
 */
#include "imaging/cgpath.h"

#include "imaging/cgcontext.h"
#include "imaging/coregraphics.h"
#include "framework/memoryblock.h"
#include "framework/nilcheck.h"

#include <cmath>

namespace {

std::shared_ptr<MemoryBlock> identityBuffer()
{
    // make_shared gives each path its own buffer, so changing one path's transform cannot reach
    // another.
    return std::make_shared<MemoryBlock>(CoreGraphics::MakeCGAffineTransform(1, 0, 0, 1, 0, 0));
}

} // namespace

std::shared_ptr<CGPath> CGPath::CreateFromContext(const CGContext *context)
{
    const CGContext &c = checked(context);
    auto path = std::make_shared<CGPath>(CGPathCreateMutable(), false);
    // The height is taken once here; a context resized later does not change it.
    path->height = imaging::toInt32(c.GetSize().height);
    path->Transformation = identityBuffer();
    return path;
}

std::shared_ptr<CGPath> CGPath::CreateFromContext(const std::shared_ptr<CGContext> &context)
{
    return CreateFromContext(context.get());
}

std::shared_ptr<CGPath> CGPath::Constructor_OLD(CGMutablePathRef path, int32_t height)
{
    auto made = std::make_shared<CGPath>(path, false);
    made->height = height;
    made->Transformation = identityBuffer();
    return made;
}

std::shared_ptr<CGPath> CGPath::Constructor_OLD(const std::shared_ptr<CGContext> &, int32_t)
{
    return std::make_shared<CGPath>(nullptr, false);
}

CGMutablePathRef CGPath::pathRef() const
{
    return const_cast<CGMutablePathRef>(static_cast<CGPathRef>(Handle()));
}

CGAffineTransform CGPath::transform() const
{
    const MemoryBlock &m = checked(Transformation);
    // Floats are read at byte offsets 0, 4, 8, 12, 16 and 20, six 4-byte values in the order a, b,
    // c, d, tx, ty.
    return CGAffineTransform{m.SingleValue(0),
                             m.SingleValue(4),
                             m.SingleValue(8),
                             m.SingleValue(12),
                             m.SingleValue(16),
                             m.SingleValue(20)};
}

void CGPath::AddCurveToPoint(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y)
{
    const CGAffineTransform t = transform();
    // With height 100 and the identity transform, an end point at caller (10, 30) is stored as
    // (10, 70); the flip comes first, so the transform acts in the stored y-up space.
    CGPathAddCurveToPoint(pathRef(), &t, cp1x, flip(cp1y), cp2x, flip(cp2y), x, flip(y));
}

void CGPath::AddLineToPoint(float x, float y)
{
    const CGAffineTransform t = transform();
    CGPathAddLineToPoint(pathRef(), &t, x, flip(y));
}

void CGPath::AddQuadCurveToPoint(float cpx, float cpy, float x, float y)
{
    const CGAffineTransform t = transform();
    CGPathAddQuadCurveToPoint(pathRef(), &t, cpx, flip(cpy), x, flip(y));
}

void CGPath::MoveToPoint(float x, float y)
{
    const CGAffineTransform t = transform();
    CGPathMoveToPoint(pathRef(), &t, x, flip(y));
}

void CGPath::AddPath(const std::shared_ptr<CGPath> &other)
{
    const CGPath &o = checked(other);
    const CGAffineTransform t = transform();
    CGPathAddPath(pathRef(), &t, o.pathRef());
}

bool CGPath::ContainsPoint(float x, float y) const
{
    const CGAffineTransform t = transform();
    // The probe point is flipped and transformed like an added point, so it is compared in stored
    // space; false selects non-zero winding.
    return CGPathContainsPoint(pathRef(), &t, CGPoint{x, flip(y)}, false);
}

CGRect CGPath::BoundingBox() const
{
    CGRect box = CGPathGetBoundingBox(pathRef());
    // The caller-space top is height minus the stored maximum y: height 100 and a stored box
    // spanning y 20 to 50 give origin.y 50.
    box.origin.y = float(double(height) - (double(box.origin.y) + box.size.height));
    return box;
}

void CGPath::AddRect(CGRect rect)
{
    const CGAffineTransform t = transform();
    // No flip: the rectangle is stored as given, with only the transform applied.
    CGPathAddRect(pathRef(), &t, rect);
}

void CGPath::AddOval(CGRect rect)
{
    const CGAffineTransform t = transform();
    CGPathAddEllipseInRect(pathRef(), &t, rect);
}

void CGPath::transformStored(const CGAffineTransform &t)
{
    // The Transformation buffer is untouched, so only points already in the path move, not points
    // added later.
    CGPathApplyTransform(pathRef(), t);
}

void CGPath::Rotate(float degrees)
{
    const double a = CoreGraphics::Radian(degrees);
    // At 90 degrees the stored point (1, 0) becomes about (0, 1).
    const float c = float(std::cos(a)), s = float(std::sin(a));
    transformStored(CGAffineTransform{c, s, -s, c, 0, 0});
}

void CGPath::Scale(float sx, float sy)
{
    transformStored(CGAffineTransform{sx, 0, 0, sy, 0, 0});
}

void CGPath::Move(float dx, float dy)
{
    transformStored(CGAffineTransform{1, 0, 0, 1, dx, dy});
}

std::shared_ptr<CGPath> CGPath::Clone() const
{
    auto copy = std::make_shared<CGPath>(CGPathCreateMutableCopy(pathRef()), false);
    copy->height = height;
    // A fresh identity buffer, not the original's, so a transform set on the original is not
    // carried over.
    copy->Transformation = identityBuffer();
    return copy;
}

void CGPath::AddRoundRect(CGRect rect, float radius)
{
    const float x = rect.origin.x, w = rect.size.width, h = rect.size.height, r = radius;
    // The corner flip cancels the point calls' flip: height 100, rect y 10 and h 20 give y 70, and
    // points at 70 and 90 are stored at 30 and 10, the rectangle's own span.
    const float y = float(double(height) - (double(rect.origin.y) + h));
    MoveToPoint(x, y + r);
    AddLineToPoint(x, y + h - r);
    AddQuadCurveToPoint(x, y + h, x + r, y + h);
    AddLineToPoint(x + w - r, y + h);
    AddQuadCurveToPoint(x + w, y + h, x + w, y + h - r);
    AddLineToPoint(x + w, y + r);
    AddQuadCurveToPoint(x + w, y, x + w - r, y);
    AddLineToPoint(x + r, y);
    AddQuadCurveToPoint(x, y, x, y + r);
}
