/*
 * Puts the C-style image source functions behind a shared-pointer class used by the rest of the
 * program. Readers are opened from a folder item, a URL or bytes in memory, each with caching
 * turned off, and then hand out images, thumbnails, the format and property dictionaries.
 * CreateWithFile checks the file first and records each cause of failure for OpenFailureMessage
 * before going through CreateWithURL. The list of readable types is built once and shared behind a
 * mutex, as readers run on more than one thread.
 */
#include "cgimagesource.h"

#include "cgimage.h"
#include "filetypeset.h"

#include "metadata/cgimageproperties.h"
#include "platform/cfarray.h"
#include "platform/cfboolean.h"
#include "platform/cfdata.h"
#include "platform/cfdictionary.h"
#include "platform/cfnumber.h"
#include "platform/cfstring.h"
#include "platform/cfurl.h"
#include "platform/corefoundation.h"

#include "framework/exceptions.h"
#include "framework/folderitem.h"

#include <QMutex>

namespace {

// A new options dictionary with "should cache" off, as every open and property read asks for.
std::shared_ptr<CFDictionary> noCacheOptions()
{
    // A fresh dictionary each call, so CreateWithCFData can add its type hint without changing any
    // other caller's options.
    auto options = std::make_shared<CFDictionary>();
    options->SetValue(CoreFoundation::k(QStringLiteral("kCGImageSourceShouldCache")),
                      std::make_shared<CFBoolean>(false));
    return options;
}

// Guards the lazy build of s_supportedTypes, which may be asked for from the GUI thread and the
// worker at once.
QMutex s_typesMutex;
std::shared_ptr<FileTypeSet> s_supportedTypes;

} // namespace

std::shared_ptr<CGImage> CGImageSource::Thumbnail(qint32 index, qint32 maxPixelSize, bool always)
{
    auto options = std::make_shared<CFDictionary>();
    auto key = [](const char *name) {
        return CoreFoundation::k(QString::fromLatin1(name));
    };
    // Turns the thumbnail upright by the image's orientation.
    options->SetValue(key("kCGImageSourceCreateThumbnailWithTransform"),
                      std::make_shared<CFBoolean>(true));
    // Decodes the full image when the file has no embedded preview, so a file without one still
    // gives a thumbnail.
    options->SetValue(key("kCGImageSourceCreateThumbnailFromImageIfAbsent"),
                      std::make_shared<CFBoolean>(true));
    options->SetValue(key("kCGImageSourceThumbnailMaxPixelSize"),
                      std::make_shared<CFNumber>(maxPixelSize));
    options->SetValue(key("kCGImageSourceShouldCache"), std::make_shared<CFBoolean>(false));
    // When true, the embedded preview is ignored and the thumbnail is always made from the full
    // image.
    options->SetValue(key("kCGImageSourceCreateThumbnailFromImageAlways"),
                      std::make_shared<CFBoolean>(always));
    CGImageRef thumbnail =
        CGImageSourceCreateThumbnailAtIndex(sourceRef(), index, options->dictionaryRef());
    if (!thumbnail)
        return nullptr;
    return std::make_shared<CGImage>(thumbnail, false);
}

qint32 CGImageSource::Count()
{
    return qint32(CGImageSourceGetCount(sourceRef()));
}

std::shared_ptr<CGImage> CGImageSource::Image(qint32 index)
{
    LastError = 0;
    auto options = std::make_shared<CFDictionary>();
    // An empty options dictionary is passed here and to the property read below.
    CGImageRef ref = CGImageSourceCreateImageAtIndex(sourceRef(), index, options->dictionaryRef());
    if (!ref)
        return nullptr;
    auto image = std::make_shared<CGImage>(ref, false);
    // A failed property read does not fail the image: it is returned with no Properties.
    if (CFDictionaryRef properties =
            CGImageSourceCopyPropertiesAtIndex(sourceRef(), index, options->dictionaryRef()))
        image->Properties = std::make_shared<CGImageProperties>(properties, false);
    return image;
}

std::shared_ptr<CFString> CGImageSource::Format()
{
    return CFString::Create(CGImageSourceGetType(sourceRef()), true);
}

std::shared_ptr<CGImageProperties> CGImageSource::Properties()
{
    CFDictionaryRef properties = CGImageSourceCopyProperties(sourceRef(), nullptr);
    if (!properties)
        return nullptr;
    return std::make_shared<CGImageProperties>(properties, false);
}

std::shared_ptr<CGImageProperties> CGImageSource::ImageProperties(qint32 index)
{
    // The index is checked against Count first, so an index out of range returns nil without
    // touching LastError.
    if (index < 0 || index >= Count())
        return nullptr;
    LastError = 0;
    CFDictionaryRef properties =
        CGImageSourceCopyPropertiesAtIndex(sourceRef(), index, noCacheOptions()->dictionaryRef());
    if (!properties)
        return nullptr;
    return std::make_shared<CGImageProperties>(properties, false);
}

QString CGImageSource::FailureMessage() const
{
    return CGImageSourceCopyFailure(sourceRef());
}

QString CGImageSource::OpenFailureMessage()
{
    return CGImageSourceCopyOpenFailure();
}

QString CGImageSource::ReadFailureMessage(const QString &fileName, const QString &cause)
{
    return CGImageSourceFailureText(fileName, cause);
}

std::shared_ptr<CGImageSource>
CGImageSource::CreateWithFile(const std::shared_ptr<FolderItem> &file)
{
    // Every nil result leaves its cause for OpenFailureMessage, here or in CreateWithURL.
    const auto fail = [&file](const QString &cause) {
        CGImageSourceSetOpenFailure(file ? file->DisplayName() : QString(), cause);
        return nullptr;
    };
    if (!file)
        return fail(QStringLiteral("there is no file"));
    if (!file->Exists() || file->Directory() || !file->IsReadable()) {
        // The helper's more precise cause is used when it finds one; otherwise the generic text
        // stands.
        const QString cause = CGImageSourceUnreadableCause(file->NativePath());
        return fail(cause.isEmpty() ? QStringLiteral("it cannot be read") : cause);
    }
    std::shared_ptr<FolderItem> item = file;
    // A link is looked up again by its name through its parent; when there is no parent, or the
    // result is still a link, the open fails as a broken link.
    if (item->Alias()) {
        if (const auto parent = item->Parent())
            item = parent->Child(item->Name());
    }
    if (!item || item->Alias())
        return fail(QStringLiteral("the link to it cannot be followed"));
    const auto url = CFURL::CreateWithFolderitem(item);
    if (!url)
        return fail(QStringLiteral("no address can be made for it"));
    return CreateWithURL(url->Handle());
}

std::shared_ptr<CGImageSource> CGImageSource::CreateWithURL(CFTypeRef url)
{
    // Anything that is not a URL object gives nil, whatever its type.
    if (!url || CFGetTypeID(url) != CFURLGetTypeID())
        return nullptr;
    CGImageSourceRef source =
        CGImageSourceCreateWithURL(static_cast<CFURLRef>(url), noCacheOptions()->dictionaryRef());
    if (!source)
        return nullptr;
    return std::make_shared<CGImageSource>(source, false);
}

std::shared_ptr<CGImageSource> CGImageSource::CreateWithCFData(const std::shared_ptr<CFData> &data,
                                                               const QString &typeHint)
{
    // Unlike the other constructors, nil data throws rather than giving nil.
    if (!data)
        throw NilObjectException();
    const std::shared_ptr<CFDictionary> options = noCacheOptions();
    // The hint is only added when there is one, so an empty string leaves the format to be found
    // from the content alone.
    if (!typeHint.isEmpty())
        options->SetValue(CoreFoundation::k(QStringLiteral("kCGImageSourceTypeIdentifierHint")),
                          std::make_shared<CFString>(typeHint));
    CGImageSourceRef source =
        CGImageSourceCreateWithData(data->dataRef(), options->dictionaryRef());
    if (!source)
        return nullptr;
    return std::make_shared<CGImageSource>(source, false);
}

std::shared_ptr<FileTypeSet> CGImageSource::SupportedTypes()
{
    QMutexLocker lock(&s_typesMutex);
    // Built by the first caller only; every later call returns the same set.
    if (!s_supportedTypes) {
        s_supportedTypes = FileTypeSet::CreateFromUTIList(
            std::make_shared<CFArray>(CGImageSourceCopyTypeIdentifiers(), false));
    }
    return s_supportedTypes;
}
