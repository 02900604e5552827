/*
 * Tests ImageBatchDecoder. decodeAll() returns one result per file in input order: a null image
 * with a reason for a missing or unreadable file, and otherwise a picture and properties equal to
 * decoding that file alone through CGImageSource. threadsFor() chooses how many readers run at
 * once. Built with a callback, the decoder reports each file once; cancel() makes files not yet
 * started come back marked cancelled, and wait() blocks until the whole batch has been reported.
 */
#include "imaging/imagebatchdecoder.h"

#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"

#include "effects/parallelrows.h"
#include "framework/folderitem.h"
#include "metadata/cgimageproperties.h"

#include "support/testenv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <mutex>
#include <thread>

namespace {

std::shared_ptr<FolderItem> item(const QString &path)
{
    return FolderItem::Create(path);
}

TEST(ImageBatchDecoder, DecodesEachFileAsAloneWithNilForTheOnesItCannot)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    // Index 1 does not exist and index 2 holds plain text under a picture's name; the other three
    // are real images.
    const QStringList paths{testenv::testdata(QStringLiteral("brackets/foyer_5d3/14.jpg")),
                            dir.filePath(QStringLiteral("missing.jpg")),
                            text,
                            testenv::testdata(QStringLiteral("brackets/foyer_5d3/16.jpg")),
                            testenv::testdata(QStringLiteral("meta/ReaganSmallPng.png"))};
    std::vector<std::shared_ptr<FolderItem>> files;
    for (const QString &path : paths)
        files.push_back(item(path));

    const std::vector<ImageBatchDecoder::Result> results = ImageBatchDecoder::decodeAll(files);
    ASSERT_EQ(results.size(), files.size());
    EXPECT_EQ(results[1].image, nullptr);
    EXPECT_EQ(results[2].image, nullptr);
    // The unreadable one is named in the reader's words.
    EXPECT_TRUE(results[2].reason.startsWith(QStringLiteral("Could not read “notes.jpg”: ")))
        << results[2].reason.toStdString();
    for (size_t i : {size_t(0), size_t(3), size_t(4)}) {
        SCOPED_TRACE(paths[int(i)].toStdString());
        ASSERT_NE(results[i].image, nullptr);
        EXPECT_TRUE(results[i].reason.isEmpty());
        EXPECT_FALSE(results[i].cancelled);
        // The file decoded on its own is the reference the batch result must match.
        const std::shared_ptr<CGImage> alone = CGImageSource::CreateWithFile(files[i])->Image(0);
        EXPECT_EQ(results[i].image->PictureValue(), alone->PictureValue());
        ASSERT_NE(results[i].image->Properties, nullptr);
        EXPECT_EQ(results[i].image->Properties->Orientation(), alone->Properties->Orientation());
        EXPECT_EQ(results[i].image->Properties->DPIWidth(), alone->Properties->DPIWidth());
    }
    EXPECT_TRUE(ImageBatchDecoder::decodeAll({}).empty());
    // One thread, one refused file after another: each reason names its own file.
    EXPECT_TRUE(
        ImageBatchDecoder::decodeFile(files[2]).reason.contains(QStringLiteral("notes.jpg")));
    // A missing file gets this exact message.
    EXPECT_EQ(ImageBatchDecoder::decodeFile(files[1]).reason,
              QStringLiteral("Could not read “missing.jpg”: it does not exist"));
}

TEST(ImageBatchDecoder, ReadsUpToTwiceAsManyFilesAsCoresAtOnceElseOneACore)
{
    struct Case
    {
        int files, cores, threads;
    };
    // Up to twice the cores, each file gets a thread; past that, one thread per core: 4 files on 2
    // cores give 4 threads, 5 give 2, and 3 files on 1 core give 1.
    const Case cases[] = {
        {0, 8, 0}, {1, 8, 1}, {3, 2, 3}, {4, 2, 4}, {5, 2, 2}, {16, 8, 16}, {17, 8, 8}, {3, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << " files on " << c.cores << " cores");
        EXPECT_EQ(ImageBatchDecoder::threadsFor(c.files, c.cores), c.threads);
    }
}

TEST(ImageBatchDecoder, CancelSkipsTheFilesNotStartedAndReportsEveryFileOnce)
{
    // More files than twice the cores: one file a core at a time. File 0's callback cancels the
    // batch, and every other file read holds its reader in `then` until it has. So the first
    // callback of every reader returns after the cancel: any file a reader takes after its first
    // is started after the cancel and must not be read. Which readers took a file before the
    // cancel is the threads' schedule, and not asserted.
    const int cores = effects::usableCores();
    const QString photo = testenv::testdata(QStringLiteral("brackets/rx100_tiny/DSC08196.JPG"));
    // 2 × cores + 3 files is past twice the cores, so one reader runs per core; every file is the
    // same photo, so one picture serves for all.
    const std::vector<std::shared_ptr<FolderItem>> files(size_t(2 * cores + 3), item(photo));
    const QImage picture = CGImageSource::CreateWithFile(files[0])->Image(0)->PictureValue();

    struct Report
    {
        std::thread::id reader;
        int index;
        ImageBatchDecoder::Result result;
    };
    std::mutex mutex;
    std::vector<Report> reports;
    std::latch cancelled(1);
    ImageBatchDecoder *batch = nullptr;
    // The callback for file 0 may run before `batch` is set, so it waits on this latch until the
    // pointer is ready.
    std::latch started(1);
    ImageBatchDecoder decoder(files, [&](int i, ImageBatchDecoder::Result &&result) {
        if (i == 0) {
            started.wait();
            batch->cancel();
            cancelled.count_down();
        } else if (!result.cancelled) {
            cancelled.wait();
        }
        // Readers call back from several threads, so the shared list is locked.
        std::lock_guard lock(mutex);
        reports.push_back({std::this_thread::get_id(), i, std::move(result)});
    });
    batch = &decoder;
    started.count_down();
    // After wait() returns no callback is still running, so the reports are complete.
    decoder.wait();

    std::vector<int> calls(files.size(), 0);
    std::map<std::thread::id, int> filesOfReader;
    for (const Report &report : reports) {
        SCOPED_TRACE(report.index);
        ASSERT_TRUE(report.index >= 0 && size_t(report.index) < files.size());
        ++calls[size_t(report.index)];
        // Any report after a reader's first came from a file it took after its first callback had
        // returned, which was after the cancel.
        const bool afterTheCancel = filesOfReader[report.reader]++ > 0;
        // File 0 and every file actually read must have been started before the cancel.
        if (report.index == 0 || !report.result.cancelled) {
            EXPECT_FALSE(afterTheCancel) << "a file started after the cancel was read";
            EXPECT_FALSE(report.result.cancelled);
            ASSERT_NE(report.result.image, nullptr);
            EXPECT_EQ(report.result.image->PictureValue(), picture);
        } else {
            EXPECT_EQ(report.result.image, nullptr);
        }
    }
    EXPECT_EQ(calls, std::vector<int>(files.size(), 1)) << "every file is reported once";
    // Only one reader per core should have reported.
    EXPECT_LE(int(filesOfReader.size()), cores);
}

} // namespace
