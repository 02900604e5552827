/*
 * Implements a theme-drawn button without a title that tracks a left-button press. While the
 * button is held, the pressed look follows whether the pointer is inside, and Action is raised
 * when the release happens inside. Each paint takes its state from buttonDrawInfo, which reads the
 * window's activity, the enabled state, focus and the press flag.
 */
#include "ifkbuttonlite.h"

#include "kit/interfacekitsupport.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

ifkButtonLite::ifkButtonLite(QWidget *parent)
    : QWidget(parent)
{}

void ifkButtonLite::update()
{
    QWidget::update();
}

HIThemeButtonDrawInfo ifkButtonLite::buttonDrawInfo() const
{
    HIThemeButtonDrawInfo info;
    // The button draws as pressed only while the window is active, the control is enabled and the
    // mouse is held inside; an inactive window or a disabled control draws the inactive state.
    if (isActiveWindow() && isEnabled())
        info.state = mouseIsDownWithin ? kThemeStatePressed : kThemeStateActiveButton;
    else
        info.state = kThemeStateInactiveButton;
    info.kind = uint16_t(Kind);
    info.value = 0;
    info.adornment = window()->focusWidget() == this ? kThemeAdornmentFocus : kThemeAdornmentNone;
    return info;
}

QRectF ifkButtonLite::bounds() const
{
    return InterfaceKitSupport::getBounds(this);
}

QSize ifkButtonLite::sizeHint() const
{
    return QSize(22, 22);
}

void ifkButtonLite::paintEvent(QPaintEvent *)
{
    const QRectF where = bounds();
    QPainter painter(this);
    // bounds() is in window coordinates, so the painter is shifted back to draw them at the
    // widget's origin.
    painter.translate(-where.topLeft());
    HIThemeDrawButton(where, buttonDrawInfo(), &painter, this);
}

void ifkButtonLite::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    mouseIsDownWithin = true;
    update();
}

void ifkButtonLite::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    // Dragging out clears the pressed look and dragging back in restores it, without ending the
    // press.
    mouseIsDownWithin = inside(at.x(), at.y());
    update();
}

void ifkButtonLite::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // Guards against a handler of Action that deletes the button; touching members after that
    // would use a freed object.
    QPointer<ifkButtonLite> self(this);
    if (inside(at.x(), at.y()))
        emit Action();
    if (!self)
        return; // the handler closed the window
    mouseIsDownWithin = false;
    update();
}

void ifkButtonLite::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

bool ifkButtonLite::event(QEvent *event)
{
    // The button is drawn as inactive in an inactive window.
    if (InterfaceKitSupport::isActivationChange(event))
        update();
    return QWidget::event(event);
}
