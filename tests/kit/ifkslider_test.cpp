/*
 * Exercises ifkSlider: value clamping and ValueChanged reporting, the connected edit field,
 * arrow-key stepping, pointer-to-value mapping, live and ghost dragging, and the
 * HIThemeTrackDrawInfo record it builds for theme drawing. ProbeSlider exposes the protected
 * GetThumbWidth and GetValueFromCoords, so expected values are computed from the theme's thumb
 * width rather than fixed. makeStrength builds the common 0..300 slider, and Recorder turns the
 * signals into an ordered list of strings compared with expected sequences. The last two tests
 * cover InterfaceKitSupport::Displayable and getBounds, which decide whether a control on a tab or
 * stack page is drawn and where it lies in window coordinates.
 */
#include "kit/ifkslider.h"

#include "kittestutil.h"

#include "kit/interfacekitsupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Opens the protected mapping for the tests.
class ProbeSlider : public ifkSlider
{
public:
    using ifkSlider::GetThumbWidth;
    using ifkSlider::GetValueFromCoords;
};

// The main window's Strength slider: 0..300, four ticks below, small, live.
void makeStrength(ifkSlider &s, int32_t value = 100)
{
    // The range is set before the value, so setValue(value) is clamped against 0..300. Later tests
    // rely on the default 100 as the value that must not jump.
    s.Minimum = 0;
    s.Maximum = 300;
    s.LiveScroll = true;
    s.NumTickMarks = 4;
    s.TickDirection = 1;
    // Size 2 with kind 0 gives kThemeSmallSlider, as the track-kind table below shows.
    s.setSize(2);
    s.setKind(0);
    s.resize(149, 24);
    s.setValue(value);
}

// Records the slider's events in order.
struct Recorder
{
    QStringList events;
    // When true, the MouseDown handler reports the press as handled through its out parameter.
    // That suppresses the drag start checked in OwnerTakingThePressSuppressesTheDragStart.
    bool takePress = false;

    explicit Recorder(ifkSlider &s)
    {
        QObject::connect(&s, &ifkSlider::ValueChanged, [this, &s] {
            // Reads s.value() when the signal arrives, so each entry records the value already
            // stored, not one carried by the signal.
            events << QStringLiteral("ValueChanged %1").arg(s.value());
        });
        QObject::connect(&s, &ifkSlider::DraggingStarted, [this] { events << "DraggingStarted"; });
        QObject::connect(&s, &ifkSlider::DraggingStopped, [this] { events << "DraggingStopped"; });
        QObject::connect(&s, &ifkSlider::MouseDown, [this](int, int, bool *handled) {
            events << "MouseDown";
            *handled = takePress;
        });
        QObject::connect(&s, &ifkSlider::MouseUp, [this] { events << "MouseUp"; });
    }
};

TEST(ifkSlider, ValueIsClampedAndReportedOnlyWhenItChanges)
{
    struct Case
    {
        int32_t minimum, maximum, set, expected;
        bool reported;
    };
    // Each slider first holds 100 in 0..300, and then its range changes without touching the
    // value, so the set exercises clamping against the new range. With minimum 10 and maximum 5,
    // both 7 and -3 end at 5, the maximum. Setting 100 when the value is already 100 reports
    // nothing.
    const Case cases[] = {
        {0, 300, 400, 300, true},
        {0, 300, -5, 0, true},
        {0, 300, 100, 100, false},
        {0, 300, 150, 150, true},
        {10, 5, 7, 5, true},
        {10, 5, -3, 5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " set " << c.set);
        ifkSlider s;
        s.Minimum = 0;
        s.Maximum = 300;
        s.setValue(100);
        s.Minimum = c.minimum;
        s.Maximum = c.maximum;
        Recorder r(s);
        s.setValue(c.set);
        EXPECT_EQ(s.value(), c.expected);
        EXPECT_EQ(r.events.size(), c.reported ? 1 : 0);
        r.events.clear();
        s.setValue(c.set);
        EXPECT_TRUE(r.events.isEmpty()) << "the same value again raises nothing";
    }
}

TEST(ifkSlider, ConnectedFieldShowsTheValueBeforeValueChanged)
{
    ifkSlider s;
    makeStrength(s);
    QLineEdit field;
    QLabel label(QStringLiteral("keep"));
    s.connectedControl = &field;
    QString seen;
    // Captures the field's text at the moment ValueChanged is emitted, which shows the field was
    // written before the signal.
    QObject::connect(&s, &ifkSlider::ValueChanged, [&] { seen = field.text(); });
    s.setValue(275);
    EXPECT_EQ(seen, QStringLiteral("275"));

    // connectedControl takes any widget, but a QLabel in that role is left untouched.
    s.connectedControl = &label;
    s.setValue(12);
    EXPECT_EQ(label.text(), QStringLiteral("keep")) << "only an edit field is written";
}

TEST(ifkSlider, ArrowKeysStepByTheTickDivisionAndGoOnToTheWindow)
{
    struct Case
    {
        int32_t minimum, maximum, ticks, start;
        int key;
        Qt::KeyboardModifiers modifiers;
        int32_t expected;
        bool reported;
    };
    // With 4 ticks on 0..300 a plain arrow moves by 300 / 4 = 75 (100 to 175 or 25), and Shift
    // moves by 1. Up and Down jump to the maximum and minimum. A step clamps at the end (290 + 75
    // gives 300), and a step that changes nothing reports nothing. With no ticks, Right from 100
    // gives 110. A non-arrow key leaves the value alone.
    const Case cases[] = {
        {0, 300, 4, 100, Qt::Key_Right, Qt::NoModifier, 175, true},
        {0, 300, 4, 100, Qt::Key_Right, Qt::ShiftModifier, 101, true},
        {0, 300, 4, 100, Qt::Key_Left, Qt::NoModifier, 25, true},
        {0, 300, 4, 100, Qt::Key_Left, Qt::ShiftModifier, 99, true},
        {0, 300, 4, 100, Qt::Key_Up, Qt::NoModifier, 300, true},
        {0, 300, 4, 100, Qt::Key_Down, Qt::NoModifier, 0, true},
        {0, 300, 4, 0, Qt::Key_Left, Qt::NoModifier, 0, false},
        {0, 300, 4, 290, Qt::Key_Right, Qt::NoModifier, 300, true},
        {0, 300, 0, 100, Qt::Key_Right, Qt::NoModifier, 110, true},
        {0, 3, 4, 0, Qt::Key_Right, Qt::NoModifier, 3, true},
        {0, 300, 4, 100, Qt::Key_A, Qt::NoModifier, 100, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "ticks " << c.ticks << " from " << c.start << " key " << c.key << " shift "
                     << c.modifiers.testFlag(Qt::ShiftModifier));
        ifkSlider s;
        s.Minimum = c.minimum;
        s.Maximum = c.maximum;
        s.NumTickMarks = c.ticks;
        s.setValue(c.start);
        Recorder r(s);
        // sendKey returns whether the slider accepted the event. It never does, so arrow keys also
        // reach the window.
        EXPECT_FALSE(kittest::sendKey(&s, c.key, c.modifiers)) << "never reported as handled";
        EXPECT_EQ(s.value(), c.expected);
        EXPECT_EQ(!r.events.isEmpty(), c.reported);
    }
}

TEST(ifkSlider, PointerMapsHalfAThumbFromEachEnd)
{
    ProbeSlider s;
    makeStrength(s);
    // The thumb width comes from the slider itself, so the expectations below follow the theme's
    // metrics.
    const int t = s.GetThumbWidth();
    ASSERT_GT(t, 0);
    ASSERT_LT(t, 149);
    struct Case
    {
        int x;
        int32_t expected;
    };
    // Travel starts half a thumb in from the left edge and ends half a thumb in from the right.
    // Points beyond either end clamp to the minimum or the maximum.
    const Case cases[] = {
        {t / 2, 0},
        {0, 0},
        {-40, 0},
        {149 - t / 2, 300},
        {149, 300},
        {400, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(s.GetValueFromCoords(c.x, 12), c.expected);
    }
    EXPECT_NEAR(s.GetValueFromCoords(74, 12), 150, 3) << "the middle of the travel";
    // The value is max / (width - thumb) times the distance past half a thumb, truncated. With a
    // thumb of 12, x = 16 gives 300 / 137 * 10 ≈ 21.9, stored as 21. On this wide control the y
    // argument of 0 plays no part.
    EXPECT_EQ(s.GetValueFromCoords(t / 2 + 10, 0),
              int32_t(300.0 / (149 - t) * (t / 2 + 10 - t / 2.0)))
        << "truncated toward zero";

    ProbeSlider square;
    makeStrength(square);
    // At 24 by 24 the control maps y instead of x, and its track record loses
    // kThemeTrackHorizontal.
    square.resize(24, 24);
    const int ts = square.GetThumbWidth();
    // y 24 gives the maximum and y at half a thumb gives the minimum, so here the value grows
    // downward.
    EXPECT_EQ(square.GetValueFromCoords(0, 24), 300) << "a square control maps y";
    EXPECT_EQ(square.GetValueFromCoords(24, ts / 2), 0);
    EXPECT_FALSE(square.trackDrawInfo().attributes & kThemeTrackHorizontal);
    EXPECT_TRUE(s.trackDrawInfo().attributes & kThemeTrackHorizontal);

    ProbeSlider tiny;
    makeStrength(tiny);
    // A width equal to the thumb width makes width minus thumb zero, the divisor in the mapping
    // traced above.
    tiny.resize(t, 24);
    EXPECT_EQ(tiny.GetValueFromCoords(3, 3), 0) << "no travel: the minimum";
}

TEST(ifkSlider, LiveSliderFollowsThePointer)
{
    ProbeSlider s;
    makeStrength(s);
    Recorder r(s);
    const QPoint far(140, 12);
    // A press at the far right of a live slider jumps the value at once. The expected order is
    // MouseDown, then DraggingStarted, then ValueChanged with the mapped value.
    kittest::sendMouse(&s, QEvent::MouseButtonPress, far);
    const int32_t atPress = s.GetValueFromCoords(far.x(), far.y());
    EXPECT_EQ(
        r.events,
        QStringList(
            {"MouseDown", "DraggingStarted", QStringLiteral("ValueChanged %1").arg(atPress)}));
    EXPECT_TRUE(s.thumbPressed());
    // During a live drag the thumb itself is drawn as the moving part, so no ghost rectangle
    // exists.
    EXPECT_TRUE(s.trackDrawInfo().attributes & kThemeTrackThumbRgnIsNotGhost);
    EXPECT_TRUE(s.ghostRect().isEmpty());

    r.events.clear();
    kittest::sendMouse(&s, QEvent::MouseMove, QPoint(60, 12));
    kittest::sendMouse(&s, QEvent::MouseMove, QPoint(60, 14)); // same value: nothing
    EXPECT_EQ(r.events,
              QStringList({QStringLiteral("ValueChanged %1").arg(s.GetValueFromCoords(60, 12))}));

    r.events.clear();
    // The release is at a different x from the last move, yet it raises no ValueChanged: in live
    // mode values are applied on the moves.
    kittest::sendMouse(&s, QEvent::MouseButtonRelease, QPoint(100, 12));
    EXPECT_EQ(r.events, QStringList({"MouseUp", "DraggingStopped"})) << "the release sets nothing";
    EXPECT_FALSE(s.thumbPressed());
}

TEST(ifkSlider, WithoutLiveScrollAGhostMovesAndTheReleaseSetsTheValue)
{
    ProbeSlider s;
    makeStrength(s);
    // Switched off after makeStrength, so the rest of the setup stays that of the Strength slider.
    s.LiveScroll = false;
    Recorder r(s);
    kittest::sendMouse(&s, QEvent::MouseButtonPress, QPoint(20, 12));
    kittest::sendMouse(&s, QEvent::MouseMove, QPoint(70, 12));
    EXPECT_EQ(r.events, QStringList({"MouseDown", "DraggingStarted"}));
    EXPECT_EQ(s.value(), 100);
    const HIThemeTrackDrawInfo info = s.trackDrawInfo();
    EXPECT_FALSE(info.attributes & kThemeTrackThumbRgnIsNotGhost);
    EXPECT_EQ(info.value, 100) << "the thumb stays; only the ghost moves";
    const QRectF ghost = s.ghostRect();
    // The ghost is 12 by 12. Its x is the ghost's value times (width - thumb) / range, truncated,
    // with no half-thumb offset.
    EXPECT_EQ(ghost.size(), QSizeF(12, 12));
    const int32_t ghostValue = s.GetValueFromCoords(70, 12);
    EXPECT_EQ(ghost.x(), std::trunc(ghostValue * ((149.0 - s.GetThumbWidth()) / 300.0)));

    kittest::sendMouse(&s, QEvent::MouseMove, QPoint(90, 12));
    EXPECT_GT(s.ghostRect().x(), ghost.x());

    kittest::sendMouse(&s, QEvent::MouseButtonRelease, QPoint(110, 12));
    const int32_t released = s.GetValueFromCoords(110, 12);
    EXPECT_EQ(s.value(), released);
    // mid(2) skips the MouseDown and DraggingStarted already checked. Here ValueChanged falls
    // between MouseUp and DraggingStopped, unlike the live order.
    EXPECT_EQ(r.events.mid(2),
              QStringList(
                  {"MouseUp", QStringLiteral("ValueChanged %1").arg(released), "DraggingStopped"}));
    EXPECT_TRUE(s.ghostRect().isEmpty());
}

TEST(ifkSlider, OwnerTakingThePressSuppressesTheDragStart)
{
    ProbeSlider s;
    makeStrength(s);
    Recorder r(s);
    // The MouseDown handler will set handled, so the press neither starts a drag nor moves the
    // value.
    r.takePress = true;
    kittest::sendMouse(&s, QEvent::MouseButtonPress, QPoint(140, 12));
    EXPECT_EQ(r.events, QStringList({"MouseDown"}));
    EXPECT_EQ(s.value(), 100) << "no jump";
    EXPECT_FALSE(s.thumbPressed());

    // Even without DraggingStarted, a later move on a live slider sets the mapped value, and the
    // release still emits DraggingStopped.
    kittest::sendMouse(&s, QEvent::MouseMove, QPoint(30, 12));
    EXPECT_EQ(s.value(), s.GetValueFromCoords(30, 12)) << "a drag on a live slider still sets";
    r.events.clear();
    kittest::sendMouse(&s, QEvent::MouseButtonRelease, QPoint(30, 12));
    EXPECT_EQ(r.events, QStringList({"MouseUp", "DraggingStopped"}));
}

TEST(ifkSlider, TrackKindFollowsKindSizeAndMaximum)
{
    struct Case
    {
        int32_t kind, size, maximum;
        uint16_t expected;
    };
    // Kind 0 gives sliders and kind 1 progress bars, which are indeterminate when Maximum is 0.
    // Kind 2 gives a relevance bar at any size, and kind 3 scroll bars. An unlisted kind such as 7
    // also ends as a medium scroll bar. Size picks the variant, but not uniformly: size 2 is small
    // for sliders and scroll bars yet medium for progress bars.
    const Case cases[] = {
        {0, 2, 300, kThemeSmallSlider},
        {0, 3, 300, kThemeMiniSlider},
        {0, 0, 300, kThemeMediumSlider},
        {1, 2, 10, kThemeMediumProgressBar},
        {1, 3, 10, kThemeMiniProgressBar},
        {1, 1, 10, kThemeLargeProgressBar},
        {1, 2, 0, kThemeMediumIndeterminateBar},
        {1, 3, 0, kThemeMiniIndeterminateBar},
        {1, 0, 0, kThemeLargeIndeterminateBar},
        {2, 0, 10, kThemeRelevanceBar},
        {2, 3, 10, kThemeRelevanceBar},
        {3, 2, 10, kThemeSmallScrollBar},
        {3, 3, 10, kThemeMiniScrollBar},
        {3, 0, 10, kThemeMediumScrollBar},
        {7, 2, 10, kThemeMediumScrollBar},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " size " << c.size << " max " << c.maximum);
        ifkSlider s;
        s.resize(149, 24);
        s.Maximum = c.maximum;
        s.setKind(c.kind);
        s.setSize(c.size);
        EXPECT_EQ(s.trackDrawInfo().kind, c.expected);
    }

    ifkSlider relevance;
    relevance.resize(100, 20);
    relevance.setKind(2);
    // Size 0 keeps the widget's own height. A sized relevance bar takes its height from
    // InterfaceKitSupport::FixedSize(37) instead.
    EXPECT_EQ(relevance.trackDrawInfo().bounds.height(), 20) << "size 0 keeps the height";
    relevance.setSize(2);
    EXPECT_EQ(relevance.trackDrawInfo().bounds.height(), InterfaceKitSupport::FixedSize(37));
}

TEST(ifkSlider, RecordCarriesRangeFocusThumbDirectionAndEnableState)
{
    QWidget window;
    window.resize(300, 100);
    auto *s = new ifkSlider(&window);
    makeStrength(*s, 120);
    s->move(94, 60);
    // showActive gives the window the activation that kThemeTrackActive needs.
    ASSERT_TRUE(kittest::showActive(&window));
    s->setFocus();
    ASSERT_TRUE(kittest::waitUntil([&] { return s->hasFocus(); }));

    HIThemeTrackDrawInfo info = s->trackDrawInfo();
    // The bounds are the slider's rectangle in its window: its position 94, 60 with its own 149 by
    // 24.
    EXPECT_EQ(info.bounds, QRectF(94, 60, 149, 24)) << "window coordinates";
    EXPECT_EQ(info.min, 0);
    EXPECT_EQ(info.max, 300);
    EXPECT_EQ(info.value, 120);
    // The attributes are compared whole, so an extra bit fails the test as surely as a missing
    // one.
    EXPECT_EQ(info.attributes,
              kThemeTrackShowThumb | kThemeTrackHorizontal | kThemeTrackThumbRgnIsNotGhost |
                  kThemeTrackHasFocus);
    EXPECT_EQ(info.enableState, kThemeTrackActive);
    // TickDirection 1 with ticks gives a downward thumb and 0 an upward one. With no ticks the
    // thumb is plain whatever the direction.
    EXPECT_EQ(info.thumbDir, kThemeThumbDownward);

    s->TickDirection = 0;
    EXPECT_EQ(s->trackDrawInfo().thumbDir, kThemeThumbUpward);
    s->NumTickMarks = 0;
    EXPECT_EQ(s->trackDrawInfo().thumbDir, kThemeThumbPlain) << "no ticks: a plain thumb";

    s->setEnabled(false);
    EXPECT_EQ(s->trackDrawInfo().enableState, kThemeTrackDisabled);
    s->setEnabled(true);
    QWidget other;
    other.resize(100, 100);
    ASSERT_TRUE(kittest::showActive(&other));
    // An inactive window reports the same disabled state as setEnabled(false).
    EXPECT_EQ(s->trackDrawInfo().enableState, kThemeTrackDisabled) << "inactive window";
}

TEST(ifkSlider, DrawsFourTickMarksBelowAndTheThumbAtTheValue)
{
    QWidget window;
    window.resize(200, 60);
    auto *s = new ifkSlider(&window);
    makeStrength(*s, 0);
    s->move(20, 20);
    window.show();

    // Columns holding tick pixels in the bottom rows, merged into runs.
    auto tickRuns = [&] {
        const QImage shot = s->grab().toImage();
        // The top-left pixel is taken as background, so any pixel that differs from it counts as
        // painted.
        const QRgb background = shot.pixel(0, 0);
        int runs = 0;
        bool inRun = false;
        for (int x = 0; x < shot.width(); ++x) {
            bool tick = false;
            // Only the bottom four rows are scanned, where the ticks lie below the track.
            for (int y = shot.height() - 4; y < shot.height(); ++y)
                tick = tick || shot.pixel(x, y) != background;
            // A run starts where a tick column follows a non-tick column, so the adjacent columns
            // of one mark count once.
            runs += tick && !inRun ? 1 : 0;
            inRun = tick;
        }
        return runs;
    };
    EXPECT_EQ(tickRuns(), 4);
    s->NumTickMarks = 0;
    EXPECT_EQ(tickRuns(), 0);

    // The thumb stands taller than the groove: count the painted rows of a column above the ticks.
    auto extent = [](const QImage &shot, int x) {
        int rows = 0;
        // Stops five rows above the bottom to leave the ticks out of the count.
        for (int y = 0; y < shot.height() - 5; ++y)
            rows += shot.pixel(x, y) != shot.pixel(0, 0) ? 1 : 0;
        return rows;
    };
    s->NumTickMarks = 4;
    const QImage atZero = s->grab().toImage();
    // At value 0 the thumb sits over column 7, whose painted rows must exceed those of column 141
    // by more than three. At 300 the two columns swap roles.
    EXPECT_GT(extent(atZero, 7), extent(atZero, 141) + 3) << "the thumb at the start";
    s->setValue(300);
    const QImage atMax = s->grab().toImage();
    EXPECT_GT(extent(atMax, 141), extent(atMax, 7) + 3) << "the thumb at the end";
}

TEST(InterfaceKitSupport, DisplayableOnlyOnTheSelectedPage)
{
    QTabWidget tabs;
    auto *first = new QWidget;
    auto *second = new QWidget;
    tabs.addTab(first, QStringLiteral("one"));
    tabs.addTab(second, QStringLiteral("two"));
    auto *onFirst = new ifkSlider(first);
    auto *onSecond = new ifkSlider(second);
    QStackedWidget pages;
    auto *pageA = new QWidget;
    auto *pageB = new QWidget;
    pages.addWidget(pageA);
    pages.addWidget(pageB);
    auto *onPageB = new ifkSlider(pageB);
    QWidget plain;
    auto *onPlain = new ifkSlider(&plain);
    auto *hidden = new ifkSlider(&plain);
    hidden->hide();

    // The first tab is current by default, so only the slider on it is displayable.
    EXPECT_TRUE(InterfaceKitSupport::Displayable(onFirst));
    EXPECT_FALSE(InterfaceKitSupport::Displayable(onSecond));
    // Both sliders get the same range, value and size, so the only difference between them is the
    // page.
    for (ifkSlider *s : {onFirst, onSecond}) {
        s->Maximum = 300;
        s->setValue(150);
        s->resize(149, 24);
    }
    auto painted = [](ifkSlider *s) {
        QImage image(s->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Renders into a transparent image; any pixel with nonzero alpha means something was
        // drawn.
        s->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) != 0)
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(painted(onFirst));
    EXPECT_FALSE(painted(onSecond)) << "nothing is drawn on a page not shown";
    tabs.setCurrentIndex(1);
    EXPECT_FALSE(InterfaceKitSupport::Displayable(onFirst));
    EXPECT_TRUE(InterfaceKitSupport::Displayable(onSecond));
    // pageA, added first, is the current page, so the slider on pageB is not displayable until
    // setCurrentWidget.
    EXPECT_FALSE(InterfaceKitSupport::Displayable(onPageB));
    pages.setCurrentWidget(pageB);
    EXPECT_TRUE(InterfaceKitSupport::Displayable(onPageB));
    // A control under a plain parent is displayable, and a hidden sibling is not.
    EXPECT_TRUE(InterfaceKitSupport::Displayable(onPlain));
    EXPECT_FALSE(InterfaceKitSupport::Displayable(hidden));
}

TEST(InterfaceKitSupport, BoundsAreInWindowCoordinatesThroughContainers)
{
    QWidget window;
    auto *container = new QWidget(&window);
    container->setGeometry(100, 50, 300, 200);
    auto *control = new QWidget(container);
    control->setGeometry(10, 20, 80, 22);
    // Offsets add through the container: 100 + 10 and 50 + 20. The window is never shown.
    EXPECT_EQ(InterfaceKitSupport::getBounds(control), QRectF(110, 70, 80, 22));
}

} // namespace
