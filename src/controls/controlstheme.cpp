#include "controls/controlstheme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>

#include <functional>

namespace controls {

namespace {

// Runs paint with a painter whose coordinates have their origin at the rectangle's top-left corner
// and y growing downward, whichever way the surface's user space points.
void paintUpright(CGContextRef c, const CGRect &rect, int orientation, qreal margin,
                  const std::function<void(QPainter &, const QRect &)> &paint)
{
    const QRectF user(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    CGContextPaint(c, user.adjusted(-margin, -margin, margin, margin), [&](QPainter &p) {
        if (orientation == 1) {
            p.translate(user.x(), user.y() + user.height());
            p.scale(1, -1);
        } else {
            p.translate(user.x(), user.y());
        }
        paint(p, QRect(0, 0, qRound(user.width()), qRound(user.height())));
    });
}

} // namespace

void HIThemeDrawButton(const CGRect &rect, const HIThemeButtonDrawInfo &info, CGContextRef c,
                       int orientation, CGRect *labelRect)
{
    if (labelRect)
        *labelRect = rect;
    if (!c)
        return;
    paintUpright(c, rect, orientation, 4, [&](QPainter &p, const QRect &box) {
        QStyleOptionButton option;
        // The toggle push button's face stands 2 points below the top of its rectangle (the
        // button raises the rectangle by as much): the style's face fills its rectangle, and
        // drawn there it would sit 2 points above the caption centred in the button's frame.
        option.rect = info.kind == kThemeTogglePushButton ? box.translated(0, 2) : box;
        option.palette = QApplication::palette();
        option.state = QStyle::State_None;
        if (info.state != 0)
            option.state |= QStyle::State_Enabled | QStyle::State_Active;
        else
            option.palette.setCurrentColorGroup(QPalette::Disabled);
        if (info.state == 2)
            option.state |= QStyle::State_Sunken;
        else
            option.state |= QStyle::State_Raised;
        option.state |= info.value != 0 ? QStyle::State_On : QStyle::State_Off;
        // A button that is on is filled with the selection colour, against which its caption (the
        // on-button text colour) stands out.
        if (info.value != 0 && info.state != 0)
            option.palette.setColor(QPalette::Button, option.palette.color(QPalette::Highlight));
        if (info.adornment & kThemeAdornmentFocus)
            option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
        option.features = QStyleOptionButton::None;
        QStyle *style = QApplication::style();
        style->drawControl(QStyle::CE_PushButtonBevel, &option, &p, nullptr);
        if (info.adornment & kThemeAdornmentFocus) {
            QStyleOptionFocusRect focus;
            focus.rect = style->subElementRect(QStyle::SE_PushButtonFocusRect, &option, nullptr);
            focus.palette = option.palette;
            focus.state = option.state;
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, nullptr);
        }
    });
}

void HIThemeDrawFocusRect(const CGRect &rect, bool hasFocus, CGContextRef c, int orientation)
{
    if (!c || !hasFocus)
        return;
    paintUpright(c, rect, orientation, 4, [&](QPainter &p, const QRect &box) {
        QColor ring = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
        ring.setAlphaF(0.75);
        QPen pen(ring, 3);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(box).adjusted(-1.5, -1.5, 1.5, 1.5), 3, 3);
    });
}

void addRoundedOutline(CGContextRef c, float w, float h, float r)
{
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, 0, r);
    CGContextAddLineToPoint(c, 0, h - r);
    CGContextAddQuadCurveToPoint(c, 0, h, r, h);
    CGContextAddLineToPoint(c, w - r, h);
    CGContextAddQuadCurveToPoint(c, w, h, w, h - r);
    CGContextAddLineToPoint(c, w, r);
    CGContextAddQuadCurveToPoint(c, w, 0, w - r, 0);
    CGContextAddLineToPoint(c, r, 0);
    CGContextAddQuadCurveToPoint(c, 0, 0, 0, r);
    CGContextClosePath(c);
}

} // namespace controls
