#pragma once

#include <QString>

#include <memory>
#include <vector>

class CFData;
class CFDictionary;
class CGImage;
class FileTypeSet;
class FolderItem;
namespace imaging {
class ImageDestinationObject;
}

// The image file writer: collects images and writes them, each with its property dictionary, into
// one file or into memory, in the format a type identifier names, at a compression quality. Error
// holds the text of how the last write ended.
//
// A file is written completely to a temporary file in its folder and then renamed over the target:
// a failed save reports its failure and leaves an existing file as it was. Every image entry is
// checked before anything is written. A write runs on its caller's thread; a writer is never shared
// between threads.
class CGImageDestination
{
public:
    CGImageDestination() = default;
    virtual ~CGImageDestination() = default;
    CGImageDestination(const CGImageDestination &) = delete;
    CGImageDestination &operator=(const CGImageDestination &) = delete;

    // The images to write, in order.
    std::vector<std::shared_ptr<CGImage>> Images;
    // Not used by the writer; callers may keep a dictionary here.
    std::shared_ptr<CFDictionary> Properties;
    // The localised text of the last write's outcome; empty before the first.
    QString Error;

    // Appends the image (a nil entry too, which makes the next write fail).
    virtual void Add(const std::shared_ptr<CGImage> &image);
    // Writes all images to the file as the given type with the quality (0 to 1) for lossy formats.
    // True when the file was written completely.
    virtual bool Save(const std::shared_ptr<FolderItem> &file, const QString &typeIdentifier,
                      float quality);
    // The same into memory: the encoded file, or nil.
    virtual std::shared_ptr<CFData> GetCFData(const QString &typeIdentifier, float quality);

    // The file types we can write; the same object on every call.
    static std::shared_ptr<FileTypeSet> SupportedTypes();

    static QString kErrorNone(const QString &language = QString());
    static QString kErrorNoImages(const QString &language = QString());
    static QString kErrorCFURLisNil(const QString &language = QString());
    static QString kErrorCFDataIsNil(const QString &language = QString());
    static QString kErrorCGImageDestinationIsNil(const QString &language = QString());
    static QString kErrorFinalizeFailed(const QString &language = QString());

private:
    // Adds every image with a writable copy of its properties to the destination and finalises it.
    bool Complete(imaging::ImageDestinationObject *destination, qint64 lastIndex, double quality);
    // False, with Error set, when there is no image or an entry is nil.
    bool checkImages();
};
