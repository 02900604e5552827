/*
 * Implements a custom-painted push button whose look follows MouseStatus: entering sets 1, a press
 * sets 2, leaving sets 0. HIState turns that status into the theme state used for the text colour
 * and the icon's dimming. Qt mouse, hover, key and paint events go to the Event_ hooks through
 * guards; only a captured press lets moves with the left button held and the release through. A
 * release inside the bounds runs Event_Action, which emits Action. Painting first lets CGPaint
 * listeners change the text settings, then draws the caption and icon in y-up window coordinates.
 */
#include "controls/cgbutton.h"

#include "imaging/cgcontext.h"
#include "imaging/cgimage.h"
#include "imaging/coregraphics.h"
#include "platform/cfstring.h"

#include "framework/guard.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CGButton::CGButton(QWidget *parent)
    : CGRectHelper(parent)
{}

CGButton::~CGButton() = default;

QString CGButton::Caption() const
{
    return mCaption ? mCaption->StringValue() : QString();
}

void CGButton::setCaption(const QString &caption)
{
    // Every call makes a new caption object and repaints.
    mCaption = std::make_shared<CFString>(caption);
    invalidate();
}

// Shows the pressed status while the action runs, then puts the earlier one back: a hovered button
// goes 1, 2, 1.
void CGButton::Push()
{
    const int32_t remembered = MouseStatus;
    setMouseStatus(2);
    Event_Action();
    setMouseStatus(remembered);
}

// Hover and idle give the same state, 1. Only status 2 gives 2, and a disabled button or inactive
// window gives 0 whatever the status.
int32_t CGButton::HIState() const
{
    if (!isEnabled() || !isActiveWindow())
        return 0;
    return MouseStatus == 2 ? 2 : 1;
}

bool CGButton::Event_MouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    // Every press is taken, so this button gets the moves and the release.
    setMouseStatus(2);
    return true;
}

void CGButton::Event_MouseDrag(int x, int y)
{
    // Dragging out shows status 0 and dragging back in shows 2, so the pressed look follows the
    // pointer.
    setMouseStatus(inside(x, y) ? 2 : 0);
}

void CGButton::Event_MouseEnter()
{
    setMouseStatus(1);
}

void CGButton::Event_MouseExit()
{
    setMouseStatus(0);
}

void CGButton::Event_MouseUp(int x, int y)
{
    // The field is set directly and the repaint is requested once, after Event_Action has run.
    if (inside(x, y)) {
        MouseStatus = 1;
        Event_Action();
    } else {
        MouseStatus = 0;
    }
    invalidate();
}

bool CGButton::Event_KeyDown(const QString &key)
{
    // Only a space types a press; other keys do nothing here.
    if (key == QStringLiteral(" "))
        Push();
    return false;
}

void CGButton::Event_Paint(QPainter &painter)
{
    const std::shared_ptr<CGContext> context = windowContext(painter);
    if (!context)
        return;
    // These defaults go by reference to Event_CGPaint, so CGPaint listeners can change them before
    // drawing.
    int32_t textFlush = 1;
    int32_t textOptions = 0;
    int32_t textColor = CoreGraphics::HIStateToThemeColor(HIState());
    int32_t fontID = TextSize;
    Event_CGPaint(context, textFlush, textOptions, textColor, fontID);

    // Layout, from the window's top; turned into y-up boxes below.
    const double left = TrueLeft();
    const double top = TrueTop();
    const double w = width();
    const double h = height();
    const double windowH = windowHeight();
    // Turns a top-down box into y-up: windowH 400, boxTop 50 and bh 20 give y = 330.
    const auto box = [windowH](double x, double boxTop, double bw, double bh) {
        return CGRect{{float(x), float(windowH - (boxTop + bh))}, {float(bw), float(bh)}};
    };
    const QString caption = Caption();
    bool laidOut = false;
    CGRect iconBox;
    CGRect captionBox;
    // The stacked layout puts the icon, a 3-point gap and a 20-point caption in a block ih + 23
    // tall, centred. For example, h = 80 and ih = 32 put the icon 12.5 below the top and the
    // caption 47.5 below it.
    if (!caption.isEmpty() && Icon && iconLocation == 0) {
        const double iw = Icon->Width();
        const double ih = Icon->Height();
        const double iconTop = top + (h - (ih + 23)) / 2;
        iconBox = box(left + (w - iw) / 2, iconTop, iw, ih);
        captionBox = box(left, iconTop + ih + 3, w, 20);
        laidOut = true;
    }
    if (!caption.isEmpty()) {
        context->DrawThemeCFString(mCaption,
                                   laidOut ? captionBox : CGBounds(),
                                   fontID,
                                   textColor,
                                   textFlush,
                                   textOptions,
                                   1);
    }
    if (Icon) {
        // Without the stacked layout, the icon is centred in the button.
        if (!laidOut) {
            const double iw = Icon->Width();
            const double ih = Icon->Height();
            iconBox = box(left + (w - iw) / 2, top + (h - ih) / 2, iw, ih);
        }
        // Drawn at half alpha while disabled or in an inactive window; the alpha returns to 1
        // afterwards.
        if (HIState() == 0)
            context->SetAlpha(0.5f);
        context->DrawImage(Icon, iconBox);
        context->SetAlpha(1);
    }
    context->Close();
}

void CGButton::Event_CGPaint(const std::shared_ptr<CGContext> &context, int32_t &textFlush,
                             int32_t &textOptions, int32_t &textColor, int32_t &fontID)
{
    emit CGPaint(context, textFlush, textOptions, textColor, fontID);
}

void CGButton::Event_Action()
{
    emit Action();
}

void CGButton::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    m_pressCaptured = guardedOr(false, [&] { return Event_MouseDown(at.x(), at.y()); });
    if (!m_pressCaptured)
        event->ignore();
}

void CGButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressCaptured || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    guarded([&] { Event_MouseDrag(at.x(), at.y()); });
}

void CGButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressCaptured) {
        event->ignore();
        return;
    }
    // Cleared before the hook runs, so a failing Event_MouseUp does not leave the capture set.
    m_pressCaptured = false;
    const QPoint at = event->position().toPoint();
    guarded([&] { Event_MouseUp(at.x(), at.y()); });
}

void CGButton::enterEvent(QEnterEvent *event)
{
    CGRectHelper::enterEvent(event);
    guarded([this] { Event_MouseEnter(); });
}

void CGButton::leaveEvent(QEvent *event)
{
    CGRectHelper::leaveEvent(event);
    guarded([this] { Event_MouseExit(); });
}

void CGButton::keyPressEvent(QKeyEvent *event)
{
    const QString key = event->text();
    guarded([&] { Event_KeyDown(key); });
    // The key is never reported as handled: it goes on to the window as well.
    event->ignore();
}

void CGButton::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    guarded([&] { Event_Paint(painter); });
}

bool CGButton::inside(int x, int y) const
{
    // The bounds are strict, so a point on the edge (x = 0 or x = width()) counts as outside.
    return 0 < x && x < width() && 0 < y && y < height();
}

// Each status change through here repaints, so the drawn state follows MouseStatus.
void CGButton::setMouseStatus(int32_t status)
{
    MouseStatus = status;
    invalidate();
}
