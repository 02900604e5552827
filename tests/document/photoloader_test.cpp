#include "document/photoloader.h"

#include "support/testenv.h"

#include "framework/folderitem.h"
#include "imaging/cgimage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using photoloader::Failure;

TEST(PhotoLoader, DecodesTheFirstImageUprightWithItsThumbnail)
{
    // Landscape_6 is stored on its side (orientation 6): it is used upright.
    const auto upright = photoloader::decode(
        shell::fileItem(testenv::testdata(QStringLiteral("meta/Landscape_1.jpg"))));
    const auto turned = photoloader::decode(
        shell::fileItem(testenv::testdata(QStringLiteral("meta/Landscape_6.jpg"))));
    ASSERT_TRUE(upright.image && turned.image);
    EXPECT_EQ(turned.image->Width(), upright.image->Width());
    EXPECT_EQ(turned.image->Height(), upright.image->Height());
    EXPECT_EQ(turned.image->Orientation(), 1);
    ASSERT_TRUE(turned.thumbnail);
    EXPECT_TRUE(turned.thumbnail->Width() == 128 || turned.thumbnail->Height() == 100);

    const auto text =
        photoloader::decode(shell::fileItem(testenv::testdata(QStringLiteral("README.md"))));
    EXPECT_EQ(text.failure, Failure::NotAnImage);
    EXPECT_FALSE(text.image);
}

TEST(PhotoLoader, WalksFoldersByNameWithoutFollowingLinksOrGoingTooDeep)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    // a/ holds b.jpg and a link to a/ itself; deep/ nests 40 levels with one file at the bottom.
    root.mkpath(QStringLiteral("a"));
    QFile(root.filePath(QStringLiteral("a/b.jpg"))).open(QIODevice::WriteOnly);
    QFile(root.filePath(QStringLiteral("a/a.jpg"))).open(QIODevice::WriteOnly);
    QFile::link(root.filePath(QStringLiteral("a")), root.filePath(QStringLiteral("a/self")));
    QString deep = QStringLiteral("deep");
    for (int i = 0; i < 40; ++i)
        deep += QStringLiteral("/d");
    root.mkpath(deep);
    QFile(root.filePath(deep + QStringLiteral("/bottom.jpg"))).open(QIODevice::WriteOnly);
    // A link to a/ given by the user is walked.
    QFile::link(root.filePath(QStringLiteral("a")), root.filePath(QStringLiteral("link-to-a")));

    const auto entries =
        photoloader::expand({shell::fileItem(root.filePath(QStringLiteral("a"))),
                             nullptr,
                             shell::fileItem(root.filePath(QStringLiteral("x.jpg"))),
                             shell::fileItem(root.filePath(QStringLiteral("deep"))),
                             shell::fileItem(root.filePath(QStringLiteral("link-to-a")))});
    QStringList seen;
    for (const auto &e : entries)
        seen << QStringLiteral("%1:%2:%3")
                    .arg(e.top)
                    .arg(e.file ? e.file->Name() : QStringLiteral("nil"))
                    .arg(int(e.failure));
    EXPECT_EQ(
        seen,
        QStringList({"0:a.jpg:0", "0:b.jpg:0", "1:nil:1", "2:x.jpg:2", "4:a.jpg:0", "4:b.jpg:0"}))
        << seen.join(QLatin1Char(' ')).toStdString();

    std::atomic<bool> cancel{true};
    EXPECT_TRUE(photoloader::expand({shell::fileItem(dir.path())}, &cancel).empty());
}

TEST(PhotoLoader, BatchResultsComeInOrder)
{
    const QString folder = testenv::testdata(QStringLiteral("brackets/rx100_tiny/"));
    const std::vector<shell::FileItem> files = {
        shell::fileItem(folder + QStringLiteral("DSC08196.JPG")),
        shell::fileItem(testenv::testdata(QStringLiteral("README.md"))),
        shell::fileItem(folder + QStringLiteral("DSC08197.JPG"))};
    photoloader::BatchDecoder decoder(files);
    ASSERT_EQ(decoder.size(), 3);
    EXPECT_TRUE(decoder.take(0).image);
    EXPECT_EQ(decoder.take(1).failure, Failure::NotAnImage);
    const auto last = decoder.take(2);
    ASSERT_TRUE(last.image);
    EXPECT_EQ(last.image->Width(), 200);
}
