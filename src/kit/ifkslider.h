#pragma once

#include "kit/themedrawing.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>

// A slider drawn by the theme (a track with an optional thumb and tick marks) that can also show a
// progress bar, a relevance bar or a scroll track, in three sizes. Its integer value lies between
// Minimum and Maximum; presses, drags and the arrow keys change it, and every change is reported by
// ValueChanged, raised synchronously from the setter or handler that made it. GUI thread only.
//
// With LiveScroll the value follows the pointer while the mouse is down; without it a ghost thumb
// follows and the value is set once, on release.
class ifkSlider : public QWidget
{
    Q_OBJECT
public:
    explicit ifkSlider(QWidget *parent = nullptr);

    int32_t Minimum = 0;
    int32_t Maximum = 0;
    bool LiveScroll = false;
    // Tick marks drawn when above 0; also the divisor of the arrow keys' step.
    int32_t NumTickMarks = 0;
    // 1: the thumb points downward (with tick marks below); any other value upward.
    int32_t TickDirection = 0;
    // An optional QLineEdit that shows the value; not owned.
    QPointer<QObject> connectedControl;

    int32_t value() const { return m_value; }
    // Clamps v to Minimum, then to Maximum (Maximum wins when Minimum exceeds it); when the result
    // differs from the value last reported: updates the connected field, raises ValueChanged and
    // repaints.
    void setValue(int32_t v);

    // 2 small, 3 mini, any other value regular. Stored unchecked.
    int32_t Size() const { return m_size; }
    void setSize(int32_t size);
    // 0 slider, 1 progress bar (Maximum 0: indeterminate), 2 relevance bar, 3 or any other value
    // a scroll track. Stored unchecked.
    int32_t Kind() const { return m_kind; }
    void setKind(int32_t kind);

    // What the next paint draws: the track record and the ghost thumb's rectangle (empty unless a
    // press without LiveScroll is under way), in window coordinates.
    HIThemeTrackDrawInfo trackDrawInfo() const;
    QRectF ghostRect() const;
    bool thumbPressed() const { return ThumbPressed; }

    QSize sizeHint() const override;

signals:
    void ValueChanged();
    // Raised when the control is first shown.
    void Open();
    void DraggingStarted();
    void DraggingStopped();
    // Raised first on every press, in control coordinates. A handler that sets *handled to true
    // takes the press: the slider then starts no drag of its own.
    void MouseDown(int x, int y, bool *handled);
    void MouseUp(int x, int y);

protected:
    int32_t GetThumbWidth() const;
    // The value under a point of the control, clamped to the range.
    int32_t GetValueFromCoords(int x, int y) const;
    void updateConnectedControl();

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

    bool ThumbPressed = false;
    int32_t prevValue = 0;

private:
    bool horizontal() const { return height() < width(); }
    void invalidate();

    int32_t m_value = 0;
    int32_t m_size = 0;
    int32_t m_kind = 0;
    int32_t m_ghostValue = 0;
    bool m_hasFocus = false;
    bool m_opened = false;
};
