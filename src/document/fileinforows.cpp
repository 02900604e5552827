/*
 * Builds the info panel's rows for one photo in a fixed order. First come the file's facts, a
 * spacer and the Image Info title, then the picture's size and depth and its colour profile. After
 * them come the date, author rows and rating, the camera section and the exposure facts. A missing
 * source ends the rest: a non-file path gives only the generic title, and a missing image or
 * missing properties stop after what was added. Reads that may throw go through tryRow, and the
 * pattern helpers turn metadata numbers into text.
 */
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

// Used as both label and value of spacer rows, and as the value of section titles, so the sink
// keeps them.
const QString kSpace = QStringLiteral(" ");

// Runs one row's reading; a fact that cannot be read leaves that row out and the others stand.
template<typename Read> void tryRow(Read &&read)
{
    // Only RuntimeException is caught; any other exception leaves addRows.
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
    // NaN or infinity gives empty text, which the sink drops.
    if (!std::isfinite(value))
        return QString();
    // The leading "-" only marks the pattern; the sign comes from the value.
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
    // A '0' raises the count of digits always shown to the count so far; a '#' only counts a
    // digit. "0#" gives two decimals with one kept, "#0" two with both kept. "-#.0" gives one
    // decimal, kept.
    for (QChar c : fraction) {
        if (c == QLatin1Char('0'))
            minDecimals = ++decimals;
        else if (c == QLatin1Char('#'))
            ++decimals;
    }

    // Rounded half away from zero at the last shown digit.
    const double rounded = std::round(std::abs(value) * std::pow(10.0, double(decimals)));
    QString all;
    // Below 1e17 the rounded digits are printed from an integer; above it, fixed-point text with
    // its point removed gives the digit string.
    if (rounded < 1e17) {
        all = QString::number(qulonglong(rounded));
    } else {
        all = QString::number(std::abs(value), 'f', int(decimals));
        all.remove(QLatin1Char('.'));
    }
    // Padding leaves at least one integer digit: 0.7 with one decimal rounds to 7, "7" becomes
    // "07", so integer "0" and fraction "7".
    while (all.size() <= decimals)
        all.prepend(QLatin1Char('0'));
    QString integer = all.left(all.size() - decimals);
    QString fractionDigits = all.right(decimals);
    const bool isZero = rounded == 0;

    // With no '0' before the point, a zero whole part shows nothing: 0.7 with "-#.0" gives ".7",
    // and 0 with "###,###" gives "".
    if (integer == QLatin1String("0") && minWhole == 0)
        integer.clear();
    while (integer.size() < minWhole)
        integer.prepend(QLatin1Char('0'));
    if (grouping) {
        // Commas go in from the right every three digits: "1600" becomes "1,600".
        for (qsizetype at = integer.size() - 3; at > 0; at -= 3)
            integer.insert(at, QLatin1Char(','));
    }
    // Trailing zeros go only down to the count of '0' digits, so 1.5 with "0.0#" gives "1.5", not
    // "1.50".
    while (fractionDigits.size() > minDecimals && fractionDigits.endsWith(QLatin1Char('0')))
        fractionDigits.chop(1);

    QString result = integer;
    if (!fractionDigits.isEmpty())
        result += QLatin1Char('.') + fractionDigits;
    // No minus for a value that rounds to zero: -0.04 with "#.0" gives ".0", not "-.0".
    if (value < 0 && !isZero)
        result.prepend(QLatin1Char('-'));
    return result;
}

QString formatWithoutPointZero(double value, const QString &pattern)
{
    QString result = formatPattern(value, pattern);
    // Only the first ".0" is removed: 8.0 with "##.0" gives "8", and 0 with "##.0" goes from ".0"
    // to "", so a zero value gets no row.
    const qsizetype at = result.indexOf(QLatin1String(".0"));
    if (at >= 0)
        result.remove(at, 2);
    return result;
}

QString deviceText(const QString &make, const QString &model)
{
    const QString k = make.trimmed();
    // An empty make is contained in every model, so the model alone is shown; an empty make and
    // model give "", which is dropped.
    if (model.contains(k, Qt::CaseInsensitive))
        return model.trimmed();
    return (k + kSpace + model.trimmed()).trimmed();
}

QString aspectRatioText(int width, int height)
{
    // The ratio is formatted with "0" patterns, so each side prints as a rounded whole number.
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
    // The file's existence is read once, so the Size and From rows rest on the same answer.
    const bool exists = file->Exists();
    add(kName(), name);
    tryRow([&] { add(kKind(), CoreFoundation::Kind(file)); });
    if (exists)
        tryRow([&] { add(kSize(), FolderItemExtensions::FileSize(file)); });
    // The Where row needs a parent folder; a file without one gets no row.
    if (const auto folder = file->Parent())
        tryRow([&] { add(kWhere(), FolderItemExtensions::RelativePath(folder)); });
    if (const auto modified = file->ModificationDate())
        tryRow([&] { add(kModified(), FolderItemExtensions::RelativeDateTime(modified)); });
    if (exists) {
        tryRow([&] {
            // A file that yields no MDItem gets no From row.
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
    // The bit count goes into the localised template, so a translation can place the number
    // anywhere.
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
        add(kArtist(), tiff->Artist());
        add(kDescription(), tiff->ImageDescription());
        add(kComputer(), tiff->HostComputer());
        add(kSoftware(), tiff->Software());
    }
    if (iptc)
        add(kRating(), ratingText(iptc->StarRating()));
    // The spacer and Camera Info title come only with TIFF data, and the exposure rows that
    // addRows adds later fall under this title.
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
        // A time text is dropped only when it reads as a number of 0 or below; any other text is
        // shown as read.
        if (!(CFDictionary::isReadableNumber(Variant(time)) && time.trimmed().toDouble() <= 0))
            add(kExpTime(), time);
    });
    addReadable(add, exif, kExpProgram(), "kCGImagePropertyExifExposureProgram");
    // 0.7 gives ".7" and -1.0 gives "-1"; a zero bias ends as "" and gets no row.
    add(kExpBias(), formatWithoutPointZero(exif.ExposureBias(), QStringLiteral("-#.0")));
    addReadable(add, exif, kExpMode(), "kCGImagePropertyExifExposureMode");
    add(kFNumber(), formatWithoutPointZero(exif.FNumber(), QStringLiteral("##.0")));
    // 1600 gives "1,600"; an ISO of 0 gives "" and no row.
    add(kIso(), formatPattern(exif.ISO(), QStringLiteral("###,###")));
    const QString focal = formatWithoutPointZero(exif.FocalLength(), QStringLiteral("#.0"));
    // The emptiness check is needed because " mm" alone would be a non-empty value the sink keeps.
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
        return kFileInformation();

    const QString name = file->DisplayName();
    const QString title = Replace(kWindowTitle(), QStringLiteral("<name>"), name);
    addFileRows(file, name, add);
    add(kSpace, kSpace);
    add(kToolsImageInfo(), kSpace);
    // Without an image, the file rows and the Image Info title stand with nothing under the title.
    if (!image)
        return title;
    addPictureRows(*image, add);

    const std::shared_ptr<CGImageProperties> properties = image->Properties;
    if (!properties)
        return title;
    if (const auto profile = properties->ColorProfile())
        add(kColorProfile(), profile->StringValue());
    // Each property group may be null; addAuthorAndCameraRows checks each pointer it gets.
    const std::shared_ptr<CGIPTiff> tiff = properties->Tiff(false);
    const std::shared_ptr<CGIPEXIF> exif = properties->EXIF(false);
    const std::shared_ptr<CGIPIPTC> iptc = properties->IPTC(false);
    addAuthorAndCameraRows(tiff.get(), exif.get(), iptc.get(), add);
    if (exif)
        addExposureRows(*exif, add);
    return title;
}

} // namespace fileinforows

// Defines each label as a localised text under the "FileInfoWindow" context, with the English text
// as its default.
#define GLARVIN_FILEINFO_TEXT(name, english)                                                       \
    GLARVIN_LOCALIZED_TEXT(fileinforows, "FileInfoWindow", name, english)

GLARVIN_FILEINFO_TEXT(kWindowTitle, QStringLiteral("<name> info"))
GLARVIN_FILEINFO_TEXT(kFrom, QStringLiteral("From:"))
GLARVIN_FILEINFO_TEXT(kToolsImageInfo, QStringLiteral("Image Info"))
GLARVIN_FILEINFO_TEXT(kDimensions, QStringLiteral("Dimensions:"))
GLARVIN_FILEINFO_TEXT(kAspectRatio, QStringLiteral("Aspect ratio:"))
GLARVIN_FILEINFO_TEXT(kDepth, QStringLiteral("Depth:"))
GLARVIN_FILEINFO_TEXT(kDepthValue, QStringLiteral("<value> Bits Per Pixel"))
GLARVIN_FILEINFO_TEXT(kColorProfile, QStringLiteral("Color profile:"))
GLARVIN_FILEINFO_TEXT(kTaken, QStringLiteral("Taken:"))
GLARVIN_FILEINFO_TEXT(kCameraInfo, QStringLiteral("Camera Info"))
GLARVIN_FILEINFO_TEXT(kDevice, QStringLiteral("Device:"))
GLARVIN_FILEINFO_TEXT(kExpTime, QStringLiteral("Exp. Time:"))
GLARVIN_FILEINFO_TEXT(kExpProgram, QStringLiteral("Exp. Program:"))
GLARVIN_FILEINFO_TEXT(kExpBias, QStringLiteral("Exp. Bias:"))
GLARVIN_FILEINFO_TEXT(kExpMode, QStringLiteral("Exp. Mode:"))
GLARVIN_FILEINFO_TEXT(kFNumber, QStringLiteral("F number:"))
GLARVIN_FILEINFO_TEXT(kIso, QStringLiteral("ISO:"))
GLARVIN_FILEINFO_TEXT(kFocalLength, QStringLiteral("Focal Length:"))
GLARVIN_FILEINFO_TEXT(kLightSource, QStringLiteral("Light Source:"))
GLARVIN_FILEINFO_TEXT(kWhiteBalance, QStringLiteral("White Balance:"))
GLARVIN_FILEINFO_TEXT(kFileInformation, QStringLiteral("File Information"))
GLARVIN_FILEINFO_TEXT(kName, QStringLiteral("Name:"))
GLARVIN_FILEINFO_TEXT(kKind, QStringLiteral("Kind:"))
GLARVIN_FILEINFO_TEXT(kSize, QStringLiteral("Size:"))
GLARVIN_FILEINFO_TEXT(kWhere, QStringLiteral("Where:"))
GLARVIN_FILEINFO_TEXT(kModified, QStringLiteral("Modified"))
GLARVIN_FILEINFO_TEXT(kArtist, QStringLiteral("Artist:"))
GLARVIN_FILEINFO_TEXT(kDescription, QStringLiteral("Description:"))
GLARVIN_FILEINFO_TEXT(kComputer, QStringLiteral("Computer:"))
GLARVIN_FILEINFO_TEXT(kSoftware, QStringLiteral("Software:"))
GLARVIN_FILEINFO_TEXT(kRating, QStringLiteral("Rating:"))

#undef GLARVIN_FILEINFO_TEXT
