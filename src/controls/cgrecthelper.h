#pragma once

#include "imaging/cggeometry.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class CGContext;
class MemoryBlock;
class QPainter;

// The base of every control that paints through the drawing context instead of a plain painter.
// It takes the keyboard focus without a focus ring and without erasing its background, repaints
// when it gains or loses the focus and when its window is activated or deactivated, and gives its
// subclasses the control's frame in the window's y-up coordinates: origin at the bottom-left corner
// of the window, y growing upward, which is the space of the context that paint() hands them.
//
// "Opening" happens once, when the control is first polished (before it is first shown): the three
// settings below are made and Open is emitted, so a handler of Open may change them back.
//
// GUI thread only.
class CGRectHelper : public QWidget
{
    Q_OBJECT
public:
    explicit CGRectHelper(QWidget *parent = nullptr);

    // The control's position in its window: its own position plus that of every widget between it
    // and the window. A control without a parent raises NilObjectException.
    virtual int32_t TrueLeft() const;
    virtual int32_t TrueTop() const;
    // The frame in the window's y-up coordinates: (TrueLeft, window height - (TrueTop + height),
    // width, height). NilObjectException without a window.
    virtual CGRect CGBounds() const;
    // The same four values as Singles at offsets 0, 4, 8 and 12 of a new 16-byte block that
    // belongs to the caller.
    virtual std::shared_ptr<MemoryBlock> HIBounds() const;
    // True when the control is its window's focus widget; false without a window. Hides
    // QWidget::hasFocus on purpose: the window's focus counts, whether or not the window is active.
    virtual bool hasFocus() const;
    // Draws the theme focus ring around a 16-byte rectangle block (as HIBounds makes it) in the
    // context's y-up space. A nil context or block raises NilObjectException.
    virtual void DrawFocusRect(const std::shared_ptr<CGContext> &context,
                               const std::shared_ptr<MemoryBlock> &rect);
    // Repaints without erasing; the argument is not used.
    virtual void Update_OLD(int32_t unused);

    // The framework canvas settings. EraseBackground fills the control with the palette's window
    // colour before each paint; AcceptFocus lets it take the focus by click and Tab; UseFocusRing
    // is kept for callers (the control never draws a ring by itself).
    bool EraseBackground() const;
    void setEraseBackground(bool erase);
    bool UseFocusRing() const { return m_useFocusRing; }
    void setUseFocusRing(bool use) { m_useFocusRing = use; }
    bool AcceptFocus() const;
    void setAcceptFocus(bool accept);

    // The window's height, the one the y-up formulas flip against.
    int32_t windowHeight() const;
    // True once the opening steps have run.
    bool opened() const { return m_opened; }

signals:
    void GotFocus();
    void LostFocus();
    void Open();

protected:
    virtual void Event_GotFocus();
    virtual void Event_LostFocus();
    virtual void Event_Open();
    virtual void Event_Deactivate();
    virtual void Event_Activate();

    // A drawing context over the painter of a paint event, in the window's y-up coordinates with
    // rectangle correction off. Nil when the painter cannot be drawn on.
    std::shared_ptr<CGContext> windowContext(QPainter &painter) const;
    // Marks the control for repainting without clearing it first.
    void invalidate() { update(); }

    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The window's frame of the control in top-left coordinates (no exception without a window).
    QRectF frameInWindow() const;

    bool m_opened = false;
    bool m_useFocusRing = true;
};
