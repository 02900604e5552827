/*
 * Tests the dark scroll bar's thumb geometry, painting, mouse and wheel handling and maximum
 * clamping, each on a bar placed in a plain window by BarWindow. The geometry cases fit a thumb
 * length of the track height minus the maximum, never under 20, and an offset of value over
 * maximum times the track left over. Changes a user makes are counted through the Changed signal,
 * while the clamping on lowering the maximum is expected to stay silent.
 */
#include "controlstesting.h"

#include "controls/cghudscrollbar.h"
#include "controls/sharedmodule.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace ctest;

namespace {

struct BarWindow
{
    // The window is 20 taller than the bar, which sits 10 down, so the whole track is inside the
    // window and can be grabbed.
    explicit BarWindow(int height = 349)
    {
        window.resize(100, height + 20);
        bar = new CGHUDScrollBar(&window);
        bar->setGeometry(40, 10, 16, height);
    }
    QWidget window;
    CGHUDScrollBar *bar;
};

TEST(DarkScrollBar, ThumbShrinksWithTheHiddenPartAndMovesWithTheValue)
{
    struct Case
    {
        int height, maximum, value, length;
        double offset;
    };
    // Worked case two: 349 minus 400 is negative, so the length floors at 20, and 200 of 400 puts
    // the thumb halfway along the 349 minus 20 left over, at 164.5.
    const Case cases[] = {
        {349, 100, 50, 249, 50},
        {349, 400, 200, 20, 164.5},
        {349, 100, 0, 249, 0},
        {349, 100, 100, 249, 100},
        {349, 329, 329, 20, 329},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximum << "/" << c.value);
        BarWindow w(c.height);
        w.bar->setMaximum(c.maximum);
        w.bar->setValue(c.value);
        EXPECT_EQ(w.bar->thumbLengthFor(), c.length);
        EXPECT_DOUBLE_EQ(w.bar->thumbOffset(), c.offset);
    }
}

TEST(DarkScrollBar, AThumbAsLongAsTheTrackDoesNotDivideByZero)
{
    BarWindow w(100);
    // Minimum equal to maximum leaves no range at all, so the offset computation has a zero
    // denominator unless the bar guards it.
    w.bar->Minimum = 5;
    w.bar->setMaximum(5);
    EXPECT_EQ(w.bar->thumbOffset(), 0.0);
    w.window.show();
    EXPECT_NO_FATAL_FAILURE(w.bar->grab());
}

// The brightest pixel of each row of the bar, top to bottom: the thumb's face is lighter than
// the track.
std::vector<int> rowBrightness(const QImage &image)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int best = 0;
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, qGray(image.pixel(x, y)));
        rows.push_back(best);
    }
    return rows;
}

TEST(DarkScrollBar, PaintsTheThumbWhereItsGeometrySays)
{
    BarWindow w(349);
    w.bar->setMaximum(100);
    w.bar->setValue(50);
    w.window.show();
    const QImage image = grabbed(w.bar);
    const std::vector<int> rows = rowBrightness(image);
    // The face (grey 0.34 at its light edge) spans rows 50..299; the track is grey 0.14.
    EXPECT_GT(rows[100], 70);
    EXPECT_GT(rows[280], 70);
    // Rows 30 and 320 fall outside the face derived from offset 50 and length 249, on the darker
    // track.
    EXPECT_LT(rows[30], 60);
    EXPECT_LT(rows[320], 60);
    EXPECT_EQ(w.bar->thumbLength(), 249);
}

TEST(DarkScrollBar, NothingIsDrawnWithoutAnythingToScroll)
{
    QWidget window;
    window.resize(60, 120);
    window.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    auto *bar = new CGHUDScrollBar(&window);
    bar->setGeometry(20, 10, 16, 100);
    window.show();
    const QImage image = grabbed(&window);
    for (int y = 10; y < 110; y += 7)
        EXPECT_EQ(image.pixelColor(28, y), QColor(Qt::white)) << y;
    // With no maximum set, the bar draws nothing and a press on it neither moves the value nor
    // emits Changed.
    QSignalSpy changed(bar, &CGHUDScrollBar::Changed);
    press(bar, {8, 50});
    EXPECT_EQ(bar->Value(), 0);
    EXPECT_EQ(changed.count(), 0);
}

TEST(DarkScrollBar, ClicksAndDragsSetTheValueInProportion)
{
    BarWindow w(349);
    w.bar->setMaximum(100);
    QSignalSpy changed(w.bar, &CGHUDScrollBar::Changed);

    // A press at 174 of the 349-point track maps to 49; the drags to 400 and -30, past either end,
    // clamp to 100 and 0, so the press and both drags make three Changed signals.
    EXPECT_TRUE(press(w.bar, {8, 174}));
    EXPECT_EQ(w.bar->Value(), 49);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(SharedModule::MouseDownTag.IntegerValue(), 0);
    drag(w.bar, {8, 400});
    EXPECT_EQ(w.bar->Value(), 100);
    drag(w.bar, {8, -30});
    EXPECT_EQ(w.bar->Value(), 0);
    release(w.bar, {8, -30});
    EXPECT_EQ(changed.count(), 3);
    // Pressing the top while already at 0 must not emit again.
    press(w.bar, {8, 0});
    EXPECT_EQ(changed.count(), 3) << "already 0";
    release(w.bar, {8, 0});
}

TEST(DarkScrollBar, WheelStepsStopAtTheLimits)
{
    BarWindow w(349);
    w.bar->setMaximum(100);
    w.bar->setValue(100);
    QSignalSpy changed(w.bar, &CGHUDScrollBar::Changed);
    // At the maximum, scrolling down has nowhere to go, so the value and the signal count stay
    // put.
    EXPECT_TRUE(wheel(w.bar, -3 * 120)); // three notches toward the user: down
    EXPECT_EQ(w.bar->Value(), 100);
    EXPECT_EQ(changed.count(), 0);
    // Three notches up remove 45, 15 per notch; then 16 units of a 120-unit notch remove 2; then
    // 200 notches overshoot and clamp to 0.
    wheel(w.bar, 3 * 120);
    EXPECT_EQ(w.bar->Value(), 55) << "15 points a notch, as over the list the bar scrolls";
    EXPECT_EQ(changed.count(), 1);
    wheel(w.bar, 16);
    EXPECT_EQ(w.bar->Value(), 53) << "a smooth wheel's part of a notch moves it by its points";
    wheel(w.bar, 200 * 120);
    EXPECT_EQ(w.bar->Value(), 0);
}

TEST(DarkScrollBar, LoweringTheMaximumPullsTheValueDownSilently)
{
    BarWindow w(349);
    w.bar->setMaximum(100);
    w.bar->setValue(50);
    QSignalSpy changed(w.bar, &CGHUDScrollBar::Changed);
    // Lowering the maximum below the value clamps it to 30 without Changed, and repeating or
    // raising the maximum leaves it there; only the later setValue, clamped to 60, emits once.
    w.bar->setMaximum(30);
    EXPECT_EQ(w.bar->Value(), 30);
    w.bar->setMaximum(30);
    w.bar->setMaximum(60);
    EXPECT_EQ(w.bar->Value(), 30);
    EXPECT_EQ(changed.count(), 0);
    w.bar->setValue(1000);
    EXPECT_EQ(w.bar->Value(), 60);
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
