#pragma once

#include <QList>
#include <QRect>

#include <cstdint>
#include <functional>

class QWidget;

// Window services the framework's windows lack: keep a window on a screen, play a transition, name
// the screen a window is on, give it a content border, and set window attribute bits. GUI thread
// only; the module keeps no state of its own (a window's attribute bits and border live on the
// window).
//
// A window's Left, Top, Width and Height here are those of its content (QWidget::geometry() of the
// top-level window, in global coordinates, y downward); the frame the desktop draws lies above Top.
namespace ifkWindowExtensions {

// Transition numbers of Animate.
enum TransitionAction : int32_t { kShow = 1, kHide = 2 };
enum TransitionEffect : int32_t { kFade = 4, kGenie = 5 };

// Pulls the window back onto a screen's available area and shrinks it to fit. screenIndex -1 is
// the screen that holds most of the window (isOnScreen). A window in full screen is left alone.
// NilObjectException for a nil window or a screen index with no screen.
void EnsureIsOnScreen(QWidget *window, int32_t screenIndex = -1);

// Plays one transition: effect kFade (the rectangle is not used) or kGenie (the window grows out
// of, or shrinks into, the rectangle top, left, width, height in global coordinates, fading as it
// goes; an empty rectangle makes it a plain fade); action kShow shows the window, kHide hides it at
// the end of the transition. The call returns at once; the window's opacity, geometry and minimum
// size are back to normal when the transition ends. kShow leaves a window that is already shown as
// it is. A window hidden or closed by anyone else while it fades out (a main window closes at once
// so that quitting can go on) leaves a picture of itself at its place that finishes the fade.
// Other numbers show or hide the window without a transition.
void Animate(QWidget *window, int32_t effect, int32_t action, int32_t top, int32_t left,
             int32_t width, int32_t height);

// Runs then once every window closed during its fade-out has finished fading (at once when none
// is fading): quitting lets the last window fade out before the program ends.
void afterFadesEnd(const std::function<void()> &then);

// The index of the screen (in QGuiApplication::screens() order, the primary first) whose area
// holds most of the window's content; 0 when no screen holds any of it.
int32_t isOnScreen(QWidget *window);

// Paints a bar of the given thickness along the window's top and bottom content edges, behind the
// window's controls (0 removes that edge's bar). enable sets attribute 13 (rounded bottom corners).
void SetContentBorderThickness(QWidget *window, int32_t top, int32_t bottom, bool enable);

// Sets or clears window attribute number attribute (1-based: attribute n is the bit 1 << (n - 1)).
// Attributes with a desktop counterpart change the window's flags (1 close box, 2 and 3 zoom box,
// 4 collapse box, 10 no title bar, 22 no shadow, 30 ignore clicks); the others are kept on the
// window only. An attribute outside 1..32 is refused: one line "Failed to set attributes: <n> on
// the window <title> err=-50" goes to the system log and nothing changes.
void WindowAttributesChange(QWidget *window, int32_t attribute, bool on);

// The window's attribute bits as WindowAttributesChange left them (0 for a window never changed).
uint32_t WindowAttributes(const QWidget *window);

// Geometry of EnsureIsOnScreen without a window, so screens can be given as data.
struct Placement
{
    QRect content;           // Left, Top, Width, Height of the window's content
    bool hasToolbar = false; // a toolbar drawn above the content, outside it
    bool fullScreen = false;
};
// The title allowance above the content: 80 with a toolbar, else 23.
int32_t titleAllowance(bool hasToolbar);
// Where the window goes on a screen whose available area is available.
QRect placeOnScreen(const Placement &window, const QRect &available);
// The index of the screen area holding most of window (the last of equals); 0 when none does.
int32_t greatestAreaScreen(const QRect &window, const QList<QRect> &screens);

} // namespace ifkWindowExtensions
