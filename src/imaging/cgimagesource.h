#pragma once

#include "imaging/cgimagesourceref.h"
#include "platform/cftype.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class CFData;
class CFString;
class CGImage;
class CGImageProperties;
class FileTypeSet;
class FolderItem;

// The image file reader: opens an image file (or data in memory) and hands out its images with
// their property dictionaries, thumbnails and the file's format. The decoder is chosen by the
// content, never by the name. Every failure to open or decode gives nil, never an exception.
//
// Readers are used on the GUI thread and on the alignment worker; each caller uses its own.
// Dictionaries handed out are immutable copies: take a mutable clone to edit one.
class CGImageSource : public CFType
{
public:
    using CFType::CFType;

    // Cleared to 0 by Image and by ImageProperties (for an index in range); never anything else.
    qint32 LastError = 0;

    // A thumbnail turned upright by the image's orientation, no larger than maxPixelSize on its
    // longer side, from the file's embedded preview unless `always` or there is none. No
    // properties.
    virtual std::shared_ptr<CGImage> Thumbnail(qint32 index, qint32 maxPixelSize, bool always);
    // The number of images in the file.
    virtual qint32 Count();
    // Image `index` (from 0) with its properties; nil when it cannot be decoded.
    virtual std::shared_ptr<CGImage> Image(qint32 index);
    // The type identifier of the file's format; nil when there is none.
    virtual std::shared_ptr<CFString> Format();
    // The container's properties (not an image's).
    virtual std::shared_ptr<CGImageProperties> Properties();
    // Image `index`'s properties; nil for an index below 0 or not below Count.
    virtual std::shared_ptr<CGImageProperties> ImageProperties(qint32 index);

    // Why the last Image or Thumbnail gave nil, as "Could not read “name”: reason"; empty while
    // none did. A file whose picture failed to decode is not decoded again.
    QString FailureMessage() const;
    // Why the last CreateWithFile, CreateWithURL or CreateWithCFData on this thread gave nil, in
    // the same form (the file does not exist, is a folder, may not be read, is damaged, cut
    // short, claims an absurd size, is no image...); empty when it gave a reader.
    static QString OpenFailureMessage();
    // The same form for a cause found by a caller with the picture in hand.
    static QString ReadFailureMessage(const QString &fileName, const QString &cause);

    // A reader for an existing, readable file that is not a folder; nil otherwise. A symbolic link
    // opens its target; a broken one gives nil.
    static std::shared_ptr<CGImageSource> CreateWithFile(const std::shared_ptr<FolderItem> &file);
    // Nil for a nil or non-local URL and for content no decoder reads. The URL is not retained.
    static std::shared_ptr<CGImageSource> CreateWithURL(CFTypeRef url);
    // NilObjectException for nil data. typeHint: the type identifier the bytes were handed over
    // as, which names the format only where their content cannot.
    static std::shared_ptr<CGImageSource> CreateWithCFData(const std::shared_ptr<CFData> &data,
                                                           const QString &typeHint = QString());
    // The file types the decoders read; the same object on every call.
    static std::shared_ptr<FileTypeSet> SupportedTypes();

    CGImageSourceRef sourceRef() const { return static_cast<CGImageSourceRef>(Handle()); }
};
