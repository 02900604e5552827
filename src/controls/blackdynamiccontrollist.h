#pragma once

#include "controls/cgrecthelper.h"
#include "controls/dynamiccontrol.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

class CGContext;
class QScrollBar;

// A canvas that shows a vertical list of elements (push buttons, dividers, label and value rows,
// rows of buttons) on the dark panel colour and turns presses on them into events. The user
// appends the elements to `control`, in display order; a repaint is all a change needs.
//
// Rows, from the list's top (y downward): the first starts at 4 (moved up by myScrollBar's value
// when one is attached and has a positive maximum); a divider has 5 points of gap above its row;
// every row is the greater of rowHeight and the element's Height() tall.
//
// A press on an element emits PrepareUndo (element, 0) and selects it; its release emits Changed
// when the element is an EMCButton, wherever the mouse is released. A press on a button row
// pushes the button hit. GUI thread only.
class blackDynamicControlList : public CGRectHelper
{
    Q_OBJECT
public:
    explicit blackDynamicControlList(QWidget *parent = nullptr);
    ~blackDynamicControlList() override;

    // Optional scroll bar whose value moves the rows up; the list never creates, places or ranges
    // it.
    QPointer<QScrollBar> myScrollBar;
    // Left edge and width of push buttons, width of the value column: recomputed at every paint.
    int32_t pbLeft = 0;
    int32_t cWidth = 0;
    int32_t sliderWidth = 0;
    // The elements, first at the top.
    std::vector<std::shared_ptr<dynamicControl>> control;
    // Theme font id of push-button captions: 0 the system font, 1 the small system font.
    int32_t TextSize = 1;
    // Height of push buttons, button rows and label boxes; height of every row.
    int32_t cHeight = 19;
    int32_t rowHeight = 23;
    // Not consulted.
    bool LiveMode = true;

    // The height the rows need, from the list's top: 4 + the row heights + 5 per divider.
    virtual int32_t CalcPageHeight();
    // Removes every element, last first; does not repaint.
    virtual void ResetList();
    // Emits Changed with the element.
    virtual void _TextBoxChangingValue(const std::shared_ptr<dynamicControl> &element);
    // Hooks kept for subclasses; they do nothing here.
    virtual void RecalibrateScrollbar();
    virtual void TabToNext(const std::shared_ptr<dynamicControl> &element);

    // Where one button of a row stands: its index in the row's Button array, and its left edge and
    // width in list coordinates.
    struct ButtonSpan
    {
        int32_t index = 0;
        int32_t left = 0;
        int32_t width = 0;
    };
    // The buttons of a row, left to right (the one added last first): each caption's width in
    // the small system font plus 28, 14 points between buttons, the whole row centred in the list.
    std::vector<ButtonSpan> buttonRowGeometry(const EMCButtons &row) const;

    // The element under the current press; nil when none.
    std::shared_ptr<dynamicControl> selectedElement() const { return m_selectedElement; }

signals:
    void Changed(const std::shared_ptr<dynamicControl> &element);
    void PrepareUndo(const std::shared_ptr<dynamicControl> &element, int value);

protected:
    void Event_Open() override;
    virtual bool Event_MouseDown(int x, int y);
    virtual void Event_MouseDrag(int x, int y);
    virtual void Event_MouseUp(int x, int y);
    virtual void Event_Paint(QPainter &painter);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Calls visit(element, top, height) for every row, in order, and returns the page height.
    template<typename Visit> int32_t forEachRow(Visit &&visit) const;
    int32_t layoutStart() const;
    std::shared_ptr<dynamicControl> GetItemAtXY(int32_t y);

    void DrawButton(const EMCButton &button, CGContext &context, int32_t x, int32_t y, int32_t w,
                    int32_t h, bool pressed);
    void DrawButtons(const EMCButtons &row, CGContext &context, int32_t x, int32_t y, int32_t w,
                     int32_t h);
    // One dark pill: rim, body with a lighter top band reaching down to gradientEnd, the inner
    // shadow when pressed, then the centred caption.
    void drawPill(CGContext &context, const QString &caption, int32_t fontId, float x, float y,
                  float w, float h, bool pressed, float gradientEnd);

    std::shared_ptr<dynamicControl> m_selectedElement;
    int32_t cLeft = 0;
    int32_t controlY = 0;
    int32_t TextColor = 0;
    int32_t PageHeight = 0;
    bool m_pressCaptured = false;
};
