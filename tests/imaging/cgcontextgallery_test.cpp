// Draws one cell of every drawing primitive into a picture kept under the build folder
// (artefacts/imaging/gallery.png) for people to look at, and checks that every cell received paint.

#include "cgcontexttesting.h"

#include "imaging/cgpath.h"
#include "imaging/iconregistry.h"
#include "platform/cfstring.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <functional>

using namespace cgtest;

namespace {

// Five columns of 160 x 120 cells, with the bottom 18 rows of each cell kept for its caption.
constexpr int kCellWidth = 160;
constexpr int kCellHeight = 120;
constexpr int kColumns = 5;
// Float because it enters clipping and rect arithmetic; it is cast to int where pixel rows are
// counted.
constexpr float kLabelHeight = 18;

// One gallery entry: the caption drawn under the cell, and a routine called with the context
// clipped to the 120 - 18 = 102-high area above it.
struct Cell
{
    const char *label;
    std::function<void(CGContext &)> draw; // in the cell's own top-left space, 160 x 102
};

// A 40 x 30 picture with a red top band, a yellow block at the left of the next band, blue
// elsewhere and a white diagonal, so image cells show orientation, scaling and tiling.
std::shared_ptr<CGImage> sampleImage()
{
    QImage picture(40, 30, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(40, 90, 200));
    QPainter p(&picture);
    p.fillRect(0, 0, 40, 10, QColor(230, 60, 40));
    p.fillRect(0, 10, 20, 10, QColor(250, 210, 40));
    p.setPen(Qt::white);
    p.drawLine(0, 29, 39, 0);
    return CGImage::createWithPicture(picture);
}

// Cells are drawn in list order; cell i goes to column i % 5 and row i / 5.
std::vector<Cell> cells()
{
    std::vector<Cell> list;
    // The half-transparent green rect at alpha 0.5 overlaps both the red fill and the blue
    // outline, so blending shows.
    list.push_back({"FillRect / DrawRect", [](CGContext &c) {
                        c.SetFillColor(rgb(0.9f, 0.3f, 0.2f));
                        c.FillRect(rect(10, 10, 60, 40));
                        c.SetStrokeColor(rgb(0.1f, 0.2f, 0.7f));
                        c.SetLineWidth(3);
                        c.DrawRect(rect(85, 10, 60, 40));
                        c.SetFillColor(rgb(0.2f, 0.6f, 0.3f, 0.5f));
                        c.FillRect(rect(40, 35, 80, 50));
                    }});
    list.push_back({"FillOval / DrawOval", [](CGContext &c) {
                        c.SetFillColor(rgb(0.3f, 0.5f, 0.9f));
                        c.FillOval(rect(10, 10, 70, 45));
                        c.SetStrokeColor(rgb(0.8f, 0.2f, 0.6f));
                        c.SetLineWidth(2);
                        c.DrawOval(rect(75, 30, 70, 65));
                    }});
    list.push_back({"Round rectangles", [](CGContext &c) {
                        c.SetFillColor(rgb(0.95f, 0.6f, 0.1f));
                        c.FillRoundRect(rect(10, 10, 65, 80), 12);
                        c.SetStrokeColor(rgb(0.1f, 0.1f, 0.1f));
                        c.SetLineWidth(2);
                        c.DrawRoundRect(rect(85, 10, 65, 80), 20);
                    }});
    list.push_back({"Lines: caps, dashes", [](CGContext &c) {
                        // DrawLine closes its path, so its ends are joins: open paths show the
                        // butt, round and square caps.
                        const float h = c.GetSize().height;
                        c.SetStrokeColor(rgb(0.1f, 0.1f, 0.1f));
                        c.SetLineWidth(10);
                        for (int cap = 0; cap < 3; ++cap) {
                            c.SetLineCap(cap);
                            c.BeginPath();
                            c.MoveToPoint(25, h - (15 + 20 * cap));
                            c.AddLineToPoint(135, h - (15 + 20 * cap));
                            c.Drawpath(2);
                            c.EndPath();
                        }
                        // The cap is set back to 0 before the dashed line, so the dash pattern is
                        // the only change.
                        c.SetLineCap(0);
                        c.SetLineWidth(2);
                        c.SetLineDash(6, 3);
                        c.SetStrokeColor(rgb(0.8f, 0.1f, 0.1f));
                        c.DrawLine(10, 85, 150, 85);
                    }});
    list.push_back({"Polygon (always flipped)", [](CGContext &c) {
                        c.SetFillColor(rgb(0.5f, 0.2f, 0.7f));
                        std::vector<int32_t> star = {0,  80, 5,  95, 40, 135, 40, 105, 65, 115, 95,
                                                     80, 75, 45, 95, 55, 65,  25, 40,  65, 40};
                        c.DrawPolygon(&star, 0);
                    }});
    list.push_back({"CGPath, even-odd", [](CGContext &c) {
                        // Both shapes go into a single path created from this context and are
                        // drawn together in one call.
                        const auto path = CGPath::CreateFromContext(&c);
                        path->AddRect(rect(10, 10, 140, 80));
                        path->AddRoundRect(rect(30, 25, 100, 50), 15);
                        c.SetFillColor(rgb(0.2f, 0.5f, 0.5f));
                        c.SetStrokeColor(rgb(0, 0, 0));
                        c.DrawPath(path, 4);
                    }});
    list.push_back({"Own path, stroke", [](CGContext &c) {
                        const float h = c.GetSize().height;
                        c.SetStrokeColor(rgb(0.9f, 0.4f, 0.1f));
                        c.SetLineWidth(4);
                        c.SetLineJoin(1);
                        c.BeginPath();
                        c.MoveToPoint(20, h - 90);
                        c.AddLineToPoint(80, h - 10);
                        c.AddQuadCurveToPoint(150, h - 50, 140, h - 90);
                        c.EndPath();
                        c.Drawpath(2);
                    }});
    list.push_back({"Linear gradient", [](CGContext &c) {
                        // Clipped to 140 x 80 so the gradient fills a box inside the cell instead
                        // of the whole 160 x 102 area.
                        c.SetClipping(10, 10, 140, 80);
                        c.DrawLinearGradient(CGPoint{30, 0},
                                             rgb(0.1f, 0.3f, 0.8f),
                                             CGPoint{110, 0},
                                             rgb(0.95f, 0.9f, 0.2f));
                    }});
    list.push_back(
        {"DrawGradient 0 and 1", [](CGContext &c) {
             c.DrawGradient(rect(10, 10, 60, 80), rgb(0.9f, 0.2f, 0.2f), rgb(0.2f, 0.2f, 0.9f), 0);
             c.DrawGradient(rect(85, 15, 70, 70), rgb(1, 1, 1), rgb(0.1f, 0.5f, 0.2f), 1);
         }});
    list.push_back(
        {"Stepped gradients", [](CGContext &c) {
             // Legacy mode is set through the class, not this context, so it is turned off again
             // right after the two draws and does not reach later cells or tests.
             CGContext::setLegacyMode(true);
             c.DrawGradient(rect(10, 10, 60, 80), rgb(0.9f, 0.2f, 0.2f), rgb(0.2f, 0.2f, 0.9f), 0);
             c.DrawGradient(rect(85, 15, 70, 70), rgb(1, 1, 1), rgb(0.1f, 0.5f, 0.2f), 1);
             CGContext::setLegacyMode(false);
         }});
    list.push_back({"Shadows 0 and 90", [](CGContext &c) {
                        c.SetShadow(0, 5, 6);
                        c.SetFillColor(rgb(0.95f, 0.95f, 0.95f));
                        c.FillRoundRect(rect(15, 15, 55, 60), 8);
                        c.SetShadowWithColor(90, 7, 10, rgb(0.8f, 0.1f, 0.1f, 0.8f));
                        c.SetFillColor(rgb(0.3f, 0.3f, 0.3f));
                        c.FillOval(rect(85, 20, 50, 50));
                        c.SetShadow(0, 0, 0);
                    }});
    list.push_back({"DrawImage, alpha 0.5", [](CGContext &c) {
                        const auto image = sampleImage();
                        c.DrawImage(image, rect(10, 10, 80, 60));
                        // The 0.5 alpha applies only to the second image, which overlaps the
                        // first.
                        c.SetAlpha(0.5f);
                        c.DrawImage(image, rect(70, 40, 80, 55));
                    }});
    list.push_back({"Tiled (from bottom left)", [](CGContext &c) {
                        // Taken as given, y up, so the 40 x 30 tiles start from the cell's
                        // bottom-left corner.
                        c.DisableRectCorrection = true;
                        c.DrawImageTiled(sampleImage(), rect(0, 0, 40, 30));
                    }});
    list.push_back({"DrawIcon, image shadow", [](CGContext &c) {
                        QPixmap pixmap(32, 32);
                        pixmap.fill(Qt::transparent);
                        QPainter(&pixmap).fillRect(4, 4, 24, 24, QColor(30, 140, 60));
                        // The icon is registered to get an id, drawn, then released within this
                        // same cell.
                        const int32_t icon = IconRegistry::registerIcon(QIcon(pixmap));
                        c.DrawIcon(icon, rect(10, 20, 48, 48), 0);
                        IconRegistry::release(icon);
                        c.SetShadow(0, 3, 4);
                        c.DrawImage(sampleImage(), rect(80, 20, 60, 45));
                    }});
    list.push_back({"DrawString (lines)", [](CGContext &c) {
                        // setForeColor sets both fill and stroke, so it gives the text its colour
                        // here.
                        c.SetTextFont(QStringLiteral("System"), 14);
                        c.setForeColor(rgb(0.1f, 0.1f, 0.3f));
                        c.DrawString(
                            QStringLiteral("Upright text, laid out in lines inside its box."),
                            rect(8, 8, 144, 90),
                            0);
                    }});
    list.push_back(
        {"Theme text, flushes", [](CGContext &c) {
             // Four captions stacked 23 points apart, at y 5, 28, 51 and 74, each 20 high.
             c.DrawThemeText(QStringLiteral("Left"), rect(5, 5, 150, 20), 0, -1, 0, 0, 1);
             c.DrawThemeText(QStringLiteral("Centre"), rect(5, 28, 150, 20), 4, -1, 1, 0, 1);
             c.DrawThemeText(QStringLiteral("Right"), rect(5, 51, 150, 20), 1, -1, 2, 0, 1);
             c.DrawThemeText(QStringLiteral("A rather long caption that does not fit its box"),
                             rect(5, 74, 150, 20),
                             1,
                             13,
                             0,
                             0,
                             1);
         }});
    list.push_back({"Clipping + rotation", [](CGContext &c) {
                        c.SaveState();
                        c.SetClipping(20, 10, 120, 80);
                        c.SetFillColor(rgb(0.85f, 0.85f, 0.95f));
                        c.FillRect(rect(0, 0, 120, 80));
                        // With correction off, the 100 x 24 bar at (-50, -12) is centred on the
                        // point reached by Translate(60, 40) and turns 30 degrees around it.
                        c.DisableRectCorrection = true;
                        c.Translate(60, 40);
                        c.Rotate(30);
                        c.SetFillColor(rgb(0.2f, 0.4f, 0.8f));
                        c.FillRect(rect(-50, -12, 100, 24));
                        c.RestoreState();
                    }});
    list.push_back({"Flipped context text", [](CGContext &c) {
                        // flipContext also sets DisableRectCorrection; the text and image are then
                        // drawn in the flipped space.
                        c.flipContext();
                        c.DrawThemeCFString(
                            std::make_shared<CFString>(QStringLiteral("Still upright")),
                            rect(10, 10, 140, 30),
                            0,
                            -1,
                            1,
                            0,
                            1);
                        c.DrawImage(sampleImage(), rect(50, 50, 60, 40));
                    }});
    return list;
}

} // namespace

TEST(CGContextGallery, WritesAPictureOfEveryPrimitive)
{
    const std::vector<Cell> all = cells();
    // Rounds up: 18 cells over 5 columns gives 4 rows, a bitmap of 800 x 480.
    const int rows = int((all.size() + kColumns - 1) / kColumns);
    const auto context = bitmap(kCellWidth * kColumns, kCellHeight * rows);
    // A white background, so the later scan can count any non-white pixel as paint.
    context->SetFillColor(rgb(1, 1, 1));
    context->FillRect(rect(0, 0, kCellWidth * kColumns, kCellHeight * rows));
    for (size_t i = 0; i < all.size(); ++i) {
        const float x = float(i % kColumns) * kCellWidth;
        const float y = float(i / kColumns) * kCellHeight;
        // Each cell draws inside a saved state clipped to its area above the caption, so its
        // clipping, colours and transform are gone before the frame is drawn.
        context->SaveState();
        context->SetClipping(x, y, kCellWidth, kCellHeight - kLabelHeight);
        all[i].draw(*context);
        context->RestoreState();
        // Several cells turn correction on; it is set back to false so the frame and caption are
        // placed top-left.
        context->DisableRectCorrection = false;
        context->SetStrokeColor(rgb(0.8f, 0.8f, 0.8f));
        context->SetLineWidth(1);
        // The half-point offset and 159 width centre the 1-wide line on the cell's first and last
        // pixel rows and columns.
        context->DrawRect(rect(x + 0.5f, y + 0.5f, kCellWidth - 1, kCellHeight - 1));
        context->DrawThemeText(QString::fromUtf8(all[i].label),
                               rect(x, y + kCellHeight - kLabelHeight, kCellWidth, kLabelHeight),
                               1,
                               -1,
                               1,
                               0,
                               1);
    }
    const QImage gallery = pixelsOf(context);

    const QString folder = testenv::artefactFolder(QStringLiteral("imaging"));
    const QString file = QDir(folder).absoluteFilePath(QStringLiteral("gallery.png"));
    // The gallery is saved under the artefact folder and read back to check the file on disk has
    // the gallery's size.
    ASSERT_TRUE(gallery.save(file));
    EXPECT_EQ(QImageReader(file).size(), gallery.size());

    // Every cell received paint of its own (something neither white nor the frame's grey).
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].label);
        const int x0 = int(i % kColumns) * kCellWidth;
        const int y0 = int(i / kColumns) * kCellHeight;
        int coloured = 0;
        // Starting two pixels in keeps the frame's top, left and right lines out of the count, and
        // stopping at row 102 keeps the caption out; only pure white is left uncounted.
        for (int y = y0 + 2; y < y0 + kCellHeight - int(kLabelHeight); ++y) {
            for (int x = x0 + 2; x < x0 + kCellWidth - 2; ++x)
                coloured += gallery.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        }
        // More than 100 non-white pixels counts as the cell having drawn something.
        EXPECT_GT(coloured, 100);
    }
}
