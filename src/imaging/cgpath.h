#pragma once

#include "imaging/cgpathref.h"
#include "platform/cftype.h"

#include <cstdint>
#include <memory>

class CGContext;
class MemoryBlock;

// A mutable path that callers build in top-left coordinates while it stores its points y-up: a
// path is made for one drawing context and remembers that context's height; MoveToPoint,
// AddLineToPoint and the curve operations store a caller's (x, y) as (x, height - y). AddRect,
// AddOval and AddPath store what they are given, and AddRoundRect's own flip cancels the point
// operations' flip, so all three place their rectangle as given in stored coordinates (the
// drawing context hands them rectangles it has already corrected).
//
// Held by std::shared_ptr (nil is nullptr); never copied.
class CGPath : public CFType
{
public:
    using CFType::CFType;

    // The 24-byte transform (a, b, c, d, tx, ty) applied to every point added or tested; the
    // identity in every path made here, nil in a path made by the empty Constructor_OLD.
    std::shared_ptr<MemoryBlock> Transformation;
    // The height of the top-left space callers give points in.
    int32_t height = 0;

    // An empty path for the context: its height is the context's Area height (fraction dropped).
    // Nil context raises NilObjectException.
    static std::shared_ptr<CGPath> CreateFromContext(const CGContext *context);
    static std::shared_ptr<CGPath> CreateFromContext(const std::shared_ptr<CGContext> &context);
    // Takes over a path reference (no retain), with the given height and the identity transform.
    static std::shared_ptr<CGPath> Constructor_OLD(CGMutablePathRef path, int32_t height);
    // Makes nothing: no reference, no transform, height 0.
    static std::shared_ptr<CGPath> Constructor_OLD(const std::shared_ptr<CGContext> &context,
                                                   int32_t unused);

    // Geometry in caller coordinates (every y flipped). On a path without a transform these raise
    // NilObjectException.
    virtual void AddCurveToPoint(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y);
    virtual void AddLineToPoint(float x, float y);
    virtual void AddQuadCurveToPoint(float cpx, float cpy, float x, float y);
    virtual void MoveToPoint(float x, float y);
    // Appends the other path's stored points as they are. Nil raises NilObjectException.
    virtual void AddPath(const std::shared_ptr<CGPath> &other);
    // Whether the caller's point lies inside (non-zero winding). False for an empty path.
    virtual bool ContainsPoint(float x, float y) const;
    // The box around every stored point, control points included, in caller coordinates.
    virtual CGRect BoundingBox() const;
    virtual void AddRect(CGRect rect);
    // Transform the stored points about the stored origin (the caller's point (0, height)): a
    // positive angle turns counter-clockwise in the y-up space, a positive dy moves upward. The
    // points change in place, so the reference stays valid.
    virtual void Rotate(float degrees);
    virtual void Scale(float sx, float sy);
    virtual void Move(float dx, float dy);
    virtual void AddOval(CGRect rect);
    // A copy with the same points and height and a new identity transform.
    virtual std::shared_ptr<CGPath> Clone() const;
    // Straight sides and quadratic corners whose control points are the rectangle's corners,
    // `radius` from each corner; the last point equals the first, with no close element.
    virtual void AddRoundRect(CGRect rect, float radius);

    CGMutablePathRef pathRef() const;

private:
    CGAffineTransform transform() const;
    float flip(float y) const { return float(double(height) - y); }
    void transformStored(const CGAffineTransform &t);
};
