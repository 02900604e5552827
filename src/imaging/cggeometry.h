#pragma once

// The value types every drawing context, path, image and control measures in: points, sizes,
// rectangles and affine transforms in points, as 32-bit floats, in the field order of the system
// structures of the same names (so a buffer made from them has the layout system calls expect).
//
// A CGRect carries no convention of its own about which way y points: callers build rectangles in
// top-left coordinates, and the drawing context and the path decide whether to flip them.

struct CGPoint
{
    float x = 0;
    float y = 0;

    friend bool operator==(const CGPoint &, const CGPoint &) = default;
};

struct CGSize
{
    float width = 0;
    float height = 0;

    friend bool operator==(const CGSize &, const CGSize &) = default;
};

struct CGRect
{
    CGPoint origin;
    CGSize size;

    float Left() const { return origin.x; }
    float Top() const { return origin.y; }
    float Width() const { return size.width; }
    float Height() const { return size.height; }
    // The lower edge in top-left coordinates. There is deliberately no getter for the right edge.
    float Bottom() const { return origin.y + size.height; }
    // Halves and sums are formed in double precision, each coordinate stored back as a float.
    CGPoint Center() const;

    friend bool operator==(const CGRect &, const CGRect &) = default;
};

// Maps a point to x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct CGAffineTransform
{
    float a = 1;
    float b = 0;
    float c = 0;
    float d = 1;
    float tx = 0;
    float ty = 0;

    friend bool operator==(const CGAffineTransform &, const CGAffineTransform &) = default;
};

static_assert(sizeof(CGPoint) == 8 && sizeof(CGSize) == 8 && sizeof(CGRect) == 16 &&
              sizeof(CGAffineTransform) == 24);
