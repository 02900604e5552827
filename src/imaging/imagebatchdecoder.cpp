/*
 * Decodes a list of files on parallel workers driven by one runner thread and hands each result to
 * the callback as soon as it is ready. A shared atomic flag lets cancel turn files not yet started
 * into cancelled results. The destructor cancels and then joins, so the files and the callback
 * outlive every worker. decodeFile and decodeData turn a source's first image into a picture or a
 * reason.
 */
#include "imagebatchdecoder.h"

#include "cgimage.h"
#include "cgimagesource.h"

#include "effects/parallelrows.h"
#include "framework/folderitem.h"
#include "platform/cfdata.h"
#include "framework/threadstart.h"

#include <algorithm>
#include <exception>

ImageBatchDecoder::ImageBatchDecoder(std::vector<std::shared_ptr<FolderItem>> files, Then then)
    : m_files(std::move(files))
    , m_then(std::move(then))
{
    if (m_files.empty())
        return;
    // Captures this, so the object must outlive the runner; the destructor joins it before any
    // member goes.
    const auto run = [this] {
        const int count = int(m_files.size());
        effects::forEachIndex(count, threadsFor(count, effects::usableCores()), [this](int i) {
            Result result;
            // Checked only as each file starts: a cancel does not stop a file already being
            // decoded.
            if (m_cancel.load())
                result.cancelled = true;
            else
                result = decodeFile(m_files[size_t(i)]);
            m_then(i, std::move(result));
        });
    };
    // No thread for the batch: it is read here, before the constructor returns.
    if (framework::startThread(m_runner, run))
        run();
}

ImageBatchDecoder::~ImageBatchDecoder()
{
    cancel();
    wait();
}

void ImageBatchDecoder::cancel()
{
    m_cancel.store(true);
}

void ImageBatchDecoder::wait()
{
    if (m_runner.joinable())
        m_runner.join();
}

std::vector<ImageBatchDecoder::Result>
ImageBatchDecoder::decodeAll(const std::vector<std::shared_ptr<FolderItem>> &files)
{
    std::vector<Result> results(files.size());
    ImageBatchDecoder batch(
        files, [&results](int i, Result &&result) { results[size_t(i)] = std::move(result); });
    // Helpers write into results; waiting before the return keeps the vector alive until the last
    // write.
    batch.wait();
    return results;
}

ImageBatchDecoder::Result ImageBatchDecoder::decodeFile(const std::shared_ptr<FolderItem> &file)
{
    Result result;
    std::shared_ptr<CGImageSource> source;
    try {
        source = CGImageSource::CreateWithFile(file);
        if (source && source->Count() > 0)
            result.image = source->Image(0);
    } catch (const std::exception &) {
        // Out of memory for this photo: nil in its place, like any photo we cannot read.
        result.image = nullptr;
    }
    // A picture with no width or height counts as unreadable, like nil.
    if (result.image && result.image->Width() > 0 && result.image->Height() > 0)
        return result;
    result.image = nullptr;
    result.reason = source ? source->FailureMessage() : CGImageSource::OpenFailureMessage();
    return result;
}

ImageBatchDecoder::Result ImageBatchDecoder::decodeData(QByteArray bytes, const QString &typeHint)
{
    Result result;
    std::shared_ptr<CGImageSource> source;
    QString why;
    try {
        auto data = std::make_shared<CFData>(std::move(bytes));
        // The argument is emptied and the local pointer reset below, so this function keeps no
        // copy of the bytes while the source decodes.
        bytes = QByteArray();
        source = CGImageSource::CreateWithCFData(data, typeHint);
        data.reset();
        if (source && source->Count() > 0)
            result.image = source->Image(0);
        why = source ? source->FailureMessage() : CGImageSource::OpenFailureMessage();
    } catch (const std::exception &) {
        result.image = nullptr;
        why = noMemoryForDataReason();
    }
    if (result.image && result.image->Width() > 0 && result.image->Height() > 0)
        return result;
    result.image = nullptr;
    // Unlike decodeFile, a source that gave no message still yields a reason here.
    result.reason =
        why.isEmpty() ? QStringLiteral("Could not read the image data: it holds no picture.") : why;
    return result;
}

QString ImageBatchDecoder::noMemoryForDataReason()
{
    return QStringLiteral("Could not read the image data: there is not enough memory for it.");
}

int ImageBatchDecoder::threadsFor(int files, int cores)
{
    // Up to twice the cores, one thread per file; beyond that, one per core: 5 files on 4 cores
    // give 5 threads, 9 files give 4. Negative counts become 0.
    return std::max(0, files <= 2 * cores ? files : cores);
}
