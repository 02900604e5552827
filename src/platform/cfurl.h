#pragma once

// A system URL: the bridge between file items, "file:" URLs, POSIX paths and file-system
// references.

#include "platform/cfstring.h"
#include "platform/cftype.h"
#include "platform/cfurlref.h"

#include <QString>

#include <memory>
#include <optional>

class FolderItem;

class CFURL : public CFType
{
public:
    using CFType::CFType;

    // The kind of the file as the desktop names it ("JPEG image"); nil when the file does not
    // exist.
    virtual std::shared_ptr<CFString> Kind() const;
    // True when the file or folder exists.
    virtual bool Reachable() const;
    // The URL's text (percent-encoded).
    virtual std::shared_ptr<CFString> GetString() const;
    // The item the URL's file-system reference names; nil when the file does not exist.
    virtual std::shared_ptr<FolderItem> FolderitemValue() const;
    // The reference of the existing file the URL names; nothing when it does not exist.
    virtual std::optional<::FSRef> FSRef() const;
    // The file's quarantine properties (owned by the caller). This system keeps none, so the result
    // is always nil; NilObjectException when the file does not exist.
    virtual CFTypeRef CopyQuarantineProperties() const;
    // The decoded path without a trailing "/" (except "/"); "" for a URL that names no file.
    virtual QString POSIXPath() const;

    CFURLRef urlRef() const { return static_cast<CFURLRef>(Handle()); }

    static qint32 CFURLGetTypeID();
    static std::shared_ptr<CFURL> Create(CFTypeRef ref, bool retain);
    // The URL's text read through a temporary wrapper made with the flag; "" for nil.
    static QString ConvertToString(CFTypeRef ref, bool retain);
    // NilObjectException for nothing; nil when the reference no longer leads to its file.
    static std::shared_ptr<CFURL> CreateWithFSRef(const std::optional<::FSRef> &ref);
    // The item's "file:" URL; nil for a nil item or an item whose URL text is refused.
    static std::shared_ptr<CFURL> CreateWithFolderitem(const std::shared_ptr<FolderItem> &item);
    // style: 0 for POSIX paths, the only style this system has; nil for any other.
    static std::shared_ptr<CFURL> CreateWithPath(const QString &path, qint32 style,
                                                 bool isDirectory);
};
