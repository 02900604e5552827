/*
 * Wraps one image property dictionary with typed accessors. The nested TIFF, IPTC and EXIF groups
 * go through the group template, which wraps a stored dictionary in place or, when asked, stores a
 * new empty group first. The set methods hand a group's own handle back to the parent. Scalar
 * entries go through the shared metadata readers and writers, keyed by platform constant names.
 * MakeReadable puts entries into display form. The static date helpers convert between metadata
 * date text and Date, and MetaDateToLocalDate builds on ZvDate.
 */
#include "cgimageproperties.h"

#include "cgipexif.h"
#include "cgipgps.h"
#include "cgipiptc.h"
#include "cgipjfif.h"
#include "cgiptiff.h"
#include "displaytables.h"
#include "metadatadate.h"
#include "propertyaccess.h"

#include "framework/nilcheck.h"
#include "platform/corefoundation.h"

namespace {

// Names of the platform's image property constants; the accessors turn each one into a dictionary
// key through metadata::constantKey, or pass it by name to the metadata helpers.
constexpr char kTiffGroup[] = "kCGImagePropertyTIFFDictionary";
constexpr char kIptcGroup[] = "kCGImagePropertyIPTCDictionary";
constexpr char kExifGroup[] = "kCGImagePropertyExifDictionary";
constexpr char kOrientation[] = "kCGImagePropertyOrientation";
constexpr char kDPIHeight[] = "kCGImagePropertyDPIHeight";
constexpr char kDPIWidth[] = "kCGImagePropertyDPIWidth";
constexpr char kHasAlpha[] = "kCGImagePropertyHasAlpha";
constexpr char kQuality[] = "kCGImageDestinationLossyCompressionQuality";

// Reads the group stored under constantName. Only an entry that is a dictionary gets wrapped; any
// other kind counts as absent. With create true, such an entry is overwritten by a new empty
// group; with create false, the caller gets nullptr.
template<class Group>
std::shared_ptr<Group> group(CGImageProperties &parent, const char *constantName, bool create)
{
    const auto key = metadata::constantKey(constantName);
    const CFTypeRef stored = parent.GetValue(key);
    if (metadata::isDictionary(stored))
        return std::make_shared<Group>(stored, true);
    if (!create)
        return nullptr;
    auto made = std::make_shared<Group>();
    parent.SetValue(key, made);
    return made;
}

// checked raises for a nil group before anything is stored. The parent then keeps the group's
// underlying dictionary handle, not the wrapper, and any earlier entry under that key is replaced.
template<class Group>
void setGroup(CGImageProperties &parent, const char *constantName,
              const std::shared_ptr<Group> &value)
{
    const auto key = metadata::constantKey(constantName);
    parent.SetValue(key, checked(value).Handle());
}

// Picks the typed wrapper for a titled group, so the displayed value is that group's own class; a
// kind outside the five cases yields nullptr.
std::shared_ptr<CFDictionary> titledGroup(metadata::GroupKind kind, CFTypeRef dictionary)
{
    switch (kind) {
    case metadata::GroupKind::Exif:
        return std::make_shared<CGIPEXIF>(dictionary, true);
    case metadata::GroupKind::Iptc:
        return std::make_shared<CGIPIPTC>(dictionary, true);
    case metadata::GroupKind::Tiff:
        return std::make_shared<CGIPTiff>(dictionary, true);
    case metadata::GroupKind::Gps:
        return std::make_shared<CGIPGPS>(dictionary, true);
    case metadata::GroupKind::Jfif:
        return std::make_shared<CGIPJFIF>(dictionary, true);
    }
    return nullptr;
}

} // namespace

bool CGImageProperties::MakeReadable(std::shared_ptr<CFString> &key, Variant &value)
{
    const QString name = checked(key).StringValue();
    const CFTypeRef ref = metadata::referenceIn(value);
    // A nested dictionary is never turned into a native value. With a known title, the key becomes
    // the title and the value becomes the typed group; otherwise the dictionary stays as it came,
    // under its original key.
    if (metadata::isDictionary(ref)) {
        if (const metadata::GroupTitle *title = metadata::findGroupTitle(name)) {
            key = std::make_shared<CFString>(QString::fromUtf8(title->title));
            value = Variant(titledGroup(title->kind, ref));
        }
        return true;
    }
    value = CFType::CreateVariant(ref, true);
    // The orientation code gets its name only when the key matches case-insensitively and the
    // value is numeric; a code the table lacks leaves the number in place.
    if (name.compare(QLatin1String("Orientation"), Qt::CaseInsensitive) == 0 && value.IsNumeric()) {
        const auto text =
            metadata::codeText(metadata::topLevelOrientationTable(), value.IntegerValue());
        if (text)
            value = Variant(*text);
    }
    return true;
}

std::shared_ptr<CGIPTiff> CGImageProperties::Tiff(bool create)
{
    return group<CGIPTiff>(*this, kTiffGroup, create);
}

void CGImageProperties::setTiff(const std::shared_ptr<CGIPTiff> &group)
{
    setGroup(*this, kTiffGroup, group);
}

std::shared_ptr<CGIPIPTC> CGImageProperties::IPTC(bool create)
{
    return group<CGIPIPTC>(*this, kIptcGroup, create);
}

void CGImageProperties::setIPTC(const std::shared_ptr<CGIPIPTC> &group)
{
    setGroup(*this, kIptcGroup, group);
}

std::shared_ptr<CGIPEXIF> CGImageProperties::EXIF(bool create)
{
    return group<CGIPEXIF>(*this, kExifGroup, create);
}

void CGImageProperties::setEXIF(const std::shared_ptr<CGIPEXIF> &group)
{
    setGroup(*this, kExifGroup, group);
}

std::shared_ptr<CFString> CGImageProperties::ColorModel()
{
    return CFString::Create(GetValue(metadata::constantKey("kCGImagePropertyColorModel")), true);
}

std::shared_ptr<CFString> CGImageProperties::ColorProfile()
{
    return CFString::Create(GetValue(metadata::constantKey("kCGImagePropertyProfileName")), true);
}

qint32 CGImageProperties::Orientation() const
{
    return metadata::integerOf(GetValue(metadata::constantKey(kOrientation)));
}

void CGImageProperties::setOrientation(qint32 orientation)
{
    metadata::setInteger(*this, kOrientation, orientation);
}

qint32 CGImageProperties::DPIHeight() const
{
    return metadata::integerOf(GetValue(metadata::constantKey(kDPIHeight)));
}

void CGImageProperties::setDPIHeight(qint32 dpi)
{
    metadata::setInteger(*this, kDPIHeight, dpi);
}

qint32 CGImageProperties::DPIWidth() const
{
    return metadata::integerOf(metadata::byName(*this, kDPIWidth));
}

void CGImageProperties::setDPIWidth(qint32 dpi)
{
    metadata::setInteger(*this, kDPIWidth, dpi);
}

bool CGImageProperties::HasAlpha() const
{
    return metadata::booleanOf(metadata::byName(*this, kHasAlpha));
}

void CGImageProperties::setHasAlpha(bool hasAlpha)
{
    metadata::setBoolean(*this, kHasAlpha, hasAlpha);
}

float CGImageProperties::LosslessQuality() const
{
    return metadata::singleOf(metadata::byName(*this, kQuality));
}

void CGImageProperties::setLosslessQuality(float quality)
{
    metadata::setSingle(*this, kQuality, quality);
}

// Always returns a Date, never nullopt, because the parsed fields are normalised before the Date
// is built.
std::optional<Date> CGImageProperties::ZvDate(const std::shared_ptr<CFString> &text)
{
    const metadata::DateFields f =
        metadata::normalised(metadata::parseDateText(checked(text).StringValue()));
    return Date(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

std::shared_ptr<CFString> CGImageProperties::MDDate(const std::optional<Date> &date)
{
    const Date &d = checked(date);
    return std::make_shared<CFString>(
        metadata::dateText({d.Year(), d.Month(), d.Day(), d.Hour(), d.Minute(), d.Second()}));
}

QString CGImageProperties::MetaDateToLocalDate(const std::shared_ptr<CFString> &text)
{
    const QString stored = checked(text).StringValue();
    // The text is parsed here only to test the year, then parsed again inside ZvDate. A year of 0,
    // as in "0000:00:00 00:00:00", returns the stored text unchanged, while "2011:05:06 07:08:09"
    // goes on to the formatted form.
    if (metadata::parseDateText(stored).year == 0)
        return stored;
    const Date d = *ZvDate(text);
    return d.AbbreviatedDate() + QStringLiteral(", ") + d.LongTime();
}

std::shared_ptr<CGImageProperties>
CGImageProperties::ForNewPicture(const std::shared_ptr<CGImageProperties> &source)
{
    std::shared_ptr<CGImageProperties> properties;
    // A missing source and a failed clone both fall through to a new empty dictionary, so the
    // result is never nullptr.
    if (source) {
        if (CFMutableDictionaryRef clone = source->CreateMutableClone())
            properties = std::make_shared<CGImageProperties>(clone, false);
    }
    if (!properties)
        properties = std::make_shared<CGImageProperties>();
    // These five pixel-layout keys are removed whether or not they are present, so a new empty
    // dictionary passes through unchanged.
    for (const char *key : {"kCGImagePropertyDepth",
                            "kCGImagePropertyHasAlpha",
                            "kCGImagePropertyIsFloat",
                            "kCGImagePropertyPixelWidth",
                            "kCGImagePropertyPixelHeight"})
        properties->Remove(CoreFoundation::k(QLatin1String(key)));
    return properties;
}
