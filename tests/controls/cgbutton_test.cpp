/*
 * Tests CGButton's mouse and keyboard handling, the caption values its paint handlers produce and
 * where it draws its icon and caption. It then tests MetalButton's toggling, caption values,
 * caption centring and theme draw info. Presses, drags and releases are synthetic events, and
 * pictures come from grabbing a white window so that pixel colours can be told from the
 * background. CGButton's mouseStatus is read after each step. Paint values are seen either through
 * the CGPaint signal or through a MetalButton subclass that records them after the base handler
 * has run.
 */
#include "controlstesting.h"

#include "controls/cgbutton.h"
#include "controls/metalbutton.h"

#include "imaging/cgcontext.h"
#include "imaging/cgimage.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace ctest;

namespace {

// The caption values a paint ended up with, after every handler.
struct CaptionValues
{
    // -100 is a starting value that none of the tests expect, so a paint that never ran shows up
    // as a mismatch.
    int32_t flush = -100, options = -100, color = -100, font = -100;
};

// A toggle button that records the caption values its own body handler leaves.
class RecordingMetalButton : public MetalButton
{
public:
    using MetalButton::MetalButton;
    CaptionValues last;

protected:
    // The base handler runs first, so last holds what MetalButton leaves in the references, not
    // what was passed in.
    void Event_CGPaint(const std::shared_ptr<CGContext> &context, int32_t &textFlush,
                       int32_t &textOptions, int32_t &textColor, int32_t &fontID) override
    {
        MetalButton::Event_CGPaint(context, textFlush, textOptions, textColor, fontID);
        last = {textFlush, textOptions, textColor, fontID};
    }
};

struct ActiveWindow
{
    ActiveWindow(int w = 300, int h = 200)
    {
        window.resize(w, h);
        // A filled white background gives the pixel tests a known backdrop to compare colours
        // against.
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
    }
    void show()
    {
        window.show();
        window.activateWindow();
        // The window must be active before anything is checked, since the caption colour test
        // reads a different value while another window is active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QWidget window;
};

TEST(CGButton, AReleaseOnOrBeyondAnEdgeIsOutside)
{
    struct Case
    {
        QPoint at;
        int actions;
        int status;
    };
    // The button is 80 by 22, so in its own coordinates a release counts as inside only for x
    // 1..79 and y 1..21. A release at 0, 80, 22 or a negative value is on or past an edge, giving
    // no Action and status 0.
    const Case cases[] = {
        {{1, 1}, 1, 1},
        {{79, 21}, 1, 1},
        {{0, 10}, 0, 0},
        {{10, 0}, 0, 0},
        {{80, 10}, 0, 0},
        {{10, 22}, 0, 0},
        {{-5, 10}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        ActiveWindow w;
        auto *button = new CGButton(&w.window);
        button->setGeometry(10, 10, 80, 22);
        QSignalSpy action(button, &CGButton::Action);
        EXPECT_TRUE(press(button, {40, 10}));
        // A press leaves mouseStatus at 2 until the release decides between 1 and 0.
        EXPECT_EQ(button->mouseStatus(), 2);
        release(button, c.at);
        EXPECT_EQ(action.count(), c.actions);
        EXPECT_EQ(button->mouseStatus(), c.status);
    }
}

TEST(CGButton, DraggingOutAndBackInThenReleasingActsOnce)
{
    ActiveWindow w;
    auto *button = new CGButton(&w.window);
    button->setGeometry(10, 10, 80, 22);
    QSignalSpy action(button, &CGButton::Action);
    std::vector<int> states;
    press(button, {40, 10});
    states.push_back(button->mouseStatus());
    drag(button, {120, 10});
    states.push_back(button->mouseStatus());
    drag(button, {40, 12});
    states.push_back(button->mouseStatus());
    release(button, {40, 12});
    states.push_back(button->mouseStatus());
    // Leaving the button drops the status to 0 and coming back restores 2, so only the final
    // position counts, and the release yields a single Action.
    EXPECT_EQ(states, (std::vector<int>{2, 0, 2, 1}));
    EXPECT_EQ(action.count(), 1);
}

TEST(CGButton, SpaceActsOnceAndLeavesTheMouseStateAndTheKeyUnhandled)
{
    ActiveWindow w;
    auto *button = new CGButton(&w.window);
    button->setGeometry(10, 10, 80, 22);
    QSignalSpy action(button, &CGButton::Action);
    // The enter event first puts the button at status 1, the value the space key must restore
    // afterwards.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(15, 15));
    QApplication::sendEvent(button, &enter);
    ASSERT_EQ(button->mouseStatus(), 1);

    int statusDuringAction = -1;
    QObject::connect(
        button, &CGButton::Action, button, [&] { statusDuringAction = button->mouseStatus(); });
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(button, &space);
    EXPECT_FALSE(space.isAccepted()) << "the key is not reported as handled";
    EXPECT_EQ(action.count(), 1);
    // Space sets the status to 2 while Action is emitted and returns it to 1 afterwards. Because
    // the key event stays unaccepted, Qt may still pass it on to the parent.
    EXPECT_EQ(statusDuringAction, 2);
    EXPECT_EQ(button->mouseStatus(), 1);

    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(button, &other);
    EXPECT_FALSE(other.isAccepted());
    EXPECT_EQ(action.count(), 1);

    // Push emits Action directly, with no key or mouse event, and leaves the status as it found
    // it.
    button->Push();
    EXPECT_EQ(action.count(), 2);
    EXPECT_EQ(button->mouseStatus(), 1);
}

TEST(CGButton, CaptionColourFollowsTheDrawState)
{
    ActiveWindow w;
    auto *button = new CGButton(&w.window);
    button->setGeometry(10, 10, 80, 22);
    button->setCaption(QStringLiteral("Close"));
    CaptionValues seen;
    QObject::connect(button,
                     &CGButton::CGPaint,
                     button,
                     [&](const std::shared_ptr<CGContext> &,
                         int32_t &flush,
                         int32_t &options,
                         int32_t &color,
                         int32_t &font) {
                         // The lambda receives the values by reference and copies them at the
                         // moment the signal fires.
                         seen = {flush, options, color, font};
                     });
    w.show();

    // grab paints the button off screen, which runs the paint handlers and so refreshes seen.
    button->grab();
    EXPECT_EQ(seen.flush, 1);
    EXPECT_EQ(seen.options, 0);
    // An idle, enabled button in the active window gets colour 12. The checks below expect 14
    // while pressed, and 13 both when disabled and when another window is active.
    EXPECT_EQ(seen.color, 12);
    EXPECT_EQ(seen.font, 0);

    press(button, {40, 10});
    button->grab();
    EXPECT_EQ(seen.color, 14);
    release(button, {40, 10});

    button->setEnabled(false);
    button->grab();
    EXPECT_EQ(seen.color, 13);
    button->setEnabled(true);

    QWidget other;
    other.show();
    other.activateWindow();
    // Activating a second window is what makes the button's window inactive; the button itself is
    // left unchanged.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    button->grab();
    EXPECT_EQ(seen.color, 13);
}

// Rows of the window picture in which the button shows any pixel of the colour test.
template<typename Test> std::pair<int, int> rowsWith(const QImage &image, QRect area, Test test)
{
    // first and last stay -1 when no row has a matching pixel. Scanning a row stops at its first
    // match, since one pixel is enough to count that row.
    int first = -1, last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixelColor(x, y))) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

std::shared_ptr<CGImage> redSquare(int side)
{
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    // The square is fully opaque red, which isRed finds by its strong red and weak green and blue.
    picture.fill(QColor(255, 0, 0));
    return CGImage::createWithPicture(picture);
}

bool isRed(const QColor &c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

bool isText(const QColor &c)
{
    // Text is told apart from the icon by ruling out red first and then requiring a lightness
    // under 160 against the white window.
    return !isRed(c) && c.lightness() < 160;
}

TEST(CGButton, IconAndCaptionAreStackedAndCentredAsOneBlock)
{
    struct Case
    {
        int iconLocation;
        bool caption;
        int iconTop;
        int iconBottom;
        int textTop;
        int textBottom;
    };
    // A 64-point button at top 20: with the caption the 55-point block starts 4.5 below the top, so
    // the icon covers rows 24.5..56.5 and the caption box 59.5..79.5; alone, or with
    // iconLocation 1, the icon is centred (rows 36..68).
    const Case cases[] = {
        {0, true, 25, 56, 59, 80},
        {1, true, 36, 67, 20, 84},
        {0, false, 36, 67, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "iconLocation " << c.iconLocation << " caption " << c.caption);
        ActiveWindow w(200, 120);
        auto *button = new CGButton(&w.window);
        button->setGeometry(20, 20, 120, 64);
        button->Icon = redSquare(32);
        button->iconLocation = c.iconLocation;
        if (c.caption)
            button->setCaption(QStringLiteral("WWW"));
        w.show();
        const QImage image = grabbed(&w.window);
        const QRect area(20, 0, 120, 120);
        // The area spans the button's columns 20..139 and every row of the window, so rows above
        // and below the button are searched too.
        const auto [redTop, redBottom] = rowsWith(image, area, isRed);
        // A tolerance of one row absorbs the half-pixel positions worked out in the comment above.
        EXPECT_NEAR(redTop, c.iconTop, 1);
        EXPECT_NEAR(redBottom, c.iconBottom, 1);
        const auto [textTop, textBottom] = rowsWith(image, area, isText);
        // Without a caption, no dark pixel may appear at all. With iconLocation 1, the test only
        // checks that the text starts at or below row 20, the button's top.
        if (c.textTop < 0) {
            EXPECT_EQ(textTop, -1);
        } else if (c.iconLocation == 0) {
            EXPECT_GE(textTop, c.textTop);
            EXPECT_LE(textBottom, c.textBottom);
        } else {
            EXPECT_GE(textTop, 20);
        }
    }
}

TEST(CGButton, ADisabledButtonDrawsItsIconAtHalfOpacity)
{
    ActiveWindow w(200, 120);
    auto *button = new CGButton(&w.window);
    button->setGeometry(20, 20, 64, 64);
    button->Icon = redSquare(16);
    button->setEnabled(false);
    w.show();
    // The button covers 20..84, so (52, 52) is its centre and lies inside the 16-point icon. Red
    // at half opacity over white keeps red at 255, while green becomes 255 × 0.5 ≈ 128.
    const QColor centre = grabbed(&w.window).pixelColor(52, 52);
    EXPECT_NEAR(centre.red(), 255, 2);
    EXPECT_NEAR(centre.green(), 128, 4) << "red at half opacity over white";
}

TEST(MetalButton, EachActionTogglesAndAnyOtherValueBecomesOn)
{
    ActiveWindow w;
    auto *button = new MetalButton(&w.window);
    button->setGeometry(10, 10, 80, 22);
    QSignalSpy action(button, &CGButton::Action);
    std::vector<int> values;
    for (int i = 0; i < 3; ++i) {
        button->Push();
        // The first three pushes flip the value 0 → 1 → 0 → 1.
        values.push_back(button->Value());
    }
    button->setValue(5);
    // A value of 5 becomes 1 on a push, just as 0 does.
    button->Push();
    values.push_back(button->Value());
    EXPECT_EQ(values, (std::vector<int>{1, 0, 1, 1}));
    EXPECT_EQ(action.count(), 4) << "one Action after each toggle";
}

TEST(MetalButton, CaptionStandsOutWhileOn)
{
    struct Case
    {
        int value;
        bool enabled;
        int textSize;
        CaptionValues expected;
    };
    // At value 0 the options are 4 and the colour 12. At value 1 the options are 0, the colour is
    // 35 and the font follows TextSize (4 for size 0, 2 for size 1). Disabling a button that is on
    // changes only the colour, to 13.
    const Case cases[] = {
        {0, true, 0, {1, 4, 12, 0}},
        {1, true, 0, {1, 0, 35, 4}},
        {1, true, 1, {1, 0, 35, 2}},
        {1, false, 0, {1, 0, 13, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " enabled " << c.enabled);
        ActiveWindow w;
        auto *button = new RecordingMetalButton(&w.window);
        button->setGeometry(10, 10, 80, 22);
        button->setCaption(QStringLiteral("Close"));
        button->TextSize = c.textSize;
        button->setValue(c.value);
        button->setEnabled(c.enabled);
        w.show();
        // grab forces a paint, so the subclass records fresh values for this case.
        button->grab();
        EXPECT_EQ(button->last.flush, c.expected.flush);
        EXPECT_EQ(button->last.options, c.expected.options);
        EXPECT_EQ(button->last.color, c.expected.color);
        EXPECT_EQ(button->last.font, c.expected.font);
    }
}

// The welcome window's Close button: its caption stands in the middle of the face, as much room
// above it as below, not on the face's bottom edge.
TEST(MetalButton, CaptionIsCentredOnTheFace)
{
    for (int value : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "value " << value);
        ActiveWindow w;
        auto *button = new MetalButton(&w.window);
        button->setGeometry(10, 10, 80, 22);
        button->setCaption(QStringLiteral("Close"));
        button->setValue(value);
        w.show();
        const QImage image = w.window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The face's outline in a column the caption leaves free, and the caption's ink.
        int faceTop = -1, faceBottom = -1, inkTop = -1, inkBottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            // Column 20 lies inside the face (x 10..90) but left of the columns searched for the
            // caption. The first and last rows there that are darker than 235 therefore mark the
            // outline's top and bottom.
            if (qGray(image.pixel(20, y)) < 235) {
                faceBottom = y;
                if (faceTop < 0)
                    faceTop = y;
            }
        }
        ASSERT_GE(faceTop, 0);
        // Two rows below the top outline and one above the bottom are skipped so that the outline
        // itself is not taken for ink.
        for (int y = faceTop + 2; y < faceBottom - 1; ++y) {
            for (int x = 30; x < 70; ++x) {
                // Dark text on the face; light text on the face of a button that is on.
                const int grey = qGray(image.pixel(x, y));
                if (value == 0 ? grey < 90 : grey > 235) {
                    inkBottom = y;
                    if (inkTop < 0)
                        inkTop = y;
                }
            }
        }
        ASSERT_GE(inkTop, 0);
        // For example, a face at 10..31 with ink at 15..26 leaves gaps of 5 and 5, which passes;
        // ink at 17..26 would leave 7 and 5, which fails.
        EXPECT_LE(std::abs((inkTop - faceTop) - (faceBottom - inkBottom)), 1)
            << "face " << faceTop << ".." << faceBottom << ", caption " << inkTop << ".."
            << inkBottom;
    }
}

TEST(MetalButton, DrawInfoCarriesStateValueAndFocus)
{
    ActiveWindow w;
    auto *button = new MetalButton(&w.window);
    button->setGeometry(10, 10, 80, 22);
    auto *other = new MetalButton(&w.window);
    other->setGeometry(10, 50, 80, 22);
    w.show();
    other->setFocus(Qt::TabFocusReason);
    // The value is set while the other button holds focus, so this drawInfo is taken without this
    // button's focus. Focusing it next changes the adornment from 0 to 4.
    button->setValue(0x10001);
    EXPECT_EQ(button->drawInfo(), (HIThemeButtonDrawInfo{0, 1, 32, 1, 0}));
    button->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(button->drawInfo().adornment, 4);
    press(button, {40, 10});
    // While pressed, state reads 2. After the release, moving focus to the other button brings the
    // adornment back to 0.
    EXPECT_EQ(button->drawInfo().state, 2u);
    release(button, {40, 10});
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(button->drawInfo().adornment, 0);
}

} // namespace
