#pragma once

// System URLs: an absolute URL text, and for "file:" URLs the file-system path it names. The text
// is kept percent-encoded exactly as given; the path is decoded.

#include "os/cfruntime.h"
#include "os/cfstrings.h"

#include <QString>

#include <optional>
#include <sys/types.h>

namespace os {

class URLObject final : public Object
{
public:
    explicit URLObject(QString text);
    ~URLObject() override;
    CFStringRef string() const { return m_string; }
    const QString &text() const { return m_text; }
    bool equals(const Object &other) const override;
    CFHashCode hash() const override;
    QString description() const override { return m_text; }

private:
    QString m_text;
    CFStringRef m_string; // owned
};

CFTypeID urlTypeId();

} // namespace os

using CFURLRef = const os::URLObject *;

namespace os {
// The POSIX path of a file URL; empty for nullptr and for a URL that names no local file.
QString localFilePath(CFURLRef url);
} // namespace os

// Path styles of CFURLCreateWithFileSystemPath and CFURLCopyFileSystemPath. Only the POSIX style
// exists on this system; the others give no URL and no path.
enum CFURLPathStyle : CFIndex {
    kCFURLPOSIXPathStyle = 0,
    kCFURLHFSPathStyle = 1,
    kCFURLWindowsPathStyle = 2
};

// The file-system reference of an existing file: the file's path with the device and inode it had
// when the reference was made. A reference whose path now names another file (or nothing) no longer
// leads anywhere.
struct FSRef
{
    QString path;
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FSRef &) const = default;
};

CFTypeID CFURLGetTypeID();
// A new URL of an absolute URL text ("file:///tmp/My%20Photo.jpg", "https://..."); nullptr for text
// that is no valid absolute URL (blanks or other characters that must be percent-encoded, no
// scheme). A base URL is not supported and must be nullptr.
CFURLRef CFURLCreateWithString(CFAllocatorRef allocator, CFStringRef text, CFURLRef base);
// A new "file:" URL of a path; a relative path is taken from the current folder, and a folder URL
// ends with "/". nullptr for an empty path or a style other than POSIX.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef path,
                                       CFURLPathStyle style, bool isDirectory);
// A new "file:" URL of the file a reference names; nullptr when the reference leads nowhere.
CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef *ref);
// The URL's text (borrowed).
CFStringRef CFURLGetString(CFURLRef url);
// A new string with the decoded path of a "file:" URL, without a trailing "/" except for "/"
// itself; nullptr for other URLs.
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style);
// The reference of the file the URL names; nothing when it is no file URL or the file does not
// exist.
std::optional<FSRef> CFURLGetFSRef(CFURLRef url);
// True when the URL names an existing file or folder.
bool CFURLResourceIsReachable(CFURLRef url);
// A new string with the kind of the file as the desktop names it ("JPEG image", "folder"); nullptr
// when the file does not exist.
CFStringRef copyKindStringForURL(CFURLRef url);
