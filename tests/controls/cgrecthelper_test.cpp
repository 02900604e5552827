/*
 * Tests the canvas control base: its bounds in the window's upward coordinates as a rect and as a
 * 16-byte block, the failures without a window, the settings it forces on first show, and its
 * focus and activation repaints. ProbeControl counts paints and records the focus seen at each
 * paint, so the repaints, which arrive later through the event loop, can be awaited with
 * QTRY_VERIFY. The focus tests activate the window and wait for it before moving focus.
 */
#include "controlstesting.h"

#include "controls/cgrecthelper.h"

#include "framework/exceptions.h"
#include "framework/memoryblock.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

// A canvas control that records what its paints saw.
class ProbeControl : public CGRectHelper
{
public:
    using CGRectHelper::CGRectHelper;
    // Paint count, read by tests waiting for a repaint caused by focus or activation.
    int paints = 0;
    bool focusAtLastPaint = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        focusAtLastPaint = hasFocus();
    }
};

TEST(CGRectHelper, BoundsAreTheFrameInTheWindowsUpwardCoordinates)
{
    struct Case
    {
        QRect container; // empty: the control sits directly in the window
        QRect control;
        int windowHeight;
        CGRect expected;
    };
    // The y is the window height minus the frame's bottom in window coordinates: 300 - (20 + 22) =
    // 258; in the third case the container shifts the control to 35,46, so 400 - (46 + 20) = 334.
    const Case cases[] = {
        {{}, {10, 20, 100, 22}, 300, {{10, 258}, {100, 22}}},
        {{}, {0, 0, 40, 300}, 300, {{0, 0}, {40, 300}}},
        {{30, 40, 200, 200}, {5, 6, 50, 20}, 400, {{35, 334}, {50, 20}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.windowHeight);
        QWidget window;
        window.resize(500, c.windowHeight);
        QWidget *parent = &window;
        if (!c.container.isEmpty()) {
            parent = new QWidget(&window);
            parent->setGeometry(c.container);
        }
        auto *control = new CGRectHelper(parent);
        control->setGeometry(c.control);

        EXPECT_EQ(control->CGBounds(), c.expected);
        const std::shared_ptr<MemoryBlock> block = control->HIBounds();
        // The block holds four singles, x, y, width and height, at byte offsets 0, 4, 8 and 12.
        ASSERT_EQ(block->Size(), 16);
        EXPECT_EQ(block->SingleValue(0), c.expected.origin.x);
        EXPECT_EQ(block->SingleValue(4), c.expected.origin.y);
        EXPECT_EQ(block->SingleValue(8), c.expected.size.width);
        EXPECT_EQ(block->SingleValue(12), c.expected.size.height);
    }
}

TEST(CGRectHelper, EachBoundsBlockBelongsToItsCaller)
{
    QWidget window;
    window.resize(300, 300);
    auto *control = new CGRectHelper(&window);
    control->setGeometry(10, 20, 100, 22);
    const std::shared_ptr<MemoryBlock> first = control->HIBounds();
    const std::shared_ptr<MemoryBlock> second = control->HIBounds();
    // Moving the first block's y by 2 leaves the second block and CGBounds at 258, so each call
    // hands out its own block.
    first->setSingleValue(4, first->SingleValue(4) + 2);
    EXPECT_EQ(second->SingleValue(4), 258.0f);
    EXPECT_EQ(control->CGBounds().origin.y, 258.0f);
}

TEST(CGRectHelper, WithoutAWindowBoundsRaiseAndFocusIsFalse)
{
    CGRectHelper lone;
    // A parentless control has no window to measure against, so bounds and focus-ring drawing
    // raise NilObjectException while hasFocus just answers false.
    EXPECT_THROW(lone.CGBounds(), NilObjectException);
    EXPECT_THROW(lone.HIBounds(), NilObjectException);
    EXPECT_FALSE(lone.hasFocus());
    EXPECT_THROW(lone.DrawFocusRect(nullptr, MemoryBlock::Create(16)), NilObjectException);
}

TEST(CGRectHelper, OpeningOverridesTheLayoutAndAnOpenHandlerHasTheLastWord)
{
    QWidget window;
    window.resize(200, 100);
    auto *plain = new CGRectHelper(&window);
    // These three are set before show so the test can see showing reset them: focus ring off,
    // focus accepted, no background erase.
    plain->setUseFocusRing(true);
    plain->setAcceptFocus(false);
    plain->setEraseBackground(true);
    auto *refusing = new CGRectHelper(&window);
    QSignalSpy opened(refusing, &CGRectHelper::Open);
    // The handler runs on Open, after the reset, so its AcceptFocus false is what remains.
    QObject::connect(
        refusing, &CGRectHelper::Open, refusing, [refusing] { refusing->setAcceptFocus(false); });
    window.show();

    EXPECT_FALSE(plain->UseFocusRing());
    EXPECT_TRUE(plain->AcceptFocus());
    EXPECT_FALSE(plain->EraseBackground());
    EXPECT_EQ(opened.count(), 1);
    EXPECT_FALSE(refusing->AcceptFocus());
    // Hiding and showing again must not raise Open a second time.
    window.hide();
    window.show();
    EXPECT_EQ(opened.count(), 1) << "Open is raised once";
}

TEST(CGRectHelper, FocusChangesRaiseTheirEventAndRepaint)
{
    QWidget window;
    window.resize(200, 100);
    auto *first = new ProbeControl(&window);
    first->setGeometry(0, 0, 50, 20);
    auto *second = new ProbeControl(&window);
    second->setGeometry(0, 40, 50, 20);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focusing the second control first makes the first one's later setFocus a real change that
    // emits GotFocus.
    second->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(first->paints > 0);

    QSignalSpy got(first, &CGRectHelper::GotFocus);
    QSignalSpy lost(first, &CGRectHelper::LostFocus);
    const int before = first->paints;
    first->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(got.count(), 1);
    QTRY_VERIFY(first->paints > before);
    // The repaint must already see the new focus state, since the paint reads hasFocus itself.
    EXPECT_TRUE(first->focusAtLastPaint);

    const int focused = first->paints;
    second->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(lost.count(), 1);
    QTRY_VERIFY(first->paints > focused);
    EXPECT_FALSE(first->focusAtLastPaint);
    EXPECT_FALSE(first->hasFocus());
    EXPECT_TRUE(second->hasFocus());
}

TEST(CGRectHelper, DeactivatingTheWindowRepaintsWithoutFocusEvents)
{
    QWidget window;
    window.resize(200, 100);
    auto *control = new ProbeControl(&window);
    control->setGeometry(0, 0, 50, 20);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    control->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(control->paints > 0);

    QSignalSpy got(control, &CGRectHelper::GotFocus);
    QSignalSpy lost(control, &CGRectHelper::LostFocus);
    const int before = control->paints;
    // Activating another window deactivates this one; the control keeps the focus, so it must
    // repaint without any focus signal.
    QWidget other;
    other.resize(50, 50);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTRY_VERIFY(control->paints > before);
    EXPECT_EQ(got.count() + lost.count(), 0);
    EXPECT_TRUE(control->hasFocus()) << "the window keeps its focus widget";
}

TEST(CGRectHelper, AControlWithoutTheFocusRepaintsWhenItsWindowIsActivatedOrDeactivated)
{
    QWidget window;
    window.resize(200, 100);
    auto *control = new ProbeControl(&window);
    control->setGeometry(0, 0, 50, 20);
    auto *field = new QLineEdit(&window);
    field->setGeometry(0, 40, 100, 20);
    // The line edit takes the focus, so the control never has it and only activation changes can
    // make it repaint.
    field->setFocus();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(control->paints > 0);
    QWidget other;
    other.resize(50, 50);
    other.show();
    // Three switches, deactivating, activating and deactivating again, each waited up to three
    // seconds for a new paint.
    for (QWidget *front : {&other, &window, &other}) {
        const int before = control->paints;
        front->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(front));
        EXPECT_TRUE(QTest::qWaitFor([&] { return control->paints > before; }, 3000))
            << (front == &window ? "activated" : "deactivated") << ", not repainted";
    }
    EXPECT_FALSE(control->hasFocus());
}

} // namespace
