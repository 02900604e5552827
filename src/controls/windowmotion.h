#pragma once

#include <QRect>

class QWidget;

// The window services the panels, the pop-over and the drop-choice menu rely on: where a window
// is on the screens, keeping it there, and the show and hide transitions.
namespace controls {

// The available area (screen minus panels and docks) of the screen that holds the greatest part of
// the window's frame; the primary screen's when the window lies on none.
QRect availableAreaOf(const QWidget *window);

// Pulls the window back onto the screen that holds most of it, shrinking it to fit.
void ensureOnScreen(QWidget *window);

// Plays a window transition: effect 4 fade, 5 genie (into or out of the rectangle top, left,
// width, height); action 1 shows the window, 2 hides it.
void animate(QWidget *window, int effect, int action, int top, int left, int width, int height);

} // namespace controls
