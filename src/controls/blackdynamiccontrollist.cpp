/*
 * Lays out and hit-tests a vertical list of elements and routes mouse events to them. forEachRow
 * is the one walk of the row arithmetic, shared by the page height and hit testing; the painter
 * repeats the same arithmetic bottom-up. Qt press, move, release and paint events go to the Event_
 * hooks through guards, and only a press the list takes lets the following moves and release
 * through. A press selects the element under it and emits PrepareUndo; the release emits Changed
 * for an EMCButton and clears the selection. buttonRowGeometry places the buttons of a row for
 * both hit testing and painting.
 */
#include "controls/blackdynamiccontrollist.h"

#include "imaging/cgcontext.h"
#include "platform/cfstring.h"

#include "framework/guard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

blackDynamicControlList::blackDynamicControlList(QWidget *parent)
    : CGRectHelper(parent)
{}

blackDynamicControlList::~blackDynamicControlList() = default;

// Top margin 4, moved up by the scroll value only when a scroll bar exists with a positive
// maximum. For example, value 30 gives -26.
int32_t blackDynamicControlList::layoutStart() const
{
    if (myScrollBar && myScrollBar->maximum() > 0)
        return 4 - myScrollBar->value();
    return 4;
}

// The divider gap goes in before the row's top. When visit returns true, the walk stops and
// returns that row's top instead of the total. Null elements are skipped and take no space.
template<typename Visit> int32_t blackDynamicControlList::forEachRow(Visit &&visit) const
{
    int32_t s = layoutStart();
    for (const std::shared_ptr<dynamicControl> &element : control) {
        if (!element)
            continue;
        if (dynamic_cast<const EMCDivider *>(element.get()))
            s += 5;
        const int32_t r = std::max(element->Height(), rowHeight);
        if (visit(element, s, r))
            return s;
        s += r;
    }
    return s;
}

int32_t blackDynamicControlList::CalcPageHeight()
{
    // A visitor that never stops yields the running total. For example, an unscrolled list with a
    // 23-point row, then a divider of 23 points, gives 4 + 23 + 5 + 23 = 55.
    const int32_t height = forEachRow([](const auto &, int32_t, int32_t) { return false; });
    if (height != PageHeight)
        PageHeight = height;
    return height;
}

void blackDynamicControlList::ResetList()
{
    // Elements go last first, each released through its shared pointer.
    while (!control.empty())
        control.pop_back();
}

void blackDynamicControlList::_TextBoxChangingValue(const std::shared_ptr<dynamicControl> &element)
{
    emit Changed(element);
}

void blackDynamicControlList::RecalibrateScrollbar() {}

void blackDynamicControlList::TabToNext(const std::shared_ptr<dynamicControl> &element)
{
    Q_UNUSED(element);
}

std::vector<blackDynamicControlList::ButtonSpan>
blackDynamicControlList::buttonRowGeometry(const EMCButtons &row) const
{
    // A negative Count() is clamped to 0 for the vector size, and the loops then do nothing.
    const int32_t n = row.Count();
    std::vector<int32_t> widths(size_t(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) {
        const std::shared_ptr<CFString> &caption = row.Button[size_t(i)];
        const float text =
            caption ? CoreGraphics::GetThemeTextSize(caption, 200, 1, 1, 0).width : 0.0f;
        // A null caption still gets 28 points. A caption 41.6 points wide gets floor(69.6) = 69.
        widths[size_t(i)] = int32_t(std::floor(double(text) + 28));
    }
    int32_t total = 0;
    // Widths plus a 14-point gap between neighbours. For example, widths 69 and 50 give 133.
    for (int32_t i = n - 1; i >= 0; --i) {
        if (i != n - 1)
            total += 14;
        total += widths[size_t(i)];
    }
    // Centred in the list: a width of 300 gives floor((300 - 133) / 2) = 83. The value goes
    // negative when the row is wider than the list.
    int32_t left = int32_t(std::floor((double(width()) - total) / 2));
    std::vector<ButtonSpan> spans;
    spans.reserve(widths.size());
    // Walks from the last index, so the button added last is leftmost. With the numbers above: {1,
    // 83, 50}, then {0, 147, 69}.
    for (int32_t i = n - 1; i >= 0; --i) {
        spans.push_back(ButtonSpan{i, left, widths[size_t(i)]});
        left += widths[size_t(i)] + 14;
    }
    return spans;
}

// The bounds are strict, so a y exactly on a row edge hits nothing. A hit also records the row's
// top in controlY.
std::shared_ptr<dynamicControl> blackDynamicControlList::GetItemAtXY(int32_t y)
{
    std::shared_ptr<dynamicControl> found;
    forEachRow([&](const std::shared_ptr<dynamicControl> &element, int32_t s, int32_t r) {
        if (s < y && y < s + r) {
            found = element;
            controlY = s;
            return true;
        }
        return false;
    });
    return found;
}

void blackDynamicControlList::Event_Open()
{
    setEraseBackground(false);
    setUseFocusRing(false);
    emit Open();
}

bool blackDynamicControlList::Event_MouseDown(int x, int y)
{
    // With no element under the press, the press is not taken and Qt passes it on.
    m_selectedElement = GetItemAtXY(y);
    if (!m_selectedElement)
        return false;
    const std::shared_ptr<dynamicControl> element = m_selectedElement;
    // Emitted for every element hit, before any pushed state changes.
    emit PrepareUndo(element, 0);
    if (auto *row = dynamic_cast<EMCButtons *>(element.get())) {
        // pushed is reset first, and the spans are tried left to right; the first that passes the
        // test takes the press. If none passes, pushed stays -1 and the press is not taken.
        row->pushed = -1;
        for (const ButtonSpan &span : buttonRowGeometry(*row)) {
            if (0 < x && x < span.left + span.width) {
                row->pushed = span.index;
                invalidate();
                return true;
            }
        }
        return false;
    }
    // Repainted because Event_Paint draws the selected element pressed.
    invalidate();
    return true;
}

void blackDynamicControlList::Event_MouseDrag(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
}

void blackDynamicControlList::Event_MouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (!m_selectedElement)
        return;
    // Changed fires for an EMCButton wherever the mouse is released. Clearing the selection and
    // repainting removes the pressed look.
    const std::shared_ptr<dynamicControl> element = m_selectedElement;
    if (dynamic_cast<EMCButton *>(element.get()))
        emit Changed(element);
    m_selectedElement.reset();
    invalidate();
}

void blackDynamicControlList::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // The result of Event_MouseDown, through guardedOr with false as its fallback, decides whether
    // the press is captured.
    m_pressCaptured = guardedOr(false, [&] { return Event_MouseDown(at.x(), at.y()); });
    if (!m_pressCaptured)
        event->ignore();
}

void blackDynamicControlList::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressCaptured) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    guarded([&] { Event_MouseDrag(at.x(), at.y()); });
}

void blackDynamicControlList::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressCaptured) {
        event->ignore();
        return;
    }
    // Cleared before the hook runs, so a failing Event_MouseUp does not leave the capture set.
    m_pressCaptured = false;
    const QPoint at = event->position().toPoint();
    guarded([&] { Event_MouseUp(at.x(), at.y()); });
}

void blackDynamicControlList::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    guarded([&] { Event_Paint(painter); });
}
