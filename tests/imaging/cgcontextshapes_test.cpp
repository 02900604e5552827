/*
 * Tests the context's shapes, paths and clipping by drawing into transparent bitmaps and checking
 * which pixels carry paint. Most cases compare DisableRectCorrection off and on. Off, coordinates
 * are read top-left as on the picture. On, they stay y-up as the surface has them, so y 10 on a
 * surface 100 high lands on row 90. Paths are either built on the context between BeginPath and
 * EndPath and then consumed by Drawpath, or built as CGPath objects for DrawPath or a clip. The
 * clipping cases show that SetClipping narrows the canvas and moves its origin until RestoreState.
 */
#include "cgcontexttesting.h"

#include "imaging/cgpath.h"
#include "framework/exceptions.h"

#include <gtest/gtest.h>

using namespace cgtest;

namespace {

// The rows of column x that carry paint.
std::vector<int> paintedRows(const QImage &image, int x)
{
    // Filled top to bottom, so the rows are ascending and front and back are the first and last
    // painted rows. The vector is empty for a bare column.
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (painted(image, x, y))
            rows.push_back(y);
    }
    return rows;
}

} // namespace

TEST(CGContextShapes, LinesFlipTheirPointsUnlessCorrectionIsOff)
{
    struct Case
    {
        bool disable;
        int row;
    };
    // DrawLine (0, 10) - (50, 10) on a surface 100 high: flipped it lands on surface y 90, that is
    // image row 10; unflipped on surface y 10, image row 90.
    for (const Case c : {Case{false, 10}, Case{true, 90}}) {
        SCOPED_TRACE(c.disable);
        const auto context = bitmap(60, 100);
        context->DisableRectCorrection = c.disable;
        context->SetStrokeColor(rgb(0, 0, 0));
        // A 2-point line centred on its row line covers rows c.row - 1 and c.row, which is the
        // band the checks below accept.
        context->SetLineWidth(2);
        context->DrawLine(0, 10, 50, 10);
        const std::vector<int> rows = paintedRows(pixelsOf(context), 25);
        ASSERT_FALSE(rows.empty());
        EXPECT_GE(rows.front(), c.row - 1);
        EXPECT_LE(rows.back(), c.row);
    }
}

TEST(CGContextShapes, PolygonsAlwaysFlip)
{
    const auto context = bitmap(40, 100);
    context->DisableRectCorrection = true;
    context->SetFillColor(rgb(1, 0, 0));
    // Index 0 is unused: a triangle (0, 0), (30, 0), (0, 30) in top-left terms.
    std::vector<int32_t> points = {0, 0, 0, 30, 0, 0, 30};
    // The triangle is read top-left even with correction switched off above.
    context->DrawPolygon(&points, 0);
    const QImage out = pixelsOf(context);
    EXPECT_TRUE(painted(out, 5, 5));
    // Row 95 is where the triangle would land if DrawPolygon honoured the disabled correction.
    EXPECT_FALSE(painted(out, 5, 95));
}

TEST(CGContextShapes, PolygonArraysAreCheckedAndOddOnesGrow)
{
    const auto context = bitmap(40, 100);
    std::vector<int32_t> tooShort = {0, 5};
    // Two entries (index 0 and one coordinate) give no point. Nothing is drawn and the array is
    // left as it was.
    context->DrawPolygon(&tooShort, 0);
    EXPECT_EQ(tooShort.size(), 2u);
    EXPECT_FALSE(painted(pixelsOf(context), 5, 5));

    // Upper bound 5: x1, y1, x2, y2, x3. The array grows to upper bound 6 with a 0, so the last
    // point is at the top edge (y 0), surface y 100.
    std::vector<int32_t> odd = {0, 0, 50, 30, 50, 30};
    context->SetFillColor(rgb(0, 0, 1));
    context->DrawPolygon(&odd, 0);
    ASSERT_EQ(odd.size(), 7u);
    EXPECT_EQ(odd[6], 0);
    const QImage out = pixelsOf(context);
    // The edge from (0, 50) to (30, 0) crosses column 25 at about row 8.3, so column 25 is filled
    // from there down to row 50. Row 30 lies inside that span and row 60 lies below it.
    EXPECT_TRUE(painted(out, 25, 30));
    EXPECT_FALSE(painted(out, 25, 60));

    // A null array raises, unlike a short one.
    EXPECT_THROW(context->DrawPolygon(nullptr, 0), NilObjectException);
}

TEST(CGContextShapes, RoundRectanglesCoverTheirCorrectedRectangle)
{
    struct Case
    {
        const char *what;
        float radius;
        bool fill;
    };
    const Case cases[] = {{"fill r 0", 0, true}, {"fill r 3", 3, true}, {"stroke r 0", 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto context = bitmap(40, 100);
        context->SetFillColor(rgb(1, 0, 0));
        context->SetStrokeColor(rgb(1, 0, 0));
        if (c.fill)
            context->FillRoundRect(rect(0, 0, 20, 10), c.radius);
        else
            context->DrawRoundRect(rect(1, 1, 18, 8), c.radius);
        const QImage out = pixelsOf(context);
        // Rows 0..9 only.
        const std::vector<int> rows = paintedRows(out, c.fill ? 10 : 1);
        ASSERT_FALSE(rows.empty());
        EXPECT_LE(rows.back(), 9);
        EXPECT_FALSE(painted(out, 10, 12));
        if (c.fill) {
            // A rounded corner leaves the corner pixel (almost) bare.
            EXPECT_EQ(c.radius == 0, qAlpha(out.pixel(0, 0)) > 128);
        }
    }
}

TEST(CGContextShapes, OvalsAndOutlines)
{
    const auto context = bitmap(100, 100);
    context->SetFillColor(rgb(0, 1, 0));
    // Corrected, the oval's box covers columns 10..49 and rows 10..29, with its centre at (30,
    // 20).
    context->FillOval(rect(10, 10, 40, 20));
    context->SetStrokeColor(rgb(0, 0, 1));
    context->SetLineWidth(2);
    context->DrawRect(rect(60, 60, 30, 30));
    const QImage out = pixelsOf(context);
    EXPECT_TRUE(painted(out, 30, 20));
    // (11, 11) lies inside the box but outside the ellipse.
    EXPECT_FALSE(painted(out, 11, 11));
    EXPECT_TRUE(painted(out, 60, 75));
    // DrawRect strokes only the outline, so the left edge at x 60 is painted and the centre (75,
    // 75) is not.
    EXPECT_FALSE(painted(out, 75, 75));
}

TEST(CGContextShapes, ClearRectMakesPixelsTransparent)
{
    const auto context = bitmap(20, 20);
    context->SetFillColor(rgb(1, 0, 0));
    context->FillRect(rect(0, 0, 20, 20));
    // A shadow is set first; the cleared square must still come out transparent at its centre.
    context->SetShadow(0, 3, 2);
    context->ClearRect(rect(0, 0, 10, 10));
    const QImage out = pixelsOf(context);
    EXPECT_FALSE(painted(out, 5, 5));
    EXPECT_TRUE(painted(out, 15, 15));
}

TEST(CGContextPaths, OwnPathKeepsOneSubpathAcrossRepeatedBegin)
{
    const auto context = bitmap(100, 100);
    context->BeginPath();
    context->MoveToPoint(10, 10);
    // A second BeginPath does not drop the point from the first MoveToPoint. The lines run from
    // (10, 10), giving one triangle (10, 10), (90, 10), (50, 90) in y-up surface terms.
    context->BeginPath();
    context->AddLineToPoint(90, 10);
    context->AddLineToPoint(50, 90);
    context->EndPath();
    context->EndPath();
    context->SetFillColor(rgb(1, 0, 0));
    context->Drawpath(0);
    const QImage out = pixelsOf(context);
    // Surface (50, 40) is image row 60: inside the triangle.
    EXPECT_TRUE(painted(out, 50, 60));
    // Image row 20 is surface y 80, where the edge from (10, 10) to (50, 90) is at x 45, so x 15
    // lies outside.
    EXPECT_FALSE(painted(out, 15, 20));
    // Drawing consumed the path: drawing again paints nothing new.
    context->SetFillColor(rgb(0, 0, 1));
    context->Drawpath(0);
    EXPECT_EQ(colorAt(pixelsOf(context), 50, 60), QColor(Qt::red));
}

TEST(CGContextPaths, DrawPathModesFillByTheirRule)
{
    struct Case
    {
        int mode;
        bool centrePainted;
        bool ringPainted;
    };
    // Two nested squares drawn the same way round: the winding rule fills the centre, even-odd
    // leaves a hole; stroking paints only the outlines.
    const Case cases[] = {{0, true, true}, {1, false, true}, {2, false, false}, {4, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        const auto context = bitmap(100, 100);
        // Created from the same context so the path's coordinates match the ones drawn into.
        const auto path = CGPath::CreateFromContext(context);
        path->AddRect(rect(10, 10, 80, 80));
        path->AddRect(rect(30, 30, 40, 40));
        context->SetFillColor(rgb(1, 0, 0));
        context->SetStrokeColor(rgb(0, 0, 1));
        context->DrawPath(path, c.mode);
        const QImage out = pixelsOf(context);
        EXPECT_EQ(painted(out, 50, 50), c.centrePainted);
        // (20, 50) lies between the outlines at x 10 and x 30, so a stroke-only mode leaves it
        // bare.
        EXPECT_EQ(painted(out, 20, 50), c.ringPainted);
    }
    EXPECT_THROW(bitmap(10, 10)->DrawPath(nullptr, 0), NilObjectException);
}

TEST(CGContextClipping, SetClippingMakesASubCanvasUntilRestore)
{
    const auto context = bitmap(200, 100);
    context->SaveState();
    // The clip becomes a sub-canvas 50 x 20 whose own origin is its top-left corner, at picture
    // (10, 10).
    context->SetClipping(10, 10, 50, 20);
    EXPECT_EQ(context->GetSize(), (CGSize{50, 20}));
    EXPECT_EQ(context->GetClipBoundingBox(), rect(0, 0, 50, 20));
    context->SetFillColor(rgb(1, 0, 0));
    // The oversized rectangle is cut to the sub-canvas, picture columns 10..59 and rows 10..29,
    // which the probes below test one pixel in and one pixel out.
    context->FillRect(rect(0, 0, 500, 500));
    context->RestoreState();
    EXPECT_EQ(context->GetSize(), (CGSize{200, 100}));
    const QImage out = pixelsOf(context);
    EXPECT_TRUE(painted(out, 10, 10));
    EXPECT_TRUE(painted(out, 59, 29));
    EXPECT_FALSE(painted(out, 9, 10));
    EXPECT_FALSE(painted(out, 60, 29));
    EXPECT_FALSE(painted(out, 10, 30));
    // The clip is gone after the restore.
    context->FillRect(rect(100, 50, 10, 10));
    EXPECT_TRUE(painted(pixelsOf(context), 105, 55));
}

TEST(CGContextClipping, SecondClippingWorksInsideTheFirst)
{
    const auto context = bitmap(200, 100);
    context->SetClipping(20, 10, 100, 50);
    // Taken relative to the first clip, this second clip lands at picture columns 30..49 and rows
    // 15..24.
    context->setClippingFromRect(rect(10, 5, 20, 10));
    context->SetFillColor(rgb(0, 0, 1));
    // (0, 0) is the corner of the inner clip, so the fill lands at picture (30, 15).
    context->FillRect(rect(0, 0, 20, 10));
    const QImage out = pixelsOf(context);
    EXPECT_TRUE(painted(out, 30, 15));
    EXPECT_TRUE(painted(out, 49, 24));
    EXPECT_FALSE(painted(out, 29, 15));
    EXPECT_FALSE(painted(out, 30, 25));
}

TEST(CGContextClipping, ClipToTheCurrentPathByItsRule)
{
    struct Case
    {
        bool evenOdd;
        bool centrePainted;
    };
    // Two nested squares as the current path, the way the buttons clip to their outlines.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.evenOdd);
        const auto context = bitmap(100, 100);
        const auto path = CGPath::CreateFromContext(context);
        path->AddRect(rect(10, 10, 80, 80));
        path->AddRect(rect(30, 30, 40, 40));
        context->BeginPath();
        // The CGPath is converted and added as the context's current path, so the clip calls below
        // act on it.
        CGContextAddPath(context->Handle, CGPathToPainterPath(path->pathRef()));
        context->EndPath();
        if (c.evenOdd)
            CGContextEOClip(context->Handle);
        else
            CGContextClip(context->Handle);
        context->SetFillColor(rgb(0, 0, 1));
        context->FillRect(rect(0, 0, 100, 100));
        const QImage out = pixelsOf(context);
        // Both squares run the same way round, so the winding rule keeps the centre inside the
        // clip and even-odd cuts it out.
        EXPECT_EQ(painted(out, 50, 50), c.centrePainted);
        EXPECT_TRUE(painted(out, 20, 50));
        EXPECT_FALSE(painted(out, 5, 50));
        // A clip inside the first one narrows it further, until the state is restored.
        context->SaveState();
        // Rows 0..14 are intersected with the path clip, so only rows 10..14 of the ring can take
        // the red fill.
        context->SetClipping(0, 0, 100, 15);
        context->SetFillColor(rgb(1, 0, 0));
        context->FillRect(rect(0, 0, 100, 100));
        context->RestoreState();
        const QImage narrowed = pixelsOf(context);
        // Row 12 lies in both the ring and the narrow clip; row 50 lies outside the narrow clip
        // and keeps the earlier blue.
        EXPECT_EQ(colorAt(narrowed, 20, 12), QColor(Qt::red));
        EXPECT_EQ(colorAt(narrowed, 20, 50), QColor(Qt::blue));
    }
}
