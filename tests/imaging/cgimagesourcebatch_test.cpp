/*
 * Tests CGImageSource::imagesOfFiles, which takes a list of files and returns one image per file
 * in the same order, with nullptr for each file it cannot read. Each decoded image must equal the
 * one CreateWithFile gives for that file alone, in pixels, orientation and DPI. The second test
 * repeats the pooled-decoding check on a single large JPEG.
 */
#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"

#include "effects/picturebuffer.h"
#include "framework/folderitem.h"
#include "metadata/cgimageproperties.h"

#include "support/testenv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<FolderItem> item(const QString &path)
{
    return FolderItem::Create(path);
}

TEST(CGImageSourceBatch, DecodesEachFileAsAloneWithNilForTheOnesItCannot)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    // Readable files sit on both sides of a missing file and of a text file with a .jpg name, and
    // a PNG is included, so a failure must not shift or spoil its neighbours.
    const QStringList paths{testenv::testdata(QStringLiteral("brackets/foyer_5d3/14.jpg")),
                            dir.filePath(QStringLiteral("missing.jpg")),
                            text,
                            testenv::testdata(QStringLiteral("brackets/foyer_5d3/16.jpg")),
                            testenv::testdata(QStringLiteral("meta/ReaganSmallPng.png"))};
    std::vector<std::shared_ptr<FolderItem>> files;
    for (const QString &path : paths)
        files.push_back(item(path));

    const std::vector<std::shared_ptr<CGImage>> images = CGImageSource::imagesOfFiles(files);
    // One result per input, so the unreadable files hold their own slots, at indexes 1 and 2.
    ASSERT_EQ(images.size(), files.size());
    EXPECT_EQ(images[1], nullptr);
    EXPECT_EQ(images[2], nullptr);
    for (size_t i : {size_t(0), size_t(3), size_t(4)}) {
        SCOPED_TRACE(paths[int(i)].toStdString());
        ASSERT_NE(images[i], nullptr);
        const std::shared_ptr<CGImage> alone = CGImageSource::CreateWithFile(files[i])->Image(0);
        EXPECT_EQ(images[i]->PictureValue(), alone->PictureValue());
        ASSERT_NE(images[i]->Properties, nullptr);
        EXPECT_EQ(images[i]->Properties->Orientation(), alone->Properties->Orientation());
        EXPECT_EQ(images[i]->Properties->DPIWidth(), alone->Properties->DPIWidth());
    }
    // An empty list gives an empty result.
    EXPECT_TRUE(CGImageSource::imagesOfFiles({}).empty());
}

TEST(CGImageSourceBatch, APhotoIsDecodedStraightIntoThePictureItKeeps)
{
    // A photo-size JPEG decodes into a block of the picture pool: the block is in use while the
    // picture lives (no copy was made of it) and comes back to the pool when it goes.
    effects::releasePooledPictures();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.jpg"));
    QImage large(2400, 1600, QImage::Format_RGB32);
    large.fill(qRgb(120, 90, 60));
    ASSERT_TRUE(large.save(path, "JPEG", 90));

    std::shared_ptr<CGImage> image = CGImageSource::CreateWithFile(item(path))->Image(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->PictureValue().size(), QSize(2400, 1600));
    // Zero means the decoded block is still held by the image.
    EXPECT_EQ(effects::pooledPictureBytes(), 0);
    image.reset();
    // At least 2400 * 1600 * 4 bytes come back once the image is dropped.
    EXPECT_GE(effects::pooledPictureBytes(), qsizetype(2400) * 1600 * 4);
    effects::releasePooledPictures();
}

} // namespace
