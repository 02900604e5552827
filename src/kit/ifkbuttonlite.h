#pragma once

#include "kit/themedrawing.h"

#include <QWidget>

#include <cstdint>

// A theme button of any kind drawn without a title (the main window's round help button is kind
// 34). It shows the pressed look while the mouse is held down inside it and raises Action when the
// mouse is released inside. GUI thread only.
class ifkButtonLite : public QWidget
{
    Q_OBJECT
public:
    explicit ifkButtonLite(QWidget *parent = nullptr);

    // The theme button kind drawn.
    int32_t Kind = 0;

    // Repaints the control.
    void update();

    // What the next paint draws: the button record and its bounds in window coordinates.
    HIThemeButtonDrawInfo buttonDrawInfo() const;
    QRectF bounds() const;

    QSize sizeHint() const override;

signals:
    // Once per click released inside the control.
    void Action();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // The leftmost column and the top row count as outside, as do the width and the height.
    bool inside(int x, int y) const { return x > 0 && x < width() && y > 0 && y < height(); }

    bool mouseIsDownWithin = false;
};
