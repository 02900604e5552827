/*
 * Paints the preview canvas and the photo list rows onto transparent images, then checks single
 * pixels, so positions are pinned exactly while shading and text are left free. paintCanvas,
 * markedTile and artefact build the painters' inputs and save the results to the artefact folder
 * for viewing.
 */
#include "document/photolistpainter.h"
#include "document/previewpainter.h"

#include "support/testenv.h"

#include "imaging/cgimage.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

QImage paintCanvas(PreviewPainter &painter, QSize size, const QImage &preview,
                   const std::shared_ptr<CGImage> &tile, const QImage &hint = QImage())
{
    // The canvas starts fully transparent, so any pixel the painter leaves alone keeps alpha 0,
    // which the plain-backdrop check relies on.
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter g(&canvas);
    painter.paint(g, size, preview, tile, hint);
    return canvas;
}

// A 10 x 10 tile: red on its bottom row, blue elsewhere.
std::shared_ptr<CGImage> markedTile()
{
    QImage tile(10, 10, QImage::Format_RGB32);
    tile.fill(qRgb(0, 0, 255));
    for (int x = 0; x < 10; ++x)
        tile.setPixel(x, 9, qRgb(255, 0, 0));
    return CGImage::createWithPicture(tile);
}

void artefact(const QImage &image, const QString &name)
{
    image.save(testenv::artefactFolder(QStringLiteral("document")) + QLatin1Char('/') + name);
}

} // namespace

TEST(PreviewPainter, TilesFromTheCanvasBottomEdgeAndCentresTheDropHint)
{
    PreviewPainter painter;
    QImage hint(40, 20, QImage::Format_ARGB32_Premultiplied);
    hint.fill(qRgb(0, 255, 0));
    // 105 high: the bottom row of tiles is whole, the top one cut after 5 rows.
    const QImage canvas = paintCanvas(painter, QSize(100, 105), QImage(), markedTile(), hint);
    // With tiles anchored at the bottom edge, rows 95 to 104 hold one whole tile and rows 85 to 94
    // the next. So rows 104 and 94 are red and row 95 is blue, and the top tile starts at -5.
    EXPECT_EQ(canvas.pixel(3, 104), qRgb(255, 0, 0)) << "the tile's bottom row on the canvas's";
    EXPECT_EQ(canvas.pixel(3, 94), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(3, 95), qRgb(0, 0, 255));
    EXPECT_EQ(canvas.pixel(3, 0), qRgb(0, 0, 255));
    // Hint at ((100 - 40) / 2, (105 - 20) / 2) = (30, 42).
    EXPECT_EQ(canvas.pixel(30, 42), qRgb(0, 255, 0));
    // The hint covers x 30 to 69 and y 42 to 61, so these checks test its far corner and the
    // pixels just outside it.
    EXPECT_EQ(canvas.pixel(69, 61), qRgb(0, 255, 0));
    EXPECT_NE(canvas.pixel(29, 42), qRgb(0, 255, 0));
    EXPECT_NE(canvas.pixel(30, 62), qRgb(0, 255, 0));
}

TEST(PreviewPainter, PreviewSitsAboveTheCentreWithAShadowBelowOnlyWhenInside)
{
    struct Case
    {
        QSize canvas, preview;
        QPoint origin;
        bool shadow;
    };
    const Case cases[] = {
        {{400, 300}, {200, 100}, {100, 95}, true},
        {{400, 300}, {400, 100}, {0, 95}, false},  // as wide as the canvas
        {{400, 300}, {200, 290}, {100, 0}, false}, // top at 0
        {{400, 300}, {500, 350}, {-50, -30}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.preview.width() << "x" << c.preview.height());
        // In these cases x is centred and y sits 5 above centre: (300 - 100) / 2 - 5 = 95 and (300
        // - 350) / 2 - 5 = -30. A shadow appears only when the preview is narrower than the canvas
        // and its top is greater than 0.
        EXPECT_EQ(PreviewPainter::previewOrigin(c.canvas, c.preview), c.origin);
        EXPECT_EQ(PreviewPainter::hasShadow(c.canvas, c.preview), c.shadow);
    }

    QImage tileImage(16, 16, QImage::Format_RGB32);
    tileImage.fill(qRgb(200, 200, 200));
    const auto tile = CGImage::createWithPicture(tileImage);
    QImage preview(200, 100, QImage::Format_RGB32);
    preview.fill(qRgb(250, 120, 20));
    PreviewPainter painter;
    const QImage canvas = paintCanvas(painter, QSize(400, 300), preview, tile);
    artefact(canvas, QStringLiteral("preview-painter.png"));
    EXPECT_EQ(canvas.pixel(100, 95), qRgb(250, 120, 20));
    // The preview's last pixel is (100 + 199, 95 + 99). Row 198 lies 4 below it, where the shadow
    // must pull the grey 200 backdrop under 180.
    EXPECT_EQ(canvas.pixel(299, 194), qRgb(250, 120, 20));
    // Below the preview the shadow darkens the backdrop; far away it is untouched.
    EXPECT_LT(qGray(canvas.pixel(200, 198)), 180);
    EXPECT_EQ(canvas.pixel(5, 5), qRgb(200, 200, 200));
    EXPECT_EQ(canvas.pixel(200, 290), qRgb(200, 200, 200));

    // Without a tile the backdrop is the window colour of the theme, not left unpainted.
    const QImage plain = paintCanvas(painter, QSize(400, 300), QImage(), nullptr);
    EXPECT_EQ(qAlpha(plain.pixel(2, 2)), 255);
}

TEST(PhotoListPainter, ThumbnailIsCentredInItsRowWithTheNameBelow)
{
    // x centres the thumbnail in the 256 width, and in both rows its centre lies 59 below the row
    // top: 16.5 + 85 / 2 = 59 and 147 - 138 + 100 / 2 = 59.
    EXPECT_EQ(PhotoListPainter::thumbnailRect(0, 256, QSize(128, 85)), QRectF(64, 16.5, 128, 85));
    EXPECT_EQ(PhotoListPainter::thumbnailRect(138, 256, QSize(66, 100)), QRectF(95, 147, 66, 100));

    QImage thumbPicture(128, 85, QImage::Format_RGB32);
    thumbPicture.fill(qRgb(20, 160, 40));
    const auto thumb = CGImage::createWithPicture(thumbPicture);
    QImage list(256, 276, QImage::Format_ARGB32_Premultiplied);
    list.fill(Qt::transparent);
    {
        // The painter is scoped so that it ends before the image is saved and read.
        QPainter g(&list);
        PhotoListPainter::paint(
            g, QRect(0, 0, 256, 138), thumb, QStringLiteral("Kitchen.jpg"), false, Qt::blue);
        PhotoListPainter::paint(g,
                                QRect(0, 138, 256, 138),
                                thumb,
                                QStringLiteral("Selected.jpg"),
                                true,
                                QColor(0, 0, 255));
    }
    artefact(list, QStringLiteral("photo-list-rows.png"));
    EXPECT_EQ(list.pixel(2, 2), PhotoListPainter::background().rgb());
    EXPECT_EQ(list.pixel(128, 60), qRgb(20, 160, 40));
    // Row 16 is only half covered by the 16.5 top, so the checks use row 17 inside and row 15
    // outside.
    EXPECT_EQ(list.pixel(64, 17), qRgb(20, 160, 40));
    EXPECT_NE(list.pixel(64, 15), qRgb(20, 160, 40));
    // The name band under the thumbnail (101.5 to 131.5) holds dark text pixels.
    int dark = 0;
    for (int y = 104; y < 130; ++y)
        for (int x = 60; x < 196; ++x)
            dark += qGray(list.pixel(x, y)) < 100;
    EXPECT_GT(dark, 10);
    // A selected row is tinted with the highlight.
    EXPECT_NE(list.pixel(2, 140), PhotoListPainter::background().rgb());
    EXPECT_GT(qBlue(list.pixel(2, 140)), qRed(list.pixel(2, 140)));
}
