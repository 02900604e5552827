/*
 * Implements CGContext on top of the Qt-backed surface functions. Each factory builds a surface
 * over a caller's painter, over a window with a painter of its own, or as a bitmap, and passes it
 * to made, which wraps it with its Area and colour space. Drawing and state members forward to the
 * surface through Handle. Top-left rectangles are flipped against Area's height unless
 * DisableRectCorrection is set. SaveState and RestoreState keep Area on a stack beside the
 * surface's own state, because SetClipping changes it. Close releases the surface once and ends
 * the painter that a window context began itself.
 */
#include "imaging/cgcontext.h"

#include "imaging/cgcolor.h"
#include "imaging/cgcolorspace.h"
#include "imaging/cgimage.h"
#include "imaging/coregraphics.h"
#include "imaging/imagetransforms.h"
#include "metadata/cgimageproperties.h"
#include "framework/memoryblock.h"
#include "framework/nilcheck.h"
#include "framework/variant.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>
#include <limits>

// Shared by every context and thread; relaxed ordering suffices because the flag guards no other
// data.
std::atomic<bool> CGContext::s_legacyMode{false};

// Floating values become whole numbers through the framework's one conversion (the fraction is
// dropped, values beyond the range saturate), everywhere in the context and its paths.
int32_t imaging::toInt32(double value)
{
    return Variant(value).IntegerValue();
}

namespace {

// The size of a painter's device in its own (device-independent) points.
QSizeF deviceSize(const QPaintDevice *device)
{
    if (!device)
        return QSizeF();
    // Divides out the pixel ratio: a 200 x 100 pixel device at ratio 2 gives 100 x 50 points.
    const qreal dpr = device->devicePixelRatioF();
    return QSizeF(device->width() / dpr, device->height() / dpr);
}

// A CGContext with a public constructor, for the factories only.
struct MadeContext : CGContext
{
};

// The new context owns ref from here on, and Close releases it; Area is stored as float.
std::shared_ptr<CGContext> made(CGContextRef ref, QSizeF area, std::shared_ptr<CGColorSpace> space)
{
    auto context = std::make_shared<MadeContext>();
    context->Handle = ref;
    context->Area = CGSize{float(area.width()), float(area.height())};
    context->ColorSpace = std::move(space);
    return context;
}

// The bytes one row takes: width x bits x (components + extra) / 8, where the extra component is
// the alpha (or skipped) one of any bitmap info but 0.
int32_t bytesPerRowFor(int32_t width, int32_t bitsPerComponent, int32_t components, int32_t info)
{
    // Every non-zero info counts as one extra component, whatever alpha kind it names. Example:
    // width 100, 16 bits, 3 components, info 1 gives 100 x (16 x 4 / 8) = 800 bytes; info 0 gives
    // 600.
    const int extra = info != 0 ? 1 : 0;
    return imaging::toInt32(double(width) *
                            (double(bitsPerComponent) * (components + extra) / 8.0));
}

} // namespace

CGContext::~CGContext()
{
    Close();
}

void CGContext::setForeColor(const std::shared_ptr<CGColor> &color)
{
    if (!color)
        return;
    SetFillColor(color);
    SetStrokeColor(color);
    mforeColor = color;
}

bool CGContext::LegacyMode()
{
    return s_legacyMode.load(std::memory_order_relaxed);
}

void CGContext::setLegacyMode(bool legacy)
{
    s_legacyMode.store(legacy, std::memory_order_relaxed);
}

std::shared_ptr<CGContext> CGContext::CreateWithGraphics(QPainter *g, bool correct)
{
    if (!g)
        return nullptr;
    // The whole device acts as the frame, so the surface origin becomes (0, device height).
    const QSizeF size = deviceSize(g->device());
    return CreateWithGraphics(g, correct, QRectF(QPointF(0, 0), size), size.height());
}

std::shared_ptr<CGContext> CGContext::CreateWithGraphics(QPainter *g, bool correct,
                                                         const QRectF &frameInWindow,
                                                         qreal windowContentHeight)
{
    if (!g)
        return nullptr;
    // The gradient functions are always there on this platform.
    setLegacyMode(false);
    // The class-wide legacy flag is already reset even when an inactive painter gives nil here.
    if (!g->isActive())
        return nullptr;
    const QSizeF size = deviceSize(g->device());
    // The content's bottom-left corner in the control's own coordinates: a frame at (10, 20) in
    // content 200 high gives (-10, 180).
    const QPointF bottomLeft(-frameInWindow.x(), windowContentHeight - frameInWindow.y());
    CGContextRef ref = CGContextCreateOverPainter(g, bottomLeft, size);
    if (!ref)
        return nullptr;
    auto context = made(ref, size, CGColorSpace::GenericRGB());
    // With correct false, rectangles and points reach the y-up surface unflipped.
    context->DisableRectCorrection = !correct;
    context->GrafPort = g;
    return context;
}

std::shared_ptr<CGContext> CGContext::CreateWithWidthHeightAlpha(int32_t width, int32_t height,
                                                                 bool alpha,
                                                                 int32_t bitsPerComponent)
{
    // Only -1 picks the default depth; any other value goes to the surface unchecked, and a depth
    // it rejects gives nil.
    const int32_t bits =
        bitsPerComponent == -1 ? imaging::kDefaultBitsPerComponent : bitsPerComponent;
    const int32_t info = alpha ? kCGImageAlphaPremultipliedLast : kCGImageAlphaNoneSkipLast;
    const std::shared_ptr<CGColorSpace> space = CGColorSpace::GenericRGB();
    const int32_t components = space->NumberOfComponents();
    CGContextRef ref = CGBitmapContextCreate(nullptr,
                                             width,
                                             height,
                                             bits,
                                             bytesPerRowFor(width, bits, components, info),
                                             components,
                                             info);
    if (!ref)
        return nullptr;
    // PixelData stays nil for this kind of context; Area is the size in pixels.
    return made(ref, QSizeF(width, height), space);
}

std::shared_ptr<CGContext> CGContext::CreateWithWindow(QPaintDevice *window)
{
    checked(window);
    // Painting on a window is possible only inside its paint event; begin() fails elsewhere.
    if (window->paintingActive())
        return nullptr;
    // The unique_ptr destroys the painter on either failure path below, so nothing is left begun
    // on the window.
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(window))
        return nullptr;
    const QSizeF size = deviceSize(window);
    // The window's bottom-left corner is the surface origin, so corrected rectangles land
    // top-left.
    CGContextRef ref = CGContextCreateOverPainter(painter.get(), QPointF(0, size.height()), size);
    if (!ref)
        return nullptr;
    auto context = made(ref, size, CGColorSpace::GenericRGB());
    // Any non-zero token marks a window context for Close.
    context->QDContextRef = 1;
    // The context keeps this painter alive until Close ends it.
    context->m_windowPainter = std::move(painter);
    return context;
}

std::shared_ptr<CGContext> CGContext::CreateWithRectControl(QPaintDevice *window, float left,
                                                            float top, float width, float height)
{
    if (!window)
        return nullptr;
    std::shared_ptr<CGContext> context = CreateWithWindow(window);
    // Runs only on success; SetClipping moves the origin to (left, top) and makes the control's
    // size the new Area.
    if (context)
        context->SetClipping(left, top, width, height);
    return context;
}

std::shared_ptr<CGContext> CGContext::Create(int32_t width, int32_t height,
                                             int32_t bitsPerComponent,
                                             const std::shared_ptr<CGColorSpace> &space,
                                             int32_t bitmapInfo,
                                             const std::shared_ptr<MemoryBlock> &buffer)
{
    if (!space || width <= 0 || height <= 0 || bitsPerComponent <= 0)
        return nullptr;
    const int32_t components = space->NumberOfComponents();
    const int32_t bytesPerRow = bytesPerRowFor(width, bitsPerComponent, components, bitmapInfo);
    // Computed in 64 bits so the product cannot overflow: 50000 rows of 80000 bytes is 4e9, above
    // the int32 limit, so the call gives nil.
    const qint64 needed = qint64(height) * qint64(bytesPerRow);
    // A zero-component space with info 0 yields 0 bytes per row and is turned away here.
    if (bytesPerRow <= 0 || needed > qint64(std::numeric_limits<int32_t>::max()))
        return nullptr;
    // A caller's buffer must hold every row the surface will write.
    if (buffer && buffer->Size() < needed)
        return nullptr;
    // A new block is exactly height x bytes per row.
    std::shared_ptr<MemoryBlock> pixels = buffer ? buffer : MemoryBlock::Create(needed);
    CGContextRef ref = CGBitmapContextCreate(
        pixels->data(), width, height, bitsPerComponent, bytesPerRow, components, bitmapInfo);
    if (!ref)
        return nullptr;
    auto context = made(ref, QSizeF(width, height), space);
    // The surface writes into pixels->data(), so holding the block here keeps that memory alive
    // for the context's lifetime.
    context->PixelData = pixels;
    return context;
}

std::shared_ptr<CGContext> CGContext::createWithHandle(CGContextRef ref, bool retain, CGSize size)
{
    if (size.width == 0 || size.height == 0)
        size = CGSize{float(CGBitmapContextGetWidth(ref)), float(CGBitmapContextGetHeight(ref))};
    // ColorSpace is left nil, so GetColorSpace falls back to the shared device RGB space.
    return made(retain ? CGContextRetain(ref) : ref, QSizeF(size.width, size.height), nullptr);
}

void CGContext::CorrectRect(CGRect &rect) const
{
    if (DisableRectCorrection)
        return;
    // Mirrors the rectangle within Area's height: height 100 with y 10 and height 20 becomes y 100
    // - 30 = 70.
    rect.origin.y = float(double(GetSize().height) - (double(rect.origin.y) + rect.size.height));
}

float CGContext::flipY(float y) const
{
    // With Area height 100, y 10 becomes 90.
    return DisableRectCorrection ? y : float(double(Area.height) - y);
}

void CGContext::Scale(float sx, float sy)
{
    CGContextScaleCTM(Handle, sx, sy);
}

void CGContext::Translate(float tx, float ty)
{
    CGContextTranslateCTM(Handle, tx, ty);
}

void CGContext::Rotate(float degrees)
{
    CGContextRotateCTM(Handle, CoreGraphics::Radian(degrees));
}

void CGContext::Concat(const CGAffineTransform &transform)
{
    CGContextConcatCTM(Handle, transform);
}

void CGContext::SetAlpha(float alpha)
{
    CGContextSetAlpha(Handle, alpha);
}

void CGContext::SetBlendMode(int32_t mode)
{
    CGContextSetBlendMode(Handle, mode);
}

void CGContext::SetLineWidth(float width)
{
    CGContextSetLineWidth(Handle, width);
}

void CGContext::SetLineCap(int32_t cap)
{
    CGContextSetLineCap(Handle, cap);
}

void CGContext::SetLineJoin(int32_t join)
{
    CGContextSetLineJoin(Handle, join);
}

void CGContext::SetLineDash(float first, float second)
{
    const qreal lengths[2] = {first, second};
    CGContextSetLineDash(Handle, first, lengths, 2);
}

void CGContext::SetShouldAntiAlias(bool antialias)
{
    CGContextSetShouldAntialias(Handle, antialias);
}

void CGContext::SetRenderingIntent(int32_t intent)
{
    CGContextSetRenderingIntent(Handle, intent);
}

void CGContext::SetFillColor(const std::shared_ptr<CGColor> &color)
{
    if (!color)
        return;
    // A colour whose Handle is null is ignored, like a nil one.
    if (const auto *c = static_cast<CGColorRef>(color->Handle()))
        CGContextSetFillColor(Handle, c->toQColor());
}

void CGContext::SetStrokeColor(const std::shared_ptr<CGColor> &color)
{
    const auto *c = static_cast<CGColorRef>(checked(color).Handle());
    if (c)
        CGContextSetStrokeColor(Handle, c->toQColor());
}

void CGContext::SaveState()
{
    if (!Handle)
        return;
    CGContextSaveGState(Handle);
    // Remembers Area so that a SetClipping inside the pair is undone by the matching RestoreState.
    pArea.push_back(Area);
}

void CGContext::RestoreState()
{
    if (!Handle)
        return;
    CGContextRestoreGState(Handle);
    // An unmatched RestoreState still restores the surface state but leaves Area alone.
    if (pArea.empty())
        return;
    const CGSize saved = pArea.back();
    pArea.pop_back();
    // A saved size with a non-positive side is dropped and the current Area kept.
    if (saved.width > 0 && saved.height > 0)
        Area = saved;
}

void CGContext::Flush()
{
    CGContextFlush(Handle);
}

void CGContext::Synchronize()
{
    CGContextSynchronize(Handle);
}

void CGContext::flipContext()
{
    // Translate before scale, so a point maps (x, y) to (x, -y) to (x, Area height - y): y 10 in a
    // 100-high area lands at 90.
    Translate(0, Area.height);
    Scale(1, -1);
    isFlippedContext = true;
    // The surface is now top-left itself, so correcting rectangles as well would flip them twice.
    DisableRectCorrection = true;
}

CGSize CGContext::GetSize() const
{
    return Area;
}

QPainter *CGContext::Graphics() const
{
    return GrafPort;
}

std::shared_ptr<CGColorSpace> CGContext::GetColorSpace() const
{
    return ColorSpace ? ColorSpace : CGColorSpace::GenericRGB();
}

std::shared_ptr<CGImage>
CGContext::CreateCGImage(const std::shared_ptr<CGImageProperties> &properties)
{
    // A null snapshot, as for a window surface, gives nil.
    const QImage pixels = CGBitmapContextCreateImage(Handle);
    if (pixels.isNull())
        return nullptr;
    CGImageRef ref = CGImageCreateWithQImage(pixels);
    if (!ref)
        return nullptr;
    // The image takes over the reference (retain false), so it is not released here.
    auto image = std::make_shared<CGImage>(ref, false);
    if (properties)
        image->Properties =
            std::make_shared<CGImageProperties>(properties->CreateMutableCopy(), false);
    return image;
}

void CGContext::Close()
{
    if (!Handle)
        return;
    CGContextRef ref = Handle;
    // Handle is cleared before the release, so a second Close, or one reached again during the
    // release, returns at once.
    Handle = nullptr;
    // Releasing the surface gives a caller's painter back as it was found.
    CGContextRelease(ref);
    // Only a window context ends its painter; a CreateWithGraphics painter stays active and only
    // GrafPort is dropped.
    if (QDContextRef != 0) {
        if (m_windowPainter && m_windowPainter->isActive())
            m_windowPainter->end();
        m_windowPainter.reset();
        QDContextRef = 0;
    }
    GrafPort = nullptr;
}
