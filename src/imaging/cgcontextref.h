#pragma once

#include "imaging/cggeometry.h"

#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The drawing surface behind a CGContext, and the plain functions that draw on it.
//
// A surface is a QPainter (on a bitmap it owns, on a caller's QImage, or a caller's painter during
// a paint event) seen through a y-up coordinate system: its "base space" has the origin at the
// bottom left of the drawing area and y growing upward, and the current transform (CTM) maps user
// space to base space. Everything the context's rules talk about (bottom-left rectangles, tile
// anchoring, shadow offsets, radial and linear gradients that stop at their ends) is computed in
// that space; only images and text get a local flip so they come out upright.
//
// Every function takes the reference as it is and does nothing for a null reference (a closed or
// refused context). A surface belongs to the thread that made it.

struct CGContextSurface;
using CGContextRef = CGContextSurface *;

// One colour ramp: colours at locations 0..1, in increasing order.
struct CGGradientRamp
{
    QGradientStops stops;
};

// Bitmap alpha layouts, by the numbers callers pass as bitmap info.
enum CGImageAlphaInfo : int {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
};

// Path drawing modes.
enum CGPathDrawingMode : int {
    kCGPathFill = 0,
    kCGPathEOFill = 1,
    kCGPathStroke = 2,
    kCGPathFillStroke = 3,
    kCGPathEOFillStroke = 4,
};

// Text drawing modes.
enum CGTextDrawingMode : int {
    kCGTextFill = 0,
    kCGTextStroke = 1,
    kCGTextFillStroke = 2,
    kCGTextInvisible = 3,
    kCGTextFillClip = 4,
    kCGTextStrokeClip = 5,
    kCGTextFillStrokeClip = 6,
    kCGTextClip = 7,
};

// The default shadow colour: black at one third.
inline QColor defaultShadowColor()
{
    return QColor::fromRgbF(0, 0, 0, 1.0 / 3.0);
}

// The drawing state that SaveGState/RestoreGState keep.
struct CGGState
{
    QTransform ctm; // user space -> base space
    QColor fill{Qt::black};
    QColor stroke{Qt::black};
    qreal lineWidth = 1;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    qreal miterLimit = 10;
    QList<qreal> dash; // lengths in user-space points; empty = solid
    qreal dashPhase = 0;
    qreal alpha = 1;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    bool antialias = true;
    int renderingIntent = 0;
    // Shadow: offset in base space (y up, not affected by the CTM), blur radius in points.
    bool shadow = false;
    QPointF shadowOffset;
    qreal shadowBlur = 0;
    QColor shadowColor = defaultShadowColor();
    // Clip in base space; empty optional = the whole drawing area.
    bool clipped = false;
    QPainterPath clip;
    // Text.
    QTransform textMatrix;
    int textMode = kCGTextFill;
    bool hasSelectedFont = false;
    QFont selectedFont;
};

struct CGContextSurface
{
    CGContextSurface() = default;
    CGContextSurface(const CGContextSurface &) = delete;
    CGContextSurface &operator=(const CGContextSurface &) = delete;
    ~CGContextSurface();

    std::atomic<int> refs{1};
    QPainter *painter = nullptr;
    std::unique_ptr<QPainter> ownPainter; // for bitmaps and devices we opened ourselves
    QImage bitmap;                        // a bitmap surface's pixels (may wrap a caller's buffer)
    bool isBitmap = false;
    int bitsPerComponent = 0;
    int bytesPerRow = 0;
    int bitmapInfo = 0;
    QTransform base;   // base space -> painter coordinates at creation (before `origin`)
    QTransform origin; // the painter's own transform when we took it over
    QSizeF areaSize;   // the drawing area, in points
    CGGState gs;
    std::vector<CGGState> saved;
    QPainterPath path; // current path, in base space
    bool hasCurrentPoint = false;
    QPointF textPosition; // in user space (text space = user space with the text matrix)
};

// Making and ending surfaces.
// A bitmap of width x height pixels. `data` may be null (the surface allocates zeroed pixels) or a
// buffer of at least height x bytesPerRow bytes that outlives the surface. `components` is the
// colour model's component count (1 grey, 3 RGB). Null when the format is not one we draw into.
CGContextRef CGBitmapContextCreate(void *data, int width, int height, int bitsPerComponent,
                                   int bytesPerRow, int components, int bitmapInfo);
// A surface over a painter that is already active (a paint event's, or one on a picture). The
// base space has its origin at `bottomLeft` (in the painter's coordinates) with y growing upward;
// for a control that is the bottom-left corner of its window's content. `areaSize` is the drawing
// area in points. The painter's own state is saved here and put back by the last release. Null for
// a null or inactive painter.
CGContextRef CGContextCreateOverPainter(QPainter *painter, QPointF bottomLeft, QSizeF areaSize);
CGContextRef CGContextRetain(CGContextRef c);
// Gives back one reference; the last one ends the painting (the painter is restored or ended).
void CGContextRelease(CGContextRef c);
int CGBitmapContextGetWidth(CGContextRef c);
int CGBitmapContextGetHeight(CGContextRef c);
int CGBitmapContextGetBitsPerComponent(CGContextRef c);
int CGBitmapContextGetBytesPerRow(CGContextRef c);
int CGBitmapContextGetBitmapInfo(CGContextRef c);
// A copy of the pixels of a bitmap surface, or of a painter surface on a picture; a null image for
// other surfaces and for null.
QImage CGBitmapContextCreateImage(CGContextRef c);

// State.
void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);
void CGContextScaleCTM(CGContextRef c, qreal sx, qreal sy);
void CGContextTranslateCTM(CGContextRef c, qreal tx, qreal ty);
void CGContextRotateCTM(CGContextRef c, qreal radians);
void CGContextConcatCTM(CGContextRef c, const CGAffineTransform &t);
CGAffineTransform CGContextGetCTM(CGContextRef c);
void CGContextSetAlpha(CGContextRef c, qreal alpha);
void CGContextSetBlendMode(CGContextRef c, int mode);
void CGContextSetLineWidth(CGContextRef c, qreal width);
void CGContextSetLineCap(CGContextRef c, int cap);
void CGContextSetLineJoin(CGContextRef c, int join);
void CGContextSetLineDash(CGContextRef c, qreal phase, const qreal *lengths, int count);
void CGContextSetShouldAntialias(CGContextRef c, bool antialias);
void CGContextSetRenderingIntent(CGContextRef c, int intent);
void CGContextSetFillColor(CGContextRef c, const QColor &color);
void CGContextSetStrokeColor(CGContextRef c, const QColor &color);
void CGContextFlush(CGContextRef c);
void CGContextSynchronize(CGContextRef c);

// Current path (points in user space, kept in base space as they are added).
void CGContextBeginPath(CGContextRef c);
void CGContextClosePath(CGContextRef c);
void CGContextMoveToPoint(CGContextRef c, qreal x, qreal y);
void CGContextAddLineToPoint(CGContextRef c, qreal x, qreal y);
void CGContextAddQuadCurveToPoint(CGContextRef c, qreal cpx, qreal cpy, qreal x, qreal y);
void CGContextAddCurveToPoint(CGContextRef c, qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal x,
                              qreal y);
void CGContextAddRect(CGContextRef c, const CGRect &r);
void CGContextAddEllipseInRect(CGContextRef c, const CGRect &r);
// Appends a path given in user space.
void CGContextAddPath(CGContextRef c, const QPainterPath &path);
bool CGContextIsPathEmpty(CGContextRef c);
// The current path in user space.
QPainterPath CGContextCopyPath(CGContextRef c);
// Draws and consumes the current path.
void CGContextDrawPath(CGContextRef c, int mode);
void CGContextFillPath(CGContextRef c);
void CGContextEOFillPath(CGContextRef c);
void CGContextStrokePath(CGContextRef c);
// Intersects the clip with the current path and consumes it.
void CGContextClip(CGContextRef c);
void CGContextEOClip(CGContextRef c);
void CGContextClipToRect(CGContextRef c, const CGRect &r);
// The clip's bounding box in user space (the whole area when nothing clips).
CGRect CGContextGetClipBoundingBox(CGContextRef c);

// Shapes.
void CGContextClearRect(CGContextRef c, const CGRect &r);
void CGContextFillRect(CGContextRef c, const CGRect &r);
void CGContextStrokeRect(CGContextRef c, const CGRect &r);
void CGContextFillEllipseInRect(CGContextRef c, const CGRect &r);
void CGContextStrokeEllipseInRect(CGContextRef c, const CGRect &r);

// Shading. Neither gradient extends beyond its ends: the linear one covers the band between the
// lines through its two points (perpendicular to the axis), the radial one the area swept by the
// circles between its two circles.
void CGContextDrawLinearGradient(CGContextRef c, const CGGradientRamp &ramp, QPointF start,
                                 QPointF end);
void CGContextDrawRadialGradient(CGContextRef c, const CGGradientRamp &ramp, QPointF startCentre,
                                 qreal startRadius, QPointF endCentre, qreal endRadius);
void CGContextSetShadow(CGContextRef c, QPointF offset, qreal blur);
void CGContextSetShadowWithColor(CGContextRef c, QPointF offset, qreal blur, const QColor &color);

// Images: the whole image scaled into r, upright in base space (its first row at the top of r).
void CGContextDrawImage(CGContextRef c, const CGRect &r, const QImage &image);
// Repeats the image over the whole clip; r places one tile (and so the whole grid).
void CGContextDrawTiledImage(CGContextRef c, const CGRect &r, const QImage &image);

// Text.
void CGContextSetTextDrawingMode(CGContextRef c, int mode);
void CGContextSetTextMatrix(CGContextRef c, const CGAffineTransform &t);
void CGContextSetTextPosition(CGContextRef c, qreal x, qreal y);
CGPoint CGContextGetTextPosition(CGContextRef c);
void CGContextSelectFont(CGContextRef c, const QFont &font);
// Draws one line of text with its baseline starting at the text position (user space), upright,
// in `color` (or the fill colour when invalid), honouring the text drawing mode; advances the text
// position by the line's width.
void CGContextShowText(CGContextRef c, const QString &text, const QFont &font,
                       const QColor &color = QColor());

// Runs `paint` in a painter set up with the surface's state (clip, alpha, blend mode, shadow,
// antialiasing) and the given transform from user space. `userBounds` is where the drawing lands in
// user space (used to size the shadow layer). For drawing that the functions above do not cover.
void CGContextPaint(CGContextRef c, const QRectF &userBounds,
                    const std::function<void(QPainter &)> &paint);
