/*
 * Builds the property map from metadata the library has read: each kTags entry is looked up in
 * EXIF, IPTC or XMP by its key's prefix and filed under its group, JFIF is parsed from the file's
 * head, and the whole blocks plus the comment are re-encoded under kRawKey. A profile description
 * and the DPI entries, derived from the map already built, come last.
 */
#include "metadatareader.h"

#include "iccprofile.h"
#include "jfifheader.h"
#include "metadataio.h"
#include "metadatatags.h"
#include "metadatavalues.h"

#include <cmath>
#include <map>

namespace metadataio {

namespace {

// A null group means a top-level entry; a named one is created in groups on first use, so only
// groups that receive an entry ever exist.
QVariantMap &groupOf(QVariantMap &root, const char *group,
                     std::map<std::string, QVariantMap> &groups)
{
    if (!group)
        return root;
    return groups[group];
}

// Dots per inch from the TIFF resolution or the JFIF density; 72 when the file says nothing usable.
void addResolution(QVariantMap &properties)
{
    const QVariantMap tiff = properties.value(QString::fromLatin1(kTiff)).toMap();
    const QVariantMap jfif = properties.value(QStringLiteral("{JFIF}")).toMap();
    double x = 72;
    double y = 72;
    if (tiff.contains(QStringLiteral("XResolution")) &&
        tiff.contains(QStringLiteral("YResolution"))) {
        // A missing ResolutionUnit counts as inches; unit 3 is centimetres, so 118.11 dots per
        // centimetre gives 118.11 x 2.54 = 300 dpi.
        const double perUnit =
            tiff.value(QStringLiteral("ResolutionUnit"), 2).toInt() == 3 ? 2.54 : 1;
        x = tiff.value(QStringLiteral("XResolution")).toDouble() * perUnit;
        y = tiff.value(QStringLiteral("YResolution")).toDouble() * perUnit;
    } else if (jfif.value(QStringLiteral("DensityUnit")).toInt() == 1) {
        x = jfif.value(QStringLiteral("XDensity")).toDouble();
        y = jfif.value(QStringLiteral("YDensity")).toDouble();
    } else if (jfif.value(QStringLiteral("DensityUnit")).toInt() == 2) {
        x = jfif.value(QStringLiteral("XDensity")).toDouble() * 2.54;
        y = jfif.value(QStringLiteral("YDensity")).toDouble() * 2.54;
    }
    // Written negated so NaN fails too; a zero, negative or million-plus value on either axis
    // resets both to 72.
    if (!(x > 0 && y > 0 && x < 1e6 && y < 1e6))
        x = y = 72;
    properties.insert(QStringLiteral("DPIWidth"), int(std::lround(x)));
    properties.insert(QStringLiteral("DPIHeight"), int(std::lround(y)));
}

} // namespace

QVariantMap typedEntries(const Exiv2::ExifData &exif, const Exiv2::IptcData &iptc,
                         const Exiv2::XmpData &xmp)
{
    QVariantMap root;
    std::map<std::string, QVariantMap> groups;
    for (const TagMap &tag : kTags) {
        const std::string key = tag.exiv2Key;
        QVariant value;
        // rfind from position 0 only tests whether the key starts with the prefix; keys that are
        // neither Exif nor Iptc are looked up as XMP.
        if (key.rfind("Exif.", 0) == 0) {
            const auto it = exif.findKey(Exiv2::ExifKey(key));
            if (it != exif.end())
                value = convert(it->value(), tag.kind);
        } else if (key.rfind("Iptc.", 0) == 0) {
            // An IPTC dataset may repeat, as keywords do, so every occurrence is gathered; a Texts
            // tag keeps them all, any other tag the first.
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
        // Empty text counts as absent, so a tag holding only blank text adds no entry.
        if (value.isValid() &&
            !(value.typeId() == QMetaType::QString && value.toString().isEmpty()))
            groupOf(root, tag.group, groups).insert(QString::fromLatin1(tag.name), value);
    }
    for (auto &[name, entries] : groups) {
        if (!entries.isEmpty())
            root.insert(QString::fromStdString(name), entries);
    }
    return root;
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
        // Without a byte order from the image, the EXIF block is encoded little-endian.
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
        // A non-zero result means the packet could not be encoded, and XMP is left out of the raw
        // blocks.
        if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) == 0)
            raw.insert(QStringLiteral("XMP"), QByteArray::fromStdString(packet));
    }
    if (const std::string comment = image.comment(); !comment.empty())
        raw.insert(QStringLiteral("Comment"), QByteArray::fromStdString(comment));
    if (!raw.isEmpty())
        properties.insert(QString::fromLatin1(kRawKey), raw);
    // Only the profile's description is kept, as ProfileName; the profile bytes are not stored in
    // the map.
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

} // namespace metadataio
