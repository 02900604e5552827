/*
 * Builds system strings from QString, UTF-8 C text and byte arrays, each cut at its first zero,
 * and reads them back through os::stringText. Byte input defaults to MacRoman; if the bytes do not
 * fit the encoding, the wrapper gets no Handle. The static helpers follow the shared retain rules.
 */
#include "platform/cfstring.h"

#include "framework/nilcheck.h"

namespace {

QByteArray upToZero(const QByteArray &bytes)
{
    // "ab\0cd" gives "ab"; bytes without a zero are kept whole.
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

CFStringRef createFromBytes(const QByteArray &bytes, CFStringEncoding encoding)
{
    const QByteArray cut = upToZero(bytes);
    return CFStringCreateWithBytes(nullptr,
                                   reinterpret_cast<const std::uint8_t *>(cut.constData()),
                                   cut.size(),
                                   encoding,
                                   false);
}

} // namespace

CFString::CFString(const QString &text)
    : CFType(nullptr, false)
{
    // Same cut as for bytes: "ab" followed by QChar(0) and "cd" becomes "ab".
    const qsizetype zero = text.indexOf(QChar(0));
    adoptHandle(os::createString(zero < 0 ? text : text.left(zero)));
}

CFString::CFString(const char *utf8Text)
    : CFString(QString::fromUtf8(utf8Text))
{}

CFString::CFString(const QByteArray &bytes)
    : CFString(bytes, kCFStringEncodingMacRoman)
{}

CFString::CFString(const QByteArray &bytes, CFStringEncoding encoding)
    : CFType(nullptr, false)
{
    adoptHandle(createFromBytes(bytes, encoding));
}

int CFString::Compare(const std::shared_ptr<CFString> &other) const
{
    return static_cast<int>(CFStringCompare(stringRef(), checked(other).stringRef(), 0));
}

QString CFString::StringValue() const
{
    return os::stringText(Handle());
}

qint32 CFString::CFStringGetTypeID()
{
    return static_cast<qint32>(::CFStringGetTypeID());
}

std::shared_ptr<CFString> CFString::Create(CFTypeRef ref, bool retain)
{
    return ref ? std::make_shared<CFString>(ref, retain) : nullptr;
}

QString CFString::ConvertToString(CFTypeRef ref, bool retain)
{
    if (!ref)
        return QString();
    // The temporary releases ref on return when retain is false.
    return CFString(ref, retain).StringValue();
}
