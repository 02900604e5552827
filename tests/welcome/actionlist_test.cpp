#include "welcometesting.h"

#include "welcome/welcomecontrols.h"
#include "welcome/welcomewindow.h"

#include "platform/cfpreferences.h"
#include "platform/cfstring.h"
#include "platform/prefs.h"

#include <gtest/gtest.h>

#include <QTest>

using wtest::WelcomeTest;

namespace {

class ActionListTest : public WelcomeTest
{
protected:
    // A shown window with four entries (no last document) or five.
    WelcomeWindow &open(bool withLastDocument)
    {
        if (withLastDocument)
            Prefs::setLastPictureCount(1);
        else
            CFPreferences::SetValue(std::make_shared<CFString>(QStringLiteral("lastPictureCount")),
                                    nullptr);
        WelcomeWindow &window = WelcomeWindow::instance();
        window.show();
        return window;
    }
    QWidget *list(WelcomeWindow &window) { return window.ModeSwitcher(); }
};

} // namespace

TEST_F(ActionListTest, RowUnderThePointerIsHovered)
{
    WelcomeWindow &window = open(false);
    struct Case
    {
        int y;
        int hovered;
    };
    // Rows are 77.42 points: row 3 ends at 309.68. The list's first point row lies under the
    // window's top edge (the list stands at y -1).
    const Case cases[] = {
        {1, 0}, {77, 0}, {78, 1}, {154, 1}, {155, 2}, {309, 3}, {310, -1}, {423, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y);
        QTest::mouseMove(list(window), QPoint(120, c.y));
        EXPECT_EQ(window.modeHighlighted, c.hovered);
    }
    // Leaving the list clears the highlight.
    QTest::mouseMove(list(window), QPoint(120, 100));
    ASSERT_EQ(window.modeHighlighted, 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list(window), &leave);
    EXPECT_EQ(window.modeHighlighted, -1);
}

TEST_F(ActionListTest, PressDragAndReleaseRunTheRowUnderThePointer)
{
    struct Case
    {
        const char *name;
        int pressY;
        std::vector<int> dragYs;
        int releaseX, releaseY;
        bool taken;
        std::vector<int> selectedAfterDrags;
        QString ran; // "" for nothing
        int selectedAtEnd;
    };
    // With five entries: 0 new, 1 last, 2 getting started, 3 how to, 4 maker site.
    const Case cases[] = {
        {"press and release on a row", 170, {}, 100, 170, true, {}, "Getting Started Tutorial", 2},
        {"drag to another row",
         10,
         {100, 250},
         100,
         250,
         true,
         {1, 3},
         "How to take HDR Photos",
         3},
        {"drag above the list", 170, {-5}, 100, -5, true, {-1}, "", -1},
        {"release right of the list", 170, {}, 400, 170, true, {}, "Getting Started Tutorial", 2},
        {"press below the last row", 400, {}, 100, 170, false, {}, "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WelcomeWindow &window = open(true);
        window.modeSelected = -1;
        links->clear();
        const bool taken = window.ModeSwitcher_MouseDown(100, c.pressY);
        EXPECT_EQ(taken, c.taken);
        if (taken) {
            EXPECT_EQ(window.modeSelected, WelcomeWindow::rowAt(c.pressY));
            for (size_t i = 0; i < c.dragYs.size(); ++i) {
                window.ModeSwitcher_MouseDrag(100, c.dragYs[i]);
                EXPECT_EQ(window.modeSelected, c.selectedAfterDrags[i]);
            }
            window.ModeSwitcher_MouseUp(c.releaseX, c.releaseY);
        } else {
            EXPECT_EQ(window.modeSelected, -1);
        }
        EXPECT_EQ(window.modeSelected, c.selectedAtEnd);
        if (c.ran.isEmpty()) {
            EXPECT_TRUE(links->opened().isEmpty());
        } else {
            ASSERT_EQ(links->opened().size(), 1);
            const QString page = c.ran == QLatin1String("How to take HDR Photos")
                                     ? QStringLiteral("howDoITakeHDRPhotos.html")
                                     : QStringLiteral("GettingStarted.html");
            EXPECT_TRUE(links->opened()[0].path().endsWith(page));
        }
        EXPECT_TRUE(WelcomeWindow::isOpen()) << "help entries keep the window open";
        window.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ActionListTest, RealMouseClickRunsTheEntryAndAPressBelowTheRowsIsNotTaken)
{
    WelcomeWindow &window = open(false);
    QTest::mouseClick(list(window), Qt::LeftButton, {}, QPoint(60, 400));
    EXPECT_EQ(window.modeSelected, -1);
    EXPECT_TRUE(links->opened().isEmpty());
    // Row 1 of four entries is "Getting Started Tutorial".
    QTest::mouseClick(list(window), Qt::LeftButton, {}, QPoint(60, 100));
    EXPECT_EQ(window.modeSelected, 1);
    ASSERT_EQ(links->opened().size(), 1);
    EXPECT_TRUE(links->opened()[0].path().endsWith(QStringLiteral("GettingStarted.html")));
}

TEST_F(ActionListTest, KeysMoveAndRunTheKeyboardRow)
{
    WelcomeWindow &window = open(false);
    list(window)->setFocus();
    struct Case
    {
        Qt::Key key;
        int rowAfter;
        bool runs;
    };
    const Case cases[] = {
        {Qt::Key_Up, 0, false},
        {Qt::Key_Down, 1, false},
        {Qt::Key_Down, 2, false},
        {Qt::Key_Down, 3, false},
        {Qt::Key_Down, 3, false},
        {Qt::Key_Return, 3, false},
        {Qt::Key_A, 3, false},
        {Qt::Key_Up, 2, false},
        {Qt::Key_Up, 1, false},
        {Qt::Key_Space, 1, true},
    };
    // The pointer hovers another row: the space bar still runs the keyboard row.
    QTest::mouseMove(list(window), QPoint(60, 240));
    QTest::mouseMove(list(window), QPoint(60, 250));
    ASSERT_EQ(window.modeHighlighted, 3);
    int step = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(step++);
        links->clear();
        QKeyEvent press(QEvent::KeyPress,
                        c.key,
                        Qt::NoModifier,
                        c.key == Qt::Key_Space ? QStringLiteral(" ")
                        : c.key == Qt::Key_A   ? QStringLiteral("a")
                                               : QString());
        QCoreApplication::sendEvent(list(window), &press);
        EXPECT_TRUE(press.isAccepted()) << "every key that reaches the list is consumed";
        EXPECT_EQ(window.modeSwitcherTabhighlight, c.rowAfter);
        EXPECT_EQ(links->opened().size(), c.runs ? 1 : 0);
    }
    EXPECT_TRUE(links->opened()[0].path().endsWith(QStringLiteral("GettingStarted.html")));
    EXPECT_EQ(window.modeHighlighted, 3);
}

TEST_F(ActionListTest, PaintShowsEachRowsLook)
{
    WelcomeWindow &window = open(true);
    window.modeSelected = 0;
    window.modeHighlighted = 1;
    const QImage list = window.ModeSwitcher()->grab().toImage();
    ASSERT_EQ(list.size(), QSize(248, 424));
    const auto grey = [](double level) {
        const int v = int(std::lround(level * 255));
        return qRgb(v, v, v);
    };
    // Row i's band runs from P*i + 1 to P*(i+1) - 1 from the top; its disc's centre is at x 225,
    // y P*i + 39.42 (from the top); x 219 is inside the inner disc, left of the chevron.
    const auto discCentre = [&](int row) {
        return list.pixel(219, int(77.42 * row + 39.42));
    };
    EXPECT_EQ(list.pixel(100, 10), grey(0.86)) << "pressed row";
    EXPECT_EQ(list.pixel(10, 77 + 10), grey(0.93)) << "hovered row";
    EXPECT_EQ(list.pixel(10, 155 + 10), grey(0.93)) << "plain row";
    EXPECT_EQ(discCentre(0), qRgb(0, 0, 0));
    EXPECT_EQ(discCentre(2), grey(0.62));
    EXPECT_NE(discCentre(1), grey(0.62)) << "hovered disc: theme text colour 48";
    // The outer disc's white ring, 9 points from the centre.
    EXPECT_EQ(list.pixel(225 - 9, int(77.42 * 2 + 39.42)), qRgb(255, 255, 255));
    // The separator under row 0's band (grey 0.78) and the strip below the fifth row (background).
    EXPECT_EQ(list.pixel(100, 76), grey(0.78));
    const QRgb strip = list.pixel(100, 410);
    EXPECT_NE(strip, grey(0.93));
    EXPECT_NE(strip, grey(0.78));
}

TEST_F(ActionListTest, FocusRingShowsOnlyWhileTheListHasTheFocus)
{
    WelcomeWindow &window = open(false);
    const QImage unfocused = window.ModeSwitcher()->grab().toImage();
    window.ModeSwitcher()->setFocus();
    ASSERT_TRUE(window.ModeSwitcher()->hasFocus());
    const QImage focused = window.ModeSwitcher()->grab().toImage();
    // The ring goes round row 0 only: rows below are unchanged.
    int changedInRow0 = 0;
    int changedBelow = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (focused.pixel(x, y) != unfocused.pixel(x, y))
                (y < 82 ? changedInRow0 : changedBelow)++;
    EXPECT_GT(changedInRow0, 100);
    EXPECT_EQ(changedBelow, 0);
}

TEST_F(ActionListTest, TheKeyboardReachesTheListAndRunsOpenLastHdr)
{
    WelcomeWindow &window = open(true);
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Tab moves through the window's controls; the list is one of them.
    bool reached = false;
    for (int i = 0; i < 8 && !reached; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window,
                        Qt::Key_Tab);
        reached = QApplication::focusWidget() == list(window);
    }
    ASSERT_TRUE(reached) << "Tab never gives the action list the keyboard";
    QTest::keyClick(list(window), Qt::Key_Down);
    EXPECT_EQ(window.modeSwitcherTabhighlight, 1);
    EXPECT_EQ(window.modeText(1), WelcomeWindow::kOpenRecentHdr());
}

// The geometry dump's rows are what the end-to-end run clicks: each must lie wholly in the row
// that a press there takes, under that row's caption.
TEST_F(ActionListTest, NamedRowsCoverExactlyTheRowsAPressTakes)
{
    WelcomeWindow &window = open(true);
    const QList<std::pair<QString, QRect>> rows = window.ModeSwitcher()->drawnParts();
    const QStringList captions = {
        QStringLiteral("Create a new HDR"),
        QStringLiteral("Open Last HDR"),
        QStringLiteral("Getting Started Tutorial"),
        QStringLiteral("How to take HDR Photos"),
        QStringLiteral("Visit ")}; // then the site's host, here a loopback one
    ASSERT_EQ(rows.size(), captions.size());
    int nextTop = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto &[caption, rect] = rows[i];
        SCOPED_TRACE(caption.toStdString());
        EXPECT_TRUE(i + 1 < rows.size() ? caption == captions[i] : caption.startsWith(captions[i]));
        EXPECT_EQ(rect.top(), nextTop); // no gap and no overlap with the row above
        EXPECT_EQ(WelcomeWindow::rowAt(rect.top()), i);
        EXPECT_EQ(WelcomeWindow::rowAt(rect.bottom()), i);
        EXPECT_EQ(rect.width(), window.ModeSwitcher()->width());
        nextTop = rect.bottom() + 1;
    }
}
