/*
 * Emulates the metadata-item calls over a file's extended attributes. An item records only a path
 * that existed when it was created; every attribute read goes to the file again. The names the
 * callers ask for are mapped to the freedesktop attributes and back again when names are listed.
 */
#include "platform/mditemref.h"

#include "os/cfcollections.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace os {

MetadataItemObject::MetadataItemObject(QString path)
    : Object(metadataItemTypeId())
    , m_path(std::move(path))
{}

CFTypeID metadataItemTypeId()
{
    static const CFTypeID id = registerType("MDItem");
    return id;
}

} // namespace os

namespace {

constexpr char kWhereFroms[] = "kMDItemWhereFroms";
constexpr char kFinderComment[] = "kMDItemFinderComment";
constexpr char kOrigin[] = "user.xdg.origin.url";
constexpr char kReferrer[] = "user.xdg.referrer.url";
constexpr char kComment[] = "user.xdg.comment";
// Attribute values longer than this are not metadata this program shows.
constexpr ssize_t kMaxValue = 64 * 1024;

// Looks the reference up by the registered metadata type id; callers treat a null result as "no
// item".
const os::MetadataItemObject *item(MDItemRef ref)
{
    return os::objectOfType<os::MetadataItemObject>(ref, os::metadataItemTypeId());
}

// The attribute's bytes; nothing when the file lacks it (or it is too long).
std::optional<QByteArray> attribute(const QString &path, const char *name)
{
    const QByteArray p = QFile::encodeName(path);
    // A value longer than the buffer makes getxattr fail, so it reads as absent. On success the
    // buffer is cut to the actual length n.
    QByteArray value(kMaxValue, Qt::Uninitialized);
    const ssize_t n = ::getxattr(p.constData(), name, value.data(), value.size());
    if (n < 0)
        return std::nullopt;
    value.truncate(n);
    return value;
}

QStringList attributeNames(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    // The first call, with no buffer, asks only for the list's length. The second call fills the
    // buffer, and its result n is checked again.
    const ssize_t size = ::listxattr(p.constData(), nullptr, 0);
    if (size <= 0)
        return {};
    QByteArray names(size, Qt::Uninitialized);
    const ssize_t n = ::listxattr(p.constData(), names.data(), names.size());
    QStringList out;
    if (n <= 0)
        return out;
    // Names are separated by NULs, and the split leaves an empty piece after the last one. The
    // "user." filter drops that piece along with every other namespace.
    for (const QByteArray &name : names.left(n).split('\0')) {
        if (name.startsWith("user."))
            out << QString::fromUtf8(name);
    }
    return out;
}

void append(CFMutableArrayRef array, const QString &text)
{
    CFStringRef s = os::createString(text);
    CFArrayAppendValue(array, s);
    CFRelease(s);
}

} // namespace

CFTypeID MDItemGetTypeID()
{
    return os::metadataItemTypeId();
}

MDItemRef MDItemCreate(CFAllocatorRef, CFStringRef path)
{
    if (!path)
        return nullptr;
    const QString p = os::stringText(path);
    struct stat st = {};
    // stat follows links. An empty or missing path gives no item, but the file can still vanish
    // later, and reads then find nothing.
    if (p.isEmpty() || ::stat(QFile::encodeName(p).constData(), &st) != 0)
        return nullptr;
    return new os::MetadataItemObject(p);
}

CFTypeRef MDItemCopyAttribute(MDItemRef ref, CFStringRef nameRef)
{
    const os::MetadataItemObject *i = item(ref);
    if (!i || !nameRef)
        return nullptr;
    const QString name = os::stringText(nameRef);
    // With only user.xdg.origin.url set, the result is a one-element array. With neither attribute
    // set, the result is nullptr, not an empty array.
    if (name == QLatin1String(kWhereFroms)) {
        const auto origin = attribute(i->path(), kOrigin);
        const auto referrer = attribute(i->path(), kReferrer);
        if (!origin && !referrer)
            return nullptr;
        CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, nullptr);
        if (origin)
            append(array, QString::fromUtf8(*origin));
        if (referrer)
            append(array, QString::fromUtf8(*referrer));
        return array;
    }
    // "kMDItemFinderComment" reads user.xdg.comment and "user.foo" reads as itself. Any other
    // name, such as "kMDItemKind", leaves raw empty and gives nullptr.
    const QByteArray raw = name == QLatin1String(kFinderComment)     ? QByteArray(kComment)
                           : name.startsWith(QLatin1String("user.")) ? name.toUtf8()
                                                                     : QByteArray();
    if (raw.isEmpty())
        return nullptr;
    const auto value = attribute(i->path(), raw.constData());
    return value ? os::createString(QString::fromUtf8(*value)) : nullptr;
}

CFTypeRef MDItemCopyAttributeNames(MDItemRef ref)
{
    const os::MetadataItemObject *i = item(ref);
    if (!i)
        return nullptr;
    const QStringList names = attributeNames(i->path());
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, nullptr);
    // The three freedesktop names are listed only under their mapped names, so each attribute
    // appears once.
    if (names.contains(QLatin1String(kOrigin)) || names.contains(QLatin1String(kReferrer)))
        append(array, QLatin1String(kWhereFroms));
    if (names.contains(QLatin1String(kComment)))
        append(array, QLatin1String(kFinderComment));
    for (const QString &name : names) {
        if (name != QLatin1String(kOrigin) && name != QLatin1String(kReferrer) &&
            name != QLatin1String(kComment))
            append(array, name);
    }
    return array;
}
