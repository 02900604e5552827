/*
 * Checks how CGContext places drawing on bitmap and painter surfaces, how saved state and clipping
 * unwind, how Close hands a borrowed painter back, how the creators reject bad input, and how
 * CGImage snapshots stay apart from later drawing. Most tests build a context with the cgtest
 * helpers or CreateWithGraphics and fill a rectangle in a solid colour. They then read pixels back
 * and compare points picked just inside and just outside the expected area. Each point is worked
 * out from the surface and rectangle sizes in its own test, so changing a size means redoing that
 * arithmetic.
 */
#include "cgcontexttesting.h"

#include "imaging/cgcolorspace.h"
#include "metadata/cgimageproperties.h"
#include "platform/cfnumber.h"
#include "platform/cfstring.h"
#include "framework/exceptions.h"
#include "framework/memoryblock.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace cgtest;

namespace {

// One row of the placement table: a trace label, the DisableRectCorrection value to set, a pixel
// that must be painted and one that must stay empty.
struct PaintedCase
{
    const char *what;
    bool disableCorrection;
    QPoint inside;
    // Each outside point sits two rows past the edge (61 after 59, 81 after 79), so the row
    // between them is never checked.
    QPoint outside;
};

// Top-left (10, 20, 30, 40) on a 200 x 100 surface: corrected it covers rows 20..59; taken as
// given in the y-up space it covers rows 40..79 (100 - 60 to 100 - 20).
const PaintedCase kRectCases[] = {
    {"corrected", false, {15, 25}, {15, 15}},
    {"corrected, last row", false, {15, 59}, {15, 61}},
    {"as given, y up", true, {15, 45}, {15, 25}},
    {"as given, bottom row", true, {15, 79}, {15, 81}},
};

} // namespace

// Every table row gets a fresh 200 x 100 bitmap, so one row's flag or paint never carries into the
// next.
TEST(CGContextCoordinates, FilledRectangleLandsByTheCorrectionRuleOnABitmap)
{
    for (const PaintedCase &c : kRectCases) {
        SCOPED_TRACE(c.what);
        const auto context = bitmap(200, 100);
        context->DisableRectCorrection = c.disableCorrection;
        context->SetFillColor(rgb(1, 0, 0));
        context->FillRect(rect(10, 20, 30, 40));
        const QImage out = pixelsOf(context);
        EXPECT_TRUE(painted(out, c.inside.x(), c.inside.y()));
        EXPECT_FALSE(painted(out, c.outside.x(), c.outside.y()));
    }
}

TEST(CGContextCoordinates, FilledRectangleLandsByTheCorrectionRuleOverAPainter)
{
    for (const PaintedCase &c : kRectCases) {
        SCOPED_TRACE(c.what);
        QImage picture(200, 100, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        // The flag passed here is the inverse of DisableRectCorrection, so true means corrected;
        // the next check confirms the context stored the row's own value.
        auto context = CGContext::CreateWithGraphics(&painter, !c.disableCorrection);
        ASSERT_TRUE(context);
        EXPECT_EQ(context->DisableRectCorrection, c.disableCorrection);
        // A painter context reports the whole picture, 200 x 100, and the as-given rows are
        // flipped against that 100 height.
        EXPECT_EQ(context->GetSize(), (CGSize{200, 100}));
        context->SetFillColor(rgb(1, 0, 0));
        context->FillRect(rect(10, 20, 30, 40));
        // The context is closed before the painter ends, and pixels are read afterwards from the
        // QImage itself.
        context->Close();
        painter.end();
        EXPECT_TRUE(painted(picture, c.inside.x(), c.inside.y()));
        EXPECT_FALSE(painted(picture, c.outside.x(), c.outside.y()));
    }
}

TEST(CGContextCoordinates, ControlPaintUsesTheWindowContentSpace)
{
    // A 100 x 40 control at (50, 30) in a window whose content is 200 high: its frame in the
    // window's y-up space is (50, 130, 100, 40). The system rectangle (60, 135, 10, 10) is, in the
    // control's own top-left terms, x 10..20 and y 25..35.
    QImage control(100, 40, QImage::Format_ARGB32_Premultiplied);
    control.fill(Qt::transparent);
    QPainter painter(&control);
    // The extra arguments are the control's top-left frame in the window and the window content
    // height; 200 - 30 - 40 = 130 gives the frame's y-up bottom.
    auto context = CGContext::CreateWithGraphics(&painter, false, QRectF(50, 30, 100, 40), 200);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->GetSize(), (CGSize{100, 40}));
    context->SetFillColor(rgb(0, 0, 1));
    // Traced: x 60 - 50 = 10..20; y-up 135 - 130 = 5..15 above the control's bottom, which in a
    // 40-high control is 40 - 15 = 25 to 40 - 5 = 35 from the top.
    context->FillRect(rect(60, 135, 10, 10));
    context->Close();
    painter.end();
    // (15, 30) is inside the square; (15, 20) lies above it and (25, 30) lies to its right.
    EXPECT_TRUE(painted(control, 15, 30));
    EXPECT_FALSE(painted(control, 15, 20));
    EXPECT_FALSE(painted(control, 25, 30));
}

// Close must undo what the context did to a borrowed painter: the alpha 0.2 and the 30-degree
// rotation are gone, and the caller's translate (3, 4), opacity 0.75 and active state are back.
TEST(CGContextLifecycle, CloseGivesTheCallersPainterBackAsItWas)
{
    QImage picture(50, 50, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    painter.translate(3, 4);
    painter.setOpacity(0.75);
    auto context = CGContext::CreateWithGraphics(&painter, true);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->Graphics(), &painter);
    context->SetAlpha(0.2f);
    context->Rotate(30);
    context->SetFillColor(rgb(1, 0, 0));
    context->FillRect(rect(0, 0, 10, 10));
    context->Close();
    // After Close both Graphics and GrafPort read null, so the context keeps no pointer to the
    // painter.
    EXPECT_EQ(context->Graphics(), nullptr);
    EXPECT_EQ(context->GrafPort, nullptr);
    EXPECT_EQ(painter.worldTransform(), QTransform::fromTranslate(3, 4));
    EXPECT_DOUBLE_EQ(painter.opacity(), 0.75);
    EXPECT_TRUE(painter.isActive());
}

TEST(CGContextState, NestedSaveRestoreGivesBackEachOuterArea)
{
    const auto context = bitmap(200, 100);
    context->SaveState();
    context->SetClipping(10, 10, 100, 50);
    context->SaveState();
    context->SetClipping(5, 5, 20, 10);
    // GetSize reports the innermost clipping's size, not the bitmap's.
    EXPECT_EQ(context->GetSize(), (CGSize{20, 10}));

    context->RestoreState();
    EXPECT_EQ(context->GetSize(), (CGSize{100, 50}));
    // Drawing now lands relative to the outer clipping, flipped against its height.
    context->SetFillColor(rgb(1, 0, 0));
    // Corrected, the 10 x 10 rect lands at bitmap 10..20 on both axes, so (15, 15) is painted; (5,
    // 5) would be painted if the clip's offset were dropped, and (15, 55) if the rect were read
    // y-up against the clip's 50 height (rows 50..60).
    context->FillRect(rect(0, 0, 10, 10));
    QImage out = pixelsOf(context);
    EXPECT_TRUE(painted(out, 15, 15));
    EXPECT_FALSE(painted(out, 5, 5));
    EXPECT_FALSE(painted(out, 15, 55));

    context->RestoreState();
    EXPECT_EQ(context->GetSize(), (CGSize{200, 100}));
    context->SetFillColor(rgb(0, 1, 0));
    // Back on the full 200 x 100 bitmap the corrected rect covers rows and columns 0..4, which is
    // why (2, 2) is painted.
    context->FillRect(rect(0, 0, 5, 5));
    out = pixelsOf(context);
    EXPECT_TRUE(painted(out, 2, 2));
}

// A restore with nothing saved must leave the current clipping in place instead of resetting to
// the full bitmap.
TEST(CGContextState, RestoreWithoutSaveLeavesTheArea)
{
    const auto context = bitmap(200, 100);
    context->SetClipping(0, 0, 50, 20);
    context->RestoreState();
    EXPECT_EQ(context->GetSize(), (CGSize{50, 20}));
}

// After the restore the fill is red again and the 20-point translate is gone, so the square lands
// at x 0..10: red at (5, 5) and nothing at (25, 5).
TEST(CGContextState, RestoreGivesBackColoursAndTransform)
{
    const auto context = bitmap(40, 40);
    context->SetFillColor(rgb(1, 0, 0));
    context->SaveState();
    context->SetFillColor(rgb(0, 0, 1));
    context->Translate(20, 0);
    context->RestoreState();
    context->FillRect(rect(0, 0, 10, 10));
    const QImage out = pixelsOf(context);
    EXPECT_EQ(colorAt(out, 5, 5), QColor(Qt::red));
    EXPECT_FALSE(painted(out, 25, 5));
}

// setForeColor must set both fill and stroke, and a null colour must be ignored so red stays
// current.
TEST(CGContextState, ForeColorSetsFillAndStrokeAndIgnoresNil)
{
    const auto context = bitmap(40, 20);
    const auto red = rgb(1, 0, 0);
    context->setForeColor(red);
    context->setForeColor(nullptr);
    EXPECT_EQ(context->ForeColor(), red);
    context->FillRect(rect(0, 0, 10, 10));
    context->SetLineWidth(4);
    // The 4-wide line runs along y 10 of a 20-high bitmap, the middle row whichever way y runs, so
    // red at (30, 10) shows the stroke colour was set as well.
    context->DrawLine(20, 10, 38, 10);
    const QImage out = pixelsOf(context);
    EXPECT_EQ(colorAt(out, 5, 5), QColor(Qt::red));
    EXPECT_EQ(colorAt(out, 30, 10), QColor(Qt::red));
}

// The two setters handle null differently: a null fill is accepted, a null stroke throws
// NilObjectException.
TEST(CGContextState, NilColoursFollowTheirRules)
{
    const auto context = bitmap(10, 10);
    EXPECT_NO_THROW(context->SetFillColor(nullptr));
    EXPECT_THROW(context->SetStrokeColor(nullptr), NilObjectException);
}

// flipContext sets isFlippedContext and DisableRectCorrection together; on a 50 x 100 bitmap the
// square at (0, 0) must land at the top, (5, 5), and not at the bottom near (5, 95).
TEST(CGContextState, FlipContextTurnsTheSurfaceTopLeft)
{
    const auto context = bitmap(50, 100);
    context->flipContext();
    EXPECT_TRUE(context->isFlippedContext);
    EXPECT_TRUE(context->DisableRectCorrection);
    context->SetFillColor(rgb(1, 0, 0));
    context->FillRect(rect(0, 0, 10, 10));
    const QImage out = pixelsOf(context);
    EXPECT_TRUE(painted(out, 5, 5));
    EXPECT_FALSE(painted(out, 5, 95));
}

// Close is called twice to show a second call is harmless; after it every drawing call, SaveState
// and RestoreState included, must leave the picture untouched.
TEST(CGContextLifecycle, ClosedContextDrawsNothingAndGivesNoImage)
{
    QImage picture(40, 40, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    auto context = CGContext::CreateWithGraphics(&painter, true);
    ASSERT_TRUE(context);
    context->Close();
    context->Close();
    EXPECT_EQ(context->Handle, nullptr);
    context->SetFillColor(rgb(1, 0, 0));
    context->SaveState();
    context->FillRect(rect(0, 0, 40, 40));
    context->FillRoundRect(rect(0, 0, 40, 40), 4);
    context->DrawLine(0, 0, 40, 40);
    context->DrawGradient(rect(0, 0, 40, 40), rgb(1, 0, 0), rgb(0, 1, 0), 0);
    context->DrawImage(CGImage::createWithPicture(picture), rect(0, 0, 40, 40));
    context->DrawString("text", rect(0, 0, 40, 40), 0);
    context->RestoreState();
    painter.end();
    EXPECT_FALSE(painted(picture, 20, 20));

    // A closed bitmap context gives no image, yet it still reports its 10 x 10 size.
    const auto closedBitmap = bitmap(10, 10);
    closedBitmap->Close();
    EXPECT_EQ(closedBitmap->CreateCGImage(nullptr), nullptr);
    EXPECT_EQ(closedBitmap->GetSize(), (CGSize{10, 10}));
}

// Both failures return null, but they treat legacy mode differently: a null painter leaves it set,
// while an inactive QPainter clears it.
TEST(CGContextCreation, NilOrInactiveGraphicsGivesNil)
{
    CGContext::setLegacyMode(true);
    EXPECT_EQ(CGContext::CreateWithGraphics(nullptr, true), nullptr);
    EXPECT_TRUE(CGContext::LegacyMode());
    QPainter idle;
    EXPECT_EQ(CGContext::CreateWithGraphics(&idle, true), nullptr);
    EXPECT_FALSE(CGContext::LegacyMode());
}

TEST(CGContextCreation, BitmapDepthAndRowLength)
{
    struct Case
    {
        bool alpha;
        int bits;
        int expectedBits, expectedRow, expectedInfo;
    };
    // With bits -1 the context picks 16 bits a component: 100 pixels x 4 components x 2 bytes =
    // 800 bytes a row, and 8 bits gives 400. The info value is 1 with alpha and 5 without.
    const Case cases[] = {{true, -1, 16, 800, 1},
                          {false, -1, 16, 800, 5},
                          {true, 8, 8, 400, 1},
                          {false, 8, 8, 400, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << " bits " << c.bits);
        const auto context = CGContext::CreateWithWidthHeightAlpha(100, 50, c.alpha, c.bits);
        ASSERT_TRUE(context);
        EXPECT_EQ(CGBitmapContextGetBitsPerComponent(context->Handle), c.expectedBits);
        EXPECT_EQ(CGBitmapContextGetBytesPerRow(context->Handle), c.expectedRow);
        EXPECT_EQ(CGBitmapContextGetBitmapInfo(context->Handle), c.expectedInfo);
        const auto image = context->CreateCGImage(nullptr);
        ASSERT_TRUE(image);
        // Image depth is four components at that width, 64 or 32 bits, and the mask follows the
        // alpha flag.
        EXPECT_EQ(image->Depth(), c.expectedBits * 4);
        EXPECT_EQ(image->HasMask(), c.alpha);
    }
    // Zero width and 5 bits a component are both refused with null.
    EXPECT_EQ(CGContext::CreateWithWidthHeightAlpha(0, 10, true, 8), nullptr);
    EXPECT_EQ(CGContext::CreateWithWidthHeightAlpha(10, 10, true, 5), nullptr);
}

TEST(CGContextCreation, SixteenBitBitmapKeepsFineLevels)
{
    // A 16-bit context must produce a 64-bit QImage whose mid grey reads back within 0.002 of 0.5.
    const auto context = CGContext::CreateWithWidthHeightAlpha(4, 4, false, 16);
    context->SetFillColor(CGColor::Grey(0.5f, 1));
    context->FillRect(rect(0, 0, 4, 4));
    const QImage out = context->CreateCGImage(nullptr)->PictureValue();
    EXPECT_EQ(out.depth(), 64);
    EXPECT_NEAR(out.pixelColor(1, 1).redF(), 0.5, 0.002);
}

TEST(CGContextCreation, CreateChecksTheCallersBuffer)
{
    const auto rgb = CGColorSpace::GenericRGB();
    // 16 x 16 at 8 bits, RGB with alpha: 64 bytes a row, 1024 in all.
    auto exact = MemoryBlock::Create(1024);
    // The caller's block of exactly 1024 bytes is kept as PixelData itself, and a white fill
    // reaches its last byte.
    auto context = CGContext::Create(16, 16, 8, rgb, 1, exact);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->PixelData, exact);
    context->SetFillColor(cgtest::rgb(1, 1, 1));
    context->FillRect(rect(0, 0, 16, 16));
    // The last pixel of the buffer is written: the surface is over the caller's bytes.
    EXPECT_EQ(exact->UInt8Value(1023), 255);

    // One byte short, a null colour space, zero width and negative height each give null.
    EXPECT_EQ(CGContext::Create(16, 16, 8, rgb, 1, MemoryBlock::Create(1023)), nullptr);
    EXPECT_EQ(CGContext::Create(16, 16, 8, nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(CGContext::Create(0, 16, 8, rgb, 1, nullptr), nullptr);
    EXPECT_EQ(CGContext::Create(16, -1, 8, rgb, 1, nullptr), nullptr);

    // Without a block the context allocates its own: 1024 bytes for RGB with info 1 (4 bytes a
    // pixel) and 256 for grey with info 0 (1 byte a pixel over 16 x 16).
    const auto own = CGContext::Create(16, 16, 8, rgb, 1, nullptr);
    ASSERT_TRUE(own && own->PixelData);
    EXPECT_EQ(own->PixelData->Size(), 1024);
    const auto grey = CGContext::Create(16, 16, 8, CGColorSpace::GenericGrey(), 0, nullptr);
    ASSERT_TRUE(grey && grey->PixelData);
    EXPECT_EQ(grey->PixelData->Size(), 256);
}

TEST(CGContextCreation, WrappedHandleTakesTheBitmapSize)
{
    // A 30 x 20 bitmap at 8 bits with 120 bytes a row, which is 4 bytes a pixel.
    CGContextRef ref = CGBitmapContextCreate(nullptr, 30, 20, 8, 120, 3, 1);
    ASSERT_TRUE(ref);
    // The {0, 50} size passed in is overridden by the bitmap's own 30 x 20. With no ColorSpace
    // stored, GetColorSpace must answer GenericRGB.
    const auto context = CGContext::createWithHandle(ref, false, CGSize{0, 50});
    EXPECT_EQ(context->GetSize(), (CGSize{30, 20}));
    EXPECT_EQ(context->ColorSpace, nullptr);
    EXPECT_EQ(context->GetColorSpace(), CGColorSpace::GenericRGB());
}

TEST(CGContextCreation, WindowContextPaintsOnlyWhileTheDeviceIsFree)
{
    QImage window(60, 40, QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::transparent);
    {
        // The rect (10, 5, 20, 10) bounds the drawing: the 100 x 100 fill must cover only x 10..29
        // and y 5..14 of the window, as the edge checks show.
        auto control = CGContext::CreateWithRectControl(&window, 10, 5, 20, 10);
        ASSERT_TRUE(control);
        // QDContextRef is non-zero while the context is open and zero after Close.
        EXPECT_NE(control->QDContextRef, 0);
        EXPECT_EQ(control->GetSize(), (CGSize{20, 10}));
        control->SetFillColor(rgb(1, 0, 0));
        control->FillRect(rect(0, 0, 100, 100));
        control->Close();
        EXPECT_EQ(control->QDContextRef, 0);
    }
    EXPECT_TRUE(painted(window, 10, 5));
    EXPECT_TRUE(painted(window, 29, 14));
    EXPECT_FALSE(painted(window, 9, 5));
    EXPECT_FALSE(painted(window, 10, 15));

    // While another QPainter holds the window, CreateWithWindow gives null. A null window gives
    // null from CreateWithRectControl but throws from CreateWithWindow.
    QPainter busy(&window);
    EXPECT_EQ(CGContext::CreateWithWindow(&window), nullptr);
    EXPECT_EQ(CGContext::CreateWithRectControl(nullptr, 0, 0, 1, 1), nullptr);
    EXPECT_THROW(CGContext::CreateWithWindow(nullptr), NilObjectException);
}

TEST(CGContextSnapshot, ImageIsACopyWithItsOwnProperties)
{
    const auto context = bitmap(8, 8);
    context->SetFillColor(rgb(1, 0, 0));
    context->FillRect(rect(0, 0, 8, 8));
    auto properties = std::make_shared<CGImageProperties>();
    const auto key = std::make_shared<CFString>(QStringLiteral("Orientation"));
    properties->SetValue(key, std::make_shared<CFNumber>(Variant(int32_t(6))));
    const auto image = context->CreateCGImage(properties);
    ASSERT_TRUE(image && image->Properties);
    // The image carries a copy of the properties: a different object, which keeps the key after
    // the caller removes it from its own set.
    EXPECT_NE(image->Properties, properties);
    EXPECT_TRUE(image->Properties->HasKey(key));
    properties->Remove(key);
    EXPECT_TRUE(image->Properties->HasKey(key));

    // Later drawing does not reach the snapshot.
    context->SetFillColor(rgb(0, 0, 1));
    // Repainting blue after the snapshot must leave the image red.
    context->FillRect(rect(0, 0, 8, 8));
    EXPECT_EQ(QColor(image->PictureValue().pixel(4, 4)), QColor(Qt::red));
}

TEST(CGContextSnapshot, PainterContextOnAPictureGivesItsPixels)
{
    QImage picture(10, 10, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // A painter-backed context can also give an image; corrected, the fill over rows 0..4 shows
    // green at (5, 2), while row 7 stays transparent.
    const auto context = CGContext::CreateWithGraphics(&painter, true);
    context->SetFillColor(rgb(0, 1, 0));
    context->FillRect(rect(0, 0, 10, 5));
    const auto image = context->CreateCGImage(nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width(), 10);
    EXPECT_EQ(QColor(image->PictureValue().pixel(5, 2)), QColor(Qt::green));
    EXPECT_EQ(qAlpha(image->PictureValue().pixel(5, 7)), 0);
}
