/*
 * Tests the popover window: the class-wide isOpen flag it sets from construction, placement
 * through ShowAt with Open sent once, closing on Escape but not when another window is activated,
 * and painting only a panel and a pointer over a transparent background.
 */
#include "controlstesting.h"

#include "controls/popoutwindow.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using namespace ctest;

namespace {

class PopoverTest : public ::testing::Test
{
protected:
    // isOpen is class-wide, so a test that leaves it set would leak into the next; each test ends
    // with it cleared.
    void TearDown() override { PopoutWindow::isOpen = false; }
};

TEST_F(PopoverTest, OpenFromCreationUntilClosed)
{
    // Cleared first, so the check below proves that the constructor itself sets it.
    PopoutWindow::isOpen = false;
    PopoutWindow popover;
    // The flag is set before ShowAt positions or shows anything.
    EXPECT_TRUE(PopoutWindow::isOpen) << "before ShowAt";
    QSignalSpy opened(&popover, &PopoutWindow::Open);
    popover.ShowAt(CGRect{{100, 200}, {712, 321}}, 650);
    EXPECT_EQ(opened.count(), 1);
    // ShowAt uses the rectangle as the geometry and keeps the pointer's x in PointCenterX.
    EXPECT_EQ(popover.geometry(), QRect(100, 200, 712, 321));
    EXPECT_EQ(popover.PointCenterX, 650);
    EXPECT_TRUE(popover.isVisible());
    // Float coordinates are rounded to the nearest pixel: 10.4 to 10, 20.6 to 21, 300.5 to 301;
    // the second ShowAt moves the popover without a second Open.
    popover.ShowAt(CGRect{{10.4f, 20.6f}, {300.5f, 100}}, 40);
    EXPECT_EQ(popover.geometry(), QRect(10, 21, 301, 100)) << "moved while open";
    EXPECT_EQ(opened.count(), 1);
}

TEST_F(PopoverTest, EscapeClosesAndOtherKeysDoNot)
{
    PopoutWindow popover;
    popover.ShowAt(CGRect{{100, 100}, {300, 200}}, 150);
    // A plain letter key must leave the popover open and the flag set.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&popover, &other);
    EXPECT_TRUE(popover.isVisible());
    EXPECT_TRUE(PopoutWindow::isOpen);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    QApplication::sendEvent(&popover, &escape);
    EXPECT_FALSE(escape.isAccepted()) << "Escape is not reported as handled";
    EXPECT_FALSE(popover.isVisible());
    EXPECT_FALSE(PopoutWindow::isOpen);
}

TEST_F(PopoverTest, StaysOpenWhenAnotherWindowIsActivated)
{
    PopoutWindow popover;
    popover.ShowAt(CGRect{{100, 100}, {300, 200}}, 150);
    // The popover is made active first, so activating the other widget takes activation away from
    // it.
    popover.activateWindow();
    QWidget other;
    other.resize(50, 50);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(popover.isVisible());
    EXPECT_TRUE(PopoutWindow::isOpen);
}

TEST_F(PopoverTest, OnlyThePanelAndThePointerArePainted)
{
    PopoutWindow popover;
    popover.ShowAt(CGRect{{100, 100}, {300, 200}}, 150);
    const QImage image = grabbed(&popover);
    struct Probe
    {
        QPoint at;
        int alpha;
    };
    // Alpha 166 marks panel and pointer pixels and 0 the transparent background; column 150 is the
    // pointer position passed to ShowAt.
    const Probe probes[] = {
        {{150, 3}, 166},   // just below the pointer's tip
        {{150, 100}, 166}, // the panel
        {{120, 10}, 0},    // beside the pointer, above the panel
        {{20, 10}, 0},     // above the panel's top edge
        {{0, 199}, 0},     // outside the rounded bottom-left corner
        {{299, 19}, 0},    // outside the rounded top-right corner
        {{3, 150}, 166},
    };
    for (const Probe &p : probes) {
        SCOPED_TRACE(testing::Message() << p.at.x() << "," << p.at.y());
        EXPECT_NEAR(qAlpha(image.pixel(p.at)), p.alpha, 2);
        // Red is 0 in every probe, so anything painted is black at some opacity.
        EXPECT_EQ(qRed(image.pixel(p.at)), 0);
    }
}

} // namespace
