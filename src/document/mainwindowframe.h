#pragma once

#include <QRect>
#include <QSize>

// The main window's geometry: where each control sits in the content area, following the window's
// edges it is locked to, and the placement rule for small screens.
namespace mainwindowframe {

// The content size the window is built with.
constexpr QSize kContentSize{1024, 700};
constexpr QSize kMinimumSize{64, 64};
// The bottom bar under the list and the canvas.
constexpr int kBottomBar = 35;

struct ControlRects
{
    QRect list;     // left and width fixed, stretches vertically
    QRect canvas;   // stretches both ways
    QRect caption;  // "Strength:", bottom
    QRect strength; // bottom
    QRect info;     // stretches horizontally, bottom
    QRect help;     // right and bottom
};

// The controls' rectangles for a content area of that size (at 1024 x 700 the positions the
// window is designed with).
ControlRects controlRects(QSize content);

// A frame (content rectangle, screen coordinates) fitted to a small screen: when the screen's
// available height is less than the frame's height + 60, the top goes 90 below the available top
// and the height becomes the available height less 90. Otherwise the frame as it is.
QRect fitSmallScreen(const QRect &frame, const QRect &available);

} // namespace mainwindowframe
