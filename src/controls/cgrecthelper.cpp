/*
 * Maps a control's Qt geometry into its window's y-up space, flipping the top-left position
 * against the window's height, and runs the opening, focus and activation handlers from Qt's
 * events. event() runs the opening steps on the first Polish and turns activation changes into
 * Event_Activate or Event_Deactivate. The focus overrides call Event_GotFocus and Event_LostFocus
 * only for changes that move the window's focus widget. Every handler repaints through invalidate.
 */
#include "controls/cgrecthelper.h"

#include "controls/controlstheme.h"

#include "imaging/cgcontext.h"
#include "kit/interfacekitsupport.h"

#include "framework/exceptions.h"
#include "framework/guard.h"
#include "framework/memoryblock.h"
#include "framework/nilcheck.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>

CGRectHelper::CGRectHelper(QWidget *parent)
    : QWidget(parent)
{
    // Hover tracking makes Qt send enter and leave events to the control.
    setAttribute(Qt::WA_Hover, true);
}

int32_t CGRectHelper::TrueLeft() const
{
    if (!parentWidget())
        throw NilObjectException(QStringLiteral("The control has no window"));
    return int32_t(frameInWindow().x());
}

int32_t CGRectHelper::TrueTop() const
{
    if (!parentWidget())
        throw NilObjectException(QStringLiteral("The control has no window"));
    return int32_t(frameInWindow().y());
}

CGRect CGRectHelper::CGBounds() const
{
    const float left = float(TrueLeft());
    const float top = float(TrueTop());
    // Example: window height 400, TrueTop 50 and height 30 give a y-up origin of 400 - 80 = 320.
    return CGRect{{left, float(windowHeight()) - (top + float(height()))},
                  {float(width()), float(height())}};
}

std::shared_ptr<MemoryBlock> CGRectHelper::HIBounds() const
{
    const CGRect bounds = CGBounds();
    auto block = MemoryBlock::Create(16);
    block->setSingleValue(0, bounds.origin.x);
    block->setSingleValue(4, bounds.origin.y);
    block->setSingleValue(8, bounds.size.width);
    block->setSingleValue(12, bounds.size.height);
    return block;
}

bool CGRectHelper::hasFocus() const
{
    if (!parentWidget())
        return false;
    // Compares with the window's focus widget rather than the application's, so the answer holds
    // while the window is inactive.
    return window()->focusWidget() == this;
}

void CGRectHelper::DrawFocusRect(const std::shared_ptr<CGContext> &context,
                                 const std::shared_ptr<MemoryBlock> &rect)
{
    CGContext &c = checked(context);
    const MemoryBlock &block = checked(rect);
    const CGRect r{{block.SingleValue(0), block.SingleValue(4)},
                   {block.SingleValue(8), block.SingleValue(12)}};
    controls::HIThemeDrawFocusRect(r, true, c.Handle, 1);
}

void CGRectHelper::Update_OLD(int32_t unused)
{
    Q_UNUSED(unused);
    invalidate();
}

bool CGRectHelper::EraseBackground() const
{
    return autoFillBackground();
}

void CGRectHelper::setEraseBackground(bool erase)
{
    setAutoFillBackground(erase);
}

bool CGRectHelper::AcceptFocus() const
{
    return focusPolicy() != Qt::NoFocus;
}

void CGRectHelper::setAcceptFocus(bool accept)
{
    setFocusPolicy(accept ? Qt::StrongFocus : Qt::NoFocus);
}

int32_t CGRectHelper::windowHeight() const
{
    return window()->height();
}

void CGRectHelper::Event_GotFocus()
{
    emit GotFocus();
    invalidate();
}

void CGRectHelper::Event_LostFocus()
{
    emit LostFocus();
    invalidate();
}

void CGRectHelper::Event_Open()
{
    setEraseBackground(false);
    setUseFocusRing(false);
    setAcceptFocus(true);
    emit Open();
}

void CGRectHelper::Event_Deactivate()
{
    invalidate();
}

void CGRectHelper::Event_Activate()
{
    invalidate();
}

std::shared_ptr<CGContext> CGRectHelper::windowContext(QPainter &painter) const
{
    // The context is given the frame within the window and the window's height, so its y-up space
    // flips against the whole window rather than the control.
    return CGContext::CreateWithGraphics(&painter, false, frameInWindow(), windowHeight());
}

bool CGRectHelper::event(QEvent *event)
{
    if (event->type() == QEvent::Polish && !m_opened) {
        // The flag is set before the handler runs, so a Polish arriving during Event_Open, or any
        // later one, does not open the control again.
        m_opened = true;
        guarded([this] { Event_Open(); });
    }
    if (InterfaceKitSupport::isActivationChange(event)) {
        guarded([this] {
            if (isActiveWindow())
                Event_Activate();
            else
                Event_Deactivate();
        });
    }
    return QWidget::event(event);
}

// The window's focus widget does not change when the window itself is (de)activated or a pop-up
// menu opens over it: those arrive as activation changes, not as focus events.
static bool movesTheWindowsFocus(const QFocusEvent *event)
{
    return event->reason() != Qt::ActiveWindowFocusReason &&
           event->reason() != Qt::PopupFocusReason;
}

void CGRectHelper::focusInEvent(QFocusEvent *event)
{
    // The base handler runs first; a window activation or pop-up only repaints, with no GotFocus
    // or LostFocus.
    QWidget::focusInEvent(event);
    if (movesTheWindowsFocus(event))
        guarded([this] { Event_GotFocus(); });
    else
        invalidate();
}

void CGRectHelper::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    if (movesTheWindowsFocus(event))
        guarded([this] { Event_LostFocus(); });
    else
        invalidate();
}

QRectF CGRectHelper::frameInWindow() const
{
    const QWidget *top = window();
    // A control that is itself the window stands at the origin.
    const QPoint position = top == this ? QPoint(0, 0) : mapTo(top, QPoint(0, 0));
    return QRectF(position, QSizeF(size()));
}
