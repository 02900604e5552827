#pragma once

// A system string: the one road for text between the program and the system.

#include "platform/cftype.h"

#include "os/cfstrings.h"

#include <QByteArray>
#include <QString>

#include <memory>

class CFString : public CFType
{
public:
    using CFType::CFType;
    // A new string of the text up to its first zero character.
    explicit CFString(const QString &text);
    explicit CFString(const char *utf8Text);
    // A new string of untagged bytes up to the first zero byte, read as MacRoman.
    explicit CFString(const QByteArray &bytes);
    // A new string of bytes in a named encoding, up to the first zero byte. Bytes that are not
    // valid in the encoding leave the wrapper without a Handle.
    CFString(const QByteArray &bytes, CFStringEncoding encoding);

    // -1, 0 or 1: literal, case-sensitive comparison. NilObjectException for a nil other.
    virtual int Compare(const std::shared_ptr<CFString> &other) const;
    // The text (UTF-8 on the way out); empty without a Handle or for a reference that is no string.
    QString StringValue() const;

    CFStringRef stringRef() const { return static_cast<CFStringRef>(Handle()); }

    static qint32 CFStringGetTypeID();
    static std::shared_ptr<CFString> Create(CFTypeRef ref, bool retain);
    static QString ConvertToString(CFTypeRef ref, bool retain);
};
