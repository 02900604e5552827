/*
 * Checks PhotoDocument on pictures made in memory, so no file is read. solid() makes a CGImage of
 * one grey, and addNamed() appends such photos under the given file names. The tests cover the
 * name made from the photos' names and the thumbnail size fitted in a 128 x 100 box. They also
 * cover the info line, and how removing and appending rows keeps the rows and the engine's
 * exposures in step.
 */
#include "document/photodocument.h"

#include "engine/photofusionengine.h"
#include "imaging/cgimage.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

std::shared_ptr<CGImage> solid(int w, int h, int level = 128)
{
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(qRgb(level, level, level));
    return CGImage::createWithPicture(picture);
}

void addNamed(PhotoDocument &document, const QStringList &names, int w = 30, int h = 20)
{
    for (const QString &name : names) {
        // The grey level grows with the rows already there (10, 11, 12, ...), so each appended
        // photo is a different picture of the same size.
        auto image = solid(w, h, 10 + document.count());
        ASSERT_TRUE(document.append(image,
                                    PhotoDocument::MakeThumbnail(image, 128, 100),
                                    QStringLiteral("file:///photos/") + name,
                                    name));
    }
}

} // namespace

TEST(MakeFileName, NamesThePhotosByTheirWordsInOrderOfFirstAppearance)
{
    struct Case
    {
        QStringList names;
        const char *expected;
    };
    // Each case appends its names in order to a fresh document; an empty list must give an empty
    // name.
    const Case cases[] = {
        {{"IMG_0001.jpg", "IMG_0002.jpg"}, "IMG_0001, IMG_0002"},
        {{"Sunset -2EV.jpg", "Sunset 0EV.jpg", "Sunset +2EV.jpg"}, "Sunset -2EV, 0EV, +2EV"},
        {{"Beach.jpg", "beach 2.jpg"}, "Beach, 2"},
        {{"IMG_12.jpg", "IMG_1.jpg"}, "IMG_12"},
        {{"archive.tar.gz"}, "archive.tar"},
        {{"no extension", "Two  blanks.jpg"}, "no extension, Two blanks"},
        {{}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.names.join(QLatin1Char('|')).toStdString());
        PhotoDocument document;
        addNamed(document, c.names);
        EXPECT_EQ(document.MakeFileName(), QString::fromUtf8(c.expected));
    }
}

TEST(MakeThumbnail, FitsTheBoxKeepingTheAspectAndNeverLosesASide)
{
    struct Case
    {
        int w, h, expectedW, expectedH;
    };
    // Worked example: 3000 x 2000 in 128 x 100 scales by 128/3000, giving 128 x 85 (85.3 cut
    // down); 2000 x 3000 scales by 100/3000 to 66 x 100. In the last two cases a side would come
    // out below 1, and it is expected at 1.
    const Case cases[] = {{3000, 2000, 128, 85},
                          {2000, 3000, 66, 100},
                          {100, 50, 128, 64},
                          {128, 100, 128, 100},
                          {10000, 50, 128, 1},
                          {40, 9000, 1, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(PhotoDocument::thumbnailSize(c.w, c.h, 128, 100),
                  QSize(c.expectedW, c.expectedH));
    }
    const auto thumb = PhotoDocument::MakeThumbnail(solid(10000, 50), 128, 100);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->Width(), 128);
    EXPECT_EQ(thumb->Height(), 1);
}

TEST(PhotoDocument, InfoLineDescribesTheDocument)
{
    struct Case
    {
        int photos, width, height;
        const char *expected;
    };
    // 4288 x 2848 is 12,212,224 pixels, shown as 12.2; 640 x 480 is 307,200, shown as 0.3. One
    // photo reads as Pseudo HDR, two or more as HDR, and none as an empty line.
    const Case cases[] = {
        {0, 100, 100, ""},
        {1, 4288, 2848, "Pseudo HDR (from a single image), 12.2 Megapixel (4288 x 2848)"},
        {2, 640, 480, "HDR, 0.3 Megapixel (640 x 480)"},
        {3, 3888, 2592, "HDR, 10.1 Megapixel (3888 x 2592)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.photos << " photos");
        PhotoDocument document;
        const auto photo = solid(c.width, c.height);
        // The same photo is appended each time, with no thumbnail and an empty URL.
        for (int i = 0; i < c.photos; ++i)
            ASSERT_TRUE(document.append(photo, nullptr, QString(), QStringLiteral("p.jpg")));
        EXPECT_EQ(document.infoText(), QString::fromLatin1(c.expected));
    }
}

TEST(PhotoDocument, RowsStayMatchedToTheEnginesExposures)
{
    PhotoDocument document;
    addNamed(document, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    std::vector<std::shared_ptr<CGImage>> before;
    for (int i = 0; i < 5; ++i)
        before.push_back(document.engine().Item(i));
    document.setAlignedImages(true);
    const quint64 revision = document.revision();

    // Index 3 is given twice and the indexes are out of order; rows 1 and 3 must each go once,
    // leaving a, c and e.
    document.removeIndexes({3, 1, 3});
    ASSERT_EQ(document.count(), 3);
    // In these checks the engine's Count() reads one less than the document's rows, and -1 once no
    // rows remain.
    ASSERT_EQ(document.engine().Count(), 2);
    const int kept[] = {0, 2, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(document.engine().Item(i), before[size_t(kept[i])]);
        EXPECT_EQ(document.name(i),
                  QString(QLatin1Char(char('a' + kept[i]))) + QStringLiteral(".jpg"));
    }
    EXPECT_TRUE(document.alignedImages()) << "removing photos leaves the aligned state";
    EXPECT_GT(document.revision(), revision);

    // A photo of another size is refused and leaves no row; a fitting one clears the aligned state.
    EXPECT_FALSE(document.append(solid(31, 20), nullptr, QString(), QStringLiteral("x.jpg")));
    // The refused photo is one pixel wider than the 30 x 20 rows, so it leaves the engine's error
    // as a size mismatch.
    EXPECT_EQ(document.engine().LastError, PhotoFusionEngine::kSizeMismatch);
    EXPECT_EQ(document.count(), 3);
    EXPECT_TRUE(document.append(solid(30, 20), nullptr, QString(), QStringLiteral("y.jpg")));
    EXPECT_FALSE(document.alignedImages());

    // The model's own row removal (File > New uses it) takes the exposures along.
    EXPECT_TRUE(document.removeRows(0, document.rowCount()));
    EXPECT_EQ(document.count(), 0);
    EXPECT_EQ(document.engine().Count(), -1);
}
