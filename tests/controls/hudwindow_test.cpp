/*
 * Tests the translucent HUD panel: the shared panel colour built from the stored transparency
 * preference, how a press is sorted into close box, resize grip or window through the shared
 * mouse-down tag, how drags move or resize the window, how its chrome is painted, and the
 * once-only Open handler. Each fixture step resets the preference store, the cached colour and the
 * tag, because all three are class-wide and would carry one test's state into the next. The tests
 * drive the window through the shared press, release, dragGlobal and grabbed helpers, and read
 * results from the tag, the geometry and grabbed pixels.
 */
#include "controlstesting.h"

#include "controls/hudwindow.h"
#include "controls/sharedmodule.h"

#include "imaging/cgcolor.h"
#include "platform/cfbundleref.h"
#include "platform/cfnumber.h"
#include "platform/cfpreferences.h"
#include "platform/cfstring.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace ctest;

namespace {

// Every test starts without a stored transparency and without a cached panel colour, and leaves
// them so.
class HUDTest : public testenv::TempHomeTest
{
protected:
    void SetUp() override
    {
        // The base fixture's set-up runs first; TearDown undoes these steps in reverse order and
        // calls the base teardown last.
        TempHomeTest::SetUp();
        // Points the main bundle at the test bundle folder; TearDown clears it again.
        setMainBundleFolder(testenv::bundleDir());
        CFPreferences::resetForTesting();
        // Drops the cached panel colour so the next HUDColor call rebuilds it from the preference
        // just reset.
        HUDWindow::resetHUDColor();
        // An empty Variant means no press is recorded; after a release the tests expect -1
        // instead.
        SharedModule::MouseDownTag = Variant();
    }
    void TearDown() override
    {
        HUDWindow::resetHUDColor();
        CFPreferences::resetForTesting();
        setMainBundleFolder(QString());
        SharedModule::MouseDownTag = Variant();
        TempHomeTest::TearDown();
    }
    // Stores the transparency as a number; a text value under the same key reads as absent, as
    // AStoredTextReadsAsAbsent shows.
    static void store(const Variant &value)
    {
        CFNumber number(value);
        CFPreferences::SetValue(std::make_shared<CFString>(QStringLiteral("HUDTransparency")),
                                number.Handle());
    }
};

TEST_F(HUDTest, PanelColourFollowsTheStoredTransparency)
{
    struct Case
    {
        bool stored;
        float value;
        float alpha;
        float companion;
    };
    // Columns: whether anything is stored, the stored value, the expected panel alpha and the
    // expected ControlHUDColor alpha. The companion values are 1.06 times the panel alpha, held to
    // 0..1: the default 0.8 gives 0.848, 0.5 gives 0.53, 0.97 gives 1.028 held at 1.0, and -2
    // clamps to 0 for both.
    const Case cases[] = {
        {false, 0, 0.8f, 0.848f},
        {true, 0.5f, 0.5f, 0.53f},
        {true, 0.97f, 0.97f, 1.0f}, // the companion is held at full opacity
        {true, 1.5f, 1.0f, 1.0f},   // an alpha above 1 is clamped
        {true, -2.0f, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // Each row rebuilds the colour from nothing; without these two resets the first row's
        // cached colour would be returned for every row.
        CFPreferences::resetForTesting();
        HUDWindow::resetHUDColor();
        if (c.stored)
            store(Variant(c.value));
        const std::shared_ptr<CGColor> colour = HUDWindow::HUDColor();
        EXPECT_FLOAT_EQ(colour->Alpha(), c.alpha);
        EXPECT_FLOAT_EQ(colour->Red(), 0);
        // HUDColor fills ControlHUDColor too, so it must be non-null before its alpha is read.
        ASSERT_TRUE(HUDWindow::ControlHUDColor);
        // The companion alpha is computed, so it is compared within a tolerance rather than as an
        // exact float.
        EXPECT_NEAR(HUDWindow::ControlHUDColor->Alpha(), c.companion, 1e-6);
    }
}

TEST_F(HUDTest, AStoredTextReadsAsAbsent)
{
    CFString text(QStringLiteral("0.3"));
    CFPreferences::SetValue(std::make_shared<CFString>(QStringLiteral("HUDTransparency")),
                            text.Handle());
    // 0.8 is the default alpha, the same as the row with nothing stored.
    EXPECT_FLOAT_EQ(HUDWindow::HUDColor()->Alpha(), 0.8f);
}

TEST_F(HUDTest, ColourIsBuiltOnceAndTransparencyReplacesIt)
{
    const std::shared_ptr<CGColor> first = HUDWindow::HUDColor();
    EXPECT_EQ(HUDWindow::HUDColor(), first);
    store(Variant(0.2f));
    EXPECT_EQ(HUDWindow::HUDColor(), first) << "the preference is read once";
    // Kept to show that setTransparency replaces only the panel colour: the companion stays the
    // same object.
    const std::shared_ptr<CGColor> companion = HUDWindow::ControlHUDColor;

    // Unlike writing the preference directly, setTransparency replaces the cached colour and also
    // writes the preference, read back below as a single-precision number.
    HUDWindow::setTransparency(0.6f);
    EXPECT_FLOAT_EQ(HUDWindow::HUDColor()->Alpha(), 0.6f);
    EXPECT_FLOAT_EQ(HUDWindow::Transparency(), 0.6f);
    EXPECT_EQ(HUDWindow::ControlHUDColor, companion);
    CFTypeRef stored =
        CFPreferences::CopyAppValue(std::make_shared<CFString>(QStringLiteral("HUDTransparency")));
    EXPECT_FLOAT_EQ(CFNumber::ConvertToSingle(stored, false), 0.6f);
}

// A press position in window coordinates, whether the grip is shown, and the tag the press should
// record: 1 for the close box, 2 for the grip, 0 anywhere else.
struct PressCase
{
    QPoint at;
    bool resizable;
    int tag;
};

TEST_F(HUDTest, PressesActOnTheCloseBoxTheGripOrTheWindow)
{
    // In a 300 x 200 window the close box answers from x 6 to 17 and y 4 to 15, and the rows one
    // pixel outside each edge fall to the window. Point 281,181 is the grip only when it is shown;
    // 280,190 and 290,180 lie beside it and record 0.
    const PressCase cases[] = {
        {{6, 4}, false, 1},
        {{17, 15}, false, 1},
        {{5, 10}, false, 0},
        {{18, 10}, false, 0},
        {{10, 3}, false, 0},
        {{10, 16}, false, 0},
        {{281, 181}, false, 0},
        {{281, 181}, true, 2},
        {{280, 190}, true, 0},
        {{290, 180}, true, 0},
    };
    for (const PressCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y() << " grip " << c.resizable);
        HUDWindow window;
        window.resize(300, 200);
        window.ResizableHUD = c.resizable;
        // Every press is accepted, whatever part it lands on.
        EXPECT_TRUE(press(&window, c.at));
        EXPECT_EQ(SharedModule::MouseDownTag.IntegerValue(), c.tag);
        // A release anywhere sets the tag to -1; the tag outlives each rebuilt window, so this
        // keeps the rows independent.
        release(&window, {150, 100});
        EXPECT_EQ(SharedModule::MouseDownTag.IntegerValue(), -1);
    }
}

TEST_F(HUDTest, InASmallWindowTheCloseBoxWinsOverTheGrip)
{
    HUDWindow window;
    // Lowering the minimum lets the window shrink to 30 x 30, where the close box and grip areas
    // overlap; 12,12 lies in both and the close box's tag 1 is expected.
    window.setMinimumSize(1, 1);
    window.resize(30, 30);
    window.ResizableHUD = true;
    press(&window, {12, 12});
    EXPECT_EQ(SharedModule::MouseDownTag.IntegerValue(), 1);
    // Released away from the box, so the window is not closed by this release.
    release(&window, {40, 40});
}

TEST_F(HUDTest, TheCloseBoxClosesOnlyWhenReleasedOverIt)
{
    HUDWindow window;
    window.resize(300, 200);
    window.show();
    press(&window, {10, 10});
    // Grabbed while the press is still held, to check the close box's pressed look.
    const QImage held = grabbed(&window);
    release(&window, {40, 40});
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(SharedModule::MouseDownTag.IntegerValue(), -1);
    const QImage normal = grabbed(&window);
    EXPECT_EQ(qGray(held.pixel(7, 9)), 255) << "white while held";
    EXPECT_NEAR(qGray(normal.pixel(7, 9)), 194, 3) << "grey 0.76 again";

    // A press and release both over the box close the window; the release point differs from the
    // press point but is still inside the box.
    press(&window, {10, 10});
    release(&window, {12, 12});
    EXPECT_FALSE(window.isVisible());
}

TEST_F(HUDTest, DraggingMovesTheWindowButNotAboveTheAvailableTop)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    HUDWindow window;
    window.resize(300, 200);
    // Placed 100 px inside the available area so the first drag is not held back by any edge.
    window.move(area.left() + 100, area.top() + 100);
    window.show();
    press(&window, {150, 40});
    // The window keeps the press offset: mouse at area+350,240 minus press point 150,40 gives a
    // top-left of area+200,200.
    dragGlobal(&window, QPoint(area.left() + 350, area.top() + 240));
    EXPECT_EQ(window.pos(), QPoint(area.left() + 200, area.top() + 200));
    // The same rule gives area-100,-30; the left edge may leave the area but the top is held at
    // the area's top, so the result is area-100,0.
    dragGlobal(&window, QPoint(area.left() + 50, area.top() + 10));
    EXPECT_EQ(window.pos(), QPoint(area.left() - 100, area.top())) << "only the top is held";
    release(&window, {150, 40});
}

TEST_F(HUDTest, ResizingFollowsTheMouseWithinTheLimits)
{
    struct Case
    {
        QSize minimum, maximum;
        QPoint mouseFromTopLeft;
        QSize expected;
    };
    // Columns: minimum, maximum, mouse position from the window's top-left, and expected size. The
    // size follows the mouse offset (400,300 gives 400 x 300) within the limits: 50,40 rises to
    // the 100 x 100 minimum, 900,900 falls to 600 x 500, and a fixed width of 350 stays while the
    // height follows to 420.
    const Case cases[] = {
        {{100, 100}, {600, 500}, {400, 300}, {400, 300}},
        {{100, 100}, {600, 500}, {50, 40}, {100, 100}},
        {{100, 100}, {600, 500}, {900, 900}, {600, 500}},
        {{350, 100}, {350, 900}, {500, 420}, {350, 420}},
    };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.expected.width() << "x" << c.expected.height());
        HUDWindow window;
        window.setMinimumSize(c.minimum);
        window.setMaximumSize(c.maximum);
        window.resize(350, 200);
        window.ResizableHUD = true;
        window.move(area.topLeft() + QPoint(20, 20));
        window.show();
        const QPoint topLeft = window.pos();
        // A press 5 px inside the bottom-right corner lands on the grip; the assert stops the row
        // before dragging if it does not.
        press(&window, {window.width() - 5, window.height() - 5});
        ASSERT_EQ(SharedModule::MouseDownTag.IntegerValue(), 2);
        dragGlobal(&window, topLeft + c.mouseFromTopLeft);
        EXPECT_EQ(window.size(), c.expected);
        // Resizing leaves the top-left where it was.
        EXPECT_EQ(window.pos(), topLeft);
        // Released away from the close box, so the release does not close the window.
        release(&window, {1, 30});
    }
}

TEST_F(HUDTest, ChromeIsTranslucentBlackWithTransparentCorners)
{
    HUDWindow window;
    window.setWindowTitle(QStringLiteral("Info"));
    window.resize(200, 120);
    window.ResizableHUD = true;
    int painted = 0;
    // Counts Paint emissions during the show; at least one is expected here and none for a frozen
    // window below.
    QObject::connect(&window, &HUDWindow::Paint, &window, [&](QPainter &) { ++painted; });
    window.show();
    const QImage image = grabbed(&window);
    EXPECT_GE(painted, 1);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "outside the rounded corner";
    EXPECT_EQ(qAlpha(image.pixel(199, 119)), 0);
    const QRgb body = image.pixel(100, 80);
    // Alpha 204 is 0.8 of 255, the default transparency, since no preference is stored.
    EXPECT_NEAR(qAlpha(body), 204, 1);
    EXPECT_EQ(qRed(body), 0);
    // Row 13 lies in the title bar, and 192,113 lies on the grip of this 200 x 120 window.
    EXPECT_GT(qGray(image.pixel(100, 13)), 30) << "the title bar is lighter than the body";
    EXPECT_GT(qGray(image.pixel(192, 113)), 100) << "the grip's light stroke";
}

// A panel that configures itself in its Open handler, as the file information panel does.
class GripPanel : public HUDWindow
{
public:
    // Counts Event_Open calls, to prove the handler runs once across two shows.
    int opened = 0;
    // Starts true, so only a run of the handler while hidden can make it false.
    bool visibleAtOpen = true;

protected:
    void Event_Open() override
    {
        ++opened;
        visibleAtOpen = isVisible();
        // Set before calling the base handler, then checked after the show to show the setting
        // made in Open survives.
        ResizableHUD = true;
        HUDWindow::Event_Open();
    }
};

TEST_F(HUDTest, OpenRunsOnceBeforeTheFirstShow)
{
    GripPanel panel;
    panel.resize(200, 120);
    QSignalSpy opened(&panel, &HUDWindow::Open);
    // Shown, hidden and shown again: the handler and the Open signal each count one, so Open
    // belongs to the first show only.
    panel.show();
    panel.hide();
    panel.show();
    EXPECT_EQ(panel.opened, 1);
    EXPECT_EQ(opened.count(), 1);
    // Open ran before the widget became visible.
    EXPECT_FALSE(panel.visibleAtOpen);
    EXPECT_TRUE(panel.ResizableHUD);
    // The window is frameless and translucent once shown, even for a subclass that overrides
    // Event_Open.
    EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
}

TEST_F(HUDTest, AFrozenWindowPaintsNothing)
{
    HUDWindow window;
    window.resize(200, 120);
    // With freezeBackground set, the body stays fully transparent and Paint is never emitted.
    window.freezeBackground = true;
    int painted = 0;
    QObject::connect(&window, &HUDWindow::Paint, &window, [&](QPainter &) { ++painted; });
    window.show();
    const QImage image = grabbed(&window);
    EXPECT_EQ(qAlpha(image.pixel(100, 80)), 0);
    EXPECT_EQ(painted, 0);
}

} // namespace
