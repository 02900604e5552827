/*
 * Keeps a clamped integer value between Minimum and the stored maximum and turns mouse presses,
 * drags and wheel turns into new values through setValue, which emits Changed and repaints.
 * Painting draws track and thumb into a cached image through a y-up drawing context and copies
 * that image to the widget. A press must be accepted by Event_MouseDown before moves reach
 * Event_MouseDrag; the release clears that capture.
 */
#include "controls/cghudscrollbar.h"

#include "controls/sharedmodule.h"

#include "imaging/cgcolor.h"
#include "imaging/cgcontext.h"
#include "imaging/cgpath.h"

#include "framework/guard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

CGHUDScrollBar::CGHUDScrollBar(QWidget *parent)
    : CGRectHelper(parent)
{}

void CGHUDScrollBar::setValue(int32_t v)
{
    // A value equal to the stored one returns before clamping; a different value can still clamp
    // back to the stored one and is caught below.
    if (v == mValue)
        return;
    // The clamp runs in double, so a Minimum above the maximum resolves to the maximum.
    const double clamped = std::min(std::max(double(v), double(Minimum)), double(mMaximum));
    const int32_t stored = int32_t(clamped);
    if (stored == mValue)
        return;
    mValue = stored;
    emit Changed();
    invalidate();
}

void CGHUDScrollBar::setMaximum(int32_t m)
{
    if (m == mMaximum)
        return;
    mMaximum = m;
    if (m < mValue)
        mValue = m;
    invalidate();
}

int32_t CGHUDScrollBar::thumbLengthFor() const
{
    // The thumb's length is what the content does not hide, with a floor of 20: height 100 with
    // maximum 30 gives 70, with maximum 200 it gives 20.
    return int32_t(std::max(double(height()) - double(mMaximum), 20.0));
}

double CGHUDScrollBar::thumbOffset() const
{
    const double range = double(mMaximum) - double(Minimum);
    // A range of zero has nothing to scroll: the thumb stays at the top instead of dividing by it.
    if (range == 0)
        return 0;
    // Example: Minimum 0, maximum 30, value 15, height 100 and thumb 70 give 15 / 30 * 30 = 15
    // points below the top.
    return double(mValue) / range * (double(height()) - thumbLengthFor());
}

int32_t CGHUDScrollBar::CalcValue(int32_t y) const
{
    const double h = height();
    if (h <= 0)
        return Minimum;
    // The mouse's height maps linearly onto the range: y 50 in a bar 100 high with range 30 gives
    // 15, and points outside the bar clamp to the ends.
    const double proportional = double(y) / h * (double(mMaximum) - double(Minimum));
    return int32_t(std::min(std::max(proportional, double(Minimum)), double(mMaximum)));
}

bool CGHUDScrollBar::Event_MouseDown(int x, int y)
{
    Q_UNUSED(x);
    // Resets the shared tag that Event_MouseDrag checks; a drag moves the value only while the tag
    // still reads 0.
    SharedModule::MouseDownTag = Variant(0);
    setValue(CalcValue(y));
    return true;
}

void CGHUDScrollBar::Event_MouseDrag(int x, int y)
{
    Q_UNUSED(x);
    if (SharedModule::MouseDownTag.IntegerValue() == 0)
        setValue(CalcValue(y));
}

bool CGHUDScrollBar::Event_MouseWheel(int x, int y, int deltaX, int deltaY)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    Q_UNUSED(deltaX);
    // The sum is formed in 64 bits and held to the int32 range so a large delta cannot overflow
    // before setValue clamps it to the bar's range.
    setValue(int32_t(std::clamp<qint64>(qint64(mValue) + deltaY, INT32_MIN, INT32_MAX)));
    return true;
}

void CGHUDScrollBar::Event_Paint(QPainter &painter)
{
    if (mMaximum < 1)
        return;
    // The soft shadows cost a few milliseconds; the picture is drawn again only when the bar's
    // size, range or value changed, so moving or repainting the panel around it is a copy.
    const CacheKey key{size(), Minimum, mMaximum, mValue, devicePixelRatioF()};
    // Any change of size, range, value or device pixel ratio redraws the picture; otherwise the
    // stored image is only copied.
    if (m_picture.isNull() || !(key == m_pictureKey)) {
        const qreal ratio = key.ratio;
        QImage picture((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            QPainter picturePainter(&picture);
            const std::shared_ptr<CGContext> context = CGContext::CreateWithGraphics(
                &picturePainter, false, QRectF(QPointF(0, 0), QSizeF(size())), height());
            // Without a context nothing is stored or drawn, so the next paint tries again.
            if (!context)
                return;
            paintBar(context);
        }
        m_picture = picture;
        m_pictureKey = key;
    }
    painter.drawImage(QPointF(0, 0), m_picture);
}

void CGHUDScrollBar::paintBar(const std::shared_ptr<CGContext> &context)
{
    const float w = float(width());
    const float h = float(height());
    // The bar's picture is its own little window: its frame starts at the origin.
    context->SetClipping(0, 0, w, h);
    CGContextRef c = context->Handle;
    const CGRect whole{{0, 0}, {w, h}};

    // Track.
    std::shared_ptr<CGPath> track = CGPath::CreateFromContext(context);
    track->AddRoundRect(whole, 8);
    context->SaveState();
    context->BeginPath();
    CGContextAddPath(c, CGPathToPainterPath(track->pathRef()));
    context->EndPath();
    CGContextClip(c);
    context->SetFillColor(CGColor::Grey(0.14f, 1));
    context->FillRect(whole);
    std::shared_ptr<CGPath> rim = CGPath::CreateFromContext(context);
    rim->AddRoundRect(whole, 8);
    context->SetShadow(90, 7, 10);
    context->DrawPath(rim, 1);

    // Thumb shadow and body.
    sliderHeight = thumbLengthFor();
    const double t = thumbOffset();
    // The context is y-up, so the thumb's bottom edge is h - (offset + length): height 100, offset
    // 15 and length 70 put it at 15.
    const CGRect thumb{{0, float(double(h) - (t + sliderHeight))}, {w, float(sliderHeight)}};
    context->setForeColor(CGColor::Black());
    context->SetShadow(0, 2, 5);
    context->FillRoundRect(thumb, 8);
    context->RestoreState();

    // Thumb face: a horizontal grey ramp, lighter at the left edge.
    context->SaveState();
    context->BeginPath();
    std::shared_ptr<CGPath> face = CGPath::CreateFromContext(context);
    face->AddRoundRect(thumb, 8);
    CGContextAddPath(c, CGPathToPainterPath(face->pathRef()));
    context->EndPath();
    CGContextClip(c);
    context->DrawLinearGradient(
        CGPoint{0, 0}, CGColor::Grey(0.34f, 1), CGPoint{w / 2, 0}, CGColor::Grey(0.2f, 1));
    context->DrawLinearGradient(
        CGPoint{w / 2, 0}, CGColor::Grey(0.2f, 1), CGPoint{w, 0}, CGColor::Grey(0.27f, 1));
    context->RestoreState();
}

void CGHUDScrollBar::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    m_pressCaptured = guardedOr(false, [&] { return Event_MouseDown(at.x(), at.y()); });
    // An unaccepted press goes on to the parent, and the moves and release that follow are ignored
    // too.
    if (!m_pressCaptured)
        event->ignore();
}

void CGHUDScrollBar::mouseMoveEvent(QMouseEvent *event)
{
    // Moves are passed on only while a captured press still holds the left button.
    if (!m_pressCaptured || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    guarded([&] { Event_MouseDrag(at.x(), at.y()); });
}

void CGHUDScrollBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressCaptured)
        event->ignore();
    m_pressCaptured = false;
}

QPoint CGHUDScrollBar::wheelPoints(const QWheelEvent &event)
{
    // An angle delta is in eighths of a degree, 120 a notch.
    return -(!event.pixelDelta().isNull() ? event.pixelDelta() : event.angleDelta() / 8);
}

void CGHUDScrollBar::wheelEvent(QWheelEvent *event)
{
    const QPoint points = wheelPoints(*event);
    const QPoint at = event->position().toPoint();
    const bool consumed = guardedOr(true, [&] {
        // A wheel event that moved nothing is consumed without calling Event_MouseWheel.
        return points.isNull() ? true : Event_MouseWheel(at.x(), at.y(), points.x(), points.y());
    });
    if (!consumed)
        event->ignore();
}

void CGHUDScrollBar::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    guarded([&] { Event_Paint(painter); });
}
