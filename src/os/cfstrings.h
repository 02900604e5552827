#pragma once

// System strings: UTF-16 text inside, made from bytes in a named text encoding, read back as
// UTF-8 (or any other supported encoding).

#include "os/cfruntime.h"

#include <QByteArray>
#include <QString>

using CFStringEncoding = std::uint32_t;
constexpr CFStringEncoding kCFStringEncodingMacRoman = 0;
constexpr CFStringEncoding kCFStringEncodingISOLatin1 = 0x0201;
constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
constexpr CFStringEncoding kCFStringEncodingUTF16 = 0x0100;
constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
constexpr CFStringEncoding kCFStringEncodingInvalidId = 0xffffffffU;

using CFStringCompareFlags = std::uint32_t;
constexpr CFStringCompareFlags kCFCompareCaseInsensitive = 1;

namespace os {

class StringObject final : public Object
{
public:
    explicit StringObject(QString text);
    const QString &text() const { return m_text; }
    bool equals(const Object &other) const override;
    CFHashCode hash() const override { return m_hash; }
    QString description() const override { return m_text; }

private:
    QString m_text;
    CFHashCode m_hash;
};

CFTypeID stringTypeId();

// Decodes bytes in one of the encodings above; false when the bytes are not valid in it (invalid
// UTF-8, bytes above 0x7F in ASCII) or the encoding is unknown.
bool decodeText(const char *bytes, CFIndex length, CFStringEncoding encoding, QString &out);
// Encodes text; false when a character has no form in the encoding.
bool encodeText(const QString &text, CFStringEncoding encoding, QByteArray &out);

// Convenience for our own code: a new string (caller owns it) and the text of a string reference
// (empty for nullptr or a reference that is no string).
CFStringRef createString(const QString &text);
QString stringText(CFTypeRef ref);

} // namespace os

CFTypeID CFStringGetTypeID();
// A new string from the bytes up to the first zero byte; nullptr when the bytes are not valid in
// the encoding.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char *cString,
                                      CFStringEncoding encoding);
// A new string from exactly length bytes (zero bytes included); nullptr when invalid.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const std::uint8_t *bytes,
                                    CFIndex length, CFStringEncoding encoding,
                                    bool isExternalRepresentation);
CFStringRef CFStringCreateCopy(CFAllocatorRef allocator, CFStringRef string);
// Length in UTF-16 units.
CFIndex CFStringGetLength(CFStringRef string);
// Bytes enough for length UTF-16 units in the encoding (without the terminating zero).
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Writes the text and a terminating zero into buffer; false (and an empty buffer) when it does not
// fit in bufferSize bytes or cannot be encoded.
bool CFStringGetCString(CFStringRef string, char *buffer, CFIndex bufferSize,
                        CFStringEncoding encoding);
// Literal comparison of UTF-16 units (case folded with kCFCompareCaseInsensitive).
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);
