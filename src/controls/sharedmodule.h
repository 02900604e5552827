#pragma once

#include "imaging/cggeometry.h"

#include "framework/variant.h"

// The one mouse-press state of the custom-drawn panels and scroll bars. There is one mouse, so
// presses never overlap. GUI thread only.
namespace SharedModule {

// Where the current press began: the press point in window coordinates (panel drag or close box),
// or the panel's left and top on the screen (resize grip).
extern CGPoint MouseDownLoc;
// What the current press does: -1 no press, 0 dragging (a panel, or a scroll thumb), 1 close box
// held, 2 resize grip held. Empty at start, which reads as 0.
extern Variant MouseDownTag;

} // namespace SharedModule
