#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CGImage;
class FolderItem;

// The one way the program reads a batch of photos: image 0 of each file, decoded on helper
// threads while the caller goes on. A batch of up to twice as many files as cores is decoded all
// at once, so that the cores share the work evenly (three photos on two cores take one and a half
// photo times, not two); a larger one a file a core at a time, which bounds the decoders' working
// memory. The files are started in batch order.
class ImageBatchDecoder
{
public:
    // What one file gave.
    struct Result
    {
        // Image 0 with its properties, as CGImageSource::CreateWithFile(file)->Image(0) gives it;
        // nil when the file cannot be opened, holds no picture or cannot be decoded.
        std::shared_ptr<CGImage> image;
        // Why the image is nil, as the reader words it: "Could not read “name”: cause"; empty
        // when it gave no reason (out of memory, a file without pictures).
        QString reason;
        // The batch was cancelled before this file was started: it was not read.
        bool cancelled = false;
    };
    // Called once for every file, on the helper thread that read it, as soon as it is read: the
    // place for the work a caller adds to each photo (turning it upright, a thumbnail), which so
    // runs in parallel too. Must not throw.
    using Then = std::function<void(int index, Result &&result)>;

    // Starts reading at once and returns without waiting.
    ImageBatchDecoder(std::vector<std::shared_ptr<FolderItem>> files, Then then);
    // Cancels, then waits for the files already started.
    ~ImageBatchDecoder();
    ImageBatchDecoder(const ImageBatchDecoder &) = delete;
    ImageBatchDecoder &operator=(const ImageBatchDecoder &) = delete;

    // Files not started yet are not read: `then` gets them as cancelled. Any thread.
    void cancel();
    // Returns once `then` has returned for every file. The owner's thread only.
    void wait();

    // The batch read while the caller waits, the results in batch order. Any thread.
    static std::vector<Result> decodeAll(const std::vector<std::shared_ptr<FolderItem>> &files);
    // One file read on the calling thread, as a batch reads each of its files.
    static Result decodeFile(const std::shared_ptr<FolderItem> &file);
    // An encoded picture held in memory (one pasted) read the same way; typeHint is the type
    // identifier it was handed over as (see CGImageSource::CreateWithCFData). The bytes are let go
    // of once the picture is decoded: give the only reference to keep the memory down.
    static Result decodeData(QByteArray bytes, const QString &typeHint);
    // Why decodeData gave nothing when there was no memory for the picture, in its words; also
    // for bytes that did not fit in memory before they could be handed to it.
    static QString noMemoryForDataReason();
    // The threads that read a batch of `files` files on `cores` cores.
    static int threadsFor(int files, int cores);

private:
    const std::vector<std::shared_ptr<FolderItem>> m_files;
    const Then m_then;
    std::atomic<bool> m_cancel{false};
    // Runs the batch, itself one of its readers; the others are its own helpers.
    std::thread m_runner;
};
