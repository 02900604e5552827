/*
 * Typed accessors over an EXIF group dictionary. Each one reads or writes a single entry through
 * the shared metadata helpers, and display conversion is left entirely to the EXIF display table.
 * Keys come from platform constant names, and a few getters check HasKey first, falling back to 0
 * or nullopt.
 */
#include "cgipexif.h"

#include "displayvalue.h"
#include "propertyaccess.h"

#include "platform/cfarray.h"

namespace {

constexpr char kMakerNote[] = "kCGImagePropertyExifMakerNote";
constexpr char kDeviceSettings[] = "kCGImagePropertyExifDeviceSettingDescription";
constexpr char kUserComment[] = "kCGImagePropertyExifUserComment";
constexpr char kISO[] = "kCGImagePropertyExifISOSpeedRatings";
constexpr char kExposureTime[] = "kCGImagePropertyExifExposureTime";
constexpr char kFNumber[] = "kCGImagePropertyExifFNumber";
constexpr char kShutterSpeed[] = "kCGImagePropertyExifShutterSpeedValue";
constexpr char kAperture[] = "kCGImagePropertyExifApertureValue";
constexpr char kExposureBias[] = "kCGImagePropertyExifExposureBiasValue";
constexpr char kFocalLengthIn35mm[] = "kCGImagePropertyExifFocalLenIn35mmFilm";
constexpr char kFocalLength[] = "kCGImagePropertyExifFocalLength";
constexpr char kOriginalDate[] = "kCGImagePropertyExifDateTimeOriginal";

} // namespace

// The table rewrites key and value in place; this method always reports success.
bool CGIPEXIF::MakeReadable(std::shared_ptr<CFString> &key, Variant &value)
{
    metadata::applyDisplayTable(metadata::exifKeyTable(), key, value);
    return true;
}

QByteArray CGIPEXIF::MakerNote() const
{
    return metadata::bytesOf(metadata::byName(*this, kMakerNote));
}

void CGIPEXIF::setMakerNote(const QByteArray &bytes)
{
    metadata::setBytes(*this, kMakerNote, bytes);
}

QByteArray CGIPEXIF::DeviceSettingDescription() const
{
    return metadata::bytesOf(metadata::byName(*this, kDeviceSettings));
}

void CGIPEXIF::setDeviceSettingDescription(const QByteArray &bytes)
{
    metadata::setBytes(*this, kDeviceSettings, bytes);
}

QString CGIPEXIF::UserComment() const
{
    return metadata::textOf(metadata::byName(*this, kUserComment));
}

void CGIPEXIF::setUserComment(const QString &text)
{
    metadata::setText(*this, kUserComment, text);
}

qint32 CGIPEXIF::ISO() const
{
    // Speeds are stored as a list. A non-list entry or an empty list gives 0; otherwise the first
    // element is returned, so a list of 100 and 200 reads 100.
    const CFTypeRef speeds = metadata::byName(*this, kISO);
    if (!metadata::isArray(speeds))
        return 0;
    const auto array = CFArray::Create(speeds, true);
    return array->Count() > 0 ? metadata::integerOf(array->GetValue(0)) : 0;
}

float CGIPEXIF::ExposureTime() const
{
    return metadata::singleOf(metadata::byName(*this, kExposureTime));
}

float CGIPEXIF::FNumber() const
{
    return metadata::singleOf(metadata::byName(*this, kFNumber));
}

float CGIPEXIF::ShutterSpeed() const
{
    return metadata::singleOf(metadata::byName(*this, kShutterSpeed));
}

float CGIPEXIF::Aperture() const
{
    return metadata::singleOf(metadata::byName(*this, kAperture));
}

float CGIPEXIF::ExposureBias() const
{
    // ExposureBias and FocalLengthIn35mm look up the key directly from the constant name, while
    // the readers above go through byName.
    return metadata::singleOf(GetValue(metadata::constantKey(kExposureBias)));
}

float CGIPEXIF::FocalLengthIn35mm() const
{
    return metadata::singleOf(GetValue(metadata::constantKey(kFocalLengthIn35mm)));
}

void CGIPEXIF::setFocalLengthIn35mm(float millimetres)
{
    metadata::setSingle(*this, kFocalLengthIn35mm, millimetres);
}

float CGIPEXIF::FocalLength() const
{
    const auto key = metadata::constantKey(kFocalLength);
    // An absent key short-circuits to 0 without reading any value.
    return HasKey(key) ? metadata::singleOf(GetValue(key)) : 0.0f;
}

std::optional<Date> CGIPEXIF::OriginalDate() const
{
    const auto key = metadata::constantKey(kOriginalDate);
    // An absent key gives nullopt without calling dateOf; a present one is left to dateOf, which
    // decides what a value that is not a date yields.
    return HasKey(key) ? metadata::dateOf(GetValue(key)) : std::nullopt;
}

void CGIPEXIF::setOriginalDate(const std::optional<Date> &date)
{
    metadata::setDate(*this, kOriginalDate, date);
}
