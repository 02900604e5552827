/*
 * Reads and writes typed fields of the TIFF group, and gives its entries their display form. Every
 * getter looks up one constant key name in this dictionary and converts the stored value with a
 * helper from the property-access code. Every setter stores through the matching helper under the
 * same name. MakeReadable does no work of its own: it hands each entry to the shared display-table
 * code together with the TIFF key table.
 */
#include "cgiptiff.h"

#include "displayvalue.h"
#include "propertyaccess.h"

namespace {

// Names of the platform's property-key constants, resolved by the property-access helpers; each is
// used by both its getter and its setter.
constexpr char kSoftware[] = "kCGImagePropertyTIFFSoftware";
constexpr char kHostComputer[] = "kCGImagePropertyTIFFHostComputer";
constexpr char kCompression[] = "kCGImagePropertyTIFFCompression";
constexpr char kImageDescription[] = "kCGImagePropertyTIFFImageDescription";
constexpr char kArtist[] = "kCGImagePropertyTIFFArtist";
constexpr char kCopyright[] = "kCGImagePropertyTIFFCopyright";
constexpr char kDocumentName[] = "kCGImagePropertyTIFFDocumentName";
constexpr char kDateTime[] = "kCGImagePropertyTIFFDateTime";
constexpr char kMake[] = "kCGImagePropertyTIFFMake";
constexpr char kModel[] = "kCGImagePropertyTIFFModel";
// Unlike its neighbours, this name has no "TIFF" in it, so Orientation reads and writes the
// top-level orientation key name.
constexpr char kOrientation[] = "kCGImagePropertyOrientation";

} // namespace

// Every entry counts as handled, including keys with no table row, because applyDisplayTable still
// turns them into native values.
bool CGIPTiff::MakeReadable(std::shared_ptr<CFString> &key, Variant &value)
{
    metadata::applyDisplayTable(metadata::tiffKeyTable(), key, value);
    return true;
}

QString CGIPTiff::Software() const
{
    return metadata::textOf(metadata::byName(*this, kSoftware));
}

void CGIPTiff::setSoftware(const QString &text)
{
    metadata::setText(*this, kSoftware, text);
}

QString CGIPTiff::HostComputer() const
{
    return metadata::textOf(metadata::byName(*this, kHostComputer));
}

void CGIPTiff::setHostComputer(const QString &text)
{
    metadata::setText(*this, kHostComputer, text);
}

// Returns the stored code number; mapping it to a name only happens during display, through the
// TIFF key table.
qint32 CGIPTiff::Compression() const
{
    return metadata::integerOf(metadata::byName(*this, kCompression));
}

void CGIPTiff::setCompression(qint32 code)
{
    metadata::setInteger(*this, kCompression, code);
}

QString CGIPTiff::ImageDescription() const
{
    return metadata::textOf(metadata::byName(*this, kImageDescription));
}

void CGIPTiff::setImageDescription(const QString &text)
{
    metadata::setText(*this, kImageDescription, text);
}

QString CGIPTiff::Artist() const
{
    return metadata::textOf(metadata::byName(*this, kArtist));
}

void CGIPTiff::setArtist(const QString &text)
{
    metadata::setText(*this, kArtist, text);
}

QString CGIPTiff::Copyright() const
{
    return metadata::textOf(metadata::byName(*this, kCopyright));
}

void CGIPTiff::setCopyright(const QString &text)
{
    metadata::setText(*this, kCopyright, text);
}

QString CGIPTiff::DocumentName() const
{
    return metadata::textOf(metadata::byName(*this, kDocumentName));
}

void CGIPTiff::setDocumentName(const QString &text)
{
    metadata::setText(*this, kDocumentName, text);
}

// The optional is empty when the key has no usable date.
std::optional<Date> CGIPTiff::DateTimeModified() const
{
    return metadata::dateOf(metadata::byName(*this, kDateTime));
}

void CGIPTiff::setDateTimeModified(const std::optional<Date> &date)
{
    metadata::setDate(*this, kDateTime, date);
}

QString CGIPTiff::Make() const
{
    // Reads with GetValue on the resolved constant key rather than through byName, as the other
    // getters do; setMake still writes through setText.
    return metadata::textOf(GetValue(metadata::constantKey(kMake)));
}

void CGIPTiff::setMake(const QString &text)
{
    metadata::setText(*this, kMake, text);
}

QString CGIPTiff::Model() const
{
    return metadata::textOf(metadata::byName(*this, kModel));
}

void CGIPTiff::setModel(const QString &text)
{
    metadata::setText(*this, kModel, text);
}

qint32 CGIPTiff::Orientation() const
{
    return metadata::integerOf(metadata::byName(*this, kOrientation));
}

void CGIPTiff::setOrientation(qint32 code)
{
    metadata::setInteger(*this, kOrientation, code);
}
