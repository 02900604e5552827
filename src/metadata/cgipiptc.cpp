/*
 * Typed accessors over an IPTC group dictionary, with one getter and one setter per entry. Each
 * delegates to the shared metadata helpers according to its kind: texts, a date, an integer
 * rating, and lists exchanged as collections. Keys are resolved from platform constant names,
 * either directly through constantKey and GetValue or through byName. Display conversion only
 * turns values into native form and keeps the keys.
 */
#include "cgipiptc.h"

#include "propertyaccess.h"

#include "framework/collection.h"

namespace {

// Platform constant names of the IPTC entries; each one is resolved into the group's key again at
// every access.
constexpr char kObjectName[] = "kCGImagePropertyIPTCObjectName";
constexpr char kDateCreated[] = "kCGImagePropertyIPTCDateCreated";
constexpr char kSource[] = "kCGImagePropertyIPTCSource";
constexpr char kByLine[] = "kCGImagePropertyIPTCByline";
constexpr char kCopyright[] = "kCGImagePropertyIPTCCopyrightNotice";
constexpr char kContact[] = "kCGImagePropertyIPTCContact";
constexpr char kCaption[] = "kCGImagePropertyIPTCCaptionAbstract";
constexpr char kSubjectReference[] = "kCGImagePropertyIPTCSubjectReference";
constexpr char kKeywords[] = "kCGImagePropertyIPTCKeywords";
constexpr char kAttributeReference[] = "kCGImagePropertyIPTCObjectAttributeReference";
constexpr char kObjectTypeReference[] = "kCGImagePropertyIPTCObjectTypeReference";
constexpr char kStarRating[] = "kCGImagePropertyIPTCStarRating";
constexpr char kOriginatingProgram[] = "kCGImagePropertyIPTCOriginatingProgram";
constexpr char kContentLocation[] = "kCGImagePropertyIPTCContentLocationName";

} // namespace

bool CGIPIPTC::MakeReadable(std::shared_ptr<CFString> &, Variant &value)
{
    metadata::makeNative(value);
    return true;
}

QString CGIPIPTC::ObjectName() const
{
    // ObjectName, DateCreated and Source read through GetValue on the constant key; the later
    // getters go through byName.
    return metadata::textOf(GetValue(metadata::constantKey(kObjectName)));
}

void CGIPIPTC::setObjectName(const QString &text)
{
    metadata::setText(*this, kObjectName, text);
}

std::optional<Date> CGIPIPTC::DateCreated() const
{
    // There is no HasKey check here, so an absent entry reaches dateOf, which gives nil per the
    // class comment.
    return metadata::dateOf(GetValue(metadata::constantKey(kDateCreated)));
}

void CGIPIPTC::setDateCreated(const std::optional<Date> &date)
{
    metadata::setDate(*this, kDateCreated, date);
}

QString CGIPIPTC::Source() const
{
    return metadata::textOf(GetValue(metadata::constantKey(kSource)));
}

void CGIPIPTC::setSource(const QString &text)
{
    metadata::setText(*this, kSource, text);
}

std::shared_ptr<Collection> CGIPIPTC::ByLine() const
{
    // Each read builds a new collection from the stored list, so changes to the returned
    // collection reach the group only through setByLine.
    return metadata::listOf(metadata::byName(*this, kByLine));
}

void CGIPIPTC::setByLine(const std::shared_ptr<Collection> &items)
{
    metadata::setList(*this, kByLine, items);
}

QString CGIPIPTC::Copyright() const
{
    return metadata::textOf(metadata::byName(*this, kCopyright));
}

void CGIPIPTC::setCopyright(const QString &text)
{
    metadata::setText(*this, kCopyright, text);
}

std::shared_ptr<Collection> CGIPIPTC::Contact() const
{
    return metadata::listOf(metadata::byName(*this, kContact));
}

void CGIPIPTC::setContact(const std::shared_ptr<Collection> &items)
{
    metadata::setList(*this, kContact, items);
}

QString CGIPIPTC::CaptionAbstract() const
{
    return metadata::textOf(metadata::byName(*this, kCaption));
}

void CGIPIPTC::setCaptionAbstract(const QString &text)
{
    metadata::setText(*this, kCaption, text);
}

std::shared_ptr<Collection> CGIPIPTC::SubjectReference() const
{
    return metadata::listOf(metadata::byName(*this, kSubjectReference));
}

void CGIPIPTC::setSubjectReference(const std::shared_ptr<Collection> &items)
{
    metadata::setList(*this, kSubjectReference, items);
}

std::shared_ptr<Collection> CGIPIPTC::Keywords() const
{
    return metadata::listOf(metadata::byName(*this, kKeywords));
}

void CGIPIPTC::setKeywords(const std::shared_ptr<Collection> &items)
{
    metadata::setList(*this, kKeywords, items);
}

QString CGIPIPTC::AttributeReference() const
{
    // The entry may hold either a single text or a list, and textOrListOf reads either one into a
    // text; the setter always writes a single text.
    return metadata::textOrListOf(metadata::byName(*this, kAttributeReference));
}

void CGIPIPTC::setAttributeReference(const QString &text)
{
    metadata::setText(*this, kAttributeReference, text);
}

QString CGIPIPTC::ObjectTypeReference() const
{
    return metadata::textOf(metadata::byName(*this, kObjectTypeReference));
}

void CGIPIPTC::setObjectTypeReference(const QString &text)
{
    metadata::setText(*this, kObjectTypeReference, text);
}

qint32 CGIPIPTC::StarRating() const
{
    // The rating is read and written as a plain integer; no range is enforced here.
    return metadata::integerOf(metadata::byName(*this, kStarRating));
}

void CGIPIPTC::setStarRating(qint32 stars)
{
    metadata::setInteger(*this, kStarRating, stars);
}

QString CGIPIPTC::OriginatingProgram() const
{
    return metadata::textOf(metadata::byName(*this, kOriginatingProgram));
}

void CGIPIPTC::setOriginatingProgram(const QString &text)
{
    metadata::setText(*this, kOriginatingProgram, text);
}

QString CGIPIPTC::ContentLocation() const
{
    // As with AttributeReference, the value is read from a text or a list but written back as a
    // single text, so setting it replaces a stored list with one text.
    return metadata::textOrListOf(metadata::byName(*this, kContentLocation));
}

void CGIPIPTC::setContentLocation(const QString &text)
{
    metadata::setText(*this, kContentLocation, text);
}
