/*
 * Implements the image source calls on ImageSourceObject, an os::Object with its own registered
 * type id. Each create call builds an object that probes its input once. A probe without a type
 * makes the call release the object and return nullptr, leaving the reason in a per-thread
 * open-failure string that every successful create clears. Later calls reach the object through
 * sourceOf and return their null result when it gives none. Decoding happens per call through
 * imagecodec, and failures are recorded on the object under its mutex. Metadata is read on first
 * request and then kept.
 */
#include "cgimagesourceref.h"

#include "metadataio.h"
#include "propertytree.h"

#include <QFileInfo>

#include <limits>

namespace imaging {

namespace {

CFTypeID sourceTypeId()
{
    // Initialised once on first call, so every source and CGImageSourceGetTypeID share one id.
    static const CFTypeID id = os::registerType("CGImageSource");
    return id;
}

const ImageSourceObject *sourceOf(CGImageSourceRef source)
{
    // Every public call below reaches its object through here and treats a null result as a
    // missing source.
    return os::objectOfType<ImageSourceObject>(source, sourceTypeId());
}

// The value of an option, or nullptr when the dictionary or the entry is absent.
CFTypeRef option(CFDictionaryRef options, const char *key)
{
    if (!options)
        return nullptr;
    // The key becomes a CFString only for the lookup and is released at once; under the Get rule
    // the returned value is not retained, so it stays owned by the dictionary.
    CFStringRef name = os::createString(QString::fromLatin1(key));
    CFTypeRef value = CFDictionaryGetValue(options, name);
    CFRelease(name);
    return value;
}

bool booleanOption(CFDictionaryRef options, const char *key)
{
    CFTypeRef value = option(options, key);
    // Only a CFBoolean that is true counts: a missing key, a number 1 or a string all give false.
    return value && CFGetTypeID(value) == CFBooleanGetTypeID() &&
           CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

// Per-thread, so one thread's create call cannot overwrite the reason another thread is about to
// read with CGImageSourceCopyOpenFailure.
thread_local QString t_openFailure;

QString failureMessage(const imagecodec::Input &input, const QString &reason)
{
    // Bytes in memory have no file name to show, so they get a message of their own instead of
    // CGImageSourceFailureText's form.
    if (input.path.isEmpty())
        return QStringLiteral("Could not read the image data: %1").arg(reason);
    return CGImageSourceFailureText(QFileInfo(input.path).fileName(), reason);
}

// Pixel facts read from the file's header, without decoding pixels.
QVariantMap pixelFacts(const ImageSourceObject &source, int index)
{
    // Image 0's facts were read when the source was probed; any other index calls
    // imagecodec::facts again on each request.
    const imagecodec::Facts f =
        index == 0 ? source.firstFacts() : imagecodec::facts(source.input(), index);
    QVariantMap facts;
    // An invalid size means no header facts were read; the map stays empty and the caller is left
    // with metadata and the DPI default.
    if (!f.size.isValid())
        return facts;
    facts.insert(QStringLiteral("PixelWidth"), f.size.width());
    facts.insert(QStringLiteral("PixelHeight"), f.size.height());
    facts.insert(QStringLiteral("Depth"), f.bitsPerComponent);
    facts.insert(QStringLiteral("HasAlpha"), f.hasAlpha);
    facts.insert(QStringLiteral("ColorModel"),
                 f.grey ? QStringLiteral("Gray") : QStringLiteral("RGB"));
    return facts;
}

} // namespace

ImageSourceObject::ImageSourceObject(imagecodec::Input input)
    : os::Object(sourceTypeId())
    , m_input(imagecodec::identified(std::move(input)))
{
    // The probe runs once, here; count, type and image 0's facts come from it for the object's
    // whole life.
    m_probe = imagecodec::probe(m_input);
    // An empty type marks input no decoder took; the create calls check type() and discard such an
    // object, taking m_failure as the open failure.
    if (!m_probe.type.isEmpty())
        m_type = os::createString(m_probe.type);
    else
        m_failure = failureMessage(m_input, m_probe.failure);
}

ImageSourceObject::~ImageSourceObject()
{
    // m_type is created only when the probe found a type, so a failed source has nothing to
    // release.
    if (m_type)
        CFRelease(m_type);
}

QVariantMap ImageSourceObject::metadata() const
{
    // The lock also covers the lazy read, so two threads asking at once read the metadata a single
    // time.
    QMutexLocker lock(&m_mutex);
    if (!m_metadata) {
        // Bytes are parsed in memory; a path is read from disk, so the file must still be there at
        // first use.
        m_metadata = m_input.path.isEmpty() ? metadataio::readBytes(m_input.bytes)
                                            : metadataio::readFile(m_input.path);
    }
    return *m_metadata;
}

QString ImageSourceObject::failure() const
{
    QMutexLocker lock(&m_mutex);
    return m_failure;
}

bool ImageSourceObject::decodeFailed() const
{
    QMutexLocker lock(&m_mutex);
    return m_decodeFailed;
}

void ImageSourceObject::noteFailure(const QString &reason, bool decoding) const
{
    QMutexLocker lock(&m_mutex);
    // Each failure replaces the previous message, so failure() reports only the latest one.
    m_failure = failureMessage(m_input, reason);
    // Once a decoding failure is recorded it stays; a later failure with decoding false cannot
    // clear it.
    m_decodeFailed = m_decodeFailed || decoding;
}

} // namespace imaging

using imaging::ImageSourceObject;

CFTypeID CGImageSourceGetTypeID()
{
    return imaging::sourceTypeId();
}

CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef)
{
    // An empty path marks a URL that is not a local file; it is caught before the file checks
    // below.
    const QString path = os::localFilePath(url);
    const QFileInfo info(path);
    if (path.isEmpty()) {
        imaging::t_openFailure = QStringLiteral("Could not read the image: it is not a local file");
        return nullptr;
    }
    // Checking the file system before constructing avoids probing a missing or unreadable file and
    // gives a precise cause such as "it is a folder".
    if (const QString cause = CGImageSourceUnreadableCause(path); !cause.isEmpty()) {
        CGImageSourceSetOpenFailure(info.fileName(), cause);
        return nullptr;
    }
    // The absolute path is stored so later metadata and decode calls do not depend on the current
    // directory.
    auto *source = new ImageSourceObject(imagecodec::Input{info.absoluteFilePath(), {}});
    if (!source->type()) {
        // The message is copied out before the object is released, since the object cannot be used
        // afterwards.
        imaging::t_openFailure = source->failure();
        CFRelease(source);
        return nullptr;
    }
    // Cleared on success so CGImageSourceCopyOpenFailure is empty after a source is returned.
    imaging::t_openFailure.clear();
    return source;
}

CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef options)
{
    if (!data) {
        // Empty data has no data object; the cause must not stay that of an earlier open.
        imaging::t_openFailure = imaging::failureMessage({}, QStringLiteral("there are no bytes"));
        return nullptr;
    }
    imagecodec::Input input{QString(), os::dataBytes(data)};
    input.typeHint = os::stringText(imaging::option(options, "kCGImageSourceTypeIdentifierHint"));
    auto *source = new ImageSourceObject(std::move(input));
    if (!source->type()) {
        imaging::t_openFailure = source->failure();
        CFRelease(source);
        return nullptr;
    }
    imaging::t_openFailure.clear();
    return source;
}

QString CGImageSourceCopyOpenFailure()
{
    return imaging::t_openFailure;
}

void CGImageSourceSetOpenFailure(const QString &fileName, const QString &cause)
{
    // With "a.jpg" and "it is a folder" this gives "Could not read “a.jpg”: it is a folder"; an
    // empty name gives "Could not read the image: it is a folder".
    imaging::t_openFailure = fileName.isEmpty()
                                 ? QStringLiteral("Could not read the image: %1").arg(cause)
                                 : CGImageSourceFailureText(fileName, cause);
}

QString CGImageSourceUnreadableCause(const QString &path)
{
    const QFileInfo info(path);
    // The order matters: a dangling symlink also fails exists(), so it is tested first to give the
    // more precise cause.
    if (info.isFile() && info.isReadable())
        return {};
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("the file it links to does not exist");
    if (!info.exists())
        return QStringLiteral("it does not exist");
    if (info.isDir())
        return QStringLiteral("it is a folder");
    if (!info.isFile())
        return QStringLiteral("it is not a file");
    // Reached only by an existing file whose isReadable() was false.
    return QStringLiteral("permission to read it is denied");
}

QString CGImageSourceFailureText(const QString &fileName, const QString &cause)
{
    return QStringLiteral("Could not read “%1”: %2").arg(fileName, cause);
}

QString CGImageSourceCopyFailure(CGImageSourceRef source)
{
    const ImageSourceObject *s = imaging::sourceOf(source);
    return s ? s->failure() : QString();
}

long CGImageSourceGetCount(CGImageSourceRef source)
{
    const ImageSourceObject *s = imaging::sourceOf(source);
    return s ? s->count() : 0;
}

CFStringRef CGImageSourceGetType(CGImageSourceRef source)
{
    const ImageSourceObject *s = imaging::sourceOf(source);
    return s ? s->type() : nullptr;
}

CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, long index, CFDictionaryRef)
{
    const ImageSourceObject *s = imaging::sourceOf(source);
    // count() comes from the probe, so the index is checked without decoding anything.
    if (!s || index < 0 || index >= s->count())
        return nullptr;
    // A remembered decoding failure of image 0 stops a second decode of the broken file; other
    // indices are still tried.
    if (index == 0 && s->decodeFailed())
        return nullptr;
    // A camera's Adobe RGB photo without a profile is converted as a profiled one is, so that its
    // pixels are sRGB as the saved file will say.
    const QColorSpace untagged = index == 0 && metadataio::marksAdobeRgb(s->metadata())
                                     ? QColorSpace(QColorSpace::AdobeRgb)
                                     : QColorSpace();
    const framework::Result<QImage> image = imagecodec::decode(s->input(), int(index), untagged);
    if (!image) {
        // Only a failure at index 0 becomes sticky; at another index it just updates the message.
        s->noteFailure(image.cause(), index == 0);
        return nullptr;
    }
    return CGImageCreateWithQImage(*image);
}

CFDictionaryRef CGImageSourceCopyPropertiesAtIndex(CGImageSourceRef source, long index,
                                                   CFDictionaryRef)
{
    const ImageSourceObject *s = imaging::sourceOf(source);
    if (!s || index < 0 || index >= s->count())
        return nullptr;
    // Metadata groups are offered only for image 0; the pixel facts are inserted over them, so
    // header values win over metadata keys of the same name.
    QVariantMap properties = index == 0 ? s->metadata() : QVariantMap();
    const QVariantMap facts = imaging::pixelFacts(*s, int(index));
    for (auto it = facts.begin(); it != facts.end(); ++it)
        properties.insert(it.key(), it.value());
    // Only DPIWidth is tested: when metadata gave no resolution both keys default to 72, but a
    // DPIWidth alone leaves DPIHeight absent.
    if (!properties.contains(QStringLiteral("DPIWidth"))) {
        properties.insert(QStringLiteral("DPIWidth"), 72);
        properties.insert(QStringLiteral("DPIHeight"), 72);
    }
    return propertytree::createDictionary(properties);
}

CFDictionaryRef CGImageSourceCopyProperties(CGImageSourceRef source, CFDictionaryRef)
{
    const ImageSourceObject *s = imaging::sourceOf(source);
    if (!s)
        return nullptr;
    // Memory sources report their byte count; file sources ask the file system now, so the size is
    // the file's current one.
    const qint64 size =
        s->input().path.isEmpty() ? s->input().bytes.size() : QFileInfo(s->input().path).size();
    return propertytree::createDictionary({{QStringLiteral("FileSize"), qlonglong(size)}});
}

CGImageRef CGImageSourceCreateThumbnailAtIndex(CGImageSourceRef source, long index,
                                               CFDictionaryRef options)
{
    const ImageSourceObject *s = imaging::sourceOf(source);
    if (!s || index < 0 || index >= s->count())
        return nullptr;
    // With no usable max-size option the thumbnail is not limited.
    int maxSize = std::numeric_limits<int>::max();
    if (CFTypeRef value = imaging::option(options, "kCGImageSourceThumbnailMaxPixelSize");
        value && CFGetTypeID(value) == CFNumberGetTypeID()) {
        qint64 n = 0;
        // Read as 64-bit so any integer CFNumber fits; a value of 0 or less is ignored and a
        // larger one clamped, e.g. 5000000000 becomes INT_MAX.
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &n);
        if (n > 0)
            maxSize = int(std::min<qint64>(n, maxSize));
    }
    int orientation = 1;
    // Orientation comes from metadata only for image 0 and only when the transform is asked for;
    // it defaults to 1 when absent.
    if (imaging::booleanOption(options, "kCGImageSourceCreateThumbnailWithTransform") && index == 0)
        orientation = s->metadata().value(QStringLiteral("Orientation"), 1).toInt();
    const bool always =
        imaging::booleanOption(options, "kCGImageSourceCreateThumbnailFromImageAlways");
    // The same sticky rule as CreateImageAtIndex, tested before the thumbnail is made.
    if (index == 0 && s->decodeFailed())
        return nullptr;
    const framework::Result<QImage> thumbnail =
        imagecodec::thumbnail(s->input(), int(index), maxSize, always, orientation);
    if (!thumbnail) {
        s->noteFailure(thumbnail.cause(), index == 0);
        return nullptr;
    }
    return CGImageCreateWithQImage(*thumbnail);
}

CFArrayRef CGImageSourceCopyTypeIdentifiers()
{
    return propertytree::createStringArray(imagecodec::readableTypes());
}
