#include "metadatawriter.h"

#include "metadataio.h"
#include "metadatareader.h"
#include "metadatatags.h"
#include "metadatavalues.h"

#include <cstring>
#include <set>

namespace metadataio {

namespace {

void setExif(Exiv2::ExifData &exif, const std::string &key, const QVariant &value, Kind kind)
{
    const Exiv2::ExifKey exifKey(key);
    Exiv2::TypeId type = exifKey.defaultTypeId();
    if (kind == Kind::Comment)
        type = Exiv2::comment;
    Exiv2::Value::AutoPtr v = Exiv2::Value::create(type);
    if (kind == Kind::Data) {
        const QByteArray bytes = value.toByteArray();
        v->read(reinterpret_cast<const Exiv2::byte *>(bytes.constData()),
                long(bytes.size()),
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
            exif[key] = uint32_t(std::strcmp(key, "Exif.Image.ImageWidth") == 0 ? size.width()
                                                                                : size.height());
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
    // The last ones are offsets of directories not written: KodakIFD, GlobalParametersIFD, and an
    // interoperability pointer in the first directory (a thermal camera's), which would aim at
    // nothing.
    static const std::set<uint16_t> kTagsOfTheContainer = {
        0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010A,
        0x0111, 0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011C, 0x0122, 0x0123, 0x0124, 0x0125,
        0x013D, 0x0140, 0x0142, 0x0143, 0x0144, 0x0145, 0x014A, 0x0152, 0x0153, 0x0154, 0x0155,
        0x015B, 0x0200, 0x0201, 0x0202, 0x0211, 0x0212, 0x02BC, 0x828D, 0x828E, 0x83BB, 0x8649,
        0x012D, 0x013E, 0x013F, 0x0214, 0x0000, 0x8773, 0x8290, 0x0190, 0xA005,
    };
    // What the DNG range holds about the camera and the shot rather than the file stays: often a
    // thermal or drone camera's only serial number.
    static const std::set<uint16_t> kDescriptiveDngTags = {
        0xC62F, // CameraSerialNumber
        0xC630, // LensInfo
        0xC68B, // OriginalRawFileName
    };
    const bool dng = ((tag >= 0xC612 && tag <= 0xC7FF) || (tag >= 0xCD2D && tag <= 0xCD4F)) &&
                     kDescriptiveDngTags.count(tag) == 0;
    return dng || kTagsOfTheContainer.count(tag) > 0;
}

// EXIF groups of other images of the source file (its thumbnail, sub-images, a RAW's extra
// directories).
bool isOtherImageGroup(const std::string &group)
{
    return group == "Image2" || group == "Image3" || group == "SubThumb1" ||
           group.rfind("SubImage", 0) == 0;
}

// Leaves only what describes the new file of `mimeType`: no tags of the source's container or
// other images or pointers to directories that are not written, no entry without a value (libtiff
// refuses a file with one), a colour space that says sRGB, which the written pixels are in, and
// the file's own type. A JPEG that gets a new thumbnail keeps the descriptive tags of the
// thumbnail's directory (camera, date); its layout is the new thumbnail's.
void describeNewFile(Exiv2::ExifData &exif, Exiv2::XmpData &xmp, const std::string &mimeType,
                     bool newThumbnail)
{
    const bool jpeg = mimeType == "image/jpeg";
    for (auto it = exif.begin(); it != exif.end();) {
        const std::string group = it->groupName();
        // A directory-typed entry the metadata library keeps as a plain value holds an offset
        // into the source file; the directories it writes itself it points to afresh.
        bool foreign = false;
        if (it->count() == 0 || it->typeId() == Exiv2::tiffIfd)
            foreign = true;
        else if (group == "Image")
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
    if (xmp.findKey(Exiv2::XmpKey("Xmp.dc.format")) != xmp.end())
        xmp["Xmp.dc.format"] = mimeType;
}

// The complete metadata blocks a photo's properties carry, as the library's data.
void decodeBlocks(const QVariantMap &raw, Exiv2::ExifData &exif, Exiv2::IptcData &iptc,
                  Exiv2::XmpData &xmp)
{
    const QByteArray exifBlock = raw.value(QStringLiteral("Exif")).toByteArray();
    if (!exifBlock.isEmpty()) {
        Exiv2::ExifParser::decode(exif,
                                  reinterpret_cast<const Exiv2::byte *>(exifBlock.constData()),
                                  uint32_t(exifBlock.size()));
    }
    const QByteArray iptcBlock = raw.value(QStringLiteral("IPTC")).toByteArray();
    if (!iptcBlock.isEmpty()) {
        Exiv2::IptcParser::decode(iptc,
                                  reinterpret_cast<const Exiv2::byte *>(iptcBlock.constData()),
                                  uint32_t(iptcBlock.size()));
    }
    const QByteArray xmpBlock = raw.value(QStringLiteral("XMP")).toByteArray();
    if (!xmpBlock.isEmpty())
        Exiv2::XmpParser::decode(xmp, xmpBlock.toStdString());
}

} // namespace

void rewrite(Exiv2::Image &image, const QVariantMap &properties, QSize pixelSize,
             const QByteArray &thumbnail)
{
    image.readMetadata();

    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    const QVariantMap raw = properties.value(QString::fromLatin1(kRawKey)).toMap();
    decodeBlocks(raw, exif, iptc, xmp);

    const QVariantMap fromBlocks = typedEntries(exif, iptc, xmp);
    applyTypedEntries(properties, exif, iptc, xmp);
    removeDroppedEntries(properties, fromBlocks, exif, iptc, xmp);
    // The source's thumbnail shows the source (darker, maybe on its side): a JPEG gets one of
    // its own pixels; in a TIFF, an EXIF thumbnail would be a malformed second page.
    const bool jpeg = image.mimeType() == "image/jpeg";
    const bool newThumbnail =
        jpeg && !thumbnail.isEmpty() && Exiv2::ExifThumbC(exif).copy().size_ > 0;
    describeNewFile(exif, xmp, image.mimeType(), newThumbnail);
    setPixelFacts(properties, pixelSize, exif, xmp);
    if (newThumbnail) {
        Exiv2::ExifThumb(exif).setJpegThumbnail(
            reinterpret_cast<const Exiv2::byte *>(thumbnail.constData()), long(thumbnail.size()));
    }

    if (!exif.empty())
        image.setExifData(exif);
    if (!iptc.empty())
        image.setIptcData(iptc);
    if (!xmp.empty())
        image.setXmpData(xmp);
    const QByteArray comment = raw.value(QStringLiteral("Comment")).toByteArray();
    if (jpeg && !comment.isEmpty())
        image.setComment(comment.toStdString());
    image.writeMetadata();
}

} // namespace metadataio
