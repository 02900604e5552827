#pragma once

// Metadata items of files over the freedesktop extended attributes: the address a file was
// downloaded from ("user.xdg.origin.url", then the page that linked to it, "user.xdg.referrer.url")
// and its comment ("user.xdg.comment"), under the attribute names the rest of the program asks for.

#include "os/cfruntime.h"
#include "os/cfstrings.h"

#include <QString>

namespace os {

class MetadataItemObject final : public Object
{
public:
    explicit MetadataItemObject(QString path);
    const QString &path() const { return m_path; }
    QString description() const override { return m_path; }

private:
    QString m_path;
};

CFTypeID metadataItemTypeId();

} // namespace os

using MDItemRef = const os::MetadataItemObject *;

CFTypeID MDItemGetTypeID();
// A new item of an existing file or folder; nullptr when there is none at path.
MDItemRef MDItemCreate(CFAllocatorRef allocator, CFStringRef path);
// A new value the caller owns, read from the file now; nullptr when the file has no such attribute.
// "kMDItemWhereFroms" gives an array of strings, "kMDItemFinderComment" a string, and any
// "user.*" name the attribute's text.
CFTypeRef MDItemCopyAttribute(MDItemRef item, CFStringRef name);
// A new array of the names of the attributes the file has: "kMDItemWhereFroms" and
// "kMDItemFinderComment" when present, then every other "user.*" attribute.
CFTypeRef MDItemCopyAttributeNames(MDItemRef item);
