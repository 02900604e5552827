#include "metadataio.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <limits>
#include <mutex>

namespace metadataio {

namespace {

// How one tag's value becomes a property value and back.
enum class Kind {
    Auto,     // by the tag's type: text, number, or a list of numbers when it has several
    Text,     // always text
    Texts,    // always a list of texts (repeatable IPTC data sets)
    Version,  // four ASCII digits stored as bytes ("0230") shown as the list [2, 3]
    Bytes,    // a list of byte values
    Data,     // raw bytes
    Comment,  // EXIF user comment: text after its character-set header
    Degrees,  // GPS degrees, minutes, seconds as decimal degrees
    GpsTime,  // GPS hours, minutes, seconds as "HH:MM:SS.ss"
    XmpRationals, // XMP text of rationals ("17/1 40/1 0/0 0/0") as a number or a list of numbers
};

struct TagMap
{
    const char *exiv2Key;
    const char *group; // nullptr: top level
    const char *name;
    Kind kind;
};

const char *const kTiff = "{TIFF}";
const char *const kExif = "{Exif}";
const char *const kExifAux = "{ExifAux}";
const char *const kIptc = "{IPTC}";
const char *const kGps = "{GPS}";

// Tags that become typed entries. A tag may appear twice (orientation is both a top-level entry and
// a TIFF field); on writing, the first row whose entry differs from the blocks wins.
const TagMap kTags[] = {
    {"Exif.Image.Orientation", nullptr, "Orientation", Kind::Auto},
    {"Exif.Image.Orientation", kTiff, "Orientation", Kind::Auto},
    {"Exif.Image.Compression", kTiff, "Compression", Kind::Auto},
    {"Exif.Image.PhotometricInterpretation", kTiff, "PhotometricInterpretation", Kind::Auto},
    {"Exif.Image.DocumentName", kTiff, "DocumentName", Kind::Text},
    {"Exif.Image.ImageDescription", kTiff, "ImageDescription", Kind::Text},
    {"Exif.Image.Make", kTiff, "Make", Kind::Text},
    {"Exif.Image.Model", kTiff, "Model", Kind::Text},
    {"Exif.Image.XResolution", kTiff, "XResolution", Kind::Auto},
    {"Exif.Image.YResolution", kTiff, "YResolution", Kind::Auto},
    {"Exif.Image.ResolutionUnit", kTiff, "ResolutionUnit", Kind::Auto},
    {"Exif.Image.Software", kTiff, "Software", Kind::Text},
    {"Exif.Image.DateTime", kTiff, "DateTime", Kind::Text},
    {"Exif.Image.Artist", kTiff, "Artist", Kind::Text},
    {"Exif.Image.HostComputer", kTiff, "HostComputer", Kind::Text},
    {"Exif.Image.Copyright", kTiff, "Copyright", Kind::Text},
    {"Exif.Image.WhitePoint", kTiff, "WhitePoint", Kind::Auto},
    {"Exif.Image.PrimaryChromaticities", kTiff, "PrimaryChromaticities", Kind::Auto},

    {"Exif.Photo.ExposureTime", kExif, "ExposureTime", Kind::Auto},
    {"Exif.Photo.FNumber", kExif, "FNumber", Kind::Auto},
    {"Exif.Photo.ExposureProgram", kExif, "ExposureProgram", Kind::Auto},
    {"Exif.Photo.SpectralSensitivity", kExif, "SpectralSensitivity", Kind::Text},
    {"Exif.Photo.ISOSpeedRatings", kExif, "ISOSpeedRatings", Kind::Bytes},
    {"Exif.Photo.SensitivityType", kExif, "SensitivityType", Kind::Auto},
    {"Exif.Photo.StandardOutputSensitivity", kExif, "StandardOutputSensitivity", Kind::Auto},
    {"Exif.Photo.RecommendedExposureIndex", kExif, "RecommendedExposureIndex", Kind::Auto},
    {"Exif.Photo.ExifVersion", kExif, "ExifVersion", Kind::Version},
    {"Exif.Photo.DateTimeOriginal", kExif, "DateTimeOriginal", Kind::Text},
    {"Exif.Photo.DateTimeDigitized", kExif, "DateTimeDigitized", Kind::Text},
    {"Exif.Photo.ComponentsConfiguration", kExif, "ComponentsConfiguration", Kind::Bytes},
    {"Exif.Photo.CompressedBitsPerPixel", kExif, "CompressedBitsPerPixel", Kind::Auto},
    {"Exif.Photo.ShutterSpeedValue", kExif, "ShutterSpeedValue", Kind::Auto},
    {"Exif.Photo.ApertureValue", kExif, "ApertureValue", Kind::Auto},
    {"Exif.Photo.BrightnessValue", kExif, "BrightnessValue", Kind::Auto},
    {"Exif.Photo.ExposureBiasValue", kExif, "ExposureBiasValue", Kind::Auto},
    {"Exif.Photo.MaxApertureValue", kExif, "MaxApertureValue", Kind::Auto},
    {"Exif.Photo.SubjectDistance", kExif, "SubjectDistance", Kind::Auto},
    {"Exif.Photo.MeteringMode", kExif, "MeteringMode", Kind::Auto},
    {"Exif.Photo.LightSource", kExif, "LightSource", Kind::Auto},
    {"Exif.Photo.Flash", kExif, "Flash", Kind::Auto},
    {"Exif.Photo.FocalLength", kExif, "FocalLength", Kind::Auto},
    {"Exif.Photo.SubjectArea", kExif, "SubjectArea", Kind::Bytes},
    {"Exif.Photo.MakerNote", kExif, "MakerNote", Kind::Data},
    {"Exif.Photo.UserComment", kExif, "UserComment", Kind::Comment},
    {"Exif.Photo.SubSecTime", kExif, "SubsecTime", Kind::Text},
    {"Exif.Photo.SubSecTimeOriginal", kExif, "SubsecTimeOriginal", Kind::Text},
    {"Exif.Photo.SubSecTimeDigitized", kExif, "SubsecTimeDigitized", Kind::Text},
    {"Exif.Photo.FlashpixVersion", kExif, "FlashPixVersion", Kind::Version},
    {"Exif.Photo.ColorSpace", kExif, "ColorSpace", Kind::Auto},
    {"Exif.Photo.PixelXDimension", kExif, "PixelXDimension", Kind::Auto},
    {"Exif.Photo.PixelYDimension", kExif, "PixelYDimension", Kind::Auto},
    {"Exif.Photo.RelatedSoundFile", kExif, "RelatedSoundFile", Kind::Text},
    {"Exif.Photo.FlashEnergy", kExif, "FlashEnergy", Kind::Auto},
    {"Exif.Photo.FocalPlaneXResolution", kExif, "FocalPlaneXResolution", Kind::Auto},
    {"Exif.Photo.FocalPlaneYResolution", kExif, "FocalPlaneYResolution", Kind::Auto},
    {"Exif.Photo.FocalPlaneResolutionUnit", kExif, "FocalPlaneResolutionUnit", Kind::Auto},
    {"Exif.Photo.SubjectLocation", kExif, "SubjectLocation", Kind::Bytes},
    {"Exif.Photo.ExposureIndex", kExif, "ExposureIndex", Kind::Auto},
    {"Exif.Photo.SensingMethod", kExif, "SensingMethod", Kind::Auto},
    {"Exif.Photo.FileSource", kExif, "FileSource", Kind::Auto},
    {"Exif.Photo.SceneType", kExif, "SceneType", Kind::Auto},
    {"Exif.Photo.CFAPattern", kExif, "CFAPattern", Kind::Bytes},
    {"Exif.Photo.CustomRendered", kExif, "CustomRendered", Kind::Auto},
    {"Exif.Photo.ExposureMode", kExif, "ExposureMode", Kind::Auto},
    {"Exif.Photo.WhiteBalance", kExif, "WhiteBalance", Kind::Auto},
    {"Exif.Photo.DigitalZoomRatio", kExif, "DigitalZoomRatio", Kind::Auto},
    {"Exif.Photo.FocalLengthIn35mmFilm", kExif, "FocalLenIn35mmFilm", Kind::Auto},
    {"Exif.Photo.SceneCaptureType", kExif, "SceneCaptureType", Kind::Auto},
    {"Exif.Photo.GainControl", kExif, "GainControl", Kind::Auto},
    {"Exif.Photo.Contrast", kExif, "Contrast", Kind::Auto},
    {"Exif.Photo.Saturation", kExif, "Saturation", Kind::Auto},
    {"Exif.Photo.Sharpness", kExif, "Sharpness", Kind::Auto},
    {"Exif.Photo.DeviceSettingDescription", kExif, "DeviceSettingDescription", Kind::Data},
    {"Exif.Photo.SubjectDistanceRange", kExif, "SubjectDistRange", Kind::Auto},
    {"Exif.Photo.ImageUniqueID", kExif, "ImageUniqueID", Kind::Text},
    {"Exif.Photo.CameraOwnerName", kExif, "CameraOwnerName", Kind::Text},
    {"Exif.Photo.BodySerialNumber", kExif, "BodySerialNumber", Kind::Text},
    {"Exif.Photo.LensSpecification", kExif, "LensSpecification", Kind::Bytes},
    {"Exif.Photo.LensMake", kExif, "LensMake", Kind::Text},
    {"Exif.Photo.LensModel", kExif, "LensModel", Kind::Text},
    {"Exif.Photo.LensSerialNumber", kExif, "LensSerialNumber", Kind::Text},
    {"Exif.Photo.Gamma", kExif, "Gamma", Kind::Auto},

    {"Exif.GPSInfo.GPSVersionID", kGps, "GPSVersion", Kind::Bytes},
    {"Exif.GPSInfo.GPSLatitudeRef", kGps, "LatitudeRef", Kind::Text},
    {"Exif.GPSInfo.GPSLatitude", kGps, "Latitude", Kind::Degrees},
    {"Exif.GPSInfo.GPSLongitudeRef", kGps, "LongitudeRef", Kind::Text},
    {"Exif.GPSInfo.GPSLongitude", kGps, "Longitude", Kind::Degrees},
    {"Exif.GPSInfo.GPSAltitudeRef", kGps, "AltitudeRef", Kind::Auto},
    {"Exif.GPSInfo.GPSAltitude", kGps, "Altitude", Kind::Auto},
    {"Exif.GPSInfo.GPSTimeStamp", kGps, "TimeStamp", Kind::GpsTime},
    {"Exif.GPSInfo.GPSSatellites", kGps, "Satellites", Kind::Text},
    {"Exif.GPSInfo.GPSStatus", kGps, "Status", Kind::Text},
    {"Exif.GPSInfo.GPSMeasureMode", kGps, "MeasureMode", Kind::Text},
    {"Exif.GPSInfo.GPSDOP", kGps, "DOP", Kind::Auto},
    {"Exif.GPSInfo.GPSSpeedRef", kGps, "SpeedRef", Kind::Text},
    {"Exif.GPSInfo.GPSSpeed", kGps, "Speed", Kind::Auto},
    {"Exif.GPSInfo.GPSTrackRef", kGps, "TrackRef", Kind::Text},
    {"Exif.GPSInfo.GPSTrack", kGps, "Track", Kind::Auto},
    {"Exif.GPSInfo.GPSImgDirectionRef", kGps, "ImgDirectionRef", Kind::Text},
    {"Exif.GPSInfo.GPSImgDirection", kGps, "ImgDirection", Kind::Auto},
    {"Exif.GPSInfo.GPSMapDatum", kGps, "MapDatum", Kind::Text},
    {"Exif.GPSInfo.GPSDestLatitudeRef", kGps, "DestLatitudeRef", Kind::Text},
    {"Exif.GPSInfo.GPSDestLatitude", kGps, "DestLatitude", Kind::Degrees},
    {"Exif.GPSInfo.GPSDestLongitudeRef", kGps, "DestLongitudeRef", Kind::Text},
    {"Exif.GPSInfo.GPSDestLongitude", kGps, "DestLongitude", Kind::Degrees},
    {"Exif.GPSInfo.GPSDestBearingRef", kGps, "DestBearingRef", Kind::Text},
    {"Exif.GPSInfo.GPSDestBearing", kGps, "DestBearing", Kind::Auto},
    {"Exif.GPSInfo.GPSDestDistanceRef", kGps, "DestDistanceRef", Kind::Text},
    {"Exif.GPSInfo.GPSDestDistance", kGps, "DestDistance", Kind::Auto},
    {"Exif.GPSInfo.GPSProcessingMethod", kGps, "ProcessingMethod", Kind::Comment},
    {"Exif.GPSInfo.GPSAreaInformation", kGps, "AreaInformation", Kind::Comment},
    {"Exif.GPSInfo.GPSDateStamp", kGps, "DateStamp", Kind::Text},
    {"Exif.GPSInfo.GPSDifferential", kGps, "Differential", Kind::Auto},

    {"Iptc.Application2.ObjectType", kIptc, "ObjectTypeReference", Kind::Text},
    {"Iptc.Application2.ObjectAttribute", kIptc, "ObjectAttributeReference", Kind::Texts},
    {"Iptc.Application2.ObjectName", kIptc, "ObjectName", Kind::Text},
    {"Iptc.Application2.EditStatus", kIptc, "EditStatus", Kind::Text},
    {"Iptc.Application2.Urgency", kIptc, "Urgency", Kind::Text},
    {"Iptc.Application2.Subject", kIptc, "SubjectReference", Kind::Texts},
    {"Iptc.Application2.Category", kIptc, "Category", Kind::Text},
    {"Iptc.Application2.SuppCategory", kIptc, "SupplementalCategory", Kind::Texts},
    {"Iptc.Application2.FixtureId", kIptc, "FixtureIdentifier", Kind::Text},
    {"Iptc.Application2.Keywords", kIptc, "Keywords", Kind::Texts},
    {"Iptc.Application2.LocationCode", kIptc, "ContentLocationCode", Kind::Texts},
    {"Iptc.Application2.LocationName", kIptc, "ContentLocationName", Kind::Texts},
    {"Iptc.Application2.ReleaseDate", kIptc, "ReleaseDate", Kind::Text},
    {"Iptc.Application2.ReleaseTime", kIptc, "ReleaseTime", Kind::Text},
    {"Iptc.Application2.ExpirationDate", kIptc, "ExpirationDate", Kind::Text},
    {"Iptc.Application2.ExpirationTime", kIptc, "ExpirationTime", Kind::Text},
    {"Iptc.Application2.SpecialInstructions", kIptc, "SpecialInstructions", Kind::Text},
    {"Iptc.Application2.ActionAdvised", kIptc, "ActionAdvised", Kind::Text},
    {"Iptc.Application2.ReferenceService", kIptc, "ReferenceService", Kind::Text},
    {"Iptc.Application2.ReferenceDate", kIptc, "ReferenceDate", Kind::Text},
    {"Iptc.Application2.ReferenceNumber", kIptc, "ReferenceNumber", Kind::Text},
    {"Iptc.Application2.DateCreated", kIptc, "DateCreated", Kind::Text},
    {"Iptc.Application2.TimeCreated", kIptc, "TimeCreated", Kind::Text},
    {"Iptc.Application2.DigitizationDate", kIptc, "DigitalCreationDate", Kind::Text},
    {"Iptc.Application2.DigitizationTime", kIptc, "DigitalCreationTime", Kind::Text},
    {"Iptc.Application2.Program", kIptc, "OriginatingProgram", Kind::Text},
    {"Iptc.Application2.ProgramVersion", kIptc, "ProgramVersion", Kind::Text},
    {"Iptc.Application2.ObjectCycle", kIptc, "ObjectCycle", Kind::Text},
    {"Iptc.Application2.Byline", kIptc, "By-line", Kind::Texts},
    {"Iptc.Application2.BylineTitle", kIptc, "By-lineTitle", Kind::Texts},
    {"Iptc.Application2.City", kIptc, "City", Kind::Text},
    {"Iptc.Application2.SubLocation", kIptc, "SubLocation", Kind::Text},
    {"Iptc.Application2.ProvinceState", kIptc, "Province/State", Kind::Text},
    {"Iptc.Application2.CountryCode", kIptc, "Country/PrimaryLocationCode", Kind::Text},
    {"Iptc.Application2.CountryName", kIptc, "Country/PrimaryLocationName", Kind::Text},
    {"Iptc.Application2.TransmissionReference", kIptc, "OriginalTransmissionReference", Kind::Text},
    {"Iptc.Application2.Headline", kIptc, "Headline", Kind::Text},
    {"Iptc.Application2.Credit", kIptc, "Credit", Kind::Text},
    {"Iptc.Application2.Source", kIptc, "Source", Kind::Text},
    {"Iptc.Application2.Copyright", kIptc, "CopyrightNotice", Kind::Text},
    {"Iptc.Application2.Contact", kIptc, "Contact", Kind::Texts},
    {"Iptc.Application2.Caption", kIptc, "Caption/Abstract", Kind::Text},
    {"Iptc.Application2.Writer", kIptc, "Writer/Editor", Kind::Texts},
    {"Iptc.Application2.ImageType", kIptc, "ImageType", Kind::Text},
    {"Iptc.Application2.ImageOrientation", kIptc, "ImageOrientation", Kind::Text},
    {"Iptc.Application2.Language", kIptc, "LanguageIdentifier", Kind::Text},

    {"Xmp.xmp.Rating", kIptc, "StarRating", Kind::Auto},
    {"Xmp.aux.LensInfo", kExifAux, "LensInfo", Kind::XmpRationals},
    {"Xmp.aux.Lens", kExifAux, "LensModel", Kind::Text},
    {"Xmp.aux.LensID", kExifAux, "LensID", Kind::Auto},
    {"Xmp.aux.SerialNumber", kExifAux, "SerialNumber", Kind::Text},
    {"Xmp.aux.LensSerialNumber", kExifAux, "LensSerialNumber", Kind::Text},
    {"Xmp.aux.ImageNumber", kExifAux, "ImageNumber", Kind::Auto},
    {"Xmp.aux.FlashCompensation", kExifAux, "FlashCompensation", Kind::XmpRationals},
    {"Xmp.aux.OwnerName", kExifAux, "OwnerName", Kind::Text},
    {"Xmp.aux.Firmware", kExifAux, "Firmware", Kind::Text},
};

// Tags that describe the pixels of the file they were read from; a write sets them to the real
// image instead of copying them.
const char *const kWidthKeys[] = {"Exif.Photo.PixelXDimension", "Xmp.exif.PixelXDimension",
                                  "Xmp.tiff.ImageWidth"};
const char *const kHeightKeys[] = {"Exif.Photo.PixelYDimension", "Xmp.exif.PixelYDimension",
                                   "Xmp.tiff.ImageLength"};

// Files are read on worker threads at once, but the metadata library's XMP toolkit keeps
// process-wide tables (namespaces, parser state) that are not safe to use from two threads: every
// use of the library is serialised here. Reading metadata is small next to decoding the pixels.
std::mutex &libraryMutex()
{
    static std::mutex mutex;
    return mutex;
}

void quietLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
    });
}

QString toText(const std::string &s)
{
    QString text = QString::fromUtf8(s.data(), int(s.size()));
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text.trimmed();
}

bool isRational(Exiv2::TypeId type)
{
    return type == Exiv2::unsignedRational || type == Exiv2::signedRational
        || type == Exiv2::tiffFloat || type == Exiv2::tiffDouble;
}

QVariant number(const Exiv2::Value &value, long i)
{
    if (isRational(value.typeId())) {
        // toRational gives signed halves, which turn unsigned ones above 2^31 negative.
        if (const auto *u = dynamic_cast<const Exiv2::URationalValue *>(&value)) {
            const Exiv2::URational r = u->value_.at(size_t(i));
            return QVariant(r.second == 0 ? 0.0 : double(r.first) / double(r.second));
        }
        if (value.typeId() == Exiv2::unsignedRational || value.typeId() == Exiv2::signedRational) {
            const Exiv2::Rational r = value.toRational(i);
            if (r.second == 0)
                return QVariant(0.0);
            return QVariant(double(r.first) / double(r.second));
        }
        return QVariant(double(value.toFloat(i)));
    }
    const qlonglong n = qlonglong(value.toLong(i));
    if (value.typeId() == Exiv2::unsignedLong && n > std::numeric_limits<int>::max())
        return QVariant(qlonglong(uint32_t(value.toLong(i))));
    return QVariant(int(n));
}

bool isTextType(Exiv2::TypeId type)
{
    return type == Exiv2::asciiString || type == Exiv2::string || type == Exiv2::xmpText
        || type == Exiv2::date || type == Exiv2::time || type == Exiv2::comment
        || type == Exiv2::langAlt || type == Exiv2::xmpBag || type == Exiv2::xmpSeq
        || type == Exiv2::xmpAlt;
}

QByteArray rawBytes(const Exiv2::Value &value)
{
    QByteArray bytes(int(value.size()), Qt::Uninitialized);
    if (!bytes.isEmpty())
        value.copy(reinterpret_cast<Exiv2::byte *>(bytes.data()), Exiv2::littleEndian);
    return bytes;
}

QVariant convert(const Exiv2::Value &value, Kind kind)
{
    const long count = value.count();
    switch (kind) {
    case Kind::Text:
        return toText(value.toString());
    case Kind::Data:
        return rawBytes(value);
    case Kind::Comment:
        if (const auto *comment = dynamic_cast<const Exiv2::CommentValue *>(&value))
            return toText(comment->comment());
        return toText(value.toString());
    case Kind::Version: {
        QVariantList digits;
        const QByteArray bytes = rawBytes(value);
        for (char c : bytes) {
            if (c >= '0' && c <= '9')
                digits.append(int(c - '0'));
        }
        if (!digits.isEmpty() && digits.constFirst().toInt() == 0)
            digits.removeFirst();
        while (digits.size() > 2 && digits.constLast().toInt() == 0)
            digits.removeLast();
        return digits;
    }
    case Kind::Bytes: {
        QVariantList list;
        for (long i = 0; i < count; ++i)
            list.append(number(value, i));
        return list;
    }
    case Kind::Degrees: {
        if (count < 1)
            return {};
        double degrees = 0;
        double scale = 1;
        for (long i = 0; i < count && i < 3; ++i, scale *= 60)
            degrees += number(value, i).toDouble() / scale;
        return degrees;
    }
    case Kind::GpsTime: {
        if (count < 3)
            return toText(value.toString());
        // Hours and minutes are unsigned rationals up to 2^32: rounded in 64 bits, never as int.
        auto whole = [&](long i) {
            const double v = number(value, i).toDouble();
            return std::isfinite(v) && std::abs(v) < 1e15 ? qlonglong(std::llround(v)) : 0;
        };
        const double s = number(value, 2).toDouble();
        return QStringLiteral("%1:%2:%3")
            .arg(whole(0), 2, 10, QLatin1Char('0'))
            .arg(whole(1), 2, 10, QLatin1Char('0'))
            .arg(s, 5, 'f', 2, QLatin1Char('0')); // "05.50": two digits before the point
    }
    case Kind::Texts:
        return QVariantList{toText(value.toString())};
    case Kind::XmpRationals: {
        QVariantList numbers;
        const QStringList parts = toText(value.toString()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            const qsizetype slash = part.indexOf(QLatin1Char('/'));
            bool okN = false;
            bool okD = true;
            const double n = part.left(slash).toDouble(&okN);
            const double d = slash < 0 ? 1.0 : part.mid(slash + 1).toDouble(&okD);
            if (!okN || !okD)
                return toText(value.toString()); // not rationals: shown as it came
            numbers.append(d == 0 ? 0.0 : n / d);
        }
        if (numbers.isEmpty())
            return {};
        return numbers.size() == 1 ? numbers.constFirst() : QVariant(numbers);
    }
    case Kind::Auto:
        break;
    }
    if (isTextType(value.typeId()) || value.typeId() == Exiv2::undefined) {
        if (value.typeId() == Exiv2::undefined && count == 1)
            return number(value, 0);
        if (value.typeId() == Exiv2::undefined)
            return rawBytes(value);
        const QString text = toText(value.toString());
        bool ok = false;
        const int n = text.toInt(&ok);
        return (ok && value.typeId() == Exiv2::xmpText) ? QVariant(n) : QVariant(text);
    }
    if (count == 1)
        return number(value, 0);
    QVariantList list;
    for (long i = 0; i < count; ++i)
        list.append(number(value, i));
    return list;
}

QVariantMap &groupOf(QVariantMap &root, const char *group, std::map<std::string, QVariantMap> &groups)
{
    if (!group)
        return root;
    return groups[group];
}

// Entries of the typed groups derived from metadata blocks.
QVariantMap typedEntries(const Exiv2::ExifData &exif, const Exiv2::IptcData &iptc,
                         const Exiv2::XmpData &xmp)
{
    QVariantMap root;
    std::map<std::string, QVariantMap> groups;
    for (const TagMap &tag : kTags) {
        const std::string key = tag.exiv2Key;
        QVariant value;
        if (key.rfind("Exif.", 0) == 0) {
            const auto it = exif.findKey(Exiv2::ExifKey(key));
            if (it != exif.end())
                value = convert(it->value(), tag.kind);
        } else if (key.rfind("Iptc.", 0) == 0) {
            QVariantList all;
            for (const auto &datum : iptc) {
                if (datum.key() == key)
                    all.append(toText(datum.value().toString()));
            }
            if (!all.isEmpty())
                value = tag.kind == Kind::Texts ? QVariant(all) : all.constFirst();
        } else {
            const auto it = xmp.findKey(Exiv2::XmpKey(key));
            if (it != xmp.end())
                value = convert(it->value(), tag.kind);
        }
        if (value.isValid() && !(value.typeId() == QMetaType::QString && value.toString().isEmpty()))
            groupOf(root, tag.group, groups).insert(QString::fromLatin1(tag.name), value);
    }
    for (auto &[name, entries] : groups) {
        if (!entries.isEmpty())
            root.insert(QString::fromStdString(name), entries);
    }
    return root;
}

// The JFIF group from the APP0 segment at the start of a JPEG file, with whether the frame is
// progressive (found by scanning the markers up to the first frame header).
QVariantMap jfifGroup(const QByteArray &head)
{
    QVariantMap jfif;
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    const int n = head.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return jfif;
    int pos = 2;
    bool seenFrame = false;
    while (pos + 4 <= n && !seenFrame) {
        if (p[pos] != 0xFF)
            break;
        const uchar marker = p[pos + 1];
        const int length = qFromBigEndian<quint16>(p + pos + 2);
        if (length < 2)
            break;
        if (marker == 0xE0 && pos + 4 + 14 <= n && memcmp(p + pos + 4, "JFIF\0", 5) == 0) {
            const uchar *s = p + pos + 9;
            jfif.insert(QStringLiteral("JFIFVersion"), QVariantList{int(s[0]), int(s[1] / 10), int(s[1] % 10)});
            jfif.insert(QStringLiteral("DensityUnit"), int(s[2]));
            jfif.insert(QStringLiteral("XDensity"), int(qFromBigEndian<quint16>(s + 3)));
            jfif.insert(QStringLiteral("YDensity"), int(qFromBigEndian<quint16>(s + 5)));
        }
        if ((marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            seenFrame = true;
            if (!jfif.isEmpty())
                jfif.insert(QStringLiteral("IsProgressive"), marker == 0xC2 || marker == 0xC6);
        }
        pos += 2 + length;
    }
    return jfif;
}

// The description of an ICC profile (its 'desc' tag, in either of the two encodings profiles use);
// empty when there is none.
QString profileDescription(const QByteArray &icc)
{
    const auto *p = reinterpret_cast<const uchar *>(icc.constData());
    const qint64 size = icc.size();
    if (size < 132)
        return {};
    const quint32 tags = qFromBigEndian<quint32>(p + 128);
    for (quint32 i = 0; i < tags && 132 + 12 * qint64(i + 1) <= size; ++i) {
        const uchar *entry = p + 132 + 12 * i;
        if (memcmp(entry, "desc", 4) != 0)
            continue;
        const qint64 offset = qFromBigEndian<quint32>(entry + 4);
        const qint64 length = qFromBigEndian<quint32>(entry + 8);
        if (offset < 0 || length < 12 || offset + length > size)
            return {};
        const uchar *tag = p + offset;
        if (memcmp(tag, "desc", 4) == 0) {
            const qint64 n = std::min<qint64>(qFromBigEndian<quint32>(tag + 8), length - 12);
            return QString::fromLatin1(reinterpret_cast<const char *>(tag + 12), int(n)).remove(QChar(0)).trimmed();
        }
        if (memcmp(tag, "mluc", 4) == 0 && length >= 28) {
            const qint64 textLength = qFromBigEndian<quint32>(tag + 20);
            const qint64 textOffset = qFromBigEndian<quint32>(tag + 24);
            if (textOffset + textLength > length)
                return {};
            QString text;
            for (qint64 k = 0; k + 1 < textLength; k += 2)
                text += QChar(qFromBigEndian<quint16>(tag + textOffset + k));
            return text.remove(QChar(0)).trimmed();
        }
        return {};
    }
    return {};
}

// Dots per inch from the TIFF resolution or the JFIF density; 72 when the file says nothing usable.
void addResolution(QVariantMap &properties)
{
    const QVariantMap tiff = properties.value(QString::fromLatin1(kTiff)).toMap();
    const QVariantMap jfif = properties.value(QStringLiteral("{JFIF}")).toMap();
    double x = 72;
    double y = 72;
    if (tiff.contains(QStringLiteral("XResolution")) && tiff.contains(QStringLiteral("YResolution"))) {
        const double perUnit = tiff.value(QStringLiteral("ResolutionUnit"), 2).toInt() == 3 ? 2.54 : 1;
        x = tiff.value(QStringLiteral("XResolution")).toDouble() * perUnit;
        y = tiff.value(QStringLiteral("YResolution")).toDouble() * perUnit;
    } else if (jfif.value(QStringLiteral("DensityUnit")).toInt() == 1) {
        x = jfif.value(QStringLiteral("XDensity")).toDouble();
        y = jfif.value(QStringLiteral("YDensity")).toDouble();
    } else if (jfif.value(QStringLiteral("DensityUnit")).toInt() == 2) {
        x = jfif.value(QStringLiteral("XDensity")).toDouble() * 2.54;
        y = jfif.value(QStringLiteral("YDensity")).toDouble() * 2.54;
    }
    if (!(x > 0 && y > 0 && x < 1e6 && y < 1e6))
        x = y = 72;
    properties.insert(QStringLiteral("DPIWidth"), int(std::lround(x)));
    properties.insert(QStringLiteral("DPIHeight"), int(std::lround(y)));
}

QVariantMap readImage(Exiv2::Image &image, const QByteArray &head)
{
    image.readMetadata();
    const Exiv2::ExifData &exif = image.exifData();
    const Exiv2::IptcData &iptc = image.iptcData();
    const Exiv2::XmpData &xmp = image.xmpData();

    QVariantMap properties = typedEntries(exif, iptc, xmp);
    const QVariantMap jfif = jfifGroup(head);
    if (!jfif.isEmpty())
        properties.insert(QStringLiteral("{JFIF}"), jfif);

    QVariantMap raw;
    if (!exif.empty()) {
        Exiv2::Blob blob;
        const Exiv2::ByteOrder order =
            image.byteOrder() == Exiv2::invalidByteOrder ? Exiv2::littleEndian : image.byteOrder();
        Exiv2::ExifParser::encode(blob, order, exif);
        raw.insert(QStringLiteral("Exif"),
                   QByteArray(reinterpret_cast<const char *>(blob.data()), int(blob.size())));
    }
    if (!iptc.empty()) {
        const Exiv2::DataBuf buf = Exiv2::IptcParser::encode(iptc);
        raw.insert(QStringLiteral("IPTC"),
                   QByteArray(reinterpret_cast<const char *>(buf.pData_), int(buf.size_)));
    }
    if (!xmp.empty()) {
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) == 0)
            raw.insert(QStringLiteral("XMP"), QByteArray::fromStdString(packet));
    }
    if (const std::string comment = image.comment(); !comment.empty())
        raw.insert(QStringLiteral("Comment"), QByteArray::fromStdString(comment));
    if (!raw.isEmpty())
        properties.insert(QString::fromLatin1(kRawKey), raw);
    if (image.iccProfileDefined()) {
        const Exiv2::DataBuf *icc = image.iccProfile();
        const QString name = profileDescription(
            QByteArray(reinterpret_cast<const char *>(icc->pData_), int(icc->size_)));
        if (!name.isEmpty())
            properties.insert(QStringLiteral("ProfileName"), name);
    }
    addResolution(properties);
    return properties;
}

QVariantMap readIo(Exiv2::BasicIo::AutoPtr io, const QByteArray &head)
{
    quietLibrary();
    const std::lock_guard lock(libraryMutex());
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (!image.get())
            return {};
        return readImage(*image, head);
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    return {};
}

// ---- writing ---------------------------------------------------------------------------------

QString rationalText(double v, bool isSigned)
{
    if (!std::isfinite(v))
        v = 0;
    if (isSigned) {
        const Exiv2::Rational r = Exiv2::floatToRationalCast(float(v));
        return QStringLiteral("%1/%2").arg(r.first).arg(r.second);
    }
    // Whole numbers and simple fractions (1/60 s) stay exact; everything else keeps six digits.
    if (v > 0 && v < 1 && std::abs(1 / v - std::round(1 / v)) < 1e-6)
        return QStringLiteral("1/%1").arg(qlonglong(std::llround(1 / v)));
    if (std::abs(v - std::round(v)) < 1e-9 && std::abs(v) < 4e9)
        return QStringLiteral("%1/1").arg(qlonglong(std::llround(v)));
    return QStringLiteral("%1/1000000").arg(qlonglong(std::llround(std::max(0.0, v) * 1e6)));
}

// The tag's value in the textual form Exiv2::Value::read takes, for the tag's own type.
QString valueText(const QVariant &value, Kind kind, Exiv2::TypeId type)
{
    auto one = [&](const QVariant &v) {
        if (type == Exiv2::unsignedRational || type == Exiv2::signedRational)
            return rationalText(v.toDouble(), type == Exiv2::signedRational);
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
            return QString::number(qlonglong(std::llround(v.toDouble())));
        return v.toString();
    };
    switch (kind) {
    case Kind::Version: {
        // [2, 2, 1] is "0221": two digits of major version, then two of minor.
        const QVariantList parts = value.toList();
        QString digits = QStringLiteral("%1").arg(parts.value(0).toInt() % 100, 2, 10, QLatin1Char('0'));
        for (int i = 1; i < parts.size() && digits.size() < 4; ++i)
            digits += QString::number(parts.at(i).toInt() % 10);
        while (digits.size() < 4)
            digits += QLatin1Char('0');
        QStringList bytes;
        for (QChar c : digits)
            bytes << QString::number(c.unicode());
        return bytes.join(QLatin1Char(' '));
    }
    case Kind::Degrees: {
        double v = std::abs(value.toDouble());
        if (!(v < 4294967296.0))
            return {}; // no number, or more degrees than the rational can hold: not written
        const qlonglong d = qlonglong(v);
        v = (v - d) * 60;
        const int m = int(v);
        const double s = (v - m) * 60;
        return QStringLiteral("%1/1 %2/1 %3/1000000").arg(d).arg(m).arg(qlonglong(std::llround(s * 1e6)));
    }
    case Kind::GpsTime: {
        const QStringList parts = value.toString().split(QLatin1Char(':'));
        QStringList out;
        for (const QString &part : parts)
            out << rationalText(part.toDouble(), false);
        return out.join(QLatin1Char(' '));
    }
    case Kind::Comment:
        return QStringLiteral("charset=Unicode ") + value.toString();
    default:
        break;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant &v : value.toList())
            out << one(v);
        return out.join(QLatin1Char(' '));
    }
    return one(value);
}

const QVariant *entry(const QVariantMap &root, const TagMap &tag, QVariant &holder)
{
    if (!tag.group) {
        const auto it = root.find(QString::fromLatin1(tag.name));
        return it == root.end() ? nullptr : &*it;
    }
    const auto group = root.find(QString::fromLatin1(tag.group));
    if (group == root.end())
        return nullptr;
    holder = group->toMap().value(QString::fromLatin1(tag.name));
    return holder.isValid() ? &holder : nullptr;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double) {
        bool okA = false;
        bool okB = false;
        const double x = a.toDouble(&okA);
        const double y = b.toDouble(&okB);
        return okA && okB && std::abs(x - y) <= 1e-9 * std::max(1.0, std::abs(x));
    }
    return a == b;
}

void setExif(Exiv2::ExifData &exif, const std::string &key, const QVariant &value, Kind kind)
{
    const Exiv2::ExifKey exifKey(key);
    Exiv2::TypeId type = exifKey.defaultTypeId();
    if (kind == Kind::Comment)
        type = Exiv2::comment;
    Exiv2::Value::AutoPtr v = Exiv2::Value::create(type);
    if (kind == Kind::Data) {
        const QByteArray bytes = value.toByteArray();
        v->read(reinterpret_cast<const Exiv2::byte *>(bytes.constData()), long(bytes.size()),
                Exiv2::littleEndian);
    } else {
        const QString text = valueText(value, kind, type);
        if ((kind == Kind::Degrees && text.isEmpty()) || v->read(text.toStdString()) != 0)
            return;
    }
    exif[key].setValue(v.get());
}

void applyTypedEntries(const QVariantMap &properties, Exiv2::ExifData &exif, Exiv2::IptcData &iptc,
                       Exiv2::XmpData &xmp)
{
    const QVariantMap fromBlocks = typedEntries(exif, iptc, xmp);
    std::set<std::string> written;
    for (const TagMap &tag : kTags) {
        const std::string key = tag.exiv2Key;
        if (written.count(key) || std::strcmp(tag.name, "Compression") == 0)
            continue;
        QVariant holder;
        const QVariant *wanted = entry(properties, tag, holder);
        if (!wanted)
            continue;
        QVariant oldHolder;
        const QVariant *old = entry(fromBlocks, tag, oldHolder);
        if (old && sameValue(*old, *wanted))
            continue;
        written.insert(key);
        try {
            if (key.rfind("Exif.", 0) == 0) {
                setExif(exif, key, *wanted, tag.kind);
            } else if (key.rfind("Iptc.", 0) == 0) {
                const Exiv2::IptcKey iptcKey(key);
                for (auto it = iptc.findKey(iptcKey); it != iptc.end(); it = iptc.findKey(iptcKey))
                    iptc.erase(it);
                const QVariantList values = wanted->typeId() == QMetaType::QVariantList
                    ? wanted->toList()
                    : QVariantList{*wanted};
                for (const QVariant &v : values) {
                    Exiv2::Iptcdatum datum(iptcKey);
                    datum.setValue(v.toString().toStdString());
                    iptc.add(datum);
                }
            } else if (tag.kind == Kind::XmpRationals) {
                const QVariantList numbers = wanted->typeId() == QMetaType::QVariantList
                    ? wanted->toList()
                    : QVariantList{*wanted};
                QStringList parts;
                for (const QVariant &n : numbers)
                    parts << rationalText(n.toDouble(), true);
                xmp[key] = parts.join(QLatin1Char(' ')).toStdString();
            } else {
                xmp[key] = wanted->toString().toStdString();
            }
        } catch (const Exiv2::AnyError &) {
            // A value the tag cannot hold is left as the blocks have it.
        }
    }
}

void setPixelFacts(const QVariantMap &properties, QSize size, Exiv2::ExifData &exif,
                   Exiv2::XmpData &xmp)
{
    auto setIfPresent = [&](const char *const *keys, size_t n, int value) {
        for (size_t i = 0; i < n; ++i) {
            const std::string key = keys[i];
            if (key.rfind("Exif.", 0) == 0) {
                if (exif.findKey(Exiv2::ExifKey(key)) != exif.end())
                    exif[key] = uint32_t(value);
            } else if (xmp.findKey(Exiv2::XmpKey(key)) != xmp.end()) {
                xmp[key] = std::to_string(value);
            }
        }
    };
    if (!exif.empty()) {
        exif["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
        exif["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
    }
    setIfPresent(kWidthKeys, std::size(kWidthKeys), size.width());
    setIfPresent(kHeightKeys, std::size(kHeightKeys), size.height());
    for (const char *key : {"Exif.Image.ImageWidth", "Exif.Image.ImageLength"}) {
        if (exif.findKey(Exiv2::ExifKey(key)) != exif.end())
            exif[key] = uint32_t(std::strcmp(key, "Exif.Image.ImageWidth") == 0 ? size.width() : size.height());
    }

    // The orientation the pixels are stored in, wherever the source recorded one.
    QVariant orientation = properties.value(QStringLiteral("Orientation"));
    if (orientation.isValid() && (orientation.toInt() < 1 || orientation.toInt() > 8))
        orientation = 1; // an invalid code is read as 1, and written as what it was read as
    if (orientation.isValid()) {
        for (const char *key : {"Exif.Image.Orientation", "Exif.Thumbnail.Orientation"}) {
            if (exif.findKey(Exiv2::ExifKey(key)) != exif.end())
                exif[key] = uint16_t(orientation.toInt());
        }
        if (xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != xmp.end())
            xmp["Xmp.tiff.Orientation"] = std::to_string(orientation.toInt());
    }
}


// Groups of typed entries whose removal from the properties removes them from the file, with the
// metadata-library groups that hold them beyond the tag table.
struct RemovableGroup
{
    const char *group;
    const char *exifGroup; // every tag of this EXIF group goes with it; nullptr: table rows only
    const char *xmpPrefix;
    bool allIptc;
};
const RemovableGroup kRemovableGroups[] = {
    {kGps, "GPSInfo", "Xmp.exif.GPS", false},
    {kIptc, nullptr, "Xmp.iptc", true},
    {kExifAux, nullptr, "Xmp.aux.", false},
    {kExif, nullptr, nullptr, false},
    {kTiff, nullptr, nullptr, false},
};

// Removes from the blocks what the caller removed from the properties: a typed entry the blocks
// hold that the properties no longer have, and every tag of a group the properties dropped whole.
void removeDroppedEntries(const QVariantMap &properties, const QVariantMap &fromBlocks,
                          Exiv2::ExifData &exif, Exiv2::IptcData &iptc, Exiv2::XmpData &xmp)
{
    std::set<std::string> kept;
    std::set<std::string> dropped;
    for (const TagMap &tag : kTags) {
        QVariant holder;
        QVariant oldHolder;
        if (entry(properties, tag, holder))
            kept.insert(tag.exiv2Key);
        else if (entry(fromBlocks, tag, oldHolder))
            dropped.insert(tag.exiv2Key);
    }
    for (const std::string &key : dropped) {
        if (kept.count(key))
            continue; // a tag with two entries (orientation) stays while one of them does
        if (key.rfind("Exif.", 0) == 0) {
            const auto it = exif.findKey(Exiv2::ExifKey(key));
            if (it != exif.end())
                exif.erase(it);
        } else if (key.rfind("Iptc.", 0) == 0) {
            const Exiv2::IptcKey iptcKey(key);
            for (auto it = iptc.findKey(iptcKey); it != iptc.end(); it = iptc.findKey(iptcKey))
                iptc.erase(it);
        } else {
            const auto it = xmp.findKey(Exiv2::XmpKey(key));
            if (it != xmp.end())
                xmp.erase(it);
        }
    }
    for (const RemovableGroup &g : kRemovableGroups) {
        const QString name = QString::fromLatin1(g.group);
        if (properties.contains(name) || !fromBlocks.contains(name))
            continue;
        if (g.exifGroup) {
            for (auto it = exif.begin(); it != exif.end();)
                it = it->groupName() == g.exifGroup ? exif.erase(it) : std::next(it);
        }
        if (g.xmpPrefix) {
            for (auto it = xmp.begin(); it != xmp.end();)
                it = it->key().rfind(g.xmpPrefix, 0) == 0 ? xmp.erase(it) : std::next(it);
        }
        if (g.allIptc)
            iptc.clear();
    }
}

// Tags of the first image directory that describe the source file's own container or a different
// kind of file (structure, sensor, DNG), or the colourimetry of its pixels, which are sRGB once
// written; the writer's file has its own or none. Tag 0 is no tag at all (damaged directories).
bool isForeignImageTag(uint16_t tag)
{
    static const std::set<uint16_t> kTagsOfTheContainer = {
        0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010A,
        0x0111, 0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011C, 0x0122, 0x0123, 0x0124, 0x0125,
        0x013D, 0x0140, 0x0142, 0x0143, 0x0144, 0x0145, 0x014A, 0x0152, 0x0153, 0x0154, 0x0155,
        0x015B, 0x0200, 0x0201, 0x0202, 0x0211, 0x0212, 0x02BC, 0x828D, 0x828E, 0x83BB, 0x8649,
        0x012D, 0x013E, 0x013F, 0x0214, 0x0000,
        0x8773,
    };
    const bool dng = (tag >= 0xC612 && tag <= 0xC7FF) || (tag >= 0xCD2D && tag <= 0xCD4F);
    return dng || kTagsOfTheContainer.count(tag) > 0;
}

// EXIF groups of other images of the source file (its thumbnail, sub-images, a RAW's extra
// directories).
bool isOtherImageGroup(const std::string &group)
{
    return group == "Image2" || group == "Image3" || group == "SubThumb1"
        || group.rfind("SubImage", 0) == 0;
}

// Leaves only what describes the new file: no tags of the source's container or other images,
// and a colour space that says sRGB, which the written pixels are in. A JPEG that gets a new
// thumbnail keeps the descriptive tags of the thumbnail's directory (camera, date); its layout is
// the new thumbnail's.
void describeNewFile(Exiv2::ExifData &exif, Exiv2::XmpData &xmp, bool jpeg, bool newThumbnail)
{
    for (auto it = exif.begin(); it != exif.end();) {
        const std::string group = it->groupName();
        bool foreign = false;
        if (group == "Image")
            foreign = isForeignImageTag(it->tag()) || (it->tag() == 0x0213 && !jpeg);
        else if (group == "Thumbnail")
            foreign = !newThumbnail || isForeignImageTag(it->tag());
        else
            foreign = isOtherImageGroup(group);
        it = foreign ? exif.erase(it) : std::next(it);
    }
    if (exif.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace")) != exif.end())
        exif["Exif.Photo.ColorSpace"] = uint16_t(1);
    if (exif.findKey(Exiv2::ExifKey("Exif.Iop.InteroperabilityIndex")) != exif.end())
        exif["Exif.Iop.InteroperabilityIndex"] = "R98";
    for (auto it = xmp.begin(); it != xmp.end();) {
        const std::string key = it->key();
        const bool foreign = key == "Xmp.photoshop.ICCProfile" || key.rfind("Xmp.dng", 0) == 0;
        it = foreign ? xmp.erase(it) : std::next(it);
    }
    if (xmp.findKey(Exiv2::XmpKey("Xmp.exif.ColorSpace")) != xmp.end())
        xmp["Xmp.exif.ColorSpace"] = "1";
}

} // namespace

QVariantMap readFile(const QString &path)
{
    QFile file(path);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(256 * 1024);
    const std::string local = QFile::encodeName(path).toStdString();
    return readIo(Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(local)), head);
}

QVariantMap readBytes(const QByteArray &encodedFile)
{
    return readIo(Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(
                      reinterpret_cast<const Exiv2::byte *>(encodedFile.constData()),
                      long(encodedFile.size()))),
                  encodedFile.left(256 * 1024));
}

QByteArray write(const QByteArray &encodedFile, const QVariantMap &properties, QSize pixelSize,
                 QString *error, const QByteArray &thumbnail)
{
    quietLibrary();
    const std::lock_guard lock(libraryMutex());
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte *>(encodedFile.constData()), long(encodedFile.size()));
        if (!image.get())
            throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType);
        image->readMetadata();

        Exiv2::ExifData exif;
        Exiv2::IptcData iptc;
        Exiv2::XmpData xmp;
        const QVariantMap raw = properties.value(QString::fromLatin1(kRawKey)).toMap();
        const QByteArray exifBlock = raw.value(QStringLiteral("Exif")).toByteArray();
        if (!exifBlock.isEmpty()) {
            Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(exifBlock.constData()),
                                      uint32_t(exifBlock.size()));
        }
        const QByteArray iptcBlock = raw.value(QStringLiteral("IPTC")).toByteArray();
        if (!iptcBlock.isEmpty()) {
            Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte *>(iptcBlock.constData()),
                                      uint32_t(iptcBlock.size()));
        }
        const QByteArray xmpBlock = raw.value(QStringLiteral("XMP")).toByteArray();
        if (!xmpBlock.isEmpty())
            Exiv2::XmpParser::decode(xmp, xmpBlock.toStdString());

        const QVariantMap fromBlocks = typedEntries(exif, iptc, xmp);
        applyTypedEntries(properties, exif, iptc, xmp);
        removeDroppedEntries(properties, fromBlocks, exif, iptc, xmp);
        // The source's thumbnail shows the source (darker, maybe on its side): a JPEG gets one of
        // its own pixels; in a TIFF, an EXIF thumbnail would be a malformed second page.
        const bool jpeg = image->mimeType() == "image/jpeg";
        const bool newThumbnail =
            jpeg && !thumbnail.isEmpty() && Exiv2::ExifThumbC(exif).copy().size_ > 0;
        describeNewFile(exif, xmp, jpeg, newThumbnail);
        setPixelFacts(properties, pixelSize, exif, xmp);
        if (newThumbnail) {
            Exiv2::ExifThumb(exif).setJpegThumbnail(
                reinterpret_cast<const Exiv2::byte *>(thumbnail.constData()), long(thumbnail.size()));
        }

        if (!exif.empty())
            image->setExifData(exif);
        if (!iptc.empty())
            image->setIptcData(iptc);
        if (!xmp.empty())
            image->setXmpData(xmp);
        const QByteArray comment = raw.value(QStringLiteral("Comment")).toByteArray();
        if (jpeg && !comment.isEmpty())
            image->setComment(comment.toStdString());
        image->writeMetadata();

        Exiv2::BasicIo &io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const long size = long(io.size());
        QByteArray out(int(size), Qt::Uninitialized);
        if (size > 0 && io.read(reinterpret_cast<Exiv2::byte *>(out.data()), size) != size)
            throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
        return out;
    } catch (const Exiv2::AnyError &e) {
        if (error)
            *error = QString::fromStdString(e.what());
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    }
    return {};
}

QByteArray previewBytes(const QString &path, int maxPixelSize)
{
    quietLibrary();
    const std::lock_guard lock(libraryMutex());
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(QFile::encodeName(path).toStdString())));
        if (!image.get())
            return {};
        image->readMetadata();
        Exiv2::PreviewManager manager(*image);
        const Exiv2::PreviewPropertiesList list = manager.getPreviewProperties();
        const Exiv2::PreviewProperties *best = nullptr;
        for (const auto &p : list) {
            const uint32_t side = std::max(p.width_, p.height_);
            if (side <= uint32_t(maxPixelSize)) {
                if (!best || side > std::max(best->width_, best->height_))
                    best = &p;
            }
        }
        if (!best && !list.empty())
            best = &list.back();
        if (!best)
            return {};
        const Exiv2::PreviewImage preview = manager.getPreviewImage(*best);
        return QByteArray(reinterpret_cast<const char *>(preview.pData()), int(preview.size()));
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    return {};
}

} // namespace metadataio
