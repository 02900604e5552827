#include "document/fileinforows.h"

#include "imaging/cgimage.h"
#include "imaging/coregraphics.h"
#include "metadata/cgimageproperties.h"
#include "metadata/cgipexif.h"
#include "metadata/cgipiptc.h"
#include "metadata/cgiptiff.h"
#include "platform/corefoundation.h"
#include "platform/folderitemextensions.h"
#include "platform/mditem.h"

#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "framework/localized.h"

#include <algorithm>
#include <cmath>

namespace fileinforows {

namespace {

const QString kSpace = QStringLiteral(" ");

QString text(const char *name, const char *english, const QString &language)
{
    return Localized(
        (QByteArray("FileInfoWindow.") + name).constData(), QString::fromUtf8(english), language);
}

// Runs one row's reading; a fact that cannot be read leaves that row out and the others stand.
template<typename Read> void tryRow(Read &&read)
{
    try {
        read();
    } catch (const RuntimeException &) {
    }
}

void addReadable(const Sink &add, CGIPEXIF &exif, const QString &label, const char *key)
{
    tryRow([&] { add(label, exif.ReadableValue(CoreFoundation::k(QLatin1String(key)))); });
}

} // namespace

QString formatPattern(double value, const QString &pattern)
{
    if (!std::isfinite(value))
        return QString();
    QString body = pattern;
    if (body.startsWith(QLatin1Char('-')))
        body.remove(0, 1);
    const qsizetype point = body.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? body : body.left(point);
    const QString fraction = point < 0 ? QString() : body.mid(point + 1);
    const bool grouping = whole.contains(QLatin1Char(','));
    const qsizetype minWhole = whole.count(QLatin1Char('0'));
    qsizetype decimals = 0;
    qsizetype minDecimals = 0;
    for (QChar c : fraction) {
        if (c == QLatin1Char('0'))
            minDecimals = ++decimals;
        else if (c == QLatin1Char('#'))
            ++decimals;
    }

    // Rounded half away from zero at the last shown digit.
    const double rounded = std::round(std::abs(value) * std::pow(10.0, double(decimals)));
    QString all;
    if (rounded < 1e17) {
        all = QString::number(qulonglong(rounded));
    } else {
        all = QString::number(std::abs(value), 'f', int(decimals));
        all.remove(QLatin1Char('.'));
    }
    while (all.size() <= decimals)
        all.prepend(QLatin1Char('0'));
    QString integer = all.left(all.size() - decimals);
    QString fractionDigits = all.right(decimals);
    const bool isZero = rounded == 0;

    if (integer == QLatin1String("0") && minWhole == 0)
        integer.clear();
    while (integer.size() < minWhole)
        integer.prepend(QLatin1Char('0'));
    if (grouping) {
        for (qsizetype at = integer.size() - 3; at > 0; at -= 3)
            integer.insert(at, QLatin1Char(','));
    }
    while (fractionDigits.size() > minDecimals && fractionDigits.endsWith(QLatin1Char('0')))
        fractionDigits.chop(1);

    QString result = integer;
    if (!fractionDigits.isEmpty())
        result += QLatin1Char('.') + fractionDigits;
    if (value < 0 && !isZero)
        result.prepend(QLatin1Char('-'));
    return result;
}

QString formatWithoutPointZero(double value, const QString &pattern)
{
    QString result = formatPattern(value, pattern);
    const qsizetype at = result.indexOf(QLatin1String(".0"));
    if (at >= 0)
        result.remove(at, 2);
    return result;
}

QString deviceText(const QString &make, const QString &model)
{
    const QString k = make.trimmed();
    if (model.contains(k, Qt::CaseInsensitive))
        return model.trimmed();
    return (k + kSpace + model.trimmed()).trimmed();
}

QString aspectRatioText(int width, int height)
{
    const CGSize ratio = ImageIO::AspectRatioAsCGSize(width, height);
    return formatPattern(ratio.width, QStringLiteral("0")) + QStringLiteral(" : ") +
           formatPattern(ratio.height, QStringLiteral("0"));
}

QString ratingText(int stars)
{
    // The rating comes from the file; its scale ends at five, and a larger number must not make a
    // text of millions of stars.
    return stars > 0 ? QString(std::min(stars, 5), QChar(0x2605)) : QString();
}

namespace {

// The rows of the file itself. A photo whose file has gone since it was added keeps the rows that
// do not need the file.
void addFileRows(const std::shared_ptr<FolderItem> &file, const QString &name, const Sink &add)
{
    const bool exists = file->Exists();
    add(QStringLiteral("Name:"), name);
    tryRow([&] { add(QStringLiteral("Kind:"), CoreFoundation::Kind(file)); });
    if (exists)
        tryRow([&] { add(QStringLiteral("Size:"), FolderItemExtensions::FileSize(file)); });
    if (const auto folder = file->Parent())
        tryRow([&] { add(QStringLiteral("Where:"), FolderItemExtensions::RelativePath(folder)); });
    if (const auto modified = file->ModificationDate())
        tryRow([&] {
            add(QStringLiteral("Modified"), FolderItemExtensions::RelativeDateTime(modified));
        });
    if (exists) {
        tryRow([&] {
            if (const auto item = MDItem::CreateWithFile(file))
                add(kFrom(), item->From());
        });
    }
}

// The picture's size and depth.
void addPictureRows(CGImage &image, const Sink &add)
{
    add(kDimensions(),
        QString::number(image.Width()) + QStringLiteral(" x ") + QString::number(image.Height()));
    add(kAspectRatio(), aspectRatioText(image.Width(), image.Height()));
    add(kDepth(),
        Replace(kDepthValue(), QStringLiteral("<value>"), QString::number(image.Depth())));
}

// The date taken, the author's rows and the rating, then the camera's heading and device.
void addAuthorAndCameraRows(CGIPTiff *tiff, CGIPEXIF *exif, CGIPIPTC *iptc, const Sink &add)
{
    if (exif) {
        if (const auto taken = exif->OriginalDate())
            tryRow([&] { add(kTaken(), FolderItemExtensions::RelativeDateTime(taken)); });
    }
    if (tiff) {
        add(QStringLiteral("Artist:"), tiff->Artist());
        add(QStringLiteral("Description:"), tiff->ImageDescription());
        add(QStringLiteral("Computer:"), tiff->HostComputer());
        add(QStringLiteral("Software:"), tiff->Software());
    }
    if (iptc)
        add(QStringLiteral("Rating:"), ratingText(iptc->StarRating()));
    if (tiff) {
        add(kSpace, kSpace);
        add(kCameraInfo(), kSpace);
        add(kDevice(), deviceText(tiff->Make(), tiff->Model()));
    }
}

void addExposureRows(CGIPEXIF &exif, const Sink &add)
{
    // An exposure time of 0 (or below) is no exposure time: it would read as a reciprocal of
    // infinity.
    tryRow([&] {
        const QString time = exif.ReadableValue(
            CoreFoundation::k(QStringLiteral("kCGImagePropertyExifExposureTime")));
        if (!(CFDictionary::isReadableNumber(Variant(time)) && time.trimmed().toDouble() <= 0))
            add(kExpTime(), time);
    });
    addReadable(add, exif, kExpProgram(), "kCGImagePropertyExifExposureProgram");
    add(kExpBias(), formatWithoutPointZero(exif.ExposureBias(), QStringLiteral("-#.0")));
    addReadable(add, exif, kExpMode(), "kCGImagePropertyExifExposureMode");
    add(kFNumber(), formatWithoutPointZero(exif.FNumber(), QStringLiteral("##.0")));
    add(kIso(), formatPattern(exif.ISO(), QStringLiteral("###,###")));
    const QString focal = formatWithoutPointZero(exif.FocalLength(), QStringLiteral("#.0"));
    if (!focal.isEmpty())
        add(kFocalLength(), focal + QStringLiteral(" mm"));
    addReadable(add, exif, kLightSource(), "kCGImagePropertyExifLightSource");
    addReadable(add, exif, kWhiteBalance(), "kCGImagePropertyExifWhiteBalance");
}

} // namespace

QString addRows(const QString &path, const std::shared_ptr<CGImage> &image, const Sink &add)
{
    std::shared_ptr<FolderItem> file;
    if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        file = FolderItem::CreateFromURLPath(path);
    if (!file)
        return QStringLiteral("File Information");

    const QString name = file->DisplayName();
    const QString title = Replace(kWindowTitle(), QStringLiteral("<name>"), name);
    addFileRows(file, name, add);
    add(kSpace, kSpace);
    add(kToolsImageInfo(), kSpace);
    if (!image)
        return title;
    addPictureRows(*image, add);

    const std::shared_ptr<CGImageProperties> properties = image->Properties;
    if (!properties)
        return title;
    if (const auto profile = properties->ColorProfile())
        add(kColorProfile(), profile->StringValue());
    const std::shared_ptr<CGIPTiff> tiff = properties->Tiff(false);
    const std::shared_ptr<CGIPEXIF> exif = properties->EXIF(false);
    const std::shared_ptr<CGIPIPTC> iptc = properties->IPTC(false);
    addAuthorAndCameraRows(tiff.get(), exif.get(), iptc.get(), add);
    if (exif)
        addExposureRows(*exif, add);
    return title;
}

QString kWindowTitle(const QString &l)
{
    return text("kWindowTitle", "<name> info", l);
}
QString kFrom(const QString &l)
{
    return text("kFrom", "From:", l);
}
QString kToolsImageInfo(const QString &l)
{
    return text("kToolsImageInfo", "Image Info", l);
}
QString kDimensions(const QString &l)
{
    return text("kDimensions", "Dimensions:", l);
}
QString kAspectRatio(const QString &l)
{
    return text("kAspectRatio", "Aspect ratio:", l);
}
QString kDepth(const QString &l)
{
    return text("kDepth", "Depth:", l);
}
QString kDepthValue(const QString &l)
{
    return text("kDepthValue", "<value> Bits Per Pixel", l);
}
QString kColorProfile(const QString &l)
{
    return text("kColorProfile", "Color profile:", l);
}
QString kTaken(const QString &l)
{
    return text("kTaken", "Taken:", l);
}
QString kCameraInfo(const QString &l)
{
    return text("kCameraInfo", "Camera Info", l);
}
QString kDevice(const QString &l)
{
    return text("kDevice", "Device:", l);
}
QString kExpTime(const QString &l)
{
    return text("kExpTime", "Exp. Time:", l);
}
QString kExpProgram(const QString &l)
{
    return text("kExpProgram", "Exp. Program:", l);
}
QString kExpBias(const QString &l)
{
    return text("kExpBias", "Exp. Bias:", l);
}
QString kExpMode(const QString &l)
{
    return text("kExpMode", "Exp. Mode:", l);
}
QString kFNumber(const QString &l)
{
    return text("kFNumber", "F number:", l);
}
QString kIso(const QString &l)
{
    return text("kIso", "ISO:", l);
}
QString kFocalLength(const QString &l)
{
    return text("kFocalLength", "Focal Length:", l);
}
QString kLightSource(const QString &l)
{
    return text("kLightSource", "Light Source:", l);
}
QString kWhiteBalance(const QString &l)
{
    return text("kWhiteBalance", "White Balance:", l);
}

} // namespace fileinforows
