/*
 * Implements immutable string objects holding UTF-16 text, conversion between that text and bytes
 * in five encodings, and the string functions built on them. The creation functions decode bytes
 * with decodeText and wrap the result with createString. CFStringGetCString goes the other way
 * through encodeText. Because the text never changes after construction, the hash is computed once
 * and copies are shared references.
 */
#include "os/cfstrings.h"

#include "os/macroman.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

namespace os {

namespace {

bool isString(CFTypeRef ref)
{
    return CFGetTypeID(ref) == kStringTypeId;
}

} // namespace

StringObject::StringObject(QString text)
    : Object(stringTypeId())
    , m_text(std::move(text))
    , m_hash(static_cast<CFHashCode>(qHash(m_text)))
{}

bool StringObject::equals(const Object &other) const
{
    // The static_cast relies on CFEqual having checked that both objects carry the string type id.
    return m_text == static_cast<const StringObject &>(other).m_text;
}

CFTypeID stringTypeId()
{
    return kStringTypeId;
}

bool decodeText(const char *bytes, CFIndex length, CFStringEncoding encoding, QString &out)
{
    // fromRawData wraps the caller's bytes without copying. Every branch copies into out before
    // returning, so the bytes need to stay valid only for this call.
    const QByteArray data = QByteArray::fromRawData(bytes, static_cast<qsizetype>(length));
    switch (encoding) {
    case kCFStringEncodingMacRoman:
        out = fromMacRoman(data);
        return true;
    case kCFStringEncodingISOLatin1:
        out = QString::fromLatin1(data);
        return true;
    case kCFStringEncodingASCII:
        // Every byte is checked first. The bytes are then decoded as Latin-1, which gives the same
        // characters for 0x00 to 0x7F.
        for (char c : data)
            if (static_cast<unsigned char>(c) > 0x7F)
                return false;
        out = QString::fromLatin1(data);
        return true;
    case kCFStringEncodingUTF8: {
        // A stateless decoder, so hasError after the single decode call covers every invalid
        // sequence in the whole input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out = decoder.decode(data);
        return !decoder.hasError();
    }
    case kCFStringEncodingUTF16: {
        // An odd byte count cannot form whole UTF-16 units, so it is rejected before decoding.
        if (length % 2)
            return false;
        QStringDecoder decoder(QStringDecoder::Utf16, QStringDecoder::Flag::Stateless);
        out = decoder.decode(data);
        return !decoder.hasError();
    }
    default:
        return false;
    }
}

bool encodeText(const QString &text, CFStringEncoding encoding, QByteArray &out)
{
    switch (encoding) {
    case kCFStringEncodingMacRoman:
        return toMacRoman(text, out);
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingASCII: {
        // Each UTF-16 unit is checked against the encoding's top value (0x7F or 0xFF), so toLatin1
        // only ever sees characters the encoding can hold.
        const char16_t limit = encoding == kCFStringEncodingASCII ? 0x7F : 0xFF;
        for (QChar ch : text)
            if (ch.unicode() > limit)
                return false;
        out = text.toLatin1();
        return true;
    }
    case kCFStringEncodingUTF8: {
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        out = encoder.encode(text);
        return !encoder.hasError();
    }
    case kCFStringEncodingUTF16:
        // Copies the UTF-16 units as they are in memory: two bytes each, in host byte order, with
        // no byte order mark. This branch always succeeds.
        out = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        return true;
    default:
        return false;
    }
}

CFStringRef createString(const QString &text)
{
    return new StringObject(text);
}

QString stringText(CFTypeRef ref)
{
    const auto *s = objectOfType<StringObject>(ref, stringTypeId());
    return s ? s->text() : QString();
}

} // namespace os

using os::isString;

CFTypeID CFStringGetTypeID()
{
    return os::stringTypeId();
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char *cString,
                                      CFStringEncoding encoding)
{
    if (!cString)
        return nullptr;
    // strlen stops at the first zero byte, so an embedded zero ends the string here, unlike in
    // CFStringCreateWithBytes.
    return CFStringCreateWithBytes(nullptr,
                                   reinterpret_cast<const std::uint8_t *>(cString),
                                   static_cast<CFIndex>(std::strlen(cString)),
                                   encoding,
                                   false);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const std::uint8_t *bytes, CFIndex length,
                                    CFStringEncoding encoding, bool)
{
    // A null pointer is accepted only with length 0, which decodes to an empty string.
    if (length < 0 || (!bytes && length > 0))
        return nullptr;
    QString text;
    if (!os::decodeText(reinterpret_cast<const char *>(bytes), length, encoding, text))
        return nullptr;
    return os::createString(text);
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef string)
{
    // Strings never change, so a copy is the same object with one more reference.
    return isString(string) ? static_cast<CFStringRef>(CFRetain(string)) : nullptr;
}

CFIndex CFStringGetLength(CFStringRef string)
{
    // Counts UTF-16 units, so a character outside the Basic Multilingual Plane counts as 2.
    return isString(string) ? string->text().size() : 0;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingUTF8:
        return length * 3; // a surrogate pair (2 units) gives 4 bytes, one unit at most 3
    case kCFStringEncodingUTF16:
        return length * 2;
    default:
        // Each of the remaining encodings needs one byte per unit.
        return length;
    }
}

bool CFStringGetCString(CFStringRef string, char *buffer, CFIndex bufferSize,
                        CFStringEncoding encoding)
{
    if (!buffer || bufferSize <= 0)
        return false;
    // Emptied before the other checks, so every later failure leaves an empty C string.
    buffer[0] = '\0';
    if (!isString(string))
        return false;
    QByteArray bytes;
    // The terminating zero takes one more byte: "abc" fits only when bufferSize is at least 4.
    if (!os::encodeText(string->text(), encoding, bytes) || bytes.size() + 1 > bufferSize)
        return false;
    std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    buffer[bytes.size()] = '\0';
    return true;
}

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options)
{
    // A null or non-string reference compares as the empty string.
    const QString x = isString(a) ? a->text() : QString();
    const QString y = isString(b) ? b->text() : QString();
    const Qt::CaseSensitivity cs =
        (options & kCFCompareCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const int c = QString::compare(x, y, cs);
    // QString::compare may return any magnitude, so the result is folded to -1, 0 or 1.
    return c < 0 ? kCFCompareLessThan : (c > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo);
}
