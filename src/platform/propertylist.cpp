/*
 * Converts between a tagged-union value tree (PlistValue), XML property-list bytes and files, and
 * the CF objects the preference store keeps. Reading goes from readFile to parse, which tries
 * readers::readDirect and falls back to readers::readGeneral; writing goes from writeFile through
 * the unwritable check and serialize to an atomic file write. fromObject turns CF objects into a
 * tree, refusing any type or date the file cannot hold, and createObject builds new CF objects
 * from a tree. PlistValue keeps its scalar fields beside one union member chosen by type, so its
 * constructors, assignments and destructor must agree on which member is live.
 */
#include "platform/propertylist.h"

#include "platform/plistreaders.h"

#include "os/cfcollections.h"
#include "os/cfstrings.h"
#include "os/cftime.h"
#include "os/cfvalues.h"

#include "framework/atomicfile.h"
#include "framework/regularfile.h"

#include <QTimeZone>
#include <QXmlStreamWriter>

#include <utility>

#include <cmath>

// A large dictionary is written entry by entry into fresh memory, which is most of what parsing it
// costs; the shared storage of the members keeps a value this small.
static_assert(sizeof(PlistValue) <= 48);

// Constructs only the string member; destroyMember and constructMemberFrom treat string as the
// live member for every type other than date, data, array and dictionary.
PlistValue::PlistValue() noexcept
    : string()
{}

// Starts the lifetime of the one member matching kind; integer, real and boolean values share the
// default branch, so an empty string is live for them too.
PlistValue::PlistValue(Type kind) noexcept
    : type(kind)
{
    switch (kind) {
    case Type::DateValue:
        new (&date) QDateTime();
        break;
    case Type::DataValue:
        new (&data) QByteArray();
        break;
    case Type::ArrayValue:
        new (&array) std::vector<PlistValue>();
        break;
    case Type::DictionaryValue:
        new (&dictionary) std::vector<Member>();
        break;
    default:
        new (&string) QString();
        break;
    }
}

// The type must already be set and no member may be live: the storage is written with placement
// new, and anything still there would never be destroyed.
template<typename Other> void PlistValue::constructMemberFrom(Other &&other)
{
    switch (type) {
    case Type::DateValue:
        new (&date) QDateTime(std::forward<Other>(other).date);
        break;
    case Type::DataValue:
        new (&data) QByteArray(std::forward<Other>(other).data);
        break;
    case Type::ArrayValue:
        new (&array) std::vector<PlistValue>(std::forward<Other>(other).array);
        break;
    case Type::DictionaryValue:
        new (&dictionary) std::vector<Member>(std::forward<Other>(other).dictionary);
        break;
    default:
        new (&string) QString(std::forward<Other>(other).string);
        break;
    }
}

// Afterwards the storage holds no object until constructMemberFrom or placement new runs again.
void PlistValue::destroyMember() noexcept
{
    switch (type) {
    case Type::DateValue:
        date.~QDateTime();
        break;
    case Type::DataValue:
        data.~QByteArray();
        break;
    case Type::ArrayValue:
        array.~vector();
        break;
    case Type::DictionaryValue:
        dictionary.~vector();
        break;
    default:
        string.~QString();
        break;
    }
}

// The scalar fields are copied whatever the type; only the union member depends on it.
PlistValue::PlistValue(const PlistValue &other)
    : type(other.type)
    , boolean(other.boolean)
    , integer(other.integer)
    , real(other.real)
{
    constructMemberFrom(other);
}

// The moved-from value keeps its type and a moved-from member, so its own destructor still finds a
// live member to end.
PlistValue::PlistValue(PlistValue &&other) noexcept
    : type(other.type)
    , boolean(other.boolean)
    , integer(other.integer)
    , real(other.real)
{
    constructMemberFrom(std::move(other));
}

PlistValue &PlistValue::operator=(const PlistValue &other)
{
    // Copying into a temporary and then move-assigning means a copy that throws leaves this value
    // unchanged.
    if (this != &other)
        *this = PlistValue(other);
    return *this;
}

PlistValue &PlistValue::operator=(PlistValue &&other) noexcept
{
    if (this == &other)
        return *this;
    // Moved out first: `other` may live inside this value (an item of its array).
    PlistValue moved(std::move(other));
    destroyMember();
    type = moved.type;
    boolean = moved.boolean;
    integer = moved.integer;
    real = moved.real;
    // moved is destroyed on return with its own type still set, so its emptied member is released
    // correctly.
    constructMemberFrom(std::move(moved));
    return *this;
}

PlistValue::~PlistValue()
{
    destroyMember();
}

PlistValue PlistValue::fromString(const QString &text)
{
    // Relies on the default constructor having made string the live member.
    PlistValue v;
    v.string = text;
    return v;
}

PlistValue PlistValue::fromInteger(qint64 value)
{
    PlistValue v(Type::IntegerValue);
    v.integer = value;
    return v;
}

PlistValue PlistValue::fromReal(double value)
{
    PlistValue v(Type::RealValue);
    v.real = value;
    return v;
}

PlistValue PlistValue::fromBoolean(bool value)
{
    PlistValue v(Type::BooleanValue);
    v.boolean = value;
    return v;
}

PlistValue PlistValue::fromDate(const QDateTime &value)
{
    PlistValue v(Type::DateValue);
    // Kept in UTC, so two dates at the same instant from different time zones hold equal values.
    v.date = value.toUTC();
    return v;
}

PlistValue PlistValue::fromData(const QByteArray &value)
{
    PlistValue v(Type::DataValue);
    v.data = value;
    return v;
}

PlistValue PlistValue::makeArray()
{
    return PlistValue(Type::ArrayValue);
}

PlistValue PlistValue::makeDictionary()
{
    return PlistValue(Type::DictionaryValue);
}

// Searches in member order and returns the first matching key; returns null for anything but a
// dictionary.
const PlistValue *PlistValue::find(const QString &key) const
{
    if (type != Type::DictionaryValue)
        return nullptr;
    for (const Member &member : dictionary) {
        if (member.key == key)
            return &member.value;
    }
    return nullptr;
}

// An existing key keeps its position and gets the new value; a new key goes to the end, and a
// non-dictionary ignores the call. Each call scans every member, so n new keys cost about n²/2
// comparisons, which DictionaryBuilder avoids.
void PlistValue::insert(const QString &key, PlistValue value)
{
    if (type != Type::DictionaryValue)
        return;
    for (Member &member : dictionary) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    dictionary.push_back(Member{key, std::move(value)});
}

namespace propertylist {

void DictionaryBuilder::insert(const QString &key, PlistValue value)
{
    entry(key) = std::move(value);
}

// Gives the slot for key: an existing one reset to a default value, so a later duplicate wins at
// the earlier one's position, or a new one at the end. With up to 15 members a scan is used; once
// 16 are present the index is built from all of them and then kept up to date. It holds views of
// the keys' characters, which stay put when the vector grows because moving a QString keeps its
// buffer.
PlistValue &DictionaryBuilder::entry(QString key)
{
    // Below this size a scan costs less than keeping the index.
    constexpr std::size_t kIndexFrom = 16;
    std::vector<PlistValue::Member> &members = m_dictionary.dictionary;
    PlistValue *earlier = nullptr;
    if (m_index.isEmpty() && members.size() < kIndexFrom) {
        for (PlistValue::Member &member : members) {
            if (member.key == key) {
                earlier = &member.value;
                break;
            }
        }
    } else {
        if (m_index.isEmpty()) {
            for (std::size_t i = 0; i < members.size(); ++i)
                m_index.insert(QStringView(members[i].key), i);
        }
        if (const auto found = m_index.constFind(QStringView(key)); found != m_index.constEnd())
            earlier = &members[*found].value;
    }
    if (earlier) {
        *earlier = PlistValue();
        return *earlier;
    }
    PlistValue::Member &added = members.emplace_back();
    // The key is moved in before the index takes a view of it, so the view points at the stored
    // key, not the argument.
    added.key = std::move(key);
    if (!m_index.isEmpty())
        m_index.insert(QStringView(added.key), members.size() - 1);
    return added.value;
}

void DictionaryBuilder::reserve(std::size_t entries)
{
    m_dictionary.dictionary.reserve(entries);
    // Sized together with the members, so a known count causes no rehashing if the index is built
    // later.
    m_index.reserve(qsizetype(entries));
}

PlistValue DictionaryBuilder::take()
{
    // Cleared first: its views point into the members being handed out.
    m_index.clear();
    return std::exchange(m_dictionary, PlistValue::makeDictionary());
}

namespace {

// XML 1.0 cannot carry most control characters; they are written as U+FFFD so the file stays
// readable.
QString xmlSafe(const QString &text)
{
    // Example: "a", U+0001, "b" becomes "a", U+FFFD, "b"; tab, line feed and carriage return stay
    // as they are.
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t u = out[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < out.size() &&
            QChar::isLowSurrogate(out[i + 1].unicode())) {
            ++i; // a pair: one character beyond the first plane
            continue;
        }
        // A lone surrogate (a text read from a file in another encoding can hold one) made the
        // writer put out broken markup, and the whole file became unreadable.
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF ||
            QChar::isSurrogate(u))
            out[i] = QChar(0xFFFD);
    }
    return out;
}

// An element holding text. A carriage return is written as a character reference: a reader turns
// a literal one, and a CR LF pair, into a line feed, so a text read back would differ.
void writeText(QXmlStreamWriter &w, const QString &element, const QString &text)
{
    w.writeStartElement(element);
    qsizetype from = 0;
    // Example: "a\rb" is written as "a", then the reference #13, then "b"; a text without a
    // carriage return takes one writeCharacters call.
    for (qsizetype at = text.indexOf(u'\r'); at >= 0; at = text.indexOf(u'\r', from)) {
        w.writeCharacters(text.mid(from, at - from));
        w.writeEntityReference(QStringLiteral("#13"));
        from = at + 1;
    }
    w.writeCharacters(text.mid(from));
    w.writeEndElement();
}

// The file's date form has four-digit years.
bool writableDate(const QDateTime &date)
{
    // An invalid date has no year and cannot be formatted.
    if (!date.isValid())
        return false;
    const int year = date.toUTC().date().year();
    return year >= 1 && year <= 9999;
}

void writeValue(QXmlStreamWriter &w, const PlistValue &v)
{
    switch (v.type) {
    case PlistValue::Type::StringValue:
        writeText(w, QStringLiteral("string"), xmlSafe(v.string));
        break;
    case PlistValue::Type::IntegerValue:
        w.writeTextElement(QStringLiteral("integer"), QString::number(v.integer));
        break;
    case PlistValue::Type::RealValue:
        // 17 significant digits are enough for any finite double to read back unchanged; NaN and
        // infinities are written as 0.
        if (std::isfinite(v.real))
            w.writeTextElement(QStringLiteral("real"), QString::number(v.real, 'g', 17));
        else
            w.writeTextElement(QStringLiteral("real"), QStringLiteral("0"));
        break;
    case PlistValue::Type::BooleanValue:
        w.writeEmptyElement(v.boolean ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case PlistValue::Type::DateValue:
        // serialize checks the whole tree with unwritable before writing any of it, so the
        // assertion only guards direct use.
        Q_ASSERT(writableDate(v.date));
        w.writeTextElement(QStringLiteral("date"), v.date.toUTC().toString(Qt::ISODate));
        break;
    case PlistValue::Type::DataValue:
        // Base64 lets arbitrary bytes sit inside XML text.
        w.writeTextElement(QStringLiteral("data"), QString::fromLatin1(v.data.toBase64()));
        break;
    case PlistValue::Type::ArrayValue:
        w.writeStartElement(QStringLiteral("array"));
        for (const PlistValue &item : v.array)
            writeValue(w, item);
        w.writeEndElement();
        break;
    case PlistValue::Type::DictionaryValue:
        w.writeStartElement(QStringLiteral("dict"));
        for (const auto &[key, item] : v.dictionary) {
            // Keys get the same control-character replacement as strings, so a key holding one
            // reads back changed.
            writeText(w, QStringLiteral("key"), xmlSafe(key));
            writeValue(w, item);
        }
        w.writeEndElement();
        break;
    }
}

} // namespace

framework::Result<PlistValue> parse(const QByteArray &xml)
{
    // When readDirect gives no value, the bytes are read again by readGeneral, whose value or
    // failure is returned as it is.
    if (auto value = readers::readDirect(xml))
        return std::move(*value);
    return readers::readGeneral(xml);
}

framework::Result<PlistValue> readFile(const QString &path, qint64 maxBytes)
{
    // The limit passed is maxBytes + 1 so the check below can tell a file of exactly maxBytes
    // bytes, accepted, from a larger one, refused.
    const framework::Result<QByteArray> bytes = regularfile::read(path, maxBytes + 1);
    if (!bytes)
        return framework::Failure(bytes.cause());
    if (bytes->size() > maxBytes)
        return framework::Failure(QStringLiteral("the file is larger than %1 bytes").arg(maxBytes));
    return parse(*bytes);
}

// Gives the first reason found, with its place prefixed on the way out. Example: a dictionary
// whose "times" array holds a bad date at index 2 gives "\"times\": item 2: a date outside the
// years 1 to 9999". Only dates can be unwritable; every other leaf passes.
std::optional<QString> unwritable(const PlistValue &value)
{
    switch (value.type) {
    case PlistValue::Type::DateValue:
        if (!writableDate(value.date))
            return QStringLiteral("a date outside the years 1 to 9999");
        break;
    case PlistValue::Type::ArrayValue:
        for (std::size_t i = 0; i < value.array.size(); ++i) {
            if (const auto why = unwritable(value.array[i]))
                return QStringLiteral("item %1: %2").arg(i).arg(*why);
        }
        break;
    case PlistValue::Type::DictionaryValue:
        for (const PlistValue::Member &member : value.dictionary) {
            if (const auto why = unwritable(member.value))
                return QStringLiteral("\"%1\": %2").arg(member.key, *why);
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

QByteArray serialize(const PlistValue &root)
{
    // An unwritable tree yields empty bytes rather than a failure; writeFile checks first, so it
    // never gets them.
    if (unwritable(root))
        return QByteArray();
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1); // one tab per level
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("plist"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeValue(w, root);
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

framework::Status writeFile(const QString &path, const PlistValue &root, int permissions,
                            qint64 maxBytes)
{
    // The checks run before anything on disk is touched: values first, then what sits at path,
    // then the size of the exact bytes.
    if (const auto why = unwritable(root))
        return framework::Failure(
            QStringLiteral("cannot be written as a property list (%1)").arg(*why));
    // A link would be written through and a pipe replaced: neither is this list's file.
    if (const auto kind = regularfile::notRegular(path))
        return framework::Failure(
            QStringLiteral("“%1” is %2, not a regular file; left alone").arg(path, *kind));
    const QByteArray bytes = serialize(root);
    // The limit applies to the bytes actually written, so a file written here is never refused by
    // readFile with the same limit.
    if (bytes.size() > maxBytes)
        return framework::Failure(
            QStringLiteral("the list would take %1 bytes, more than the %2 it may have")
                .arg(bytes.size())
                .arg(maxBytes));
    // Every byte is checked on its way to the disk before the rename: a full disk or a file-size
    // limit fails the write and leaves the old file as it was.
    return framework::writeFileAtomically(path, bytes, permissions);
}

namespace {

// Seconds from 1970-01-01 UTC to 2001-01-01 UTC, the origin of the system's absolute time.
constexpr qint64 kAbsoluteTimeEpoch = 978307200;

} // namespace

// Returns a new object with one reference for the caller; each nested object is released once its
// container has been given it.
CFTypeRef createObject(const PlistValue &value)
{
    switch (value.type) {
    case PlistValue::Type::StringValue:
        return os::createString(value.string);
    case PlistValue::Type::IntegerValue:
        return os::createNumber(static_cast<std::int64_t>(value.integer));
    case PlistValue::Type::RealValue:
        return os::createNumber(value.real);
    case PlistValue::Type::BooleanValue:
        return CFRetain(value.boolean ? kCFBooleanTrue : kCFBooleanFalse);
    case PlistValue::Type::DateValue:
        // Example: 2001-01-01T00:00:00Z is 978307200000 ms since 1970, giving 978307200 −
        // 978307200 = 0 seconds of absolute time.
        return CFDateCreate(nullptr,
                            static_cast<double>(value.date.toMSecsSinceEpoch()) / 1000.0 -
                                static_cast<double>(kAbsoluteTimeEpoch));
    case PlistValue::Type::DataValue:
        return os::createData(value.data);
    case PlistValue::Type::ArrayValue: {
        CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, nullptr);
        for (const PlistValue &item : value.array) {
            CFTypeRef element = createObject(item);
            CFArrayAppendValue(array, element);
            CFRelease(element);
        }
        return array;
    }
    case PlistValue::Type::DictionaryValue: {
        CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
        for (const auto &[key, item] : value.dictionary) {
            CFStringRef k = os::createString(key);
            CFTypeRef v = createObject(item);
            CFDictionarySetValue(dictionary, k, v);
            CFRelease(k);
            CFRelease(v);
        }
        return dictionary;
    }
    }
    return nullptr;
}

// One branch per object type, each a few lines: the function reads as the table of types a
// property list holds.
std::optional<PlistValue> fromObject(CFTypeRef object)
{
    // Null gives no value, as an unsupported type does; CFPreferencesSetAppValue tests for null
    // first, so it can tell a removal from a refusal.
    if (!object)
        return std::nullopt;
    const CFTypeID type = CFGetTypeID(object);
    if (type == CFStringGetTypeID())
        return PlistValue::fromString(os::stringText(object));
    if (type == CFBooleanGetTypeID())
        return PlistValue::fromBoolean(CFBooleanGetValue(static_cast<CFBooleanRef>(object)));
    if (type == CFNumberGetTypeID()) {
        const auto number = static_cast<CFNumberRef>(object);
        // Float numbers become reals; every other number is read as a 64-bit integer.
        if (CFNumberIsFloatType(number)) {
            double d = 0;
            CFNumberGetValue(number, kCFNumberFloat64Type, &d);
            return PlistValue::fromReal(d);
        }
        std::int64_t n = 0;
        CFNumberGetValue(number, kCFNumberSInt64Type, &n);
        return PlistValue::fromInteger(n);
    }
    if (type == CFDateGetTypeID()) {
        const double seconds = CFDateGetAbsoluteTime(static_cast<CFDateRef>(object));
        // Example: absolute time 0 gives (0 + 978307200) × 1000 = 978307200000 ms, that is
        // 2001-01-01 UTC.
        const double ms = (seconds + static_cast<double>(kAbsoluteTimeEpoch)) * 1000.0;
        // The file's date form has four-digit years: a date outside them could not be read back,
        // and would take every other value of the file with it.
        if (!(std::fabs(ms) < 1e17))
            return std::nullopt;
        // The coarse bound above is a negated comparison so that NaN fails it too, and it keeps
        // the milliseconds far inside the range of qRound64; the year test here is the exact one.
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(qRound64(ms), QTimeZone::utc());
        if (!date.isValid() || date.date().year() < 1 || date.date().year() > 9999)
            return std::nullopt;
        return PlistValue::fromDate(date);
    }
    if (type == CFDataGetTypeID())
        return PlistValue::fromData(os::dataBytes(object));
    if (type == CFArrayGetTypeID()) {
        const auto array = static_cast<CFArrayRef>(object);
        PlistValue v = PlistValue::makeArray();
        const CFIndex count = CFArrayGetCount(array);
        v.array.reserve(std::size_t(count));
        for (CFIndex i = 0; i < count; ++i) {
            // One unconvertible item refuses the whole array rather than storing it shorter.
            auto item = fromObject(CFArrayGetValueAtIndex(array, i));
            if (!item)
                return std::nullopt;
            v.array.push_back(std::move(*item));
        }
        return v;
    }
    if (type == CFDictionaryGetTypeID()) {
        const auto dictionary = static_cast<CFDictionaryRef>(object);
        const CFIndex count = CFDictionaryGetCount(dictionary);
        // Keys and values come out in one call into arrays sized from the count; a non-string key
        // or any unconvertible value refuses the whole dictionary, and with it every container
        // holding it.
        std::vector<const void *> keys(static_cast<std::size_t>(count));
        std::vector<const void *> values(static_cast<std::size_t>(count));
        CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
        // A builder, rather than PlistValue::insert, keeps a large dictionary from costing a full
        // scan per key.
        DictionaryBuilder v;
        v.reserve(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (CFGetTypeID(keys[i]) != CFStringGetTypeID())
                return std::nullopt;
            auto item = fromObject(values[i]);
            if (!item)
                return std::nullopt;
            v.insert(os::stringText(keys[i]), std::move(*item));
        }
        return v.take();
    }
    return std::nullopt;
}

} // namespace propertylist
