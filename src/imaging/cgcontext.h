#pragma once

#include "imaging/cgcontextref.h"
#include "imaging/cggeometry.h"
#include "os/cfruntime.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CFString;
class CGColor;
class CGColorSpace;
class CGImage;
class CGImageProperties;
class CGPath;
class CTFont;
class MemoryBlock;
class QPaintDevice;
class QPainter;

// The drawing surface of the program. Callers think in a top-left origin with y growing downward;
// the surface underneath (Handle) has its origin at the bottom left with y growing upward. Unless
// DisableRectCorrection is set, every rectangle the context receives is turned into the bottom-left
// one against the height of Area (CorrectRect), and points are flipped against the same height.
//
// A context is made by one of the shared factories and is open until Close (which the destructor
// runs). On a closed context every drawing and state member does nothing and CreateCGImage gives
// nil. A context belongs to the thread that made it; LegacyMode is the one class-wide value.
//
// Held by std::shared_ptr (nil is nullptr); never copied.
class CGContext
{
public:
    virtual ~CGContext();
    CGContext(const CGContext &) = delete;
    CGContext &operator=(const CGContext &) = delete;

    // The surface; nullptr after Close.
    CGContextRef Handle = nullptr;
    // When true, rectangles and points reach the surface as given, without flipping.
    bool DisableRectCorrection = false;
    // The painter of a context made by CreateWithGraphics, until Close; nullptr for other kinds.
    QPainter *GrafPort = nullptr;
    // Non-zero for a context made over a window (CreateWithWindow), until Close.
    int32_t QDContextRef = 0;
    // The pixel buffer of a context made by Create.
    std::shared_ptr<MemoryBlock> PixelData;
    // The drawing size in points; its height is the flipping height.
    CGSize Area;
    // True after flipContext.
    bool isFlippedContext = false;
    // The colour space the context was made with; nil for createWithHandle.
    std::shared_ptr<CGColorSpace> ColorSpace;

    // The colour last given to ForeColor (also the text colour); nil until then. Setting a colour
    // sets the fill and stroke colours; setting nil changes nothing.
    std::shared_ptr<CGColor> ForeColor() const { return mforeColor; }
    void setForeColor(const std::shared_ptr<CGColor> &color);

    // True on a platform without the gradient functions: fonts are then selected by name,
    // DrawGradient draws in steps, DrawLinearGradient and DrawImageTiled draw nothing.
    // CreateWithGraphics sets it (to false here, where the functions exist); the setter keeps the
    // old paths reachable.
    static bool LegacyMode();
    static void setLegacyMode(bool legacy);

    // ----- Factories (shared). Each gives a new context or nil. -----

    // Over a painter: a paint event's, or one on a picture. Area is the painter's device size. The
    // surface's origin is the bottom-left corner of the device; with `correct` false rectangles
    // and points are taken as given in that y-up space. Nil for a null or inactive painter. The
    // painter must outlive the context or see it closed first (a context made after the painter
    // in the same scope is destroyed before it); Close gives the painter back in the state it was
    // found in.
    static std::shared_ptr<CGContext> CreateWithGraphics(QPainter *g, bool correct);
    // The same for a control's paint: `frameInWindow` is the control's rectangle in its window's
    // content (top-left coordinates) and the surface's origin is the bottom-left corner of that
    // content, `windowContentHeight` high; Area stays the control's size.
    static std::shared_ptr<CGContext> CreateWithGraphics(QPainter *g, bool correct,
                                                         const QRectF &frameInWindow,
                                                         qreal windowContentHeight);
    // An offscreen RGB bitmap of width x height pixels: premultiplied alpha (bitmap info 1) when
    // `alpha`, else none with a skipped fourth component (5); bitsPerComponent 8 or 16, -1 for the
    // default depth (16).
    static std::shared_ptr<CGContext>
    CreateWithWidthHeightAlpha(int32_t width, int32_t height, bool alpha, int32_t bitsPerComponent);
    // Over a window during its paint event (nil at any other time, when nothing can paint on it).
    // Area is the window's size; rectangles are corrected.
    static std::shared_ptr<CGContext> CreateWithWindow(QPaintDevice *window);
    // A window context narrowed to a control's rectangle (window coordinates, top-left): Area is
    // the control's size and the control paints in its own top-left coordinates. Nil when the
    // control has no window (null) or the window cannot be painted on now.
    static std::shared_ptr<CGContext> CreateWithRectControl(QPaintDevice *window, float left,
                                                            float top, float width, float height);
    // A bitmap over `buffer`, or over a new zero-filled buffer when it is nil. Nil when the format
    // is not one we draw into, when a size is not positive, when the space is nil, and when the
    // buffer is smaller than height x bytes per row.
    static std::shared_ptr<CGContext> Create(int32_t width, int32_t height,
                                             int32_t bitsPerComponent,
                                             const std::shared_ptr<CGColorSpace> &space,
                                             int32_t bitmapInfo,
                                             const std::shared_ptr<MemoryBlock> &buffer);
    // Around an existing surface. retain false hands the caller's reference over; Close releases
    // it either way. A size with a zero side is replaced by the bitmap's own size.
    static std::shared_ptr<CGContext> createWithHandle(CGContextRef ref, bool retain, CGSize size);

    // ----- State -----
    virtual void Scale(float sx, float sy);
    virtual void Translate(float tx, float ty);
    // Degrees, counter-clockwise in the y-up space.
    virtual void Rotate(float degrees);
    virtual void Concat(const CGAffineTransform &transform);
    virtual void SetAlpha(float alpha);
    virtual void SetBlendMode(int32_t mode);
    virtual void SetLineWidth(float width);
    // 0 butt, 1 round, 2 square.
    virtual void SetLineCap(int32_t cap);
    // 0 miter, 1 round, 2 bevel.
    virtual void SetLineJoin(int32_t join);
    // Dashes of `first` on, `second` off, starting at the beginning of the second length.
    virtual void SetLineDash(float first, float second);
    virtual void SetShouldAntiAlias(bool antialias);
    virtual void SetRenderingIntent(int32_t intent);
    // Nil is ignored.
    virtual void SetFillColor(const std::shared_ptr<CGColor> &color);
    // Nil raises NilObjectException.
    virtual void SetStrokeColor(const std::shared_ptr<CGColor> &color);
    // Saves the drawing state and remembers Area; RestoreState puts both back. Pairs nest: each
    // RestoreState gives back the Area of its own SaveState. Without a SaveState, RestoreState
    // leaves Area alone.
    virtual void SaveState();
    virtual void RestoreState();
    virtual void Flush();
    virtual void Synchronize();
    // Turns the surface top-left: translate (0, Area height), scale (1, -1); rectangles are then
    // passed unflipped. No guard: a second call applies the transform again.
    virtual void flipContext();

    // ----- Queries and life cycle -----
    virtual CGSize GetSize() const;
    virtual QPainter *Graphics() const;
    // ColorSpace, or the shared device RGB space when it is nil.
    virtual std::shared_ptr<CGColorSpace> GetColorSpace() const;
    // A snapshot of the pixels of a bitmap context, or of a painter context on a picture, with its
    // own mutable copy of the properties (none when nil). Nil for a context over a window, and
    // after Close.
    virtual std::shared_ptr<CGImage>
    CreateCGImage(const std::shared_ptr<CGImageProperties> &properties);
    // Ends the use of the surface: a painter context gives the painter back as it found it, a
    // window context ends its painter, a bitmap releases its surface. Calls after the first do
    // nothing.
    virtual void Close();

    // ----- Shapes, paths and clipping (rectangles in top-left coordinates) -----
    virtual void ClearRect(CGRect rect);
    virtual void DrawRect(CGRect rect);
    virtual void FillRect(CGRect rect);
    virtual void DrawOval(CGRect rect);
    virtual void FillOval(CGRect rect);
    virtual void DrawRoundRect(CGRect rect, float radius);
    virtual void FillRoundRect(CGRect rect, float radius);
    virtual void DrawLine(float x1, float y1, float x2, float y2);
    // Element 0 is unused; x at odd indices, y at the even index after it. Every y is flipped
    // whatever DisableRectCorrection says. An odd upper bound grows the caller's array by a 0.
    // Nil raises NilObjectException.
    virtual void DrawPolygon(std::vector<int32_t> *points, int32_t mode);
    // The context's own path, in surface coordinates (nothing is flipped).
    virtual void BeginPath();
    virtual void EndPath();
    virtual void MoveToPoint(float x, float y);
    virtual void AddLineToPoint(float x, float y);
    virtual void AddQuadCurveToPoint(float cpx, float cpy, float x, float y);
    // Draws and consumes the current path: 0 fill, 1 even-odd fill, 2 stroke, 3 fill and stroke,
    // 4 even-odd fill and stroke.
    virtual void Drawpath(int32_t mode);
    // Adds the path to the current path and draws everything. Nil raises NilObjectException.
    virtual void DrawPath(const std::shared_ptr<CGPath> &path, int32_t mode);
    virtual std::shared_ptr<CGPath> NewPath_OLD();
    // Moves the origin to the rectangle's corner, clips to it and makes its size the new Area.
    virtual void SetClipping(float x, float y, float width, float height);
    virtual void setClippingFromRect(CGRect rect);
    // In surface coordinates of the current transform.
    virtual CGRect GetClipBoundingBox() const;

    // ----- Gradients and shadows -----
    // Two colours between two points, not extended beyond them; nothing in LegacyMode.
    virtual void DrawLinearGradient(CGPoint start, const std::shared_ptr<CGColor> &startColor,
                                    CGPoint end, const std::shared_ptr<CGColor> &endColor);
    // Kind 0: vertical, the first colour at the top edge; kind 1: radial, the first colour at the
    // centre and the second on the circle whose diameter is the width. Stepped in LegacyMode.
    virtual void DrawGradient(CGRect rect, const std::shared_ptr<CGColor> &first,
                              const std::shared_ptr<CGColor> &second, int32_t kind);
    // Offset (distance cos a, distance sin a) with a = angle + 270 degrees, in the y-up space:
    // angle 0 puts the shadow straight below, 90 to the right. (0, 0, 0) ends the shadow.
    virtual void SetShadow(float angle, float distance, float blur);
    // Nil colour raises NilObjectException.
    virtual void SetShadowWithColor(float angle, float distance, float blur,
                                    const std::shared_ptr<CGColor> &color);

    // ----- Images -----
    // Scaled into rect, upright; the global alpha, blend mode, shadow, clip and transform apply.
    // Nil raises NilObjectException.
    virtual void DrawImage(const std::shared_ptr<CGImage> &image, CGRect rect);
    // Repeats the image over the clip, rect placing one tile; nothing in LegacyMode.
    virtual void DrawImageTiled(const std::shared_ptr<CGImage> &image, CGRect rect);
    // A raw image reference; a null one draws nothing.
    virtual void DrawImageFromRef(CFTypeRef image, CGRect rect);
    // An icon of the icon registry (0 draws nothing), in rect; `transform` 0 draws it plainly.
    virtual void DrawIcon(int32_t iconRef, CGRect rect, int32_t transform);

    // ----- Text -----
    virtual void SetTextFont(const QString &name, float size);
    virtual void SetTextMatrix(const CGAffineTransform &transform);
    // The font's height and ascent; 0 without a font.
    virtual float TextHeight() const;
    virtual int32_t TextAscent() const;
    // Lays the text out in lines inside the box, with the context's font and text colour (the
    // desktop's default font and black without them). mode: 0 fill, 1 stroke, 2 both,
    // 3 invisible, ...; it stays set. Nil raises NilObjectException.
    virtual void DrawCFString(const std::shared_ptr<CFString> &text, CGRect box, int32_t mode);
    virtual void DrawString(const QString &text, CGRect box, int32_t mode);
    // Lays the text out invisibly in a 4000 x 4000 box and reads back where it ended: the advance
    // of the last line and, with correction on, the distance from the top to its baseline.
    virtual CGSize StringSize(const QString &text);
    virtual void DrawString_OLD(const QString &text, float x, float y, int32_t mode);
    // Theme text in a box: one line, shortened in the middle when too wide; the fill colour becomes
    // the theme text colour.
    virtual void DrawThemeText(const QString &text, CGRect box, int32_t fontId, int32_t textColor,
                               int32_t horizontalFlush, int32_t boxOptions, uint32_t verticalFlush);
    virtual void DrawThemeCFString(const std::shared_ptr<CFString> &text, CGRect box,
                                   int32_t fontId, int32_t textColor, int32_t horizontalFlush,
                                   int32_t boxOptions, int32_t verticalFlush);

protected:
    CGContext() = default;

private:
    void CorrectRect(CGRect &rect) const;
    float flipY(float y) const;
    void drawThemeString(const QString &text, CGRect box, int32_t fontId, int32_t textColor,
                         int32_t horizontalFlush, int32_t verticalFlush, bool upright);
    void drawStepGradient(CGRect rect, const CGColor &first, const CGColor &second, int32_t kind);

    bool OpenPath = false;
    std::shared_ptr<CGColor> mforeColor;
    std::shared_ptr<CTFont> TextFont;
    // The Area of each open SaveState, innermost last.
    std::vector<CGSize> pArea;
    // A window context's own painter (CreateWithWindow).
    std::unique_ptr<QPainter> m_windowPainter;

    static std::atomic<bool> s_legacyMode;
};

namespace imaging {
// Floating values to whole numbers, as the context and its paths convert them everywhere.
int32_t toInt32(double value);
} // namespace imaging

namespace CoreGraphics {

// The size theme text needs in a box `width` wide: wrapped, not shortened. Nil text raises
// NilObjectException.
CGSize GetThemeTextSize(const std::shared_ptr<CFString> &text, float width, int32_t fontId,
                        int32_t horizontalFlush, int32_t boxOptions);

} // namespace CoreGraphics

// Theme text on a surface. The drawing context uses these, and so may controls that draw on its
// Handle themselves. The numbers are the theme's: font ids, text colours and flush values as in
// themetext.h.
struct HIThemeTextInfo
{
    uint32_t state = 1;
    uint16_t fontID = 0;
    uint32_t horizontalFlushness = 0;
    uint32_t verticalFlushness = 0;
    uint32_t options = 0;
    uint32_t truncationPosition = 0;
    uint32_t truncationMaxLines = 0;
};

// Makes the theme text colour the surface's fill colour (black for a colour the theme does not
// know).
void HIThemeSetTextFill(int32_t themeTextColor, CGContextRef c);
// Draws text in the box in the surface's fill colour and the info's theme font: one line,
// shortened in the middle when too wide, placed by the flush values. Orientation 1 is for a y-up
// surface, 0 for one turned top-left (flipContext); the text is upright either way.
void HIThemeDrawTextBox(const QString &text, const CGRect &box, const HIThemeTextInfo &info,
                        CGContextRef c, int orientation);
