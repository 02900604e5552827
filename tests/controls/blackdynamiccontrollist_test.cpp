/*
 * Drives blackDynamicControlList with synthetic presses, drags and releases, and checks its row
 * layout, hit testing and signals. The list stacks its elements from y 4 in rows of rowHeight; a
 * divider adds a 5-pixel gap before its row, and an element can ask for a taller row. A press
 * inside a row selects that element and emits PrepareUndo, and a release after pressing a push
 * button emits Changed and clears the selection. Button rows lay out their buttons and track which
 * one is pushed, and a scroll bar's value shifts every row up.
 */
#include "controlstesting.h"

#include "controls/blackdynamiccontrollist.h"
#include "controls/hudwindow.h"

#include "imaging/cgcolor.h"
#include "platform/cfstring.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>

using namespace ctest;

namespace {

// The list fills a bare window, so its width (350 by default) is the width that button rows centre
// in.
struct ListWindow
{
    explicit ListWindow(int width = 350, int height = 200)
    {
        window.resize(width, height);
        list = new blackDynamicControlList(&window);
        list->setGeometry(0, 0, width, height);
    }
    QWidget window;
    blackDynamicControlList *list;
};

std::shared_ptr<EMCButton> button(int id, const char *caption = "Button")
{
    return std::make_shared<EMCButton>(id, QString::fromUtf8(caption));
}

TEST(ElementList, PageHeightCountsRowsAndDividerGaps)
{
    ListWindow w;
    // An empty list already measures 4, the offset at which the first row starts.
    EXPECT_EQ(w.list->CalcPageHeight(), 4);
    w.list->rowHeight = 26;
    w.list->control = {button(0), button(1), std::make_shared<EMCDivider>(QString()), button(-1)};
    // 4 + four rows of 26 + a 5-pixel gap for the divider = 113.
    EXPECT_EQ(w.list->CalcPageHeight(), 113);

    auto tall = button(2);
    tall->myheight = [] {
        return 40;
    };
    w.list->control.push_back(tall);
    // The taller element's row uses its own 40 instead of 26: 113 + 40 = 153.
    EXPECT_EQ(w.list->CalcPageHeight(), 153) << "an element may ask for a taller row";
}

TEST(ElementList, HitsAreStrictlyInsideARow)
{
    struct Case
    {
        bool dividerFirst;
        int y;
        bool hit;
    };
    // With one row at rowHeight 26, a button's row runs from 4 to 30 and a divider's from 9 to 35.
    // Both edges miss, so only y 5..29 or y 10..34 hit.
    const Case cases[] = {
        {false, 4, false},
        {false, 5, true},
        {false, 29, true},
        {false, 30, false},
        {true, 5, false},
        {true, 9, false},
        {true, 10, true},
        {true, 34, true},
        {true, 35, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "divider " << c.dividerFirst << " y " << c.y);
        ListWindow w;
        w.list->rowHeight = 26;
        if (c.dividerFirst)
            w.list->control.push_back(std::make_shared<EMCDivider>(QStringLiteral("Title")));
        else
            w.list->control.push_back(button(7));
        // A hit emits PrepareUndo once and selects the element before any release happens.
        QSignalSpy undo(w.list, &blackDynamicControlList::PrepareUndo);
        EXPECT_EQ(press(w.list, {100, c.y}), c.hit);
        EXPECT_EQ(undo.count(), c.hit ? 1 : 0);
        EXPECT_EQ(w.list->selectedElement() != nullptr, c.hit);
        release(w.list, {100, c.y});
    }
}

TEST(ElementList, APushButtonIsChangedOnReleaseWherever)
{
    ListWindow w;
    w.list->rowHeight = 26;
    auto disabled = button(3);
    disabled->Enabled = false;
    w.list->control = {button(0), disabled};
    QSignalSpy undo(w.list, &blackDynamicControlList::PrepareUndo);
    QSignalSpy changed(w.list, &blackDynamicControlList::Changed);

    // y 35 falls in the second row (30..56), the disabled button, and PrepareUndo carries that
    // button with a second argument of 0.
    EXPECT_TRUE(press(w.list, {100, 35}));
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.at(0).at(0).value<std::shared_ptr<dynamicControl>>(), disabled);
    EXPECT_EQ(undo.at(0).at(1).toInt(), 0);
    EXPECT_EQ(changed.count(), 0);
    // The release lands far outside the list, yet it still emits Changed for the pressed button,
    // and the selection is empty afterwards.
    drag(w.list, {900, 900});
    release(w.list, {900, 900});
    ASSERT_EQ(changed.count(), 1) << "a disabled element reacts like any other";
    EXPECT_EQ(changed.at(0).at(0).value<std::shared_ptr<dynamicControl>>(), disabled);
    EXPECT_EQ(w.list->selectedElement(), nullptr);
}

TEST(ElementList, OnlyPushButtonsAreChanged)
{
    ListWindow w;
    w.list->rowHeight = 26;
    // After the divider's gap the rows run 9..35, 35..61 and 61..87, so y 20, 45 and 70 press each
    // element once.
    w.list->control = {std::make_shared<EMCDivider>(QStringLiteral("Info")),
                       std::make_shared<EMCCaption>(QStringLiteral("Size"), QStringLiteral("3 MB")),
                       std::make_shared<dynamicControl>()};
    QSignalSpy undo(w.list, &blackDynamicControlList::PrepareUndo);
    QSignalSpy changed(w.list, &blackDynamicControlList::Changed);
    for (int y : {20, 45, 70}) {
        EXPECT_TRUE(press(w.list, {100, y}));
        release(w.list, {100, y});
    }
    // Every press emits PrepareUndo, yet none of these three kinds of element emits Changed on
    // release.
    EXPECT_EQ(undo.count(), 3);
    EXPECT_EQ(changed.count(), 0);
}

TEST(ElementList, AButtonRowStandsLastAddedFirstAndCentred)
{
    ListWindow w;
    auto row = std::make_shared<EMCButtons>(5);
    row->AddButton(QStringLiteral("A"));
    row->AddButton(QStringLiteral("B"));
    row->AddButton(QStringLiteral("C"));
    w.list->control = {row};
    // buttonRowGeometry lists the spans in reverse order of adding, so the leftmost span belongs
    // to the last button added.
    const auto spans = w.list->buttonRowGeometry(*row);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].index, 2);
    EXPECT_EQ(spans[1].index, 1);
    EXPECT_EQ(spans[2].index, 0);
    const int total = spans[2].left + spans[2].width - spans[0].left;
    EXPECT_EQ(spans[1].left, spans[0].left + spans[0].width + 14);
    // Buttons sit 14 apart, and the whole block, from the first span's left edge to the last
    // span's right edge, is centred in the 350-wide list.
    EXPECT_EQ(spans[0].left, (350 - total) / 2);
    EXPECT_GE(spans[0].width, 28);

    struct Case
    {
        int x;
        bool accepted;
        int pushed;
    };
    // The same row is reused across cases. A press from x 1 up to a span's left edge pushes that
    // span's button, and x 0 or the last span's right edge is rejected. A rejected press sets
    // pushed back to -1 even though the previous case had left it at 2.
    const Case cases[] = {
        {spans[0].left + 3, true, 2},
        {spans[1].left - 5, true, 1}, // the gap before a button pushes it
        {spans[2].left + 3, true, 0},
        {1, true, 2},
        {0, false, -1},
        {spans[2].left + spans[2].width, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(press(w.list, {c.x, 10}), c.accepted);
        EXPECT_EQ(row->pushed, c.pushed);
        release(w.list, {c.x, 10});
        EXPECT_EQ(row->pushed, c.pushed) << "the release keeps the pushed button";
    }
}

TEST(ElementList, ElementsKeepTheirTexts)
{
    // captionText adds a colon only when the caption lacks one, so an empty caption becomes ":".
    EXPECT_EQ(EMCCaption(QStringLiteral("Size"), QString()).captionText(), QStringLiteral("Size:"));
    EXPECT_EQ(EMCCaption(QStringLiteral("Size:"), QString()).captionText(),
              QStringLiteral("Size:"));
    EXPECT_EQ(EMCCaption(QString(), QString()).captionText(), QStringLiteral(":"));
    EMCButtons row(1);
    row.AddButton(QStringLiteral("A&B&C"));
    ASSERT_EQ(row.Count(), 1);
    // From "A&B&C" the first ampersand is dropped and the second kept, and a fresh row has nothing
    // pushed (-1).
    EXPECT_EQ(row.Button[0]->StringValue(), QStringLiteral("AB&C"));
    EXPECT_EQ(row.pushed, -1);
}

TEST(ElementList, AScrollBarMovesTheRowsUp)
{
    ListWindow w;
    w.list->rowHeight = 26;
    w.list->control = {button(0), button(1)};
    QScrollBar bar;
    bar.setRange(0, 30);
    bar.setValue(26);
    w.list->myScrollBar = &bar;
    // The scroll value is subtracted from the height: 4 - 26 + two rows of 26 = 30.
    EXPECT_EQ(w.list->CalcPageHeight(), 4 - 26 + 52);
    QSignalSpy changed(w.list, &blackDynamicControlList::Changed);
    // With the rows shifted up by 26, row 0 spans -22..4 and row 1 spans 4..30, so y 10 presses
    // the button with ID 1.
    press(w.list, {100, 10});
    release(w.list, {100, 10});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<std::shared_ptr<dynamicControl>>()->ID, 1);
}

TEST(ElementList, ResetListRemovesEverything)
{
    ListWindow w;
    w.list->control = {button(0), button(1)};
    w.list->ResetList();
    EXPECT_TRUE(w.list->control.empty());
    // After ResetList the height falls back to the empty list's 4, and a press at y 10 hits
    // nothing.
    EXPECT_EQ(w.list->CalcPageHeight(), 4);
    EXPECT_FALSE(press(w.list, {100, 10}));
}

} // namespace
