#pragma once

#include <QRectF>

#include <cstdint>

class QPainter;
class QWidget;

// Theme drawing of tracks (sliders, progress and relevance bars, scroll tracks) and buttons, drawn
// with the application's QStyle. The records say what to draw the way the theme calls take it;
// rectangles are in the painter's coordinates. GUI thread only.

// Track kinds.
enum ThemeTrackKind : uint16_t {
    kThemeMediumScrollBar = 0,
    kThemeSmallScrollBar = 1,
    kThemeMediumSlider = 2,
    kThemeMediumProgressBar = 3,
    kThemeMediumIndeterminateBar = 4,
    kThemeRelevanceBar = 5,
    kThemeSmallSlider = 6,
    kThemeLargeProgressBar = 7,
    kThemeLargeIndeterminateBar = 8,
    kThemeMiniScrollBar = 9,
    kThemeMiniSlider = 10,
    kThemeMiniProgressBar = 11,
    kThemeMiniIndeterminateBar = 12,
};

// Track attribute bits.
enum ThemeTrackAttribute : uint16_t {
    kThemeTrackHorizontal = 1,
    kThemeTrackShowThumb = 4,
    kThemeTrackThumbRgnIsNotGhost = 8,
    kThemeTrackHasFocus = 32,
};

// Track enable states and slider thumb directions.
enum : uint8_t { kThemeTrackActive = 0, kThemeTrackDisabled = 1 };
enum : uint8_t { kThemeThumbPlain = 0, kThemeThumbUpward = 1, kThemeThumbDownward = 2 };

struct HIThemeTrackDrawInfo
{
    uint32_t version = 0;
    uint16_t kind = 0;
    QRectF bounds;
    int32_t min = 0;
    int32_t max = 0;
    int32_t value = 0;
    uint16_t attributes = 0;
    uint8_t enableState = 0;
    uint8_t thumbDir = 0;   // sliders
    uint8_t pressState = 0; // sliders

    bool operator==(const HIThemeTrackDrawInfo &) const = default;
};

// Draws the track and, when kThemeTrackShowThumb is set, its thumb. A slider whose
// kThemeTrackThumbRgnIsNotGhost is clear also gets a ghost thumb at ghost (a non-empty rectangle
// whose leading edge is where the ghost thumb's leading edge goes). styleWidget gives the palette,
// the active state and the style (nullptr: the application's).
void HIThemeDrawTrack(const HIThemeTrackDrawInfo &info, const QRectF &ghost, QPainter *context,
                      const QWidget *styleWidget = nullptr);
// Draws count tick marks spread evenly over a slider's travel, on the side its thumb points to.
void HIThemeDrawTrackTickMarks(const HIThemeTrackDrawInfo &info, int32_t count, QPainter *context,
                               const QWidget *styleWidget = nullptr);

// Button kinds, draw states and adornments.
enum : uint16_t { kThemePushButton = 0, kThemeTogglePushButton = 32, kThemeRoundButtonHelp = 34 };
enum : uint32_t {
    kThemeStateInactiveButton = 0,
    kThemeStateActiveButton = 1,
    kThemeStatePressed = 2
};
enum : uint16_t { kThemeAdornmentNone = 0, kThemeAdornmentFocus = 4 };

// The theme button record, shared by the kit's buttons and the custom-drawn controls: draw state
// (0 inactive, 1 active, 2 pressed), button kind (34 the round help button, 32 the toggle push
// button of the controls), value (0 off, 1 on) and adornment (4 keyboard focus).
struct HIThemeButtonDrawInfo
{
    uint32_t version = 0;
    uint32_t state = 0;
    uint16_t kind = 0;
    uint16_t value = 0;
    uint16_t adornment = 0;

    bool operator==(const HIThemeButtonDrawInfo &) const = default;
};

// Draws a button without title into bounds: kThemeRoundButtonHelp is the round help button with its
// question mark; any other kind a push button bevel.
void HIThemeDrawButton(const QRectF &bounds, const HIThemeButtonDrawInfo &info, QPainter *context,
                       const QWidget *styleWidget = nullptr);
