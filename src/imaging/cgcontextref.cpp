/*
 * Implements a CoreGraphics-style drawing context on top of QPainter. A CGContextSurface holds a
 * painter, either owned and painting into its own bitmap or borrowed from a caller, plus two
 * transforms: base flips the y-up drawing area onto the painter, and origin is the painter's own
 * transform. It also holds the graphics state gs (CTM, clip, colours, line style, shadow, text
 * settings) and a stack of saved copies. Path calls map each point through the CTM as it is added,
 * so the stored path lives in base space; drawing calls map it back to user space and hand it to
 * paintOp, which applies clip, opacity, blend mode and shadow before the painter callback runs.
 * Contexts are reference counted, and the last release deletes the surface, whose destructor ends
 * an owned painter or restores a borrowed one.
 */
#include "imaging/cgcontextref.h"

#include "imaging/imagetransforms.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Field order a, b, c, d, tx, ty lines up with m11, m12, m21, m22, dx, dy; both use the row-vector
// form, so points transform the same way.
QTransform toQTransform(const CGAffineTransform &t)
{
    return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

// Each coordinate is narrowed from qreal to float.
CGRect toCGRect(const QRectF &r)
{
    return CGRect{CGPoint{float(r.x()), float(r.y())}, CGSize{float(r.width()), float(r.height())}};
}

// A rectangle with a negative width or height covers the same area as its normalised form.
QRectF toQRect(const CGRect &r)
{
    // For example, (10, 10, -4, 6) becomes (6, 10, 4, 6).
    return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height).normalized();
}

// User space -> painter coordinates.
QTransform worldOf(const CGContextSurface &s)
{
    // QTransform products apply left to right: the CTM first, then base (the y flip into the
    // area), then origin (the painter's transform when the context was made).
    return s.gs.ctm * s.base * s.origin;
}

// Integers with no case, such as 0, 12 to 15 or 26, fall through to SourceOver.
QPainter::CompositionMode compositionFor(int mode)
{
    // Blend modes without a painter equivalent (hue, saturation, colour, luminosity, plus-darker)
    // draw normally; nothing in the program sets them.
    switch (mode) {
    case 1:
        return QPainter::CompositionMode_Multiply;
    case 2:
        return QPainter::CompositionMode_Screen;
    case 3:
        return QPainter::CompositionMode_Overlay;
    case 4:
        return QPainter::CompositionMode_Darken;
    case 5:
        return QPainter::CompositionMode_Lighten;
    case 6:
        return QPainter::CompositionMode_ColorDodge;
    case 7:
        return QPainter::CompositionMode_ColorBurn;
    case 8:
        return QPainter::CompositionMode_SoftLight;
    case 9:
        return QPainter::CompositionMode_HardLight;
    case 10:
        return QPainter::CompositionMode_Difference;
    case 11:
        return QPainter::CompositionMode_Exclusion;
    case 16:
        return QPainter::CompositionMode_Clear;
    case 17:
        return QPainter::CompositionMode_Source;
    case 18:
        return QPainter::CompositionMode_SourceIn;
    case 19:
        return QPainter::CompositionMode_SourceOut;
    case 20:
        return QPainter::CompositionMode_SourceAtop;
    case 21:
        return QPainter::CompositionMode_DestinationOver;
    case 22:
        return QPainter::CompositionMode_DestinationIn;
    case 23:
        return QPainter::CompositionMode_DestinationOut;
    case 24:
        return QPainter::CompositionMode_DestinationAtop;
    case 25:
        return QPainter::CompositionMode_Xor;
    case 27:
        return QPainter::CompositionMode_Plus;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

// Three box blurs of the alpha channel approximate a Gaussian of the given sigma.
void boxBlurAlpha(std::vector<float> &a, int w, int h, double sigma)
{
    // A non-positive sigma or an empty image leaves the alpha values untouched.
    if (sigma <= 0 || w <= 0 || h <= 0)
        return;
    // The box radius grows with sigma and is never below 1. For sigma 2: sqrt(17) = 4.12, minus 1
    // is 3.12, halved is 1.56, rounded is 2, giving a 5-sample window. For sigma 0.1 the formula
    // rounds to 0, which is raised to 1.
    const int radius =
        std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    const float scale = 1.0f / float(2 * radius + 1);
    // The pass writes results back into the same samples it reads, so each line is first copied
    // here. The buffer is sized for the longer side so both row and column passes can reuse it.
    std::vector<float> line(size_t(std::max(w, h)));
    // Blurs `count` lines of `length` samples each, reached through `at(i, k)`, which returns a
    // reference into the alpha array. Samples beyond either end count as zero, so coverage fades
    // towards the image edges.
    auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < length; ++k)
                line[size_t(k)] = at(i, k);
            // The first window spans -radius..radius around sample 0; the indices below zero add
            // nothing.
            float sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += (k >= 0 && k < length) ? line[size_t(k)] : 0.0f;
            // After each output the window slides one step: sample k - radius leaves and k +
            // radius + 1 enters. With radius 1, output 0 is (line[0] + line[1]) / 3.
            for (int k = 0; k < length; ++k) {
                at(i, k) = sum * scale;
                const int out = k - radius;
                const int in = k + radius + 1;
                if (out >= 0)
                    sum -= line[size_t(out)];
                if (in < length)
                    sum += line[size_t(in)];
            }
        }
    };
    // Three rounds, each a horizontal pass over the rows and then a vertical pass over the
    // columns.
    for (int round = 0; round < 3; ++round) {
        pass(h, w, [&](int y, int x) -> float & { return a[size_t(y) * size_t(w) + size_t(x)]; });
        pass(w, h, [&](int x, int y) -> float & { return a[size_t(y) * size_t(w) + size_t(x)]; });
    }
}

// The shadow of a layer: its coverage, blurred, in the shadow colour.
QImage shadowOf(const QImage &layer, double blur, const QColor &color)
{
    // The layer comes from paintOp as premultiplied ARGB32, so qAlpha on each 32-bit pixel gives
    // its coverage.
    const int w = layer.width();
    const int h = layer.height();
    std::vector<float> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto *px = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * size_t(w) + size_t(x)] = float(qAlpha(px[x])) / 255.0f;
    }
    // A blur radius of b points spreads the shadow over about b points: sigma = b / 2.
    boxBlurAlpha(alpha, w, h, blur / 2.0);
    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    const double ca = color.alphaF();
    // The colour channels are premultiplied by the colour's alpha so the pixels written below suit
    // the premultiplied format.
    const double cr = color.redF() * ca, cg = color.greenF() * ca, cb = color.blueF() * ca;
    for (int y = 0; y < h; ++y) {
        auto *px = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The running float sums can drift slightly outside 0..1, so each value is clamped.
            const double a = std::clamp(double(alpha[size_t(y) * size_t(w) + size_t(x)]), 0.0, 1.0);
            // Every channel is scaled by the blurred coverage. Half-transparent black at coverage
            // 0.4 gives alpha lround(0.5 * 0.4 * 255) = 51 and RGB 0.
            px[x] = qRgba(int(std::lround(cr * a * 255)),
                          int(std::lround(cg * a * 255)),
                          int(std::lround(cb * a * 255)),
                          int(std::lround(ca * a * 255)));
        }
    }
    return shadow;
}

QRectF deviceRect(const CGContextSurface &s)
{
    // Gives an empty rectangle when there is no painter or the painter has no device.
    const QPaintDevice *device = s.painter ? s.painter->device() : nullptr;
    if (!device)
        return QRectF();
    // The size is in device-independent units: a 200 by 100 pixel device at ratio 2 gives 100 by
    // 50.
    const qreal dpr = device->devicePixelRatioF();
    return QRectF(0, 0, device->width() / dpr, device->height() / dpr);
}

// The drawing area's bounds in base space (the device rectangle, seen from base space).
QRectF baseBounds(const CGContextSurface &s)
{
    // The inverse of base*origin carries the device rectangle back into the space the clip is
    // stored in. CGContextGetClipBoundingBox uses this result.
    return (s.base * s.origin).inverted().mapRect(deviceRect(s));
}

// Called between save() and restore() in paintOp, so none of these settings outlive one operation.
void applyState(CGContextSurface &s, QPainter &p)
{
    // The clip path is in base space, so the world transform is set to base*origin before it is
    // applied. IntersectClip keeps any clip the painter already had, such as a borrowed painter's.
    if (s.gs.clipped) {
        p.setWorldTransform(s.base * s.origin);
        p.setClipPath(s.gs.clip, Qt::IntersectClip);
    }
    // Alpha is clamped again here, even though CGContextSetAlpha already clamps it.
    p.setOpacity(std::clamp(s.gs.alpha, 0.0, 1.0));
    p.setCompositionMode(s.gs.mode);
    p.setRenderHint(QPainter::Antialiasing, s.gs.antialias);
    p.setRenderHint(QPainter::TextAntialiasing, s.gs.antialias);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

bool shadowActive(const CGContextSurface &s)
{
    // A shadow is only drawn when it is switched on, its colour is at least partly visible, and it
    // has either a blur or an offset. Otherwise paintOp draws straight to the painter.
    return s.gs.shadow && s.gs.shadowColor.alpha() > 0 &&
           (s.gs.shadowBlur > 0 || !s.gs.shadowOffset.isNull());
}

// Runs one drawing operation with the state's clip, alpha, blend mode and shadow. `userBounds`
// bounds what the operation touches, in user space.
void paintOp(CGContextSurface &s, const QRectF &userBounds,
             const std::function<void(QPainter &)> &op, bool allowShadow = true)
{
    // With no painter the operation is silently dropped.
    if (!s.painter)
        return;
    QPainter &p = *s.painter;
    const QTransform world = worldOf(s);
    p.save();
    applyState(s, p);
    if (allowShadow && shadowActive(s)) {
        const QTransform baseToDevice = s.base * s.origin;
        // The offset is mapped as a vector: subtracting the image of the origin cancels the
        // translation. With a plain y flip, an offset of (3, 4) becomes (3, -4) on the device.
        const QPointF offset = baseToDevice.map(s.gs.shadowOffset) - baseToDevice.map(QPointF());
        // The margin is 1.5 times the blur, rounded up, plus 2; blur 4 gives 8. The cap at 1e6
        // keeps the conversion to int defined.
        const int margin = int(std::ceil(std::min<qreal>(s.gs.shadowBlur * 1.5, 1e6))) + 2;
        QRectF bounds = world.mapRect(userBounds).adjusted(-margin, -margin, margin, margin);
        // Only what can reach the device, directly or as a shadow, is painted into the layer.
        const QRectF device = deviceRect(s);
        // The reach is the device plus the device shifted back by the offset (the pixels whose
        // shadow lands on the device), both grown by the margin.
        const QRectF reach =
            device.united(device.translated(-offset)).adjusted(-margin, -margin, margin, margin);
        // toAlignedRect rounds outward to whole pixels, so partly covered edge pixels are kept.
        const QRect layerRect = bounds.intersected(reach).toAlignedRect();
        // If nothing can reach the device, neither the operation nor its shadow is drawn.
        if (!layerRect.isEmpty()) {
            QImage layer(layerRect.size(), QImage::Format_ARGB32_Premultiplied);
            layer.fill(Qt::transparent);
            {
                QPainter lp(&layer);
                lp.setRenderHint(QPainter::Antialiasing, s.gs.antialias);
                lp.setRenderHint(QPainter::TextAntialiasing, s.gs.antialias);
                lp.setRenderHint(QPainter::SmoothPixmapTransform, true);
                // Same mapping as the direct path, moved so that layer pixel (0, 0) is the layer
                // rectangle's top-left corner.
                lp.setWorldTransform(world *
                                     QTransform::fromTranslate(-layerRect.x(), -layerRect.y()));
                op(lp);
            }
            // Order matters: the shadow goes down first, shifted by the offset, and the unshifted
            // layer is drawn over it. The identity world transform places both pixel for pixel.
            // The clip, opacity and blend mode from applyState still apply to both.
            const QImage shadow = shadowOf(layer, s.gs.shadowBlur, s.gs.shadowColor);
            p.setWorldTransform(QTransform());
            p.drawImage(QPointF(layerRect.topLeft()) + offset, shadow);
            p.drawImage(layerRect.topLeft(), layer);
        }
    } else {
        // Without a shadow the operation draws directly under the full user-to-painter transform.
        p.setWorldTransform(world);
        op(p);
    }
    p.restore();
}

QPen strokePen(const CGContextSurface &s)
{
    // Builds a pen from the stroke colour, width, cap, join, miter limit and dash.
    QPen pen(s.gs.stroke);
    pen.setWidthF(s.gs.lineWidth);
    pen.setCapStyle(s.gs.cap);
    // A miter longer than the limit becomes a bevel (a plain miter join would be cut off at the
    // limit instead, leaving spikes at the turning ends of a closed line).
    pen.setJoinStyle(s.gs.join == Qt::MiterJoin ? Qt::SvgMiterJoin : s.gs.join);
    // The limit is handed on unchanged.
    pen.setMiterLimit(s.gs.miterLimit);
    if (!s.gs.dash.isEmpty()) {
        // Dash lengths are absolute here and in units of the pen width in a QPen.
        const qreal unit = s.gs.lineWidth > 0 ? s.gs.lineWidth : 1.0;
        // For example, width 2 with dashes {6, 2} becomes the pattern {3, 1}, and the phase is
        // halved the same way.
        QList<qreal> pattern;
        for (qreal length : s.gs.dash)
            pattern << std::max(length / unit, 1e-3);
        // QPen patterns alternate dash and gap and need an even count, so an odd list is repeated:
        // {3} becomes {3, 3}.
        if (pattern.size() % 2)
            pattern += pattern;
        pen.setDashPattern(pattern);
        pen.setDashOffset(s.gs.dashPhase / unit);
    }
    return pen;
}

QRectF strokeBounds(const CGContextSurface &s, const QRectF &r)
{
    // The bounds grow by half the width, plus the miter limit times half the width, plus 1. Width
    // 2 with limit 10 adds 1 + 10 + 1 = 12 on every side.
    const qreal m = s.gs.lineWidth / 2 + s.gs.miterLimit * s.gs.lineWidth / 2 + 1;
    return r.adjusted(-m, -m, m, m);
}

QPainterPath userPath(const CGContextSurface &s)
{
    // The stored path is in base space, so the inverse of the current CTM turns it back into user
    // space. paintOp's world then applies the same CTM, so the points land where they were when
    // the path was built, even if the CTM has changed since.
    return s.gs.ctm.inverted().map(s.path);
}

void drawUserPath(CGContextSurface &s, const QPainterPath &path, int mode)
{
    // Modes outside the fill and stroke sets match neither flag and draw nothing.
    const bool fill = mode == kCGPathFill || mode == kCGPathEOFill || mode == kCGPathFillStroke ||
                      mode == kCGPathEOFillStroke;
    const bool stroke =
        mode == kCGPathStroke || mode == kCGPathFillStroke || mode == kCGPathEOFillStroke;
    if (!fill && !stroke)
        return;
    QPainterPath shape = path;
    shape.setFillRule((mode == kCGPathEOFill || mode == kCGPathEOFillStroke) ? Qt::OddEvenFill
                                                                             : Qt::WindingFill);
    // Stroked shapes get extra room so the shadow layer holds the whole stroke.
    const QRectF bounds =
        stroke ? strokeBounds(s, shape.controlPointRect()) : shape.controlPointRect();
    const QBrush brush(s.gs.fill);
    const QPen pen = strokePen(s);
    // The fill is drawn first so the stroke lies over it.
    paintOp(s, bounds, [&](QPainter &p) {
        if (fill)
            p.fillPath(shape, brush);
        if (stroke)
            p.strokePath(shape, pen);
    });
}

QPainterPath ellipseIn(const QRectF &r)
{
    QPainterPath path;
    path.addEllipse(r);
    return path;
}

QPainterPath rectPath(const QRectF &r)
{
    QPainterPath path;
    path.addRect(r);
    return path;
}

// Fills the clip, limited to `area` (user space), with `brush`; antialiasing off so the area's
// edges are exact.
void fillArea(CGContextSurface &s, const QPainterPath &area, const QBrush &brush)
{
    // Uses the area's control-point bounds as the operation bounds for the shadow layer.
    paintOp(s, area.controlPointRect(), [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillPath(area, brush);
    });
}

} // namespace

// An owned painter is ended so its bitmap is complete. A borrowed one gets the restore that
// matches the save in CGContextCreateOverPainter. A painter that is not active is left alone.
CGContextSurface::~CGContextSurface()
{
    if (ownPainter) {
        if (ownPainter->isActive())
            ownPainter->end();
    } else if (painter && painter->isActive()) {
        painter->restore();
    }
}

// Accepts four layouts: 3 components at 8 or 16 bits with premultiplied or skipped alpha, 3
// components at 8 bits with no alpha, 1 grey component at 8 or 16 bits, and 8-bit alpha only.
// Anything else, or a non-positive size, returns null.
CGContextRef CGBitmapContextCreate(void *data, int width, int height, int bitsPerComponent,
                                   int bytesPerRow, int components, int bitmapInfo)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    QImage::Format format = QImage::Format_Invalid;
    const bool premultiplied = bitmapInfo == kCGImageAlphaPremultipliedLast ||
                               bitmapInfo == kCGImageAlphaPremultipliedFirst;
    const bool skip =
        bitmapInfo == kCGImageAlphaNoneSkipLast || bitmapInfo == kCGImageAlphaNoneSkipFirst;
    if (components == 3 && (bitsPerComponent == 8 || bitsPerComponent == 16) &&
        (premultiplied || skip)) {
        format = imaging::bitmapFormat(premultiplied, bitsPerComponent);
    } else if (components == 3 && bitsPerComponent == 8 && bitmapInfo == kCGImageAlphaNone) {
        format = QImage::Format_RGB888;
    } else if (components == 1 && bitmapInfo == kCGImageAlphaNone) {
        format = bitsPerComponent == 8    ? QImage::Format_Grayscale8
                 : bitsPerComponent == 16 ? QImage::Format_Grayscale16
                                          : QImage::Format_Invalid;
    } else if (components == 0 && bitsPerComponent == 8 && bitmapInfo == kCGImageAlphaOnly) {
        format = QImage::Format_Alpha8;
    }
    if (format == QImage::Format_Invalid)
        return nullptr;
    // This is the smallest row that holds one line of pixels, rounded up to whole bytes. Width 10
    // in RGB888 at 24 bits gives (240 + 7) / 8 = 30.
    const qint64 minimumRow =
        (qint64(width) * QImage::toPixelFormat(format).bitsPerPixel() + 7) / 8;
    if (bytesPerRow < minimumRow)
        return nullptr;

    auto *s = new CGContextSurface;
    if (data) {
        // QImage wraps the caller's buffer without taking ownership, so that buffer has to outlive
        // the context.
        s->bitmap = QImage(static_cast<uchar *>(data), width, height, bytesPerRow, format);
    } else {
        s->bitmap = QImage(width, height, format);
        if (s->bitmap.isNull()) {
            delete s;
            return nullptr;
        }
        // A freshly allocated bitmap starts with every byte zero.
        s->bitmap.fill(0);
    }
    s->isBitmap = true;
    s->bitsPerComponent = bitsPerComponent;
    s->bytesPerRow = bytesPerRow;
    s->bitmapInfo = bitmapInfo;
    s->ownPainter = std::make_unique<QPainter>();
    // If begin fails, the painter is not active, so deleting the surface here skips the painter
    // calls in the destructor.
    if (!s->ownPainter->begin(&s->bitmap)) {
        delete s;
        return nullptr;
    }
    s->painter = s->ownPainter.get();
    s->areaSize = QSizeF(width, height);
    // Flips y about the bitmap height: with height 100, user y 0 is the bottom row and y 100 is
    // the top edge.
    s->base = QTransform(1, 0, 0, -1, 0, height);
    return s;
}

// Borrows an active painter. save() is paired with the restore in the destructor. User (0, 0) maps
// to bottomLeft, and y grows upward from there.
CGContextRef CGContextCreateOverPainter(QPainter *painter, QPointF bottomLeft, QSizeF areaSize)
{
    if (!painter || !painter->isActive())
        return nullptr;
    auto *s = new CGContextSurface;
    s->painter = painter;
    painter->save();
    // Captures the painter's transform at creation as origin, so later drawing is placed relative
    // to it.
    s->origin = painter->worldTransform();
    s->base = QTransform(1, 0, 0, -1, bottomLeft.x(), bottomLeft.y());
    s->areaSize = areaSize;
    return s;
}

CGContextRef CGContextRetain(CGContextRef c)
{
    // A relaxed increment is enough to take a reference. The release below uses acq_rel, so the
    // thread that deletes the surface sees every earlier write to it.
    if (c)
        c->refs.fetch_add(1, std::memory_order_relaxed);
    return c;
}

void CGContextRelease(CGContextRef c)
{
    // Only the call that drops the count from 1 to 0 deletes the surface.
    if (c && c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete c;
}

// This getter and the ones below return 0 for a null context or one not made by
// CGBitmapContextCreate.
int CGBitmapContextGetWidth(CGContextRef c)
{
    return c && c->isBitmap ? c->bitmap.width() : 0;
}

int CGBitmapContextGetHeight(CGContextRef c)
{
    return c && c->isBitmap ? c->bitmap.height() : 0;
}

int CGBitmapContextGetBitsPerComponent(CGContextRef c)
{
    return c && c->isBitmap ? c->bitsPerComponent : 0;
}

int CGBitmapContextGetBytesPerRow(CGContextRef c)
{
    return c && c->isBitmap ? c->bytesPerRow : 0;
}

int CGBitmapContextGetBitmapInfo(CGContextRef c)
{
    return c && c->isBitmap ? c->bitmapInfo : 0;
}

QImage CGBitmapContextCreateImage(CGContextRef c)
{
    if (!c)
        return QImage();
    // copy() detaches from the painter's device and from a caller's buffer.
    if (c->isBitmap)
        return c->bitmap.copy();
    // A painter on a picture is a bitmap too; one on a window is not.
    QPaintDevice *device = c->painter ? c->painter->device() : nullptr;
    // The device type is checked before the static_cast, so only a real QImage device is copied.
    if (device && device->devType() == QInternal::Image)
        return static_cast<QImage *>(device)->copy();
    return QImage();
}

void CGContextSaveGState(CGContextRef c)
{
    // Saves the whole state, clip and CTM included. The current path and text position live on the
    // surface, outside gs, so save and restore leave them alone.
    if (c)
        c->saved.push_back(c->gs);
}

void CGContextRestoreGState(CGContextRef c)
{
    // A restore with nothing saved is ignored.
    if (!c || c->saved.empty())
        return;
    c->gs = c->saved.back();
    c->saved.pop_back();
}

void CGContextScaleCTM(CGContextRef c, qreal sx, qreal sy)
{
    // The new transform is pre-multiplied, so it acts first on user points. After translate(10, 0)
    // and then scale(2, 2), the point (1, 0) becomes (2, 0) and then (12, 0).
    if (c)
        c->gs.ctm = QTransform::fromScale(sx, sy) * c->gs.ctm;
}

void CGContextTranslateCTM(CGContextRef c, qreal tx, qreal ty)
{
    if (c)
        c->gs.ctm = QTransform::fromTranslate(tx, ty) * c->gs.ctm;
}

void CGContextRotateCTM(CGContextRef c, qreal radians)
{
    if (!c)
        return;
    const qreal cs = std::cos(radians), sn = std::sin(radians);
    // A positive angle turns the x axis towards the y axis.
    c->gs.ctm = QTransform(cs, sn, -sn, cs, 0, 0) * c->gs.ctm;
}

void CGContextConcatCTM(CGContextRef c, const CGAffineTransform &t)
{
    if (c)
        c->gs.ctm = toQTransform(t) * c->gs.ctm;
}

CGAffineTransform CGContextGetCTM(CGContextRef c)
{
    // A null context yields a default-constructed transform.
    if (!c)
        return CGAffineTransform{};
    const QTransform &t = c->gs.ctm;
    return CGAffineTransform{float(t.m11()),
                             float(t.m12()),
                             float(t.m21()),
                             float(t.m22()),
                             float(t.dx()),
                             float(t.dy())};
}

void CGContextSetAlpha(CGContextRef c, qreal alpha)
{
    if (c)
        c->gs.alpha = std::clamp(alpha, 0.0, 1.0);
}

void CGContextSetBlendMode(CGContextRef c, int mode)
{
    if (c)
        c->gs.mode = compositionFor(mode);
}

void CGContextSetLineWidth(CGContextRef c, qreal width)
{
    // A negative width is stored as 0.
    if (c)
        c->gs.lineWidth = std::max<qreal>(width, 0);
}

void CGContextSetLineCap(CGContextRef c, int cap)
{
    // Code 1 selects round, 2 selects square, and any other value selects flat. The join setter
    // below uses the same pattern.
    if (c)
        c->gs.cap = cap == 1 ? Qt::RoundCap : cap == 2 ? Qt::SquareCap : Qt::FlatCap;
}

void CGContextSetLineJoin(CGContextRef c, int join)
{
    if (c)
        c->gs.join = join == 1 ? Qt::RoundJoin : join == 2 ? Qt::BevelJoin : Qt::MiterJoin;
}

void CGContextSetLineDash(CGContextRef c, qreal phase, const qreal *lengths, int count)
{
    if (!c)
        return;
    // Negative lengths are stored as 0. If no length is positive, or none are given, the dash list
    // is emptied and lines draw solid. The phase is stored in every case.
    c->gs.dash.clear();
    c->gs.dashPhase = phase;
    bool any = false;
    for (int i = 0; lengths && i < count; ++i) {
        c->gs.dash << std::max<qreal>(lengths[i], 0);
        any = any || lengths[i] > 0;
    }
    if (!any)
        c->gs.dash.clear();
}

void CGContextSetShouldAntialias(CGContextRef c, bool antialias)
{
    if (c)
        c->gs.antialias = antialias;
}

void CGContextSetRenderingIntent(CGContextRef c, int intent)
{
    if (c)
        c->gs.renderingIntent = intent;
}

void CGContextSetFillColor(CGContextRef c, const QColor &color)
{
    if (c)
        c->gs.fill = color;
}

void CGContextSetStrokeColor(CGContextRef c, const QColor &color)
{
    if (c)
        c->gs.stroke = color;
}

// Has no effect.
void CGContextFlush(CGContextRef)
{
    // Drawing reaches the device as it is made.
}

void CGContextSynchronize(CGContextRef) {}

void CGContextBeginPath(CGContextRef c)
{
    if (c) {
        // Starts a new empty path with no current point.
        c->path = QPainterPath();
        c->hasCurrentPoint = false;
    }
}

void CGContextClosePath(CGContextRef c)
{
    // Closing does nothing without a current point.
    if (c && c->hasCurrentPoint)
        c->path.closeSubpath();
}

void CGContextMoveToPoint(CGContextRef c, qreal x, qreal y)
{
    if (!c)
        return;
    // The point is mapped through the CTM at the time of the call, so the path stored on the
    // surface is in base space.
    c->path.moveTo(c->gs.ctm.map(QPointF(x, y)));
    c->hasCurrentPoint = true;
}

void CGContextAddLineToPoint(CGContextRef c, qreal x, qreal y)
{
    // Lines and curves need a current point and are silently dropped without one. The same holds
    // for both curve functions below.
    if (!c || !c->hasCurrentPoint)
        return;
    c->path.lineTo(c->gs.ctm.map(QPointF(x, y)));
}

void CGContextAddQuadCurveToPoint(CGContextRef c, qreal cpx, qreal cpy, qreal x, qreal y)
{
    if (!c || !c->hasCurrentPoint)
        return;
    c->path.quadTo(c->gs.ctm.map(QPointF(cpx, cpy)), c->gs.ctm.map(QPointF(x, y)));
}

void CGContextAddCurveToPoint(CGContextRef c, qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal x,
                              qreal y)
{
    if (!c || !c->hasCurrentPoint)
        return;
    c->path.cubicTo(c->gs.ctm.map(QPointF(c1x, c1y)),
                    c->gs.ctm.map(QPointF(c2x, c2y)),
                    c->gs.ctm.map(QPointF(x, y)));
}

void CGContextAddRect(CGContextRef c, const CGRect &r)
{
    if (!c)
        return;
    // The rectangle is normalised first, and adding it gives the path a current point.
    c->path.addPath(c->gs.ctm.map(rectPath(toQRect(r))));
    c->hasCurrentPoint = true;
}

void CGContextAddEllipseInRect(CGContextRef c, const CGRect &r)
{
    if (!c)
        return;
    c->path.addPath(c->gs.ctm.map(ellipseIn(toQRect(r))));
    c->hasCurrentPoint = true;
}

void CGContextAddPath(CGContextRef c, const QPainterPath &path)
{
    // An empty path is ignored and does not set a current point.
    if (!c || path.isEmpty())
        return;
    c->path.addPath(c->gs.ctm.map(path));
    c->hasCurrentPoint = true;
}

bool CGContextIsPathEmpty(CGContextRef c)
{
    // A null context counts as having an empty path.
    return !c || c->path.isEmpty();
}

QPainterPath CGContextCopyPath(CGContextRef c)
{
    // The copy is in user space under the current CTM.
    return c ? userPath(*c) : QPainterPath();
}

void CGContextDrawPath(CGContextRef c, int mode)
{
    if (!c)
        return;
    const QPainterPath path = userPath(*c);
    // Drawing uses up the path: it is cleared before drawing, whatever the mode.
    c->path = QPainterPath();
    c->hasCurrentPoint = false;
    drawUserPath(*c, path, mode);
}

void CGContextFillPath(CGContextRef c)
{
    CGContextDrawPath(c, kCGPathFill);
}

void CGContextEOFillPath(CGContextRef c)
{
    CGContextDrawPath(c, kCGPathEOFill);
}

void CGContextStrokePath(CGContextRef c)
{
    CGContextDrawPath(c, kCGPathStroke);
}

// Clips are kept in base space. The first one replaces the unclipped state, and later ones
// intersect with it. The clip is part of gs, so restoring a saved state undoes it.
static void clipToBasePath(CGContextRef c, const QPainterPath &area)
{
    if (c->gs.clipped) {
        // The intersection follows each path's own fill rule.
        c->gs.clip = c->gs.clip.intersected(area);
    } else {
        c->gs.clip = area;
        c->gs.clipped = true;
    }
}

void CGContextClip(CGContextRef c)
{
    if (!c)
        return;
    // Uses up the current path with the winding rule; CGContextEOClip below does the same with the
    // odd-even rule.
    QPainterPath area = c->path;
    area.setFillRule(Qt::WindingFill);
    c->path = QPainterPath();
    c->hasCurrentPoint = false;
    clipToBasePath(c, area);
}

void CGContextEOClip(CGContextRef c)
{
    if (!c)
        return;
    QPainterPath area = c->path;
    area.setFillRule(Qt::OddEvenFill);
    c->path = QPainterPath();
    c->hasCurrentPoint = false;
    clipToBasePath(c, area);
}

void CGContextClipToRect(CGContextRef c, const CGRect &r)
{
    // Leaves the current path untouched.
    if (c)
        clipToBasePath(c, c->gs.ctm.map(rectPath(toQRect(r))));
}

CGRect CGContextGetClipBoundingBox(CGContextRef c)
{
    if (!c)
        return CGRect{};
    // Takes the drawing area in base space, cuts it down to the clip's bounds if there is a clip,
    // and maps the result to user space. An empty result gives a zero rectangle.
    QRectF box = baseBounds(*c);
    if (c->gs.clipped)
        box = box.intersected(c->gs.clip.boundingRect());
    if (box.isEmpty())
        return CGRect{};
    return toCGRect(c->gs.ctm.inverted().mapRect(box));
}

void CGContextClearRect(CGContextRef c, const CGRect &r)
{
    if (!c)
        return;
    const QRectF rect = toQRect(r);
    // The shadow is turned off, opacity is forced to 1 and the Clear mode is used, so covered
    // pixels become fully transparent whatever the alpha or blend mode. The clip still limits
    // them.
    paintOp(
        *c,
        rect,
        [&](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setOpacity(1);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(rect, Qt::transparent);
        },
        false);
}

void CGContextFillRect(CGContextRef c, const CGRect &r)
{
    if (!c)
        return;
    const QRectF rect = toQRect(r);
    const QBrush brush(c->gs.fill);
    // Fills with the state's fill colour under the full state, shadow included.
    paintOp(*c, rect, [&](QPainter &p) { p.fillRect(rect, brush); });
}

void CGContextStrokeRect(CGContextRef c, const CGRect &r)
{
    if (c)
        drawUserPath(*c, rectPath(toQRect(r)), kCGPathStroke);
}

void CGContextFillEllipseInRect(CGContextRef c, const CGRect &r)
{
    if (c)
        drawUserPath(*c, ellipseIn(toQRect(r)), kCGPathFill);
}

void CGContextStrokeEllipseInRect(CGContextRef c, const CGRect &r)
{
    if (c)
        drawUserPath(*c, ellipseIn(toQRect(r)), kCGPathStroke);
}

// The clip's bounds in user space, grown a little so nothing at its edge is missed.
static QRectF userClipBounds(CGContextRef c)
{
    // Relies on CGContextGetClipBoundingBox, so it is in user space under the current CTM.
    const CGRect box = CGContextGetClipBoundingBox(c);
    return toQRect(box).adjusted(-2, -2, 2, 2);
}

void CGContextDrawLinearGradient(CGContextRef c, const CGGradientRamp &ramp, QPointF start,
                                 QPointF end)
{
    // Empty stops or a zero-length axis draw nothing.
    if (!c || ramp.stops.isEmpty())
        return;
    // Only the band between the perpendiculars through start and end is painted; beyond them
    // nothing is drawn.
    const QPointF axis = end - start;
    const qreal length = std::hypot(axis.x(), axis.y());
    if (length <= 0)
        return;
    const QRectF clip = userClipBounds(c);
    if (clip.isEmpty())
        return;
    // The band between the perpendiculars through both points, long enough to cross the clip.
    const qreal reach = std::hypot(clip.width(), clip.height()) +
                        std::hypot(clip.center().x() - start.x(), clip.center().y() - start.y());
    // The normal is the unit perpendicular to the axis, scaled by reach. Reach is the clip's
    // diagonal plus the distance from start to the clip's centre, so the band always crosses the
    // whole clip.
    const QPointF normal(-axis.y() / length * reach, axis.x() / length * reach);
    QPainterPath band;
    band.addPolygon(QPolygonF{start + normal, end + normal, end - normal, start - normal});
    band.closeSubpath();
    QLinearGradient gradient(start, end);
    gradient.setStops(ramp.stops);
    // Intersecting with the clip bounds keeps the painted area, and any shadow layer, to what can
    // be seen.
    fillArea(*c, band.intersected(rectPath(clip)), QBrush(gradient));
}

void CGContextDrawRadialGradient(CGContextRef c, const CGGradientRamp &ramp, QPointF startCentre,
                                 qreal startRadius, QPointF endCentre, qreal endRadius)
{
    if (!c || ramp.stops.isEmpty())
        return;
    // Negative radii count as 0; if both are 0 nothing is drawn.
    startRadius = std::max<qreal>(startRadius, 0);
    endRadius = std::max<qreal>(endRadius, 0);
    const qreal outer = std::max(startRadius, endRadius);
    if (outer <= 0)
        return;
    QPainterPath area;
    QBrush brush;
    if (startCentre == endCentre) {
        // Concentric circles: the ring between the two radii, stops placed by radius.
        const qreal inner = std::min(startRadius, endRadius);
        area.addEllipse(startCentre, outer, outer);
        if (inner > 0)
            area.addEllipse(startCentre, inner, inner);
        // With the odd-even rule, the inner circle cuts a hole, leaving the ring between the two
        // radii.
        area.setFillRule(Qt::OddEvenFill);
        QGradientStops stops;
        for (const QGradientStop &stop : ramp.stops) {
            // Each stop is moved to its radius, as a fraction of the outer radius. With start 10
            // and end 50, stop 0.5 sits at radius 30, which is 0.6, and stop 0 sits at 0.2.
            const qreal radius = startRadius + stop.first * (endRadius - startRadius);
            stops.append({radius / outer, stop.second});
        }
        // If the start radius is larger, the fractions come out in descending order: start 50 and
        // end 10 give 1.0 and then 0.2. Sorting puts them back in ascending order.
        std::sort(stops.begin(), stops.end(), [](const QGradientStop &a, const QGradientStop &b) {
            return a.first < b.first;
        });
        QRadialGradient gradient(startCentre, outer);
        gradient.setStops(stops);
        brush = QBrush(gradient);
    } else {
        // Circles moving from one centre to the other: the area they sweep.
        constexpr int kSteps = 64;
        // Joins 65 discs, at t = 0 to 1, to approximate the region swept by the moving circle.
        for (int i = 0; i <= kSteps; ++i) {
            const qreal t = qreal(i) / kSteps;
            const QPointF centre = startCentre + (endCentre - startCentre) * t;
            const qreal radius = startRadius + (endRadius - startRadius) * t;
            QPainterPath disc;
            disc.addEllipse(centre, radius, radius);
            area = area.united(disc);
        }
        // A radial gradient with a focal circle: the end circle is the outer one and the start
        // circle is the focal one.
        QRadialGradient gradient(endCentre, endRadius, startCentre, startRadius);
        gradient.setStops(ramp.stops);
        brush = QBrush(gradient);
    }
    fillArea(*c, area, brush);
}

void CGContextSetShadow(CGContextRef c, QPointF offset, qreal blur)
{
    // Uses defaultShadowColor.
    CGContextSetShadowWithColor(c, offset, blur, defaultShadowColor());
}

void CGContextSetShadowWithColor(CGContextRef c, QPointF offset, qreal blur, const QColor &color)
{
    if (!c)
        return;
    // Switches the shadow on until the state is restored. An invalid colour becomes transparent,
    // which shadowActive treats as no shadow.
    c->gs.shadow = true;
    // The layer margin and offset become whole pixels: values that are no number or endless
    // would make those conversions undefined, so they count as none.
    const bool finiteOffset = std::isfinite(offset.x()) && std::isfinite(offset.y());
    c->gs.shadowOffset = finiteOffset ? offset : QPointF();
    c->gs.shadowBlur = std::isfinite(blur) && blur > 0 ? blur : 0;
    c->gs.shadowColor = color.isValid() ? color : QColor(Qt::transparent);
}

// Image pixel (u, v), v downward, to user space: the first row at the top (largest y) of r.
static QTransform imageToUser(const CGRect &r, const QImage &image)
{
    // Maps image pixels to r. For r = (0, 0, 100, 50) and a 200 by 100 image, the scale is (0.5,
    // -0.5) and the shift is (0, 50): pixel (0, 0) goes to (0, 50) and pixel (200, 100) goes to
    // (100, 0).
    const QRectF rect(r.origin.x, r.origin.y, r.size.width, r.size.height);
    return QTransform(rect.width() / image.width(),
                      0,
                      0,
                      -rect.height() / image.height(),
                      rect.x(),
                      rect.y() + rect.height());
}

void CGContextDrawImage(CGContextRef c, const CGRect &r, const QImage &image)
{
    // A null image or a zero width or height draws nothing. A negative size stays in imageToUser
    // and mirrors the image, while the bounds use the normalised rectangle.
    if (!c || image.isNull() || r.size.width == 0 || r.size.height == 0)
        return;
    const QTransform toUser = imageToUser(r, image);
    paintOp(*c, toQRect(r), [&](QPainter &p) {
        // Puts toUser in front of whatever world paintOp set, direct or layer, so the image lands
        // the same either way.
        p.setWorldTransform(toUser * p.worldTransform());
        p.drawImage(QPointF(0, 0), image);
    });
}

void CGContextDrawTiledImage(CGContextRef c, const CGRect &r, const QImage &image)
{
    // Uses the same early returns as CGContextDrawImage.
    if (!c || image.isNull() || r.size.width == 0 || r.size.height == 0)
        return;
    // The texture repeats in image space; mapped by imageToUser, tile (0, 0) lands on r and the
    // others follow on its grid, so the pattern is anchored where r lies.
    QBrush texture(image.format() == QImage::Format_ARGB32_Premultiplied
                       ? image
                       : image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    texture.setTransform(imageToUser(r, image));
    // Tiles cover the whole clip bounds, not just r.
    const QRectF area = userClipBounds(c);
    paintOp(*c, area, [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(area, texture);
    });
}

void CGContextSetTextDrawingMode(CGContextRef c, int mode)
{
    // Stores the text mode that CGContextShowText reads.
    if (c)
        c->gs.textMode = mode;
}

void CGContextSetTextMatrix(CGContextRef c, const CGAffineTransform &t)
{
    if (c)
        c->gs.textMatrix = toQTransform(t);
}

void CGContextSetTextPosition(CGContextRef c, qreal x, qreal y)
{
    // The text position lives on the surface, so saving and restoring the state leave it
    // unchanged.
    if (c)
        c->textPosition = QPointF(x, y);
}

CGPoint CGContextGetTextPosition(CGContextRef c)
{
    return c ? CGPoint{float(c->textPosition.x()), float(c->textPosition.y())} : CGPoint{};
}

void CGContextSelectFont(CGContextRef c, const QFont &font)
{
    if (!c)
        return;
    // CGContextShowText takes its font as an argument and does not read these fields.
    c->gs.selectedFont = font;
    c->gs.hasSelectedFont = true;
}

void CGContextShowText(CGContextRef c, const QString &text, const QFont &font, const QColor &color)
{
    if (!c || text.isEmpty())
        return;
    const QFontMetricsF metrics(font);
    // The advance is taken along the baseline, in the font's own units.
    const qreal advance = metrics.horizontalAdvance(text);
    // Glyphs are drawn in a y-down space; the flip turns them upright in y-up text space.
    const QTransform glyphToUser =
        QTransform::fromScale(1, -1) * c->gs.textMatrix *
        QTransform::fromTranslate(c->textPosition.x(), c->textPosition.y());
    // Fill-only modes use drawText; any mode with a stroke outlines the glyphs as a path. Modes
    // with neither draw nothing but still move the text position.
    const int mode = c->gs.textMode;
    const bool fill = mode == kCGTextFill || mode == kCGTextFillStroke || mode == kCGTextFillClip ||
                      mode == kCGTextFillStrokeClip;
    const bool stroke = mode == kCGTextStroke || mode == kCGTextFillStroke ||
                        mode == kCGTextStrokeClip || mode == kCGTextFillStrokeClip;
    if (fill || stroke) {
        // The baseline is at y 0 in the y-down glyph space, so the box starts at minus the ascent
        // and spans the font's height.
        const QRectF glyphBounds(0, -metrics.ascent(), advance, metrics.height());
        // An invalid colour falls back to the fill colour. The stroke always comes from the
        // state's pen.
        const QColor fillColor = color.isValid() ? color : c->gs.fill;
        const QPen pen = strokePen(*c);
        paintOp(*c, glyphToUser.mapRect(glyphBounds), [&](QPainter &p) {
            p.setWorldTransform(glyphToUser * p.worldTransform());
            if (fill && !stroke) {
                p.setFont(font);
                p.setPen(fillColor);
                p.drawText(QPointF(0, 0), text);
                return;
            }
            QPainterPath outline;
            outline.addText(QPointF(0, 0), font, text);
            if (fill)
                p.fillPath(outline, fillColor);
            p.strokePath(outline, pen);
        });
    }
    // The advance is mapped through the text matrix as a vector, without its translation. With the
    // identity matrix and an advance of 30, the position moves 30 along x.
    const QPointF step =
        c->gs.textMatrix.map(QPointF(advance, 0)) - c->gs.textMatrix.map(QPointF());
    c->textPosition += step;
}

// Runs caller painter code with the full state, shadow included. The callback has to stay inside
// userBounds, or the shadow layer cuts it off.
void CGContextPaint(CGContextRef c, const QRectF &userBounds,
                    const std::function<void(QPainter &)> &paint)
{
    if (c)
        paintOp(*c, userBounds, paint);
}
