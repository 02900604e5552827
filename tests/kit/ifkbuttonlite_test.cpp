/*
 * Checks the ifkButtonLite push button against synthetic mouse, focus and activation events sent
 * through the kittest helpers. The first test runs a table of press, move and release sequences
 * and counts Action signals. The others read buttonDrawInfo() to follow the themed state, kind,
 * bounds and focus adornment, and grab images to compare pixels. The last test also covers
 * ifkSlider, counting paints while activation moves between two top-level windows.
 */
#include "kit/ifkbuttonlite.h"
#include "kit/ifkslider.h"

#include "kittestutil.h"

#include <gtest/gtest.h>

namespace {

// One row of the release table. Every press starts at the button's centre (11, 11), and each point
// in moves is sent as a MouseMove before the release.
struct Press
{
    const char *what;
    QList<QPoint> moves;
    QPoint release;
    // Expected number of Action signals for the row, 0 or 1.
    int actions;
};

TEST(ifkButtonLite, ActionOnlyForAReleaseInside)
{
    // With a 22 by 22 button a release counts as inside only when 0 < x < 22 and 0 < y < 22: the
    // rows at 0 and 22 give no Action, while 1 and 21 do. Leaving and coming back in before the
    // release still fires once.
    const Press cases[] = {
        {"press and release inside", {}, {11, 11}, 1},
        {"drag out, release outside", {{30, 11}}, {30, 11}, 0},
        {"out and back in", {{30, 11}, {-3, 40}, {12, 12}}, {12, 12}, 1},
        {"release at x 0", {}, {0, 11}, 0},
        {"release at y 0", {}, {11, 0}, 0},
        {"release at the width", {}, {22, 11}, 0},
        {"release at the height", {}, {11, 22}, 0},
        {"release at 1, 1", {}, {1, 1}, 1},
        {"release at 21, 21", {}, {21, 21}, 1},
    };
    for (const Press &c : cases) {
        SCOPED_TRACE(c.what);
        ifkButtonLite button;
        button.Kind = 34;
        button.resize(22, 22);
        int actions = 0;
        // Counting through a lambda lets each row check how many times Action fired, not only
        // whether it fired.
        QObject::connect(&button, &ifkButtonLite::Action, [&] { ++actions; });
        kittest::sendMouse(&button, QEvent::MouseButtonPress, QPoint(11, 11));
        for (const QPoint &at : c.moves)
            kittest::sendMouse(&button, QEvent::MouseMove, at);
        kittest::sendMouse(&button, QEvent::MouseButtonRelease, c.release);
        EXPECT_EQ(actions, c.actions);
    }
}

TEST(ifkButtonLite, PressedLookWhileTheMouseIsDownInside)
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new ifkButtonLite(&window);
    button->Kind = 34;
    button->setGeometry(150, 60, 22, 22);
    ASSERT_TRUE(kittest::showActive(&window));

    EXPECT_EQ(button->buttonDrawInfo().state, kThemeStateActiveButton);
    EXPECT_EQ(button->buttonDrawInfo().kind, 34);
    EXPECT_EQ(button->bounds(), QRectF(150, 60, 22, 22));
    // The unpressed image is kept so the pixel at (6, 11) can be compared with the pressed look.
    const QImage normal = button->grab().toImage();
    kittest::sendMouse(button, QEvent::MouseButtonPress, QPoint(11, 11));
    EXPECT_EQ(button->buttonDrawInfo().state, kThemeStatePressed);
    const QImage pressed = button->grab().toImage();
    EXPECT_LT(qGray(pressed.pixel(6, 11)), qGray(normal.pixel(6, 11))) << "the face darkens";

    // The pressed state follows the pointer while the button is held: it is lost at x 40, outside
    // the 22-wide button, and regained at (10, 10).
    kittest::sendMouse(button, QEvent::MouseMove, QPoint(40, 11));
    EXPECT_EQ(button->buttonDrawInfo().state, kThemeStateActiveButton) << "normal once outside";
    kittest::sendMouse(button, QEvent::MouseMove, QPoint(10, 10));
    EXPECT_EQ(button->buttonDrawInfo().state, kThemeStatePressed);
    kittest::sendMouse(button, QEvent::MouseButtonRelease, QPoint(10, 10));
    EXPECT_EQ(button->buttonDrawInfo().state, kThemeStateActiveButton);

    kittest::sendMouse(button, QEvent::MouseButtonPress, QPoint(11, 11));
    // Disabling while the mouse is still down gives the inactive state. Re-enabling restores the
    // pressed state because the press was never released.
    button->setEnabled(false);
    EXPECT_EQ(button->buttonDrawInfo().state, kThemeStateInactiveButton) << "disabled";
    button->setEnabled(true);
    EXPECT_EQ(button->buttonDrawInfo().state, kThemeStatePressed);
    QWidget other;
    other.resize(50, 50);
    // Activating a second top-level window deactivates the first, and the inactive state then wins
    // over the held press.
    ASSERT_TRUE(kittest::showActive(&other));
    EXPECT_EQ(button->buttonDrawInfo().state, kThemeStateInactiveButton)
        << "inactive window, even while pressed";
}

TEST(ifkButtonLite, FocusAdornmentOnlyWhileItHoldsTheFocus)
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new ifkButtonLite(&window);
    button->setGeometry(10, 10, 22, 22);
    button->setFocusPolicy(Qt::StrongFocus);
    auto *other = new ifkButtonLite(&window);
    other->setGeometry(50, 10, 22, 22);
    other->setFocusPolicy(Qt::StrongFocus);
    ASSERT_TRUE(kittest::showActive(&window));
    button->setFocus();
    // Focus arrives through the window system, so the test waits for hasFocus before reading the
    // adornment.
    ASSERT_TRUE(kittest::waitUntil([&] { return button->hasFocus(); }));
    EXPECT_EQ(button->buttonDrawInfo().adornment, kThemeAdornmentFocus);
    EXPECT_EQ(other->buttonDrawInfo().adornment, kThemeAdornmentNone);
}

// A window's activation reaches its controls as WindowActivate/WindowDeactivate only: the theme
// controls must repaint on those, or they keep the look they had when the window was shown.
TEST(ifkButtonLite, KitControlsRepaintWhenTheirWindowIsActivatedOrDeactivated)
{
    QWidget window;
    window.resize(300, 100);
    auto *button = new ifkButtonLite(&window);
    button->Kind = 34;
    button->setGeometry(250, 60, 22, 22);
    auto *slider = new ifkSlider(&window);
    slider->setGeometry(94, 60, 149, 24);
    struct Control
    {
        const char *name;
        QWidget *widget;
    };
    // Both controls must follow the same repaint rule, so one loop covers them through plain
    // QWidget pointers.
    const Control controls[] = {{"help button", button}, {"slider", slider}};
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget other;
    other.resize(50, 50);
    for (const Control &c : controls) {
        SCOPED_TRACE(c.name);
        // A fresh counter per control starts at zero just before the deactivation, so any paint it
        // sees comes after that.
        kittest::PaintCounter counter(c.widget);
        ASSERT_TRUE(kittest::showActive(&other));
        EXPECT_TRUE(kittest::waitUntil([&] { return counter.paints > 0; }, 3000))
            << "deactivated, not repainted";
        // Paint count after the deactivation; the reactivation must add at least one more.
        const int inactive = counter.paints;
        ASSERT_TRUE(kittest::showActive(&window));
        EXPECT_TRUE(kittest::waitUntil([&] { return counter.paints > inactive; }, 3000))
            << "activated, not repainted";
    }
}

} // namespace
