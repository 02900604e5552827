#pragma once

// The tag table of the metadata layer: which key of the metadata library becomes which typed entry
// of the property tree, and how its value is converted. Internal to the metadata reader and writer.

#include <QVariant>
#include <QVariantMap>

#include <span>

namespace metadataio {

// How one tag's value becomes a property value and back.
enum class Kind {
    Auto,         // by the tag's type: text, number, or a list of numbers when it has several
    Text,         // always text
    Texts,        // always a list of texts (repeatable IPTC data sets)
    Version,      // four ASCII digits stored as bytes ("0230") shown as the list [2, 3]
    Bytes,        // a list of byte values
    Data,         // raw bytes
    Comment,      // EXIF user comment: text after its character-set header
    Degrees,      // GPS degrees, minutes, seconds as decimal degrees
    GpsTime,      // GPS hours, minutes, seconds as "HH:MM:SS.ss"
    XmpRationals, // XMP text of rationals ("17/1 40/1 0/0 0/0") as a number or a list of numbers
};

struct TagMap
{
    const char *exiv2Key;
    const char *group; // nullptr: top level
    const char *name;
    Kind kind;
};

inline constexpr const char *kTiff = "{TIFF}";
inline constexpr const char *kExif = "{Exif}";
inline constexpr const char *kExifAux = "{ExifAux}";
inline constexpr const char *kIptc = "{IPTC}";
inline constexpr const char *kGps = "{GPS}";

// Tags that become typed entries. A tag may appear twice (orientation is both a top-level entry and
// a TIFF field); on writing, the first row whose entry differs from the blocks wins.
extern const std::span<const TagMap> kTags;

// Tags that describe the pixels of the file they were read from; a write sets them to the real
// image instead of copying them.
inline constexpr const char *kWidthKeys[] = {
    "Exif.Photo.PixelXDimension", "Xmp.exif.PixelXDimension", "Xmp.tiff.ImageWidth"};
inline constexpr const char *kHeightKeys[] = {
    "Exif.Photo.PixelYDimension", "Xmp.exif.PixelYDimension", "Xmp.tiff.ImageLength"};

// The entry of a tag row in a property tree, or nullptr when absent; `holder` keeps a value taken
// out of a group.
const QVariant *entry(const QVariantMap &root, const TagMap &tag, QVariant &holder);

} // namespace metadataio
