/*
 * Checks the main window's layout helpers: controlRects places each control for a given content
 * size, and fitSmallScreen moves and shrinks the window frame to suit the available screen area.
 */
#include "document/mainwindowframe.h"

#include <gtest/gtest.h>

using namespace mainwindowframe;

TEST(MainWindowFrame, ControlsFollowTheirEdges)
{
    // At the base size of 1024 by 700, the list and the canvas start at -1 and are 34 shorter than
    // the content, which leaves room for the bottom bar beneath them.
    const ControlRects built = controlRects(kContentSize);
    EXPECT_EQ(built.list, QRect(-1, -1, 256, 666));
    EXPECT_EQ(built.canvas, QRect(255, -1, 770, 666));
    EXPECT_EQ(built.caption, QRect(21, 671, 61, 20));
    EXPECT_EQ(built.strength, QRect(94, 669, 149, 24));
    EXPECT_EQ(built.info, QRect(254, 671, 695, 20));
    EXPECT_EQ(built.help, QRect(980, 672, 22, 22));

    // 200 wider and 100 taller: the list keeps its width, the canvas and the info line grow, the
    // bottom bar and the help button move with their edges.
    const ControlRects grown = controlRects(QSize(1224, 800));
    EXPECT_EQ(grown.list, QRect(-1, -1, 256, 766));
    EXPECT_EQ(grown.canvas, QRect(255, -1, 970, 766));
    EXPECT_EQ(grown.strength, QRect(94, 769, 149, 24));
    EXPECT_EQ(grown.info, QRect(254, 771, 895, 20));
    EXPECT_EQ(grown.help, QRect(1180, 772, 22, 22));
}

TEST(MainWindowFrame, SmallScreensMoveTheWindowDownAndShrinkIt)
{
    struct Case
    {
        QRect available, expected;
    };
    const QRect frame(0, 50, 1024, 700);
    // In both shrunk cases the top lands 90 below the available top and the bottom sits on the
    // available bottom: 22 + 90 = 112 and 700 - 90 = 610. An available height of 760 leaves the
    // frame unchanged.
    const Case cases[] = {
        {QRect(0, 22, 1280, 700), QRect(0, 112, 1024, 610)},
        {QRect(0, 22, 1280, 760), frame},
        {QRect(0, 0, 1280, 759), QRect(0, 90, 1024, 669)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fitSmallScreen(frame, c.available), c.expected);
}
