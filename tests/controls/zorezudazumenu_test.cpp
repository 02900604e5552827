/*
 * Tests the modal choice menu run by Display: typed first letters, clicks on rows, the layout of
 * its list, placement near the mouse, the frame it grows from and its title. The run helper posts
 * a polling timer before calling Display, so the test's answer comes from inside Display's own
 * event loop once the menu is visible, fully faded in and focused in its text field. It saves the
 * title, picture, geometry and element count into fields the tests then check, and closes a menu
 * still open with Escape. Display returns the chosen ID, or -1 for Cancel or Escape.
 */
#include "controlstesting.h"

#include "controls/blackdynamiccontrollist.h"
#include "controls/zorezudazumenu.h"

#include "imaging/themetext.h"
#include "platform/cfstring.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace ctest;

namespace {

// Two captions whose first letters, a and r, choose IDs 0 and 1.
const QStringList kDropChoices{QStringLiteral("Add to this HDR"),
                               QStringLiteral("Replace this HDR")};

// Runs Display with the captions and, once the menu is on screen, does `answer` to it.
class MenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The menu's title adds this provider's name after the parent's title; the previous
        // provider is kept for TearDown.
        m_previousName =
            zoreZUdazuMenu::setDisplayNameProvider([] { return QStringLiteral("Glarvin"); });
        // Saved because one test moves the cursor to place the menu.
        m_previousCursor = QCursor::pos();
        // Gives the title a known start: the tests expect it followed by " - " and the provided
        // name.
        parent.setWindowTitle(QStringLiteral("Untitled HDR"));
        parent.resize(400, 300);
    }
    void TearDown() override
    {
        zoreZUdazuMenu::setDisplayNameProvider(m_previousName);
        QCursor::setPos(m_previousCursor);
    }

    int run(const QStringList &captions, std::function<void(zoreZUdazuMenu &)> answer)
    {
        zoreZUdazuMenu menu;
        // Checked before each step, so a poll that fires after the menu is destroyed does nothing.
        QPointer<zoreZUdazuMenu> guard(&menu);
        bool answered = false;
        QElapsedTimer waited;
        waited.start();
        // The answer comes from inside the modal run, once the menu shows.
        std::function<void()> poll;
        poll = [&] {
            if (!guard)
                return;
            // After 20 seconds the poll gives up, records a failure and closes the menu, so
            // Display returns instead of blocking the test.
            if (waited.elapsed() > 20000) {
                ADD_FAILURE() << "the menu never showed with the focus in its field";
                guard->close();
                return;
            }
            // Shown, the transition over (full opacity), the focus in the field.
            if (guard->isVisible() && guard->windowOpacity() == 1.0 &&
                guard->focusWidget() == guard->AutoSelTextField1()) {
                // Everything is recorded before the answer runs, since the answer usually ends the
                // menu.
                answered = true;
                seenTitle = guard->windowTitle();
                seenShownTitle = guard->shownTitle();
                seenPicture = grabbed(guard);
                seenGeometry = guard->geometry();
                // The list's elements: the choices, then the divider and Cancel.
                seenElements = int(guard->list()->control.size());
                answer(*guard);
                // A key that chooses nothing leaves the menu open: end it with Escape.
                if (guard && !guard->finished())
                    QTest::keyClick(guard->AutoSelTextField1(), Qt::Key_Escape);
                return;
            }
            // Not ready yet: poll again in 5 ms, tied to the menu so the timer is dropped if the
            // menu goes.
            QTimer::singleShot(5, guard, poll);
        };
        // Posted before Display, so the first poll runs inside Display's loop.
        QTimer::singleShot(0, &menu, poll);
        // Records the geometry at the Show event, before the grow-out changes it; returning false
        // passes the event on to the menu untouched.
        struct ShowRecorder : QObject
        {
            QRect *shownAt;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Show)
                    *shownAt = static_cast<QWidget *>(watched)->geometry();
                return false;
            }
        } recorder;
        recorder.shownAt = &shownFrom;
        menu.installEventFilter(&recorder);
        // Blocks until the menu finishes; the poll answers it meanwhile.
        const int result = menu.Display(captions, &parent);
        menu.removeEventFilter(&recorder);
        // Fails the row if the menu never reached the ready state.
        EXPECT_TRUE(answered);
        EXPECT_FALSE(menu.isVisible());
        return result;
    }

    // Types into the menu's text field, where the keys are read.
    static void type(zoreZUdazuMenu &menu, const QString &text)
    {
        QTest::keyClicks(menu.AutoSelTextField1(), text);
    }

    // Passed to Display; its window title starts the menu's title.
    QWidget parent;
    QString seenTitle;
    // The title as drawn, shortened to fit where needed; seenTitle holds the full title.
    QString seenShownTitle;
    QImage seenPicture;
    QRect seenGeometry;
    // The frame the menu had when it was shown, its transition starting.
    QRect shownFrom;
    int seenElements = 0;

private:
    std::function<QString()> m_previousName;
    QPoint m_previousCursor;
};

TEST_F(MenuTest, TypedFirstLettersChooseAndEscapeCancels)
{
    struct Case
    {
        QString keys;
        int expected;
        bool staysOpenAfterFirst;
    };
    // First letters match regardless of case, so r and R both give 1. Cancel's c and the unused x
    // choose nothing and leave the menu open, so run ends them with Escape and the result is -1.
    const Case cases[] = {
        {QStringLiteral("r"), 1, false},
        {QStringLiteral("R"), 1, false},
        {QStringLiteral("a"), 0, false},
        {QStringLiteral("c"), -1, true}, // Cancel is never chosen by its letter
        {QStringLiteral("x"), -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys.toStdString());
        bool openAfterKey = false;
        const int result = run(kDropChoices, [&](zoreZUdazuMenu &menu) {
            type(menu, c.keys);
            openAfterKey = !menu.finished();
        });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(openAfterKey, c.staysOpenAfterFirst);
    }
    // Escape alone cancels with -1.
    EXPECT_EQ(run(kDropChoices,
                  [](zoreZUdazuMenu &menu) {
                      QTest::keyClick(menu.AutoSelTextField1(), Qt::Key_Escape);
                  }),
              -1);
}

TEST_F(MenuTest, ClicksAnswerTheButtonsID)
{
    // Rows: 4..30 first choice, 30..56 second, divider gap 56..61, 61..87 divider, 87..113 Cancel.
    struct Case
    {
        int y;
        int expected;
    };
    // y 17 falls in the first row, 43 in the second and 100 in Cancel, per the row map above.
    const Case cases[] = {{17, 0}, {43, 1}, {100, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y);
        const int result = run(kDropChoices, [&](zoreZUdazuMenu &menu) {
            press(menu.list(), {175, c.y});
            release(menu.list(), {175, c.y});
        });
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(MenuTest, ListHoldsTheChoicesADividerAndCancelAndSizesTheWindow)
{
    zoreZUdazuMenu *shown = nullptr;
    std::vector<int> ids;
    int pageHeight = 0;
    run(kDropChoices, [&](zoreZUdazuMenu &menu) {
        shown = &menu;
        for (const auto &element : menu.list()->control)
            ids.push_back(element->ID);
        pageHeight = menu.list()->CalcPageHeight();
        // Rows are 26 px apart with 22 px controls, and the list is 44 px shorter than the window.
        EXPECT_EQ(menu.list()->rowHeight, 26);
        EXPECT_EQ(menu.list()->cHeight, 22);
        EXPECT_EQ(menu.list()->TextSize, 0);
        EXPECT_NE(dynamic_cast<EMCDivider *>(menu.list()->control[2].get()), nullptr);
        EXPECT_EQ(menu.list()->control[3]->captionText(), QStringLiteral("Cancel"));
        EXPECT_EQ(menu.list()->height(), menu.height() - 44);
    });
    // The divider also carries ID 0; Cancel is -1.
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 0, -1}));
    // 113 is the bottom edge of the last row: 4 + 26 + 26 + 5 + 26 + 26.
    EXPECT_EQ(pageHeight, 113);
    // The height 157 is the page height 113 plus the 44 px around the list; the width is 250.
    EXPECT_EQ(seenGeometry.size(), QSize(250, 157));
    EXPECT_EQ(seenTitle, QStringLiteral("Untitled HDR - Glarvin"));
}

TEST_F(MenuTest, SameFirstLetterChoosesTheFirstAndEmptyCaptionsNeverMatch)
{
    // Beta and bravo share the letter b; the first, ID 0, wins.
    EXPECT_EQ(run({QStringLiteral("Beta"), QStringLiteral("bravo")},
                  [](zoreZUdazuMenu &menu) { type(menu, QStringLiteral("b")); }),
              0);
    // An empty caption has no first letter, so a space chooses nothing and Escape ends the run
    // with -1.
    EXPECT_EQ(run({QString(), QStringLiteral("Next")},
                  [](zoreZUdazuMenu &menu) { type(menu, QStringLiteral(" ")); }),
              -1);
    // With no choices, c still does not choose Cancel.
    EXPECT_EQ(run({}, [](zoreZUdazuMenu &menu) { type(menu, QStringLiteral("c")); }), -1);
    EXPECT_EQ(seenElements, 2) << "no choices: only the divider and Cancel";
}

TEST_F(MenuTest, AnEmptyParentTitleStillNamesTheApplication)
{
    parent.setWindowTitle(QString());
    run(kDropChoices, [](zoreZUdazuMenu &menu) { type(menu, QStringLiteral("a")); });
    // The separator stays even with nothing before it.
    EXPECT_EQ(seenTitle, QStringLiteral(" - Glarvin"));
}

TEST_F(MenuTest, TheMenuOpensAtTheMouseInsideTheAvailableArea)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case
    {
        QPoint mouse;
        QPoint expectedTopLeft;
    };
    // The menu is centred on the mouse (x - 125, half its 250 width) with its top 7 px above it.
    // At an edge it is pushed back to keep a 5 px margin: at the right edge its left is area.left
    // + width - 255, at the bottom its top is area.top + height - 162 (157 + 5).
    const Case cases[] = {
        {area.center(), {area.center().x() - 125, area.center().y() - 7}},
        {area.topLeft(), {area.left() + 5, area.top() + 5}},
        {{area.right(), area.center().y()},
         {area.left() + area.width() - 250 - 5, area.center().y() - 7}},
        {{area.center().x(), area.bottom()},
         {area.center().x() - 125, area.top() + area.height() - 157 - 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mouse.x() << "," << c.mouse.y());
        // The menu is placed at the cursor when Display runs, so the cursor is set before each
        // run.
        QCursor::setPos(c.mouse);
        run(kDropChoices, [](zoreZUdazuMenu &menu) { type(menu, QStringLiteral("a")); });
        EXPECT_EQ(seenGeometry.topLeft(), c.expectedTopLeft);
    }
}

} // namespace

TEST_F(MenuTest, GrowsOutOfAFivePointSpotAboveItsTopCentre)
{
    run(kDropChoices, [](zoreZUdazuMenu &menu) { type(menu, QStringLiteral("a")); });
    // The start frame is 5 x 5, its left at the final frame's centre x and its top 5 px above the
    // final top.
    EXPECT_EQ(shownFrom,
              QRect(seenGeometry.x() + seenGeometry.width() / 2, seenGeometry.y() - 5, 5, 5));
}

// The title names the document's window, then the program: a long window title is cut at its end
// so that the program's name stays whole, and a short one is shown whole.
TEST_F(MenuTest, ALongTitleIsCutAtTheEndOfTheWindowsTitle)
{
    const QString longTitle =
        QStringLiteral("IMG_0001, IMG_0002, IMG_0003, IMG_0004, IMG_0005, IMG_0006.jpg (Glarvin)");
    // The title is measured and drawn with theme font 2, the font the reference picture below uses
    // too.
    const std::optional<QFont> font = theme::fontForId(2);
    ASSERT_TRUE(font);
    const QFontMetricsF metrics(*font);
    struct Case
    {
        QString parentTitle;
        bool cut;
    };
    // The long title must be cut and the short one shown whole; both keep the provided name whole
    // at the end.
    const Case cases[] = {{longTitle, true}, {QStringLiteral("a.jpg (Glarvin)"), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parentTitle.toStdString());
        parent.setWindowTitle(c.parentTitle);
        run(kDropChoices, [](zoreZUdazuMenu &menu) { type(menu, QStringLiteral("a")); });
        EXPECT_EQ(seenTitle, c.parentTitle + QStringLiteral(" - Glarvin"));
        if (c.cut) {
            EXPECT_TRUE(seenShownTitle.startsWith(QStringLiteral("IMG_0001, IMG_")));
            EXPECT_TRUE(seenShownTitle.endsWith(QStringLiteral("\u2026 - Glarvin")));
        } else {
            EXPECT_EQ(seenShownTitle, seenTitle);
        }
        // The title must fit the window's width less 40 px, the margins either side of a box
        // starting at x 20.
        EXPECT_LE(metrics.horizontalAdvance(seenShownTitle), seenGeometry.width() - 40)
            << "it fits its place";

        // What the panel draws is that title: its white ink stands in the columns of the title
        // laid out alone in the same place.
        const QSizeF box(seenPicture.width() - 40, 19);
        // The reference: the shown title laid out alone in a box of the window's width minus 40 by
        // 19 px, drawn white on black at x offset 20.
        QImage alone(seenPicture.size(), QImage::Format_ARGB32);
        alone.fill(Qt::black);
        QPainter p(&alone);
        p.setFont(*font);
        p.setPen(Qt::white);
        for (const theme::TextLine &line : theme::layOutTextBox(seenShownTitle, box, *font, 1, 1))
            p.drawText(QPointF(20 + line.x, line.baseline), line.text);
        p.end();
        // Lists the columns with at least one pixel brighter than grey 160 in the top 19 rows, the
        // title's band.
        const auto inkColumns = [](const QImage &image) {
            QList<int> columns;
            for (int x = 0; x < image.width(); ++x) {
                for (int y = 0; y < 19; ++y) {
                    if (qGray(image.pixel(x, y)) > 160) {
                        columns << x;
                        break;
                    }
                }
            }
            return columns;
        };
        const QList<int> drawn = inkColumns(seenPicture);
        const QList<int> expected = inkColumns(alone);
        int differing = 0;
        // Counts columns inked in one picture but not the other.
        for (int x = 0; x < seenPicture.width(); ++x)
            differing += drawn.contains(x) != expected.contains(x);
        // Faint edges of the letters may fall either side of the threshold.
        EXPECT_LE(differing, expected.size() / 10)
            << "drawn " << drawn.size() << " columns, expected " << expected.size();
    }
}
