/*
 * Builds the plain geometry values, the raw float buffers handed to calls that take a pointer, a
 * degree-to-radian conversion, a theme colour lookup and a display aspect ratio. None of it keeps
 * state. Buffers are written and read back with memcpy, so they hold floats in native byte order
 * with no padding or header.
 */
#include "coregraphics.h"

#include <algorithm>
#include <cstring>
#include <numbers>

CGPoint CGRect::Center() const
{
    // Half the size is added in double, so a large origin plus an odd width is rounded to float
    // only once.
    return {float(double(Left()) + double(Width()) / 2),
            float(double(Top()) + double(Height()) / 2)};
}

namespace CoreGraphics {

namespace {

QByteArray floats(std::initializer_list<float> values)
{
    // Left uninitialized because the memcpy below overwrites every byte.
    QByteArray buffer(int(values.size() * sizeof(float)), Qt::Uninitialized);
    std::memcpy(buffer.data(), values.begin(), size_t(buffer.size()));
    return buffer;
}

} // namespace

CGPoint CGPointMake(float x, float y)
{
    return {x, y};
}

CGSize CGSizeMake(float width, float height)
{
    return {width, height};
}

CGRect CGRectMake(float x, float y, float width, float height)
{
    return {CGPointMake(x, y), CGSizeMake(width, height)};
}

float Radian(float degrees)
{
    return float(double(degrees) * std::numbers::pi / 180.0);
}

QByteArray MakeCGAffineTransform(float a, float b, float c, float d, float tx, float ty)
{
    return floats({a, b, c, d, tx, ty});
}

QByteArray MemoryBlock(const CGAffineTransform &t)
{
    return MakeCGAffineTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

QByteArray HIRectMake(float x, float y, float width, float height, float flipHeight)
{
    // Worked case: flipHeight 100, y 10, height 20 gives y = 100 - 30 = 70. A flipHeight of 0 or
    // below leaves y as given.
    if (flipHeight > 0)
        y = flipHeight - (y + height);
    return floats({x, y, width, height});
}

QByteArray HIRect(const CGRect &r, float flipHeight)
{
    return HIRectMake(r.origin.x, r.origin.y, r.size.width, r.size.height, flipHeight);
}

CGRect CGRectFromHIRect(const QByteArray &buffer)
{
    float v[4] = {0, 0, 0, 0};
    // A short buffer copies only what it has and leaves the rest 0: an 8-byte buffer yields (x, y,
    // 0, 0).
    std::memcpy(v, buffer.constData(), std::min<size_t>(sizeof v, size_t(buffer.size())));
    return CGRectMake(v[0], v[1], v[2], v[3]);
}

int32_t HIStateToThemeColor(int32_t state)
{
    switch (state) {
    case 0:
        return 13;
    case 1:
        return 12;
    case 2:
        return 14;
    default:
        return 0;
    }
}

} // namespace CoreGraphics

namespace ImageIO {

CGSize AspectRatioAsCGSize(int32_t width, int32_t height)
{
    CGSize size;
    // Equal sides skip the reduction entirely.
    if (width != height) {
        if (width <= 0 || height <= 0)
            return {float(width), float(height)};
        const int32_t larger = std::max(width, height);
        const int32_t smaller = std::min(width, height);
        int32_t step = larger - smaller;
        // For sides further apart than 0.6, the step is divided by 7 (integer division). Example:
        // 1920 x 1080 gives step 840, ratio 0.5625, step 120, then 16 x 9. For 3000 x 2000 the
        // ratio is 0.67, so step 1000 gives 3 x 2.
        if (double(smaller) / double(larger) < 0.6)
            step = int32_t(step / 7);
        if (step == 0)
            return {float(width), float(height)};
        size = {float(double(width) / step), float(double(height) / step)};
    }
    // A size left at 0 x 0, as from equal sides, is shown as 1 : 1.
    if (size.width == 0 && size.height == 0)
        size = {1, 1};
    if (size.width == 4 && size.height == 5)
        size = {8, 10};
    return size;
}

} // namespace ImageIO
