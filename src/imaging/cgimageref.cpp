/*
 * Wraps a QImage and a colour space in a reference-counted image object and exposes it through
 * C-style functions. CGImageCreateWithQImage converts each picture to one storage format chosen by
 * storageFormat, so the getters only need to know a few formats. Getters resolve a reference
 * through imageOf and answer 0 or null when it gives nothing. The derived images (copy, new space,
 * cropped, colour-masked) share or copy the pixels into a new object that keeps the source's
 * colour space.
 */
#include "cgimageref.h"

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

CFTypeID imageTypeId()
{
    static const CFTypeID id = os::registerType("CGImage");
    return id;
}

// Every getter below treats a null result here as a null reference.
const ImageObject *imageOf(CGImageRef image)
{
    return os::objectOfType<ImageObject>(image, imageTypeId());
}

// Formats with more than 8 bits per component, the 10-bit ones included, so that they are stored
// at 16 bits and lose no precision.
bool isSixteenBit(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
        return true;
    default:
        return false;
    }
}

} // namespace

ImageObject::ImageObject(const QImage &pixels, CGColorSpaceRef space)
    : os::Object(imageTypeId())
    , m_pixels(pixels)
    , m_space(space)
{
    CFRetain(m_space);
}

ImageObject::~ImageObject()
{
    CFRelease(m_space);
}

QString ImageObject::description() const
{
    return QStringLiteral("<CGImage %1 x %2, %3 bits per pixel>")
        .arg(m_pixels.width())
        .arg(m_pixels.height())
        .arg(m_pixels.depth());
}

// For example, an RGB888 picture becomes RGB32, a Grayscale16 picture RGBX64, and an indexed
// picture with alpha ARGB32_Premultiplied.
QImage::Format storageFormat(const QImage &picture)
{
    if (picture.format() == QImage::Format_Alpha8)
        return QImage::Format_Alpha8;
    const bool alpha = picture.hasAlphaChannel();
    if (isSixteenBit(picture.format()))
        return alpha ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBX64;
    return alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

} // namespace imaging

using imaging::ImageObject;

CFTypeID CGImageGetTypeID()
{
    return imaging::imageTypeId();
}

CGImageRef CGImageCreateWithQImage(const QImage &picture)
{
    if (picture.isNull())
        return nullptr;
    const QImage::Format format = imaging::storageFormat(picture);
    // Converting only when the format differs keeps an already stored picture shared instead of
    // copied.
    QImage pixels = picture.format() == format ? picture : picture.convertToFormat(format);
    // A failed conversion gives a null image, reported like a null picture.
    if (pixels.isNull())
        return nullptr;
    if (format == QImage::Format_Alpha8)
        return new ImageObject(pixels, nullptr);
    CGColorSpaceRef space = imaging::colorSpaceCreateForQt(pixels.colorSpace());
    auto *image = new ImageObject(pixels, space);
    // The object has taken its own reference in its constructor, so the created one is released
    // here and the image holds the only one.
    CFRelease(space);
    return image;
}

QImage CGImageGetQImage(CGImageRef image)
{
    const ImageObject *i = imaging::imageOf(image);
    return i ? i->pixels() : QImage();
}

long CGImageGetWidth(CGImageRef image)
{
    const ImageObject *i = imaging::imageOf(image);
    return i ? i->pixels().width() : 0;
}

long CGImageGetHeight(CGImageRef image)
{
    const ImageObject *i = imaging::imageOf(image);
    return i ? i->pixels().height() : 0;
}

long CGImageGetBitsPerPixel(CGImageRef image)
{
    const ImageObject *i = imaging::imageOf(image);
    return i ? i->pixels().depth() : 0;
}

long CGImageGetBitsPerComponent(CGImageRef image)
{
    const ImageObject *i = imaging::imageOf(image);
    if (!i)
        return 0;
    // Only the two 64-bit storage formats have 16-bit components; the 32-bit formats and the 8-bit
    // mask have 8.
    return i->pixels().depth() == 64 ? 16 : 8;
}

int CGImageGetAlphaInfo(CGImageRef image)
{
    const ImageObject *i = imaging::imageOf(image);
    if (!i)
        return 0;
    switch (i->pixels().format()) {
    case QImage::Format_ARGB32_Premultiplied:
        return 2; // premultiplied, alpha stored first in the 32-bit word
    case QImage::Format_RGB32:
        return 6; // no alpha, first byte of the word skipped
    case QImage::Format_RGBA64_Premultiplied:
        // Premultiplied last, RGBA order.
        return 1;
    case QImage::Format_RGBX64:
        // No alpha, last component skipped.
        return 5;
    case QImage::Format_Alpha8:
        // Alpha only, for a mask.
        return 7;
    default:
        return 0;
    }
}

CGColorSpaceRef CGImageGetColorSpace(CGImageRef image)
{
    const ImageObject *i = imaging::imageOf(image);
    return i ? i->space() : nullptr;
}

CGImageRef CGImageCreateCopy(CGImageRef image)
{
    const ImageObject *i = imaging::imageOf(image);
    // The new object shares the same QImage data, which implicit sharing keeps until either side
    // is changed.
    return i ? new ImageObject(i->pixels(), i->space()) : nullptr;
}

CGImageRef CGImageCreateCopyWithColorSpace(CGImageRef image, CGColorSpaceRef space)
{
    const ImageObject *i = imaging::imageOf(image);
    // A mask has no space, so it cannot be given one; matching component counts keep the pixels
    // meaningful in the new space.
    if (!i || !i->space() || !space ||
        CGColorSpaceGetNumberOfComponents(space) != CGColorSpaceGetNumberOfComponents(i->space()))
        return nullptr;
    return new ImageObject(i->pixels(), space);
}

CGImageRef CGImageCreateWithImageInRect(CGImageRef image, CGRect rect)
{
    const ImageObject *i = imaging::imageOf(image);
    if (!i || !(rect.size.width > 0) || !(rect.size.height > 0) || !std::isfinite(rect.origin.x) ||
        !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
        !std::isfinite(rect.size.height))
        return nullptr;
    const double x0 = std::floor(double(rect.origin.x));
    const double y0 = std::floor(double(rect.origin.y));
    // Rounding outwards: origin (1.5, 2.2) with size 3 x 1 gives x 1..5 and y 2..4, so columns 1
    // to 4 and rows 2 to 3, a 4 x 2 part.
    const double x1 = std::ceil(double(rect.origin.x) + rect.size.width);
    const double y1 = std::ceil(double(rect.origin.y) + rect.size.height);
    // Clamped on both sides before the conversion: a corner far outside the int range would make
    // it undefined (and in practice turned a rectangle far outside into the whole image).
    auto bounded = [](double v) {
        return int(std::clamp(v, -1.0, 1e9));
    };
    // QPoint corners are inclusive, hence the minus one on the far edges.
    const QRect wanted(QPoint(bounded(x0), bounded(y0)), QPoint(bounded(x1) - 1, bounded(y1) - 1));
    const QRect part = wanted.intersected(i->pixels().rect());
    if (part.isEmpty())
        return nullptr;
    return new ImageObject(i->pixels().copy(part), i->space());
}

CGImageRef CGImageCreateWithMaskingColors(CGImageRef image, const float *ranges)
{
    const ImageObject *i = imaging::imageOf(image);
    if (!i || !i->space() || !ranges)
        return nullptr;
    const bool deep = i->pixels().depth() == 64;
    // The straight, not premultiplied, format makes qRed and the others read the pixel's own
    // colour for the comparison and gives every picture an alpha channel.
    QImage out = i->pixels().convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    auto inside = [ranges](double r, double g, double b) {
        return r >= ranges[0] && r <= ranges[1] && g >= ranges[2] && g <= ranges[3] &&
               b >= ranges[4] && b <= ranges[5];
    };
    for (int y = 0; y < out.height(); ++y) {
        if (deep) {
            auto *px = reinterpret_cast<QRgba64 *>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x)
                if (inside(px[x].red() / 257.0, px[x].green() / 257.0, px[x].blue() / 257.0))
                    px[x] = QRgba64::fromRgba64(0, 0, 0, 0);
        } else {
            auto *px = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x)
                if (inside(qRed(px[x]), qGreen(px[x]), qBlue(px[x])))
                    px[x] = 0;
        }
    }
    // Back to a premultiplied storage format, matching what storageFormat chooses for a picture
    // with alpha.
    out = out.convertToFormat(deep ? QImage::Format_RGBA64_Premultiplied
                                   : QImage::Format_ARGB32_Premultiplied);
    return new ImageObject(out, i->space());
}
