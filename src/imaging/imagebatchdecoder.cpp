#include "imagebatchdecoder.h"

#include "cgimage.h"
#include "cgimagesource.h"

#include "effects/parallelrows.h"
#include "framework/folderitem.h"

#include <algorithm>
#include <exception>

namespace {

// Why a file could not be opened at all. The reader keeps the cause of the last file it opened on
// this thread; a file it never got to (gone, a folder, unreadable) is named here, so that an
// earlier file's cause never stands in for it.
QString unopenedReason(const std::shared_ptr<FolderItem> &file)
{
    const QString name = file ? file->DisplayName() : QString();
    QString cause;
    if (!file || !file->Exists())
        cause = QStringLiteral("it does not exist");
    else if (file->Directory())
        cause = QStringLiteral("it is a folder");
    else if (!file->IsReadable())
        cause = QStringLiteral("it may not be read");
    else
        return CGImageSource::OpenFailureMessage();
    return QStringLiteral("Could not read “%1”: %2").arg(name, cause);
}

} // namespace

ImageBatchDecoder::ImageBatchDecoder(std::vector<std::shared_ptr<FolderItem>> files, Then then)
    : m_files(std::move(files))
    , m_then(std::move(then))
{
    if (m_files.empty())
        return;
    m_runner = std::thread([this] {
        const int count = int(m_files.size());
        effects::forEachIndex(count, threadsFor(count, effects::usableCores()), [this](int i) {
            Result result;
            if (m_cancel.load())
                result.cancelled = true;
            else
                result = decodeFile(m_files[size_t(i)]);
            m_then(i, std::move(result));
        });
    });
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
    if (result.image && result.image->Width() > 0 && result.image->Height() > 0)
        return result;
    const bool noPicture = source && (result.image || source->Count() <= 0);
    result.image = nullptr;
    result.reason =
        !source ? unopenedReason(file)
        : noPicture
            ? QStringLiteral("Could not read “%1”: it holds no picture").arg(file->DisplayName())
            : source->FailureMessage();
    return result;
}

int ImageBatchDecoder::threadsFor(int files, int cores)
{
    return std::max(0, files <= 2 * cores ? files : cores);
}
