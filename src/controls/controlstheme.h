#pragma once

#include "kit/themedrawing.h"

#include "imaging/cgcontextref.h"
#include "imaging/cggeometry.h"

// The theme drawing the custom-drawn controls ask for by number, drawn with the desktop's widget
// style on a drawing surface. Rectangles are in the surface's user space; orientation 1 says that
// space has y growing upward (the controls' case), 0 that it has been turned top-left. The style's
// pictures come out upright either way.
namespace controls {

// Draws a push button of the style in rect from the kit's theme button record (the controls use
// kThemeTogglePushButton): raised, sunken while pressed, checked when its value is on, with the
// focus frame for the focus adornment, greyed in the inactive state. When labelRect is given it
// receives the button's label area.
void HIThemeDrawButton(const CGRect &rect, const HIThemeButtonDrawInfo &info, CGContextRef c,
                       int orientation, CGRect *labelRect);

// Draws the keyboard focus ring around rect (outside it): the highlight colour, 3 points wide,
// with rounded corners.
void HIThemeDrawFocusRect(const CGRect &rect, bool hasFocus, CGContextRef c, int orientation);

// Begins a new path in c: the outline of a w x h rectangle at the origin whose corners are
// quadratic curves reaching r points along each side.
void addRoundedOutline(CGContextRef c, float w, float h, float r);

} // namespace controls
