#pragma once

#include "imaging/cggeometry.h"

#include <QByteArray>

#include <cstdint>

// Makers and helpers over the geometry structures. Nothing here keeps state; every function may be
// called from any thread.
namespace CoreGraphics {

CGPoint CGPointMake(float x, float y);
CGSize CGSizeMake(float width, float height);
// Never flips.
CGRect CGRectMake(float x, float y, float width, float height);

// Degrees to radians, multiplied in double precision and rounded once to a float. The one
// conversion from degrees used by rotations and shadow angles.
float Radian(float degrees);

// Raw buffers for calls that take a pointer, in native byte order. A transform buffer is 24 bytes
// (a, b, c, d, tx, ty); a rectangle buffer is 16 bytes (x, y, width, height).
QByteArray MakeCGAffineTransform(float a, float b, float c, float d, float tx, float ty);
QByteArray MemoryBlock(const CGAffineTransform &t);
// With flipHeight > 0 the y field becomes flipHeight - (y + height): the same rectangle seen from a
// bottom-left origin in a space flipHeight high. Otherwise the rectangle is stored unchanged.
QByteArray HIRect(const CGRect &r, float flipHeight);
QByteArray HIRectMake(float x, float y, float width, float height, float flipHeight);
// Reads a rectangle buffer back (for callers that keep one).
CGRect CGRectFromHIRect(const QByteArray &buffer);

// Theme text colour for push-button text in a drawing state: 0 inactive -> 13, 1 active -> 12,
// 2 pressed -> 14, anything else 0.
int32_t HIStateToThemeColor(int32_t state);

} // namespace CoreGraphics

namespace ImageIO {

// A pixel width and height reduced to a small ratio for display, width first: 3000 x 2000 gives
// (3, 2), 1920 x 1080 gives (16, 9), 4 : 5 is shown as 8 : 10. The quotients need not be whole; the
// caller rounds them. When a side is 0 or below, or the reduced step comes out 0, the size is
// returned unreduced rather than divided by zero.
CGSize AspectRatioAsCGSize(int32_t width, int32_t height);

} // namespace ImageIO
