#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>

class QEvent;
class QWidget;

// What a theme-drawn control reports to the theme drawing: 1 when it is enabled and its window is
// active, else 0.
enum ifkThemeState : int32_t { kThemeStateInactive = 0, kThemeStateActive = 1 };

// Helpers of the theme-drawn controls of the kit. GUI thread only.
//
// The controls paint in their own paint event with a QPainter whose origin is moved to the window's
// top-left corner, so every rectangle handed to the theme drawing is in window coordinates (origin
// at the top-left of the window's content, y downward), the space getBounds gives.
namespace InterfaceKitSupport {

// True when the control can be seen on its page: it is not hidden and, when its immediate parent is
// a page of a tab or page panel (a QStackedWidget, also inside a QTabWidget), that page is the
// selected one. Only the immediate parent is looked at.
bool Displayable(const QWidget *control);

// kThemeStateActive when the control is enabled and its window is the active window.
ifkThemeState EnabledStatus(const QWidget *control);

// True for the events that tell a control that its window was activated or deactivated. Qt sends
// ActivationChange to windows only; the controls inside get WindowActivate and WindowDeactivate.
bool isActivationChange(const QEvent *event);

// The control's rectangle in its window's coordinates.
QRectF getBounds(const QWidget *control);

// Theme metrics the kit's controls ask for, in points: 37 the height of a relevance bar; 43, 93
// and 131 the thumb length of a small, mini and regular slider (the length the application style
// draws its slider handle with). 0 for any other metric. Only the metric is read.
int32_t FixedSize(int32_t metric, const QWidget *window = nullptr, const QString &text = QString(),
                  int32_t extra = 0);

} // namespace InterfaceKitSupport
