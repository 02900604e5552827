/*
 * Implements a theme-drawn slider whose value lives in m_value. setValue is the one path that
 * clamps the value, updates a connected line edit, raises ValueChanged and repaints. The mouse
 * handlers map the pointer to a value with GetValueFromCoords and either set it at once
 * (LiveScroll) or move a ghost value until release; the arrow keys step the value by a tick-based
 * amount. prevValue holds the value last reported and is synced when a press begins and on first
 * show, so setValue signals only real changes. Each paint builds a track record with trackDrawInfo
 * plus a ghost rectangle.
 */
#include "ifkslider.h"

#include "kit/interfacekitsupport.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kGhostSide = 12;
constexpr int kDefaultKeyStep = 10;

uint16_t trackKindOf(int32_t kind, int32_t size, int32_t maximum)
{
    // Sizes 2 and 3 pick the small and mini variants and any other size the third; for a progress
    // bar the three sizes map to medium, mini and large instead.
    auto bySize = [size](uint16_t small, uint16_t mini, uint16_t other) {
        return size == 2 ? small : size == 3 ? mini : other;
    };
    switch (kind) {
    case 0:
        return bySize(kThemeSmallSlider, kThemeMiniSlider, kThemeMediumSlider);
    case 1:
        // A zero Maximum selects the indeterminate bar of the same size.
        return maximum != 0
                   ? bySize(kThemeMediumProgressBar, kThemeMiniProgressBar, kThemeLargeProgressBar)
                   : bySize(kThemeMediumIndeterminateBar,
                            kThemeMiniIndeterminateBar,
                            kThemeLargeIndeterminateBar);
    case 2:
        return kThemeRelevanceBar;
    case 3:
        return bySize(kThemeSmallScrollBar, kThemeMiniScrollBar, kThemeMediumScrollBar);
    default:
        return kThemeMediumScrollBar;
    }
}

// Clamps a 64-bit sum to the int32 range, so a key step near either limit cannot wrap around.
int32_t saturated(int64_t v)
{
    return int32_t(std::clamp<int64_t>(
        v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

ifkSlider::ifkSlider(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void ifkSlider::setValue(int32_t v)
{
    m_value = v;
    if (m_value < Minimum)
        m_value = Minimum;
    if (Maximum < m_value)
        m_value = Maximum;
    // The new value is compared with the value last reported, not with the old m_value; the field
    // update, ValueChanged and the repaint happen in that order before prevValue moves.
    if (m_value == prevValue)
        return;
    updateConnectedControl();
    emit ValueChanged();
    invalidate();
    prevValue = m_value;
}

void ifkSlider::setSize(int32_t size)
{
    m_size = size;
    invalidate();
}

void ifkSlider::setKind(int32_t kind)
{
    m_kind = kind;
    invalidate();
}

int32_t ifkSlider::GetThumbWidth() const
{
    const int32_t metric = m_size == 2 ? 43 : m_size == 3 ? 93 : 131;
    return InterfaceKitSupport::FixedSize(metric);
}

int32_t ifkSlider::GetValueFromCoords(int x, int y) const
{
    const double t = GetThumbWidth();
    const bool across = horizontal();
    const double length = across ? width() : height();
    const double at = across ? x : y;
    // A control no longer than the thumb would divide by zero here, so every point maps to
    // Minimum.
    if (length - t == 0)
        return Minimum;
    // The mapping is linear over the track minus the thumb, with half a thumb at each end: for
    // Minimum 0, Maximum 100, length 149 and a thumb of 20, x = 10 gives 0 and x = 139 gives 100 *
    // 129 / 129 = 100.
    double v = Minimum + double(Maximum - Minimum) / (length - t) * (at - t / 2.0);
    if (v < Minimum)
        v = Minimum;
    if (v > Maximum)
        v = Maximum;
    // The result is truncated toward zero after clamping, so it stays in the range whenever
    // Minimum <= Maximum.
    return int32_t(std::trunc(v));
}

void ifkSlider::updateConnectedControl()
{
    if (auto *field = qobject_cast<QLineEdit *>(connectedControl.data()))
        field->setText(QString::number(m_value));
}

HIThemeTrackDrawInfo ifkSlider::trackDrawInfo() const
{
    HIThemeTrackDrawInfo info;
    info.kind = trackKindOf(m_kind, m_size, Maximum);
    info.bounds = InterfaceKitSupport::getBounds(this);
    // A relevance bar of any non-zero size gets a fixed height instead of the control's height.
    if (m_kind == 2 && m_size != 0)
        info.bounds.setHeight(InterfaceKitSupport::FixedSize(37));
    info.min = Minimum;
    info.max = Maximum;
    info.value = m_value;
    info.attributes = kThemeTrackShowThumb;
    if (horizontal())
        info.attributes |= kThemeTrackHorizontal;
    // While a press without LiveScroll is under way, the thumb region is drawn as a ghost.
    if (LiveScroll || !ThumbPressed)
        info.attributes |= kThemeTrackThumbRgnIsNotGhost;
    if (m_hasFocus)
        info.attributes |= kThemeTrackHasFocus;
    info.enableState = InterfaceKitSupport::EnabledStatus(this) == kThemeStateActive
                           ? kThemeTrackActive
                           : kThemeTrackDisabled;
    // The thumb direction is set whenever the tick count is non-zero, negative counts included,
    // while paintEvent draws ticks only for positive counts.
    if (NumTickMarks != 0)
        info.thumbDir = TickDirection == 1 ? kThemeThumbDownward : kThemeThumbUpward;
    return info;
}

QRectF ifkSlider::ghostRect() const
{
    if (!ThumbPressed || LiveScroll)
        return QRectF();
    const QRectF bounds = InterfaceKitSupport::getBounds(this);
    const double length = horizontal() ? width() : height();
    const double range = double(Maximum) - double(Minimum);
    // This runs the scale of GetValueFromCoords backwards: a ghost of 50 in 0..100 on a length of
    // 149 with a thumb of 20 gives trunc(50 * 1.29) = 64 pixels.
    const double offset =
        range == 0 ? 0
                   : std::trunc((m_ghostValue - Minimum) * ((length - GetThumbWidth()) / range));
    if (horizontal())
        return QRectF(bounds.x() + offset, bounds.y(), kGhostSide, kGhostSide);
    return QRectF(bounds.x(), bounds.y() + offset, kGhostSide, kGhostSide);
}

QSize ifkSlider::sizeHint() const
{
    return QSize(149, 24);
}

void ifkSlider::invalidate()
{
    update();
}

void ifkSlider::paintEvent(QPaintEvent *)
{
    if (!InterfaceKitSupport::Displayable(this))
        return;
    const HIThemeTrackDrawInfo info = trackDrawInfo();
    QPainter painter(this);
    painter.translate(-InterfaceKitSupport::getBounds(this).topLeft());
    HIThemeDrawTrack(info, ghostRect(), &painter, this);
    if (NumTickMarks > 0)
        HIThemeDrawTrackTickMarks(info, NumTickMarks, &painter, this);
}

void ifkSlider::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    bool handled = false;
    // Handlers see the press first. If one sets handled, or the control is disabled, no drag
    // starts: neither DraggingStarted nor ThumbPressed is set.
    emit MouseDown(at.x(), at.y(), &handled);
    if (handled || !isEnabled())
        return;
    emit DraggingStarted();
    // prevValue is synced so that setValue calls during the press report only changes from the
    // current value.
    prevValue = m_value;
    if (LiveScroll)
        setValue(GetValueFromCoords(at.x(), at.y()));
    else
        m_ghostValue = GetValueFromCoords(at.x(), at.y());
    // ThumbPressed is set after the first value, so ghostRect and trackDrawInfo start drawing the
    // ghost at the press's value.
    ThumbPressed = true;
    invalidate();
}

void ifkSlider::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!(event->buttons() & Qt::LeftButton) || !isEnabled())
        return;
    const QPoint at = event->position().toPoint();
    const int32_t v = GetValueFromCoords(at.x(), at.y());
    // A value equal to the current one is skipped, which avoids repaints for moves within one
    // value step.
    if (LiveScroll) {
        if (v != m_value)
            setValue(v);
    } else if (v != m_ghostValue) {
        m_ghostValue = v;
        invalidate();
    }
}

void ifkSlider::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    emit MouseUp(at.x(), at.y());
    // ThumbPressed is cleared before the final setValue, so the repaint it triggers no longer
    // draws the ghost.
    ThumbPressed = false;
    if (!LiveScroll)
        setValue(GetValueFromCoords(at.x(), at.y()));
    emit DraggingStopped();
    invalidate();
}

void ifkSlider::keyPressEvent(QKeyEvent *event)
{
    int32_t step = kDefaultKeyStep;
    if (NumTickMarks != 0) {
        // The step is one tick's share of the range: 0..100 with 4 ticks gives 25, while with 200
        // ticks 0.5 truncates to 0 and the default 10 is used, as it is for a negative count.
        const double exact = (double(Maximum) - double(Minimum)) / NumTickMarks;
        const int32_t whole = int32_t(std::trunc(exact));
        step = whole < 1 ? kDefaultKeyStep : whole;
    }
    // Shift moves the value by 1 instead of the step.
    const bool single = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Up:
        // Up and Down jump to the ends of the range.
        setValue(Maximum);
        break;
    case Qt::Key_Down:
        setValue(Minimum);
        break;
    case Qt::Key_Left:
        // The sum is widened to 64 bits and saturated, so a value near either limit cannot
        // overflow before setValue clamps it.
        setValue(saturated(int64_t(m_value) - (single ? 1 : step)));
        break;
    case Qt::Key_Right:
        setValue(saturated(int64_t(m_value) + (single ? 1 : step)));
        break;
    default:
        break;
    }
    // The key goes on to the window, the arrows included.
    event->ignore();
}

void ifkSlider::focusInEvent(QFocusEvent *)
{
    m_hasFocus = true;
    invalidate();
}

void ifkSlider::focusOutEvent(QFocusEvent *)
{
    m_hasFocus = false;
    invalidate();
}

void ifkSlider::enterEvent(QEnterEvent *)
{
    invalidate();
}

void ifkSlider::leaveEvent(QEvent *)
{
    invalidate();
}

void ifkSlider::showEvent(QShowEvent *)
{
    // Only the first show raises Open; prevValue is synced then, so the first change after showing
    // is measured from the shown value.
    if (m_opened)
        return;
    m_opened = true;
    prevValue = m_value;
    emit Open();
}

void ifkSlider::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        invalidate();
    QWidget::changeEvent(event);
}

bool ifkSlider::event(QEvent *event)
{
    // The track and thumb are drawn as inactive in an inactive window.
    if (InterfaceKitSupport::isActivationChange(event))
        invalidate();
    return QWidget::event(event);
}
