#include "photoloader.h"

#include "document/photodocument.h"

#include "framework/folderitem.h"
#include "framework/nestedloop.h"
#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"
#include "imaging/imagebatchdecoder.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>

#include <utility>

namespace photoloader {

namespace {

ReadHook s_readHook;

// Turns a photo the batch decoder read upright and makes its thumbnail; a file it could not read
// becomes a NotAnImage failure in the reader's words.
Decoded finish(const shell::FileItem &file, ImageBatchDecoder::Result &&read)
{
    Decoded result;
    if (!read.image) {
        result.failure = Failure::NotAnImage;
        result.reason = std::move(read.reason);
        return result;
    }
    try {
        result.image = read.image->ApplyOrientation();
        result.thumbnail = PhotoDocument::MakeThumbnail(result.image, 128, 100);
    } catch (const std::exception &) {
        // Out of memory for the turned copy, or a picture without pixels.
        result = Decoded();
        result.failure = Failure::NotAnImage;
        const QString cause = QStringLiteral("there is not enough memory to turn it upright");
        result.reason = file ? CGImageSource::ReadFailureMessage(file->DisplayName(), cause)
                             : QStringLiteral("Could not read the image data: %1").arg(cause);
    }
    return result;
}

void walk(const shell::FileItem &folder, int top, int depth, std::vector<Entry> &out,
          const std::atomic<bool> *cancel)
{
    const int count = folder->Count();
    for (int i = 1; i <= count; ++i) {
        if (cancel && cancel->load())
            return;
        shell::FileItem item = folder->TrueItem(i);
        if (!item)
            continue;
        const bool hidden = !item->Visible();
        if (item->Alias()) {
            // A link inside a folder: a file behind it is opened, a folder behind it is not
            // entered (links can make loops).
            if (QFileInfo(item->NativePath()).isDir())
                continue;
        } else if (item->Directory()) {
            if (depth < kMaxFolderDepth)
                walk(item, top, depth + 1, out, cancel);
            continue;
        }
        Entry entry{top, item, Failure::None, hidden};
        if (!item->Exists() || !item->IsReadable())
            entry.failure = Failure::Missing;
        out.push_back(std::move(entry));
    }
}

} // namespace

std::vector<Entry> expand(const shell::FileItemList &items, const std::atomic<bool> *cancel)
{
    std::vector<Entry> out;
    for (int top = 0; top < int(items.size()); ++top) {
        if (cancel && cancel->load())
            break;
        const shell::FileItem &item = items[size_t(top)];
        if (!item) {
            out.push_back({top, nullptr, Failure::BrokenReference, false});
            continue;
        }
        if (!item->Exists() || !item->IsReadable()) {
            out.push_back({top, item, Failure::Missing, false});
            continue;
        }
        // The user chose this item, so a link to a folder given here is walked.
        if (item->Directory() || (item->Alias() && QFileInfo(item->NativePath()).isDir())) {
            walk(shell::fileItem(QFileInfo(item->NativePath()).canonicalFilePath()),
                 top,
                 1,
                 out,
                 cancel);
            continue;
        }
        out.push_back({top, item, Failure::None, false});
    }
    return out;
}

Decoded decode(const shell::FileItem &file)
{
    return finish(file, ImageBatchDecoder::decodeFile(file));
}

Decoded decodeData(QByteArray bytes, const QString &typeHint)
{
    return finish(nullptr, ImageBatchDecoder::decodeData(std::move(bytes), typeHint));
}

struct BatchDecoder::Slot
{
    QMutex mutex;
    bool done = false;
    Decoded result;
    // Woken when done; the waiting GUI thread runs its event loop meanwhile.
    QEventLoop *waiting = nullptr;
};

void setReadHookForTesting(ReadHook hook)
{
    s_readHook = std::move(hook);
}

BatchDecoder::BatchDecoder(const std::vector<shell::FileItem> &files)
{
    for (size_t i = 0; i < files.size(); ++i)
        m_slots.push_back(std::make_unique<Slot>());
    m_reader = std::make_unique<ImageBatchDecoder>(
        files, [this, files, hook = s_readHook](int i, ImageBatchDecoder::Result &&read) {
            if (hook && !read.cancelled)
                hook(files[size_t(i)]);
            Decoded result = read.cancelled ? Decoded() : finish(files[size_t(i)], std::move(read));
            Slot &slot = *m_slots[size_t(i)];
            QMutexLocker lock(&slot.mutex);
            slot.result = std::move(result);
            slot.done = true;
            if (slot.waiting)
                QMetaObject::invokeMethod(slot.waiting, "quit", Qt::QueuedConnection);
        });
}

BatchDecoder::~BatchDecoder() = default;

Decoded BatchDecoder::take(int i)
{
    Slot &slot = *m_slots.at(size_t(i));
    QEventLoop loop;
    {
        QMutexLocker lock(&slot.mutex);
        if (!slot.done) {
            slot.waiting = &loop;
            lock.unlock();
            const framework::NestedLoop marked;
            loop.exec();
            lock.relock();
            slot.waiting = nullptr;
            if (!slot.done) {
                // The wait was ended from outside (the program quits): nothing more is decoded.
                m_reader->cancel();
                return Decoded();
            }
        }
    }
    QMutexLocker lock(&slot.mutex);
    return std::exchange(slot.result, Decoded());
}

void BatchDecoder::cancel()
{
    m_reader->cancel();
}

} // namespace photoloader
