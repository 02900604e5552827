/*
 * Tests the ifkWindowExtensions helpers for top-level windows. placeOnScreen and
 * greatestAreaScreen are checked as pure functions with tables of fixed rectangles.
 * EnsureIsOnScreen and isOnScreen are checked on real windows against the primary screen,
 * including the NilObjectException raised for a null window or an out-of-range screen index.
 * Animate is driven for fade and genie effects, including a window closed mid-fade whose fade goes
 * on in a picture window that afterFadesEnd waits for. The last tests cover the content border
 * bar, the attribute bits with their window flags, and the log line written for a refused
 * attribute.
 */
#include "kit/ifkwindowextensions.h"

#include "kittestutil.h"

#include "framework/exceptions.h"
#include "framework/systemlog.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

using namespace ifkWindowExtensions;

// A screen whose usable area starts below a 30-point panel: x 0..1000, y 30..730.
const QRect kAvailable(0, 30, 1000, 700);

TEST(PlaceOnScreen, KeepsWindowsOnTheAvailableArea)
{
    struct Case
    {
        const char *what;
        QRect content;
        bool toolbar;
        bool fullScreen;
        QRect expected;
    };
    // Rows traced against y 30..730. The content top is kept at least 23 below the area top, or 80
    // with a toolbar (40 goes to 53, 100 to 110). A height too large becomes 700 - 23 = 677 or 700
    // - 80 = 620, and a width too large is cut to 1000.
    const Case cases[] = {
        {"full screen is left alone",
         {-500, -400, 3000, 2000},
         false,
         true,
         {-500, -400, 3000, 2000}},
        {"inside stays", {100, 200, 400, 300}, false, false, {100, 200, 400, 300}},
        {"too wide gets the available width",
         {0, 100, 1200, 300},
         false,
         false,
         {0, 100, 1000, 300}},
        {"too tall with toolbar: height - 80",
         {10, 110, 300, 690},
         true,
         false,
         {10, 110, 300, 620}},
        {"too tall without toolbar: height - 23",
         {10, 60, 300, 690},
         false,
         false,
         {10, 60, 300, 677}},
        {"centre left of the area", {-300, 200, 400, 300}, false, false, {0, 200, 400, 300}},
        {"centre right of the area", {900, 200, 400, 300}, false, false, {600, 200, 400, 300}},
        {"centre inside, left side off",
         {-150, 200, 400, 300},
         false,
         false,
         {-150, 200, 400, 300}},
        {"centre inside, right side off", {750, 200, 400, 300}, false, false, {750, 200, 400, 300}},
        {"title above the top", {100, 40, 400, 300}, false, false, {100, 53, 400, 300}},
        {"toolbar above the top", {100, 100, 400, 300}, true, false, {100, 110, 400, 300}},
        {"bottom 20 below stays", {100, 450, 400, 300}, false, false, {100, 450, 400, 300}},
        {"bottom 23 below stays", {100, 453, 400, 300}, false, false, {100, 453, 400, 300}},
        {"bottom 24 below moves up", {100, 454, 400, 300}, false, false, {100, 430, 400, 300}},
        {"bottom with toolbar 80 below stays",
         {100, 510, 400, 300},
         true,
         false,
         {100, 510, 400, 300}},
        {"bottom with toolbar 81 below moves",
         {100, 511, 400, 300},
         true,
         false,
         {100, 430, 400, 300}},
    };
    // A window moves sideways only when its centre leaves the area: x -300 has centre -100 and
    // goes to 0, and x 900 has centre 1100 and goes to 1000 - 400 = 600. The bottom may hang up to
    // 23 below 730, or 80 with a toolbar. One point more moves it up to end at 730 (454 + 300 =
    // 754 goes to 430).
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Placement p;
        p.content = c.content;
        p.hasToolbar = c.toolbar;
        p.fullScreen = c.fullScreen;
        EXPECT_EQ(placeOnScreen(p, kAvailable), c.expected);
    }
}

TEST(GreatestAreaScreen, NamesTheScreenHoldingMostOfTheWindow)
{
    // The second screen starts at x 1000, right of the first. The mirrored pair covers exactly the
    // same area.
    const QList<QRect> sideBySide = {{0, 0, 1000, 800}, {1000, 0, 1200, 900}};
    const QList<QRect> mirrored = {{0, 0, 1000, 800}, {0, 0, 1000, 800}};
    struct Case
    {
        const char *what;
        QList<QRect> screens;
        QRect window;
        int expected;
    };
    // At x 900 a 300-wide window covers 100 of the first screen and 200 of the second, so 1 wins;
    // at x 800 it is 200 against 100, so 0 wins. A tie goes to the higher index, and no overlap or
    // no screens gives 0.
    const Case cases[] = {
        {"wholly on the first", sideBySide, {100, 100, 300, 200}, 0},
        {"wholly on the second", sideBySide, {1500, 300, 300, 200}, 1},
        {"mostly on the second", sideBySide, {900, 100, 300, 200}, 1},
        {"mostly on the first", sideBySide, {800, 100, 300, 200}, 0},
        {"on no screen", sideBySide, {5000, 5000, 300, 200}, 0},
        {"two equal screens: the higher index", mirrored, {10, 10, 100, 100}, 1},
        {"no screens", {}, {10, 10, 100, 100}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(greatestAreaScreen(c.window, c.screens), c.expected);
    }
}

TEST(WindowExtensions, EnsureIsOnScreenMovesARealWindowBack)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow window;
    // Places the window 2000 points up and to the left of the primary screen's available area,
    // where no screen overlaps it.
    window.setGeometry(available.x() - 2000, available.y() - 2000, 300, 200);
    EXPECT_EQ(isOnScreen(&window), 0) << "off every screen: the first";
    EnsureIsOnScreen(&window, -1);
    // Moved to the available top-left, 23 below the top, with its size unchanged.
    EXPECT_EQ(window.geometry(), QRect(available.x(), available.y() + 23, 300, 200));

    window.addToolBar(QStringLiteral("bar"));
    window.setGeometry(available.x() + 10, available.y() + 10, 300, 200);
    EnsureIsOnScreen(&window, 0);
    EXPECT_EQ(window.geometry().topLeft(), QPoint(available.x() + 10, available.y() + 23))
        << "the toolbar lies inside the window's frame: only the title bar is kept room for";
}

TEST(WindowExtensions, MissingWindowOrScreenRaises)
{
    EXPECT_THROW(EnsureIsOnScreen(nullptr, -1), NilObjectException);
    EXPECT_THROW(isOnScreen(nullptr), NilObjectException);
    QWidget window;
    window.setGeometry(10, 10, 100, 100);
    // An index equal to the screen count is one past the last screen. It raises, and the window
    // keeps its geometry.
    EXPECT_THROW(EnsureIsOnScreen(&window, int32_t(QGuiApplication::screens().size())),
                 NilObjectException);
    EXPECT_EQ(window.geometry(), QRect(10, 10, 100, 100));
}

TEST(WindowExtensions, FullScreenWindowIsNotChanged)
{
    QWidget window;
    window.showFullScreen();
    ASSERT_TRUE(kittest::waitUntil([&] { return window.isFullScreen(); }));
    // Its content starts at the screen's top, where any other window would be moved 23 points down.
    const QRect before = window.geometry();
    EnsureIsOnScreen(&window, -1);
    EXPECT_EQ(window.geometry(), before);
}

TEST(WindowExtensions, FadeShowsAndHides)
{
    QWidget window;
    window.setGeometry(50, 60, 200, 120);
    Animate(&window, kFade, kShow, 0, 0, 0, 0);
    EXPECT_TRUE(window.isVisible()) << "shown at once, transparent at first";
    // A fade-in shows the window at once with opacity below 1, then climbs to 1 without moving it.
    EXPECT_LT(window.windowOpacity(), 1.0);
    ASSERT_TRUE(kittest::waitUntil([&] { return window.windowOpacity() == 1.0; }));
    EXPECT_EQ(window.geometry(), QRect(50, 60, 200, 120));

    Animate(&window, kFade, kShow, 0, 0, 0, 0);
    EXPECT_EQ(window.windowOpacity(), 1.0) << "already shown: no blink";

    // A fade-out keeps the window visible until it hides, then resets the opacity to 1.
    Animate(&window, kFade, kHide, 0, 0, 30, 30);
    EXPECT_TRUE(window.isVisible()) << "fades before it goes";
    ASSERT_TRUE(kittest::waitUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(window.windowOpacity(), 1.0) << "ready to be shown again";
}

// Finds the picture window a closed fading window leaves behind, by object name among the
// top-level widgets; returns nullptr when there is none.
QWidget *fadingPicture()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("ifkFadingPicture"))
            return w;
    }
    return nullptr;
}

// A main window closes at once (quitting waits for it): its fade goes on over a picture of it.
TEST(WindowExtensions, AWindowClosedWhileItFadesOutFinishesTheFadeAsAPicture)
{
    QWidget window;
    // A solid fill colour lets the picture's pixel be checked against the window it copies.
    window.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(200, 30, 40));
    window.setPalette(palette);
    window.setGeometry(50, 60, 200, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Animate(&window, kFade, kHide, 0, 0, 30, 30);
    // Closing mid-fade hides the window at once, while the fade continues on the picture.
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowOpacity(), 1.0) << "ready to be shown again";
    QWidget *picture = fadingPicture();
    ASSERT_NE(picture, nullptr);
    bool fadesEnded = false;
    // The callback is held back while a picture is still fading; with nothing fading it runs at
    // once, as the end of this test shows.
    afterFadesEnd([&fadesEnded] { fadesEnded = true; });
    EXPECT_FALSE(fadesEnded) << "quitting waits for the fade";
    EXPECT_TRUE(picture->isVisible());
    EXPECT_EQ(picture->geometry(), QRect(50, 60, 200, 120));
    EXPECT_EQ(picture->grab().toImage().pixelColor(100, 60), QColor(200, 30, 40));
    EXPECT_TRUE(kittest::waitUntil([picture] { return picture->windowOpacity() < 0.9; }))
        << "the fade goes on";
    EXPECT_TRUE(kittest::waitUntil([] {
        // Pending DeferredDelete events are flushed on each poll, so a picture scheduled for
        // deletion is really gone before the lookup.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !fadingPicture();
    })) << "and ends";
    EXPECT_TRUE(fadesEnded);

    window.show();
    Animate(&window, kFade, kHide, 0, 0, 30, 30);
    ASSERT_TRUE(kittest::waitUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(fadingPicture(), nullptr) << "a fade that ends by itself leaves no picture";
    bool nothingToWaitFor = false;
    afterFadesEnd([&nothingToWaitFor] { nothingToWaitFor = true; });
    EXPECT_TRUE(nothingToWaitFor);
}

TEST(WindowExtensions, GenieGrowsOutOfAndShrinksIntoItsSpot)
{
    QWidget window;
    window.setMinimumSize(64, 64); // as the drop-choice menu has
    const QRect full(300, 200, 250, 110);
    window.setGeometry(full);
    const QRect spot(425, 195, 5, 5); // left, top as the menu passes them: top - 5, centre x
    // The arguments pass the spot as top, left, width and height, with y before x.
    Animate(&window, kGenie, kShow, spot.y(), spot.x(), spot.width(), spot.height());
    EXPECT_TRUE(window.isVisible());
    // Starting at 5 by 5, below the 64 by 64 minimum, shows the minimum is lifted during the
    // animation and restored afterwards.
    EXPECT_EQ(window.geometry(), spot) << "starts from the spot, smaller than the window may be";
    ASSERT_TRUE(kittest::waitUntil([&] { return window.geometry() == full; }));
    ASSERT_TRUE(kittest::waitUntil([&] { return window.windowOpacity() == 1.0; }));
    EXPECT_EQ(window.minimumSize(), QSize(64, 64)) << "the floor is back";

    // A genie hide shrinks the window into the spot, hides it, and then restores the full frame.
    Animate(&window, kGenie, kHide, spot.y(), spot.x(), spot.width(), spot.height());
    ASSERT_TRUE(kittest::waitUntil([&] { return !window.isVisible(); }));
    EXPECT_TRUE(kittest::waitUntil([&] { return window.geometry() == full; }))
        << "the frame is back for the next show";
    EXPECT_EQ(window.minimumSize(), QSize(64, 64));
}

// On a busy machine the animation may get one timer tick only, which jumps from the full frame
// straight to the spot; the window system reports that last frame after the window is hidden.
// The frame must still be the full one once that report is in.
TEST(WindowExtensions, GenieHideInOneTickKeepsTheFrameForTheNextShow)
{
    QWidget window;
    const QRect full(300, 200, 250, 110);
    window.setGeometry(full);
    window.show();
    ASSERT_TRUE(kittest::waitUntil([&] { return window.isVisible(); }));
    Animate(&window, kGenie, kHide, 195, 425, 5, 5);
    // The transition is found as a child animation of the window. Jumping its time to the end
    // plays the whole hide as a single tick.
    auto *transition = window.findChild<QAbstractAnimation *>();
    ASSERT_NE(transition, nullptr);
    transition->setCurrentTime(transition->totalDuration());
    EXPECT_FALSE(window.isVisible());
    // Delivers the window system's reports of the frames set so far.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.geometry(), full);
    window.show();
    EXPECT_EQ(window.geometry(), full) << "shown again in its own frame";
}

TEST(WindowExtensions, ContentBorderPaintsTheBottomBarAndSetsRoundedCorners)
{
    QWidget window;
    window.resize(300, 200);
    // Enabling the bottom border sets 0x1000 in WindowAttributes, the same bit that attribute 13
    // sets in the next test; disabling it clears the bit.
    SetContentBorderThickness(&window, 0, 35, true);
    EXPECT_EQ(WindowAttributes(&window), 0x1000u);
    window.show();
    const QImage shot = window.grab().toImage();
    const QRgb body = shot.pixel(150, 100);
    // Pixels 10 and 34 points above the bottom differ from the body, and the one 37 above matches
    // it, which bounds the bar at 35.
    EXPECT_NE(shot.pixel(150, 200 - 10), body) << "the bar is painted in the bottom 35 points";
    EXPECT_NE(shot.pixel(150, 200 - 34), body);
    EXPECT_EQ(shot.pixel(150, 200 - 37), body);
    EXPECT_EQ(shot.pixel(150, 3), body) << "no top bar asked for";

    window.resize(300, 260);
    const QImage taller = window.grab().toImage();
    EXPECT_NE(taller.pixel(150, 260 - 10), taller.pixel(150, 130)) << "the bar follows a resize";

    SetContentBorderThickness(&window, 0, 35, false);
    EXPECT_EQ(WindowAttributes(&window), 0u);
}

TEST(WindowExtensions, AttributesSetAndClearOneBitAndTheirWindowFlags)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Glarvin"));
    // Attribute n sets bit 1 << (n - 1): 13 gives 0x1000 and 7 gives 0x40.
    WindowAttributesChange(&window, 13, true);
    WindowAttributesChange(&window, 7, true);
    EXPECT_EQ(WindowAttributes(&window), 0x1040u);
    WindowAttributesChange(&window, 13, false);
    EXPECT_EQ(WindowAttributes(&window), 0x40u) << "only 0x1000 is cleared";

    // Attribute 10 also toggles FramelessWindowHint. Clearing attribute 1 removes only the close
    // button hint.
    WindowAttributesChange(&window, 10, true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    WindowAttributesChange(&window, 10, false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));

    WindowAttributesChange(&window, 1, false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint))
        << "the other buttons stay";
}

TEST(WindowExtensions, RefusedAttributeWritesOneLogLineAndChangesNothing)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Drop Menu"));
    WindowAttributesChange(&window, 13, true);
    const Qt::WindowFlags flags = window.windowFlags();
    // Each refused value writes exactly one log line naming the value and the window title, and
    // leaves both the attribute bits and the window flags as they were.
    for (int attribute : {0, 33, -4}) {
        SCOPED_TRACE(attribute);
        // The log is cleared per value, so the line count belongs to that one call.
        framework::clearSystemLog();
        WindowAttributesChange(&window, attribute, true);
        const auto lines = framework::systemLogEntries();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.first().text,
                  QStringLiteral("Failed to set attributes: %1 on the window Drop Menu err=-50")
                      .arg(attribute));
        EXPECT_EQ(WindowAttributes(&window), 0x1000u);
        EXPECT_EQ(window.windowFlags(), flags);
    }
}

} // namespace
