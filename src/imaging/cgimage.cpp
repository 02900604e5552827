#include "cgimage.h"

#include "cgcolorspace.h"
#include "iconregistry.h"
#include "imagetransforms.h"
#include "utitable.h"

#include "metadata/cgimageproperties.h"
#include "metadata/cgiptiff.h"

#include "framework/folderitem.h"
#include "framework/nilcheck.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPainter>

#include <algorithm>
#include <cmath>

// Debug lines (timings) are off unless QT_LOGGING_RULES asks for them.
Q_LOGGING_CATEGORY(lcImaging, "glarvin.imaging", QtInfoMsg)

namespace {

// An immutable one-level copy of the properties in a new wrapper; nil for nil.
std::shared_ptr<CGImageProperties> immutableCopy(const std::shared_ptr<CGImageProperties> &p)
{
    return p ? std::make_shared<CGImageProperties>(p->CreateCopy(), false) : nullptr;
}

// A mutable one-level copy, as a snapshot of a drawing context hands its image; nil for nil.
std::shared_ptr<CGImageProperties> mutableCopy(const std::shared_ptr<CGImageProperties> &p)
{
    return p ? std::make_shared<CGImageProperties>(p->CreateMutableCopy(), false) : nullptr;
}

std::shared_ptr<CGImage> imageOver(CGImageRef owned,
                                   const std::shared_ptr<CGImageProperties> &properties)
{
    auto image = std::make_shared<CGImage>(owned, false);
    image->Properties = properties;
    return image;
}

// The colour pixels of a picture with its alpha set opaque (not composited over anything).
QImage withoutMask(const QImage &picture)
{
    if (!picture.hasAlphaChannel())
        return picture;
    if (imaging::storageFormat(picture) == QImage::Format_RGBA64_Premultiplied) {
        QImage deep = picture.convertToFormat(QImage::Format_RGBA64);
        for (int y = 0; y < deep.height(); ++y) {
            auto *px = reinterpret_cast<QRgba64 *>(deep.scanLine(y));
            for (int x = 0; x < deep.width(); ++x)
                px[x].setAlpha(65535);
        }
        deep.reinterpretAsFormat(QImage::Format_RGBX64);
        return deep;
    }
    QImage flat = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < flat.height(); ++y) {
        auto *px = reinterpret_cast<QRgb *>(flat.scanLine(y));
        for (int x = 0; x < flat.width(); ++x)
            px[x] |= 0xff000000u;
    }
    flat.reinterpretAsFormat(QImage::Format_RGB32);
    return flat;
}

int bitsOrThrow(qint32 bitsPerComponent)
{
    if (bitsPerComponent == -1)
        return imaging::kDefaultBitsPerComponent;
    if (bitsPerComponent != 8 && bitsPerComponent != 16)
        throw NilObjectException(); // no bitmap of that depth can be made
    return bitsPerComponent;
}

std::shared_ptr<CGImage> imageOfIcon(const QIcon &icon, qint32 size)
{
    const int32_t ref = IconRegistry::registerIcon(icon);
    auto image = CGImage::CreateWithIconRef(ref, size);
    IconRegistry::release(ref);
    return image;
}

} // namespace

CGImage::CGImage(const QImage &picture, bool ignoreMask)
    : CFType(nullptr, false)
{
    if (!picture.isNull())
        adoptHandle(CGImageCreateWithQImage(ignoreMask ? withoutMask(picture) : picture));
}

std::shared_ptr<CGImage> CGImage::ApplyOrientation() const
{
    const qint32 o = Orientation();
    if (o < 2 || o > 8)
        return Clone();
    QElapsedTimer timer;
    timer.start();
    const QImage source = PictureValue();
    if (source.isNull())
        throw NilObjectException(); // no bitmap of 0 x 0 pixels
    // The turn keeps the picture's own depth: a photo is not widened to 16 bits a channel only to
    // be turned (that cost ten times its decode).
    const QImage upright = imaging::orientedUpright(
        source, o, imaging::bitmapFormat(HasMask(), source.depth() > 32 ? 16 : 8));
    qCDebug(lcImaging).noquote() << QStringLiteral("Creating Context: ") +
                                        QString::number(timer.nsecsElapsed() / 1000);
    if (upright.isNull())
        return Clone();

    // A one-level copy shares its groups with the receiver's dictionary, so the TIFF group is
    // replaced by a copy of its own before it is written: the source photo's metadata (often an
    // immutable dictionary other images share) must not change.
    checked(Properties);
    auto properties = mutableCopy(Properties);
    properties->setOrientation(1);
    std::shared_ptr<CGIPTiff> tiff;
    if (const std::shared_ptr<CGIPTiff> shared = properties->Tiff(false)) {
        tiff = std::make_shared<CGIPTiff>(shared->CreateMutableCopy(), false);
        properties->setTiff(tiff);
    } else {
        tiff = properties->Tiff(true);
    }
    tiff->setOrientation(1);
    return imageOver(CGImageCreateWithQImage(upright), properties);
}

std::shared_ptr<CGImage> CGImage::setSize(qint32 width, qint32 height,
                                          qint32 bitsPerComponent) const
{
    if (width <= 0 || height <= 0)
        throw NilObjectException(); // no bitmap of that size can be made
    const QImage::Format format = imaging::bitmapFormat(HasMask(), bitsOrThrow(bitsPerComponent));
    QImage pixels = imaging::resized(PictureValue(), width, height, format);
    if (pixels.isNull()) { // nothing to draw: the bitmap stays clear
        pixels = QImage(width, height, format);
        if (pixels.isNull())
            return nullptr;
        pixels.fill(Qt::transparent);
    }
    return imageOver(CGImageCreateWithQImage(pixels), mutableCopy(Properties));
}

std::shared_ptr<CGImage> CGImage::rotate(qint32 degrees) const
{
    const QImage source = PictureValue();
    if (source.isNull())
        throw NilObjectException(); // no bitmap of 0 x 0 pixels
    const QImage pixels = imaging::rotated(
        source, degrees, imaging::bitmapFormat(HasMask(), imaging::kDefaultBitsPerComponent));
    if (pixels.isNull())
        return nullptr;
    return imageOver(CGImageCreateWithQImage(pixels), mutableCopy(Properties));
}

std::shared_ptr<CGImage> CGImage::Clone() const
{
    return imageOver(CGImageCreateCopy(imageRef()), immutableCopy(Properties));
}

std::shared_ptr<CGImage> CGImage::CopyWithColorSpace(const std::shared_ptr<CGColorSpace> &) const
{
    const std::shared_ptr<CGColorSpace> own = ColorSpace();
    CGImageRef copy = CGImageCreateCopyWithColorSpace(imageRef(), checked(own).spaceRef());
    if (!copy)
        return nullptr;
    return imageOver(copy, immutableCopy(Properties));
}

std::shared_ptr<CGImage> CGImage::CopyWithMaskingColors(const Color &color, double tolerance) const
{
    checked(Properties);
    // Beyond one byte either side every colour is inside; a tolerance that is no number is none.
    const double scaled = tolerance * 255;
    const int t = std::isnan(scaled) ? 0 : int(std::clamp(scaled, -256.0, 256.0));
    // Bounds outside 0..255 are clamped: a channel keeps one byte, and a bound that wrapped round
    // would mask the wrong colours.
    auto bound = [](int v) {
        return float(std::clamp(v, 0, 255));
    };
    const float ranges[6] = {bound(color.Red() - t),
                             bound(color.Red() + t),
                             bound(color.Green() - t),
                             bound(color.Green() + t),
                             bound(color.Blue() - t),
                             bound(color.Blue() + t)};
    return imageOver(CGImageCreateWithMaskingColors(imageRef(), ranges), immutableCopy(Properties));
}

std::shared_ptr<CGImage> CGImage::CreateWithImageInRect(const CGRect &rect) const
{
    CGImageRef part = CGImageCreateWithImageInRect(imageRef(), rect);
    return part ? imageOver(part, nullptr) : nullptr;
}

std::shared_ptr<CGImage> CGImage::CreateWithIconRef(qint32 iconRef, qint32 size)
{
    if (size <= 0)
        throw NilObjectException(); // no bitmap of that size can be made
    QImage bitmap(size, size, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        throw NilObjectException();
    bitmap.fill(Qt::transparent);
    const QIcon icon = IconRegistry::icon(iconRef);
    if (!icon.isNull()) {
        QPainter painter(&bitmap);
        icon.paint(&painter, QRect(0, 0, size, size));
    }
    auto properties = std::make_shared<CGImageProperties>();
    properties->setOrientation(1);
    return imageOver(CGImageCreateWithQImage(bitmap), mutableCopy(properties));
}

std::shared_ptr<CGImage> CGImage::CreateWithZvPicture(const QImage &picture, qint32)
{
    if (picture.isNull())
        return nullptr;
    CGImageRef ref = CGImageCreateWithQImage(picture);
    return ref ? imageOver(ref, nullptr) : nullptr;
}

std::shared_ptr<CGImage> CGImage::CreateWithFileIcon(const std::shared_ptr<FolderItem> &file,
                                                     qint32 size)
{
    const FolderItem &item = checked(file);
    if (!item.Exists())
        return nullptr;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(item.NativePath());
    const QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull())
        return nullptr;
    return imageOfIcon(icon, size);
}

std::shared_ptr<CGImage> CGImage::CreateWithCreatorAndType(const QString &, const QString &type,
                                                           qint32 size)
{
    const QString identifier =
        uti::preferredIdentifierForTag(QString::fromLatin1(uti::kOSTypeClass), type);
    if (!uti::isKnown(identifier))
        return nullptr;
    const QMimeType mime = QMimeDatabase().mimeTypeForName(
        uti::preferredTag(identifier, QString::fromLatin1(uti::kMIMETypeClass)));
    if (!mime.isValid())
        return nullptr;
    const QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull())
        return nullptr;
    return imageOfIcon(icon, size);
}

std::shared_ptr<CGImage> CGImage::CreateWithZvPictureIgnoreMask(const QImage &picture)
{
    if (picture.isNull())
        return nullptr;
    CGImageRef ref = CGImageCreateWithQImage(withoutMask(picture));
    return ref ? imageOver(ref, nullptr) : nullptr;
}

qint32 CGImage::Orientation() const
{
    return Properties ? Properties->Orientation() : 0;
}

qint32 CGImage::Width() const
{
    return qint32(CGImageGetWidth(imageRef()));
}

qint32 CGImage::Height() const
{
    return qint32(CGImageGetHeight(imageRef()));
}

qint32 CGImage::Depth() const
{
    return qint32(CGImageGetBitsPerPixel(imageRef()));
}

qint32 CGImage::AlphaInfo() const
{
    return CGImageGetAlphaInfo(imageRef());
}

bool CGImage::HasMask() const
{
    const qint32 info = AlphaInfo();
    return info >= 1 && info <= 4;
}

std::shared_ptr<CGColorSpace> CGImage::ColorSpace() const
{
    return CGColorSpace::Create(CGImageGetColorSpace(imageRef()), true);
}

QImage CGImage::PictureValue() const
{
    return CGImageGetQImage(imageRef());
}

std::shared_ptr<CGImage>
CGImage::createWithPicture(const QImage &picture,
                           const std::shared_ptr<CGImageProperties> &properties)
{
    CGImageRef ref = CGImageCreateWithQImage(picture);
    return ref ? imageOver(ref, properties) : nullptr;
}

qint32 CGImage::CGImageGetTypeID()
{
    return qint32(::CGImageGetTypeID());
}
