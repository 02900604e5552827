#pragma once

#include "controls/cgrecthelper.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <memory>

// A vertical scroll bar for the dark panels: a rounded dark track with a rounded grey thumb that
// gets shorter as the hidden content grows (never below 20 points). A click or a drag sets the
// value in proportion to the mouse's height in the bar (the thumb is not grabbed: the value jumps
// to the click and the drag goes on from there); the wheel adds its vertical movement in points
// (wheelPoints), the step of the panel list it scrolls. Changed is
// emitted whenever Value changes through its setter, which every click, drag and wheel step uses.
// With Maximum below 1 the bar draws nothing.
class CGContext;
class QWheelEvent;

class CGHUDScrollBar : public CGRectHelper
{
    Q_OBJECT
public:
    explicit CGHUDScrollBar(QWidget *parent = nullptr);

    // What a wheel event moved, in points, positive downward and rightward (a wheel turned toward
    // the user scrolls down): the device's pixel movement when it reports one, else 15 points a
    // notch.
    static QPoint wheelPoints(const QWheelEvent &event);

    // The lowest value (the program keeps it at 0).
    int32_t Minimum = 0;
    // Stored for callers; the bar never reads it.
    int32_t PageSize = 0;

    int32_t Value() const { return mValue; }
    // Stores v clamped to Minimum..Maximum, emits Changed and repaints; nothing when the clamped
    // value equals the stored one.
    void setValue(int32_t v);
    int32_t Maximum() const { return mMaximum; }
    // Stores m and repaints; a maximum below the value pulls the value down to it without Changed.
    // Setting the current maximum again does nothing.
    void setMaximum(int32_t m);

    // The thumb's length as the last paint computed it (20 before any thumb was drawn).
    int32_t thumbLength() const { return sliderHeight; }
    // The thumb's length and the distance of its top below the bar's top for the current height,
    // maximum and value. With Minimum equal to Maximum the thumb stands at the top.
    int32_t thumbLengthFor() const;
    double thumbOffset() const;

signals:
    void Changed();

protected:
    virtual bool Event_MouseDown(int x, int y);
    virtual void Event_MouseDrag(int x, int y);
    virtual bool Event_MouseWheel(int x, int y, int deltaX, int deltaY);
    virtual void Event_Paint(QPainter &painter);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int32_t CalcValue(int32_t y) const;
    // Draws track and thumb in the bar's own y-up coordinates.
    void paintBar(const std::shared_ptr<CGContext> &context);

    struct CacheKey
    {
        QSize size;
        int32_t minimum = 0;
        int32_t maximum = 0;
        int32_t value = 0;
        qreal ratio = 1;
        bool operator==(const CacheKey &) const = default;
    };
    QImage m_picture;
    CacheKey m_pictureKey;

    int32_t mMaximum = 0;
    int32_t mValue = 0;
    int32_t sliderHeight = 20;
    bool m_pressCaptured = false;
};
