/*
 * Answers what the theme-drawn controls ask before they paint: whether a control can be seen,
 * whether it draws as active, which events mean its window's activation changed, where it lies in
 * its window, and the fixed size of a few theme metrics. Each function reads only the widget it is
 * given, plus the application style for FixedSize, and keeps nothing between calls.
 */
#include "interfacekitsupport.h"

#include <QApplication>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

namespace InterfaceKitSupport {

namespace {

constexpr int32_t kRelevanceBarHeight = 8;

} // namespace

bool Displayable(const QWidget *control)
{
    if (!control || control->isHidden())
        return false;
    const QWidget *parent = control->parentWidget();
    if (!parent)
        return true;
    // A page of a stack: the control sits on the page, or is the page itself.
    if (auto *stack = qobject_cast<const QStackedWidget *>(parent->parentWidget()))
        return stack->currentWidget() == parent;
    if (auto *stack = qobject_cast<const QStackedWidget *>(parent))
        return stack->currentWidget() == control;
    return true;
}

ifkThemeState EnabledStatus(const QWidget *control)
{
    if (!control || !control->isEnabled())
        return kThemeStateInactive;
    return control->isActiveWindow() ? kThemeStateActive : kThemeStateInactive;
}

bool isActivationChange(const QEvent *event)
{
    return event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate;
}

QRectF getBounds(const QWidget *control)
{
    if (!control)
        return QRectF();
    const QWidget *window = control->window();
    // A window is its own reference, so its bounds start at (0, 0); a child's top-left is mapped
    // through its ancestors into the window.
    const QPoint origin = control->isWindow() ? QPoint() : control->mapTo(window, QPoint(0, 0));
    return QRectF(origin, control->size());
}

int32_t FixedSize(int32_t metric, const QWidget *, const QString &, int32_t)
{
    switch (metric) {
    case 37:
        return kRelevanceBarHeight;
    case 43:
    case 93:
    case 131: {
        // PM_SliderLength reads the option's orientation, so a horizontal option is passed; all
        // three slider metrics get the same length.
        QStyleOptionSlider option;
        option.orientation = Qt::Horizontal;
        return QApplication::style()->pixelMetric(QStyle::PM_SliderLength, &option);
    }
    default:
        return 0;
    }
}

} // namespace InterfaceKitSupport
