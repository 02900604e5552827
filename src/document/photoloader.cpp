#include "photoloader.h"

#include "document/photodocument.h"

#include "framework/folderitem.h"
#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>

namespace photoloader {

namespace {

// The reader's form of a failure, for the causes found here rather than by the reader.
QString couldNotRead(const shell::FileItem &file, const QString &cause)
{
    return QStringLiteral("Could not read “%1”: %2")
        .arg(file ? file->DisplayName() : QString(), cause);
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
    Decoded result;
    std::shared_ptr<CGImageSource> source = file ? CGImageSource::CreateWithFile(file) : nullptr;
    std::shared_ptr<CGImage> image;
    if (source && source->Count() > 0)
        image = source->Image(0);
    if (!image || image->Width() <= 0 || image->Height() <= 0) {
        result.failure = Failure::NotAnImage;
        result.reason = !source ? CGImageSource::OpenFailureMessage()
                        : image || source->Count() <= 0
                            ? couldNotRead(file, QStringLiteral("it holds no picture"))
                            : source->FailureMessage();
        return result;
    }
    try {
        result.image = image->ApplyOrientation();
        result.thumbnail = PhotoDocument::MakeThumbnail(result.image, 128, 100);
    } catch (const std::exception &) {
        // Out of memory for the turned copy, or a picture without pixels.
        result = Decoded();
        result.failure = Failure::NotAnImage;
        result.reason = couldNotRead(file,
                                     QStringLiteral("there is not enough memory to turn it "
                                                    "upright"));
    }
    return result;
}

struct BatchDecoder::Slot
{
    QMutex mutex;
    bool done = false;
    Decoded result;
    // Woken when done; the waiting GUI thread runs its event loop meanwhile.
    QEventLoop *waiting = nullptr;
};

BatchDecoder::BatchDecoder(const std::vector<shell::FileItem> &files)
    : m_cancel(std::make_shared<std::atomic<bool>>(false))
    , m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(
        std::max(1, std::min(QThread::idealThreadCount(), int(files.size()))));
    for (const shell::FileItem &file : files) {
        auto slot = std::make_shared<Slot>();
        m_slots.push_back(slot);
        m_pool->start([slot, file, cancel = m_cancel] {
            Decoded result;
            if (!cancel->load())
                result = decode(file);
            QMutexLocker lock(&slot->mutex);
            slot->result = std::move(result);
            slot->done = true;
            if (slot->waiting)
                QMetaObject::invokeMethod(slot->waiting, "quit", Qt::QueuedConnection);
        });
    }
}

BatchDecoder::~BatchDecoder()
{
    cancel();
    m_pool->waitForDone();
}

Decoded BatchDecoder::take(int i)
{
    Slot &slot = *m_slots.at(size_t(i));
    QEventLoop loop;
    {
        QMutexLocker lock(&slot.mutex);
        if (!slot.done) {
            slot.waiting = &loop;
            lock.unlock();
            loop.exec();
            lock.relock();
            slot.waiting = nullptr;
            if (!slot.done) {
                // The wait was ended from outside (the program quits): nothing more is decoded.
                m_cancel->store(true);
                return Decoded();
            }
        }
    }
    QMutexLocker lock(&slot.mutex);
    return std::exchange(slot.result, Decoded());
}

void BatchDecoder::cancel()
{
    m_cancel->store(true);
}

} // namespace photoloader
