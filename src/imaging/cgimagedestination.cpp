/*
 * Writes the collected images to a file URL or to a growing data object. Save and GetCFData follow
 * the same order: check the entries, reset Error, create a destination sized for the image count,
 * then let Complete add each image with its own properties and finalise. Each step that fails
 * stores one of the localised kError texts and stops there. SupportedTypes builds its type set
 * once and shares it with every caller.
 */
#include "cgimagedestination.h"

#include "cgimage.h"
#include "cgimagedestinationref.h"
#include "filetypeset.h"

#include "metadata/cgimageproperties.h"
#include "platform/cfarray.h"
#include "platform/cfdata.h"
#include "platform/cfstring.h"
#include "platform/cfurl.h"

#include "framework/folderitem.h"
#include "framework/localized.h"

#include <QMutex>
#include <QThread>

namespace {

// Guards the lazily built set, since SupportedTypes is static and may be reached from more than
// one writer.
QMutex s_typesMutex;
std::shared_ptr<FileTypeSet> s_supportedTypes;

} // namespace

// Each use defines one of the static kError text functions declared in the header, with its
// English text. The macro is undefined after the last use.
#define GLARVIN_DESTINATION_TEXT(name, english)                                                    \
    GLARVIN_LOCALIZED_TEXT(CGImageDestination, "CGImageDestination", name, english)

GLARVIN_DESTINATION_TEXT(kErrorNone, QStringLiteral("None"))
GLARVIN_DESTINATION_TEXT(kErrorNoImages, QStringLiteral("No valid images to save"))
GLARVIN_DESTINATION_TEXT(kErrorCFURLisNil, QStringLiteral("Unable to get the path to the file"))
GLARVIN_DESTINATION_TEXT(kErrorCFDataIsNil,
                         QStringLiteral("Unable to allocate the memory to save to"))
GLARVIN_DESTINATION_TEXT(kErrorCGImageDestinationIsNil,
                         QStringLiteral("Location to save to is invalid"))
GLARVIN_DESTINATION_TEXT(kErrorFinalizeFailed,
                         QStringLiteral("Saving failed at finalization stage"))

#undef GLARVIN_DESTINATION_TEXT

void CGImageDestination::Add(const std::shared_ptr<CGImage> &image)
{
    Images.push_back(image);
}

// Fails on an empty list and on any entry that is nil or has no image. For example, a list holding
// one good image and one nil entry fails as a whole.
bool CGImageDestination::checkImages()
{
    if (Images.empty()) {
        Error = kErrorNoImages();
        return false;
    }
    for (const auto &image : Images) {
        if (!image || !image->imageRef()) {
            Error = kErrorNoImages();
            return false;
        }
    }
    return true;
}

bool CGImageDestination::Save(const std::shared_ptr<FolderItem> &file,
                              const QString &typeIdentifier, float quality)
{
    // The check runs before Error is reset, so a rejected list leaves the NoImages text in Error.
    if (!checkImages())
        return false;
    Error = kErrorNone();
    // A nil file yields no URL and is reported the same way as a URL that could not be made.
    const auto url = file ? CFURL::CreateWithFolderitem(file) : nullptr;
    if (!url) {
        Error = kErrorCFURLisNil();
        return false;
    }
    const auto type = std::make_shared<CFString>(typeIdentifier);
    // Every format we write holds one image; asking for several fails instead of silently
    // writing only the first.
    CGImageDestinationRef destination = CGImageDestinationCreateWithURL(
        url->urlRef(), type->stringRef(), long(Images.size()), nullptr);
    if (!destination) {
        Error = kErrorCGImageDestinationIsNil();
        return false;
    }
    // The last index is the count minus one: three images give 2, and Complete loops from 0 to 2
    // inclusive. Because checkImages rejected an empty list, this index is never -1.
    return Complete(destination, qint64(Images.size()) - 1, quality);
}

std::shared_ptr<CFData> CGImageDestination::GetCFData(const QString &typeIdentifier, float quality)
{
    if (!checkImages())
        return nullptr;
    Error = kErrorNone();
    const auto data = CFData::CreateMutable(0);
    if (!data) {
        Error = kErrorCFDataIsNil();
        return nullptr;
    }
    const auto type = std::make_shared<CFString>(typeIdentifier);
    // The destination writes into the data object itself, so data holds the encoded file once
    // finalisation succeeds.
    CGImageDestinationRef destination = CGImageDestinationCreateWithData(
        const_cast<CFMutableDataRef>(static_cast<CFDataRef>(data->dataRef())),
        type->stringRef(),
        long(Images.size()),
        nullptr);
    if (!destination) {
        Error = kErrorCGImageDestinationIsNil();
        return nullptr;
    }
    return Complete(destination, qint64(Images.size()) - 1, quality) ? data : nullptr;
}

bool CGImageDestination::Complete(CGImageDestinationRef destination, qint64 lastIndex,
                                  double quality)
{
    for (qint64 i = 0; i <= lastIndex; ++i) {
        const std::shared_ptr<CGImage> &image = Images[size_t(i)];
        // The writer works on its own deep copy: the image's dictionary is never changed.
        std::shared_ptr<CGImageProperties> properties;
        // An image without properties gets a fresh empty dictionary, so the alpha and quality keys
        // can still be set.
        if (image->Properties)
            properties =
                std::make_shared<CGImageProperties>(image->Properties->CreateMutableClone(), false);
        else
            properties = std::make_shared<CGImageProperties>();
        // The alpha flag comes from the pixels and overrides whatever the copied dictionary said.
        properties->setHasAlpha(image->HasMask());
        properties->setLosslessQuality(float(quality));
        CGImageDestinationAddImage(destination, image->imageRef(), properties->dictionaryRef());
        QThread::yieldCurrentThread();
    }
    const bool written = CGImageDestinationFinalize(destination);
    // The writer's own failure reason, when it gives one, is appended after a colon.
    if (!written) {
        const QString why = CGImageDestinationCopyFailure(destination);
        Error = why.isEmpty() ? kErrorFinalizeFailed()
                              : kErrorFinalizeFailed() + QStringLiteral(": ") + why;
    }
    // The destination is released whether or not finalisation succeeded.
    CFRelease(destination);
    return written;
}

std::shared_ptr<FileTypeSet> CGImageDestination::SupportedTypes()
{
    QMutexLocker lock(&s_typesMutex);
    if (!s_supportedTypes) {
        s_supportedTypes = FileTypeSet::CreateFromUTIList(
            std::make_shared<CFArray>(CGImageDestinationCopyTypeIdentifiers(), false));
    }
    return s_supportedTypes;
}
