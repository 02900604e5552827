/*
 * Draws theme tracks (sliders, progress, busy and relevance bars, scroll bars), slider tick marks
 * and buttons from HITheme draw records with the widget's QStyle, or the application style when no
 * widget is given. HIThemeDrawTrack sorts the record's kind into a family, moves the painter to
 * the track's corner, and hands an option built by fillCommon (and fillSlider for slider-like
 * tracks) to the matching style primitive. HIThemeDrawTrackTickMarks reuses the slider option to
 * draw only the tick marks. HIThemeDrawButton maps button state onto a push-button bevel, and the
 * round help button is painted by hand as a shaded circle with a question mark.
 */
#include "themedrawing.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QStyleOptionSlider>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

enum class TrackFamily { Slider, Progress, Indeterminate, Relevance, ScrollBar };

// Any kind not listed here, including unknown numbers, is drawn as a scroll bar.
TrackFamily familyOf(uint16_t kind)
{
    switch (kind) {
    case kThemeMediumSlider:
    case kThemeSmallSlider:
    case kThemeMiniSlider:
        return TrackFamily::Slider;
    case kThemeMediumProgressBar:
    case kThemeLargeProgressBar:
    case kThemeMiniProgressBar:
        return TrackFamily::Progress;
    case kThemeMediumIndeterminateBar:
    case kThemeLargeIndeterminateBar:
    case kThemeMiniIndeterminateBar:
        return TrackFamily::Indeterminate;
    case kThemeRelevanceBar:
        return TrackFamily::Relevance;
    default:
        return TrackFamily::ScrollBar;
    }
}

QStyle *styleOf(const QWidget *w)
{
    return w ? w->style() : QApplication::style();
}

// The option's palette, state and geometry from the record. The rectangle starts at the origin:
// the painter is moved to the track's corner (some styles place tick marks from 0).
void fillCommon(QStyleOption &option, const HIThemeTrackDrawInfo &info, const QWidget *w)
{
    if (w)
        option.initFrom(w);
    else
        option.palette = QApplication::palette();
    option.rect = QRect(QPoint(0, 0), info.bounds.size().toSize());
    // Only kThemeTrackActive counts as enabled; any other enableState draws disabled. Without a
    // widget the track draws as if in an active window.
    const bool enabled = info.enableState == kThemeTrackActive;
    const bool active = !w || w->isActiveWindow();
    // initFrom copied these bits from the widget; clearing them lets only the record decide them.
    option.state &= ~(QStyle::State_Enabled | QStyle::State_HasFocus | QStyle::State_Active |
                      QStyle::State_Horizontal | QStyle::State_MouseOver);
    if (enabled)
        option.state |= QStyle::State_Enabled;
    if (active)
        option.state |= QStyle::State_Active;
    if (info.attributes & kThemeTrackHasFocus)
        option.state |= QStyle::State_HasFocus;
    if (info.attributes & kThemeTrackHorizontal)
        option.state |= QStyle::State_Horizontal;
    // Disabled takes precedence, so a disabled track in an inactive window uses the Disabled
    // colors.
    option.palette.setCurrentColorGroup(!enabled ? QPalette::Disabled
                                        : active ? QPalette::Active
                                                 : QPalette::Inactive);
}

QSlider::TickPosition tickPositionOf(const HIThemeTrackDrawInfo &info)
{
    // The direction the thumb points decides the tick side; any other direction gives no ticks.
    switch (info.thumbDir) {
    case kThemeThumbDownward:
        return QSlider::TicksBelow;
    case kThemeThumbUpward:
        return QSlider::TicksAbove;
    default:
        return QSlider::NoTicks;
    }
}

void fillSlider(QStyleOptionSlider &option, const HIThemeTrackDrawInfo &info, const QWidget *w)
{
    fillCommon(option, info, w);
    option.orientation = (info.attributes & kThemeTrackHorizontal) ? Qt::Horizontal : Qt::Vertical;
    option.minimum = info.min;
    // A maximum below the minimum is raised to it: min 10, max 5, value 20 draw as range 10..10 at
    // 10.
    option.maximum = std::max(info.min, info.max);
    option.sliderPosition = std::clamp(info.value, option.minimum, option.maximum);
    option.sliderValue = option.sliderPosition;
    option.singleStep = 1;
    // pageStep is a tenth of the range and at least 1: a range of 0..95 gives 9.
    option.pageStep = std::max(1, (option.maximum - option.minimum) / 10);
    option.upsideDown = false;
    option.tickPosition = tickPositionOf(info);
    option.tickInterval = 0;
}

// The value whose thumb starts where the ghost rectangle starts.
int ghostValue(const HIThemeTrackDrawInfo &info, const QRectF &ghost, const QStyle *style,
               const QStyleOptionSlider &option, const QWidget *w)
{
    const bool horizontal = info.attributes & kThemeTrackHorizontal;
    const double length = horizontal ? info.bounds.width() : info.bounds.height();
    const double thumb = style->pixelMetric(QStyle::PM_SliderLength, &option, w);
    // travel is how far the thumb's leading edge can move; ghost and bounds share coordinates, so
    // the painter's translation does not enter.
    const double travel = length - thumb;
    const double offset = horizontal ? ghost.x() - info.bounds.x() : ghost.y() - info.bounds.y();
    // A track no longer than its thumb, or an empty range, puts the ghost at the minimum and
    // avoids a division by zero.
    if (travel <= 0 || option.maximum == option.minimum)
        return option.minimum;
    // Track at x 10 and 200 long, thumb 20, ghost at x 100, range 0..100: offset 90, travel 180,
    // value 90 / 180 × 100 = 50.
    const double v = option.minimum + offset / travel * (option.maximum - option.minimum);
    return std::clamp(int(std::lround(v)), option.minimum, option.maximum);
}

void drawSlider(const HIThemeTrackDrawInfo &info, const QRectF &ghost, QPainter *p,
                const QWidget *w)
{
    QStyle *style = styleOf(w);
    QStyleOptionSlider option;
    fillSlider(option, info, w);
    option.subControls = QStyle::SC_SliderGroove;
    if (info.attributes & kThemeTrackShowThumb)
        option.subControls |= QStyle::SC_SliderHandle;
    style->drawComplexControl(QStyle::CC_Slider, &option, p, w);

    // The ghost draws unless the record marks the thumb region as not a ghost, and only with a
    // non-empty ghost rectangle and a shown thumb.
    const bool ghosted = !(info.attributes & kThemeTrackThumbRgnIsNotGhost);
    if (ghosted && !ghost.isEmpty() && (info.attributes & kThemeTrackShowThumb)) {
        // A second pass draws only the handle at the ghost's value, without focus, at 45% of the
        // current opacity, over the real slider.
        QStyleOptionSlider shadow = option;
        shadow.subControls = QStyle::SC_SliderHandle;
        shadow.sliderPosition = ghostValue(info, ghost, style, option, w);
        shadow.sliderValue = shadow.sliderPosition;
        shadow.state &= ~QStyle::State_HasFocus;
        p->save();
        p->setOpacity(p->opacity() * 0.45);
        style->drawComplexControl(QStyle::CC_Slider, &shadow, p, w);
        p->restore();
    }
}

void drawBar(const HIThemeTrackDrawInfo &info, TrackFamily family, QPainter *p, const QWidget *w)
{
    QStyleOptionProgressBar option;
    fillCommon(option, info, w);
    // Bars always draw horizontal, whatever the record's attributes say.
    option.state |= QStyle::State_Horizontal;
    option.textVisible = false;
    if (family == TrackFamily::Indeterminate) {
        // Minimum and maximum both 0 is the style's busy form; a relevance bar draws like a
        // determinate progress bar.
        option.minimum = 0;
        option.maximum = 0;
        option.progress = 0;
    } else {
        option.minimum = info.min;
        option.maximum = std::max(info.min, info.max);
        option.progress = std::clamp(info.value, option.minimum, option.maximum);
    }
    styleOf(w)->drawControl(QStyle::CE_ProgressBar, &option, p, w);
}

void drawScrollTrack(const HIThemeTrackDrawInfo &info, QPainter *p, const QWidget *w)
{
    QStyleOptionSlider option;
    fillSlider(option, info, w);
    // fillSlider may set ticks from thumbDir, which a scroll bar must not draw.
    option.tickPosition = QSlider::NoTicks;
    option.subControls = QStyle::SC_ScrollBarGroove | QStyle::SC_ScrollBarAddLine |
                         QStyle::SC_ScrollBarSubLine | QStyle::SC_ScrollBarAddPage |
                         QStyle::SC_ScrollBarSubPage;
    if (info.attributes & kThemeTrackShowThumb)
        option.subControls |= QStyle::SC_ScrollBarSlider;
    styleOf(w)->drawComplexControl(QStyle::CC_ScrollBar, &option, p, w);
}

} // namespace

void HIThemeDrawTrack(const HIThemeTrackDrawInfo &info, const QRectF &ghost, QPainter *context,
                      const QWidget *styleWidget)
{
    // An empty track draws nothing. The translation puts the option's rectangle, which starts at
    // (0, 0), on the track.
    if (!context || info.bounds.isEmpty())
        return;
    context->save();
    context->translate(info.bounds.topLeft());
    const TrackFamily family = familyOf(info.kind);
    switch (family) {
    case TrackFamily::Slider:
        drawSlider(info, ghost, context, styleWidget);
        break;
    case TrackFamily::Progress:
    case TrackFamily::Indeterminate:
    case TrackFamily::Relevance:
        drawBar(info, family, context, styleWidget);
        break;
    case TrackFamily::ScrollBar:
        drawScrollTrack(info, context, styleWidget);
        break;
    }
    context->restore();
}

void HIThemeDrawTrackTickMarks(const HIThemeTrackDrawInfo &info, int32_t count, QPainter *context,
                               const QWidget *styleWidget)
{
    // Only slider kinds take tick marks, and a count of 0 or less draws none.
    if (!context || count <= 0 || familyOf(info.kind) != TrackFamily::Slider)
        return;
    QStyleOptionSlider option;
    fillSlider(option, info, styleWidget);
    // Without a thumb direction the ticks still go below the track, since NoTicks would draw
    // nothing.
    if (option.tickPosition == QSlider::NoTicks)
        option.tickPosition = QSlider::TicksBelow;
    const int range = option.maximum - option.minimum;
    // Ticks are drawn at minimum, minimum + interval, ... up to the maximum.
    option.tickInterval = count >= 2 ? std::max(1, range / (count - 1)) : range + 2;
    option.subControls = QStyle::SC_SliderTickmarks;
    context->save();
    context->translate(info.bounds.topLeft());
    styleOf(styleWidget)->drawComplexControl(QStyle::CC_Slider, &option, context, styleWidget);
    context->restore();
}

namespace {

void drawHelpButton(const QRectF &bounds, const HIThemeButtonDrawInfo &info, QPainter *p,
                    const QWidget *w)
{
    const QPalette palette = w ? w->palette() : QApplication::palette();
    const QPalette::ColorGroup group =
        info.state == kThemeStateInactiveButton ? QPalette::Disabled : QPalette::Active;
    // The largest circle that fits, less one pixel so the outline stays inside: bounds 20 by 16
    // give a diameter of 15, centred. A diameter of 2 or less draws nothing.
    const double diameter = std::min(bounds.width(), bounds.height()) - 1.0;
    if (diameter <= 2)
        return;
    const QRectF circle(
        bounds.center().x() - diameter / 2, bounds.center().y() - diameter / 2, diameter, diameter);
    QColor face = palette.color(group, QPalette::Button);
    // Pressed darkens the face; the gradient then runs from slightly lighter at the top to
    // slightly darker at the bottom.
    if (info.state == kThemeStatePressed)
        face = face.darker(130);
    QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
    fill.setColorAt(0, face.lighter(110));
    fill.setColorAt(1, face.darker(106));

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // A nonzero state gets an outline lightened less (150) than state 0 (220).
    p->setPen(QPen(palette.color(group, QPalette::Shadow).lighter(info.state ? 150 : 220), 1));
    p->setBrush(fill);
    p->drawEllipse(circle);
    // The focus ring lies one pixel outside the circle, in the active highlight color at 70%
    // alpha.
    if (info.adornment & kThemeAdornmentFocus) {
        QColor ring = palette.color(QPalette::Active, QPalette::Highlight);
        ring.setAlphaF(0.7);
        p->setPen(QPen(ring, 2));
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(circle.adjusted(-1, -1, 1, 1));
    }
    QFont font = w ? w->font() : QApplication::font();
    font.setBold(true);
    // Sized from the circle: diameter 15 gives 15 × 0.64 = 9.6, truncated to 9 pixels, never below
    // 6.
    font.setPixelSize(std::max(6, int(diameter * 0.64)));
    p->setFont(font);
    p->setPen(palette.color(group, QPalette::ButtonText));
    p->drawText(circle, Qt::AlignCenter, QStringLiteral("?"));
    p->restore();
}

} // namespace

void HIThemeDrawButton(const QRectF &bounds, const HIThemeButtonDrawInfo &info, QPainter *context,
                       const QWidget *styleWidget)
{
    if (!context || bounds.isEmpty())
        return;
    // The help button is painted by hand; every other kind draws as a push-button bevel.
    if (info.kind == kThemeRoundButtonHelp) {
        drawHelpButton(bounds, info, context, styleWidget);
        return;
    }
    QStyleOptionButton option;
    if (styleWidget)
        option.initFrom(styleWidget);
    else
        option.palette = QApplication::palette();
    // Unlike tracks, the button draws at bounds directly without translating the painter; toRect
    // rounds the edges to whole pixels.
    option.rect = bounds.toRect();
    // These bits came from the widget through initFrom; clearing them lets only the record set
    // them.
    option.state &= ~(QStyle::State_Enabled | QStyle::State_HasFocus | QStyle::State_Sunken |
                      QStyle::State_Raised);
    if (info.state != kThemeStateInactiveButton)
        option.state |= QStyle::State_Enabled;
    // A button is always either sunken, when pressed, or raised.
    option.state |= info.state == kThemeStatePressed ? QStyle::State_Sunken : QStyle::State_Raised;
    // Any nonzero value draws the button as on.
    if (info.value != 0)
        option.state |= QStyle::State_On;
    if (info.adornment & kThemeAdornmentFocus)
        option.state |= QStyle::State_HasFocus;
    styleOf(styleWidget)->drawControl(QStyle::CE_PushButtonBevel, &option, context, styleWidget);
}
