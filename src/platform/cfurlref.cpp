/*
 * Implements the URL runtime type. URLObject keeps the URL text and a string made from it once,
 * and compares and hashes by that text. The creation functions either validate a given text or
 * build a percent-encoded "file:" URL from a path. filePath decodes the path back, and the FSRef
 * functions stat that path to bind it to a device and inode. So reachability, kind and references
 * reflect the disk at each call.
 */
#include "platform/cfurlref.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QUrl>

#include <sys/stat.h>

namespace os {

// Members start in declaration order, so m_text is filled before createString reads it.
URLObject::URLObject(QString text)
    : Object(urlTypeId())
    , m_text(std::move(text))
    , m_string(createString(m_text))
{}

URLObject::~URLObject()
{
    // Releases the string owned since construction.
    CFRelease(m_string);
}

bool URLObject::equals(const Object &other) const
{
    // Plain text equality: "%2f" and "%2F" make different URLs.
    return m_text == static_cast<const URLObject &>(other).m_text;
}

CFHashCode URLObject::hash() const
{
    // Hashing the same text keeps hash consistent with equals.
    return static_cast<CFHashCode>(qHash(m_text));
}

CFTypeID urlTypeId()
{
    // Registered on first call; a function-local static is initialised once even across threads.
    static const CFTypeID id = registerType("CFURL");
    return id;
}

} // namespace os

namespace {

const os::URLObject *url(CFURLRef ref)
{
    return os::objectOfType<os::URLObject>(ref, os::urlTypeId());
}

// The decoded path of a file URL with its trailing "/" removed; nothing for other URLs.
std::optional<QString> filePath(CFURLRef ref)
{
    const os::URLObject *u = url(ref);
    if (!u)
        return std::nullopt;
    const QUrl q(u->text(), QUrl::StrictMode);
    if (!q.isValid() || q.scheme() != QLatin1String("file") || !q.host().isEmpty())
        return std::nullopt;
    QString path = q.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return std::nullopt;
    // "/tmp/dir//" becomes "/tmp/dir", and "/" stays "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool statPath(const QString &path, struct stat &st)
{
    // encodeName converts to the local file-name encoding that stat expects.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// The "file:" URL text of an absolute path: every byte outside the unreserved set and "/" is
// percent-encoded (UTF-8), so blanks, "#", "%" and non-ASCII names survive the round trip.
QString fileURLText(const QString &absolutePath, bool isDirectory)
{
    // "/" is left unencoded: "/tmp/a b#c" becomes "/tmp/a%20b%23c".
    QByteArray encoded = QUrl::toPercentEncoding(absolutePath, "/");
    // A folder URL gets exactly one trailing "/".
    if (isDirectory && !encoded.endsWith('/'))
        encoded += '/';
    return QStringLiteral("file://") + QString::fromLatin1(encoded);
}

} // namespace

CFTypeID CFURLGetTypeID()
{
    return os::urlTypeId();
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef text, CFURLRef base)
{
    if (!text || base)
        return nullptr;
    const QString t = os::stringText(text);
    // The system refuses text with characters that must be escaped; QUrl's strict mode does too,
    // but tolerates blanks, so they are checked here.
    if (t.isEmpty() || t.contains(QLatin1Char(' ')))
        return nullptr;
    const QUrl q(t, QUrl::StrictMode);
    // Text without a scheme, such as "tmp/x", is relative and refused.
    if (!q.isValid() || q.isRelative())
        return nullptr;
    return new os::URLObject(t);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef path, CFURLPathStyle style,
                                       bool isDirectory)
{
    if (!path || style != kCFURLPOSIXPathStyle)
        return nullptr;
    QString p = os::stringText(path);
    if (p.isEmpty())
        return nullptr;
    if (!p.startsWith(QLatin1Char('/')))
        p = QDir::currentPath() + QLatin1Char('/') + p;
    return new os::URLObject(fileURLText(p, isDirectory));
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef, const FSRef *ref)
{
    if (!ref)
        return nullptr;
    struct stat st = {};
    // A file replaced at the same path has another inode, so the old reference gives nullptr.
    if (!statPath(ref->path, st) || st.st_dev != ref->device || st.st_ino != ref->inode)
        return nullptr;
    // The folder flag comes from stat, not from the caller.
    return new os::URLObject(fileURLText(ref->path, S_ISDIR(st.st_mode)));
}

CFStringRef CFURLGetString(CFURLRef ref)
{
    const os::URLObject *u = url(ref);
    // Borrowed; it lives as long as the URL object owns it.
    return u ? u->string() : nullptr;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef ref, CFURLPathStyle style)
{
    if (style != kCFURLPOSIXPathStyle)
        return nullptr;
    const auto path = filePath(ref);
    return path ? os::createString(*path) : nullptr;
}

std::optional<FSRef> CFURLGetFSRef(CFURLRef ref)
{
    const auto path = filePath(ref);
    struct stat st = {};
    if (!path || !statPath(*path, st))
        return std::nullopt;
    // Records the file's identity now; later calls to CFURLCreateFromFSRef compare against it.
    return FSRef{*path, st.st_dev, st.st_ino};
}

bool CFURLResourceIsReachable(CFURLRef ref)
{
    // Reachable means the path decodes and stat succeeds.
    return CFURLGetFSRef(ref).has_value();
}

CFStringRef copyKindStringForURL(CFURLRef ref)
{
    const auto fsRef = CFURLGetFSRef(ref);
    if (!fsRef)
        return nullptr;
    const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(fsRef->path);
    // An existing file always gives a string, which is empty when no valid type is found.
    return os::createString(type.isValid() ? type.comment() : QString());
}

QString os::localFilePath(CFURLRef url)
{
    // Non-file URLs and nullptr give an empty string.
    return filePath(url).value_or(QString());
}
