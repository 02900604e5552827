#pragma once

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <memory>

namespace ctest {

// Sends one mouse event to the widget at a point of its own coordinates (which may lie outside it,
// as during a drag); the global position follows the widget's place on the screen.
inline bool sendMouse(QWidget *widget, QEvent::Type type, QPoint at,
                      Qt::MouseButtons buttons = Qt::LeftButton)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const QPointF global = widget->mapToGlobal(QPointF(at));
    QMouseEvent event(type,
                      QPointF(at),
                      global,
                      button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

inline bool press(QWidget *w, QPoint at)
{
    return sendMouse(w, QEvent::MouseButtonPress, at);
}
inline void drag(QWidget *w, QPoint at)
{
    sendMouse(w, QEvent::MouseMove, at);
}
inline void release(QWidget *w, QPoint at)
{
    sendMouse(w, QEvent::MouseButtonRelease, at);
}

// A mouse move with a global position of its own (a window drag or resize).
inline void dragGlobal(QWidget *widget, QPoint global)
{
    const QPointF local = widget->mapFromGlobal(QPointF(global));
    QMouseEvent event(
        QEvent::MouseMove, local, QPointF(global), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline bool wheel(QWidget *widget, int angleDeltaY)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at,
                      widget->mapToGlobal(at),
                      QPoint(),
                      QPoint(0, angleDeltaY),
                      Qt::NoButton,
                      Qt::NoModifier,
                      Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// What the widget shows, as ARGB32 (transparent where a translucent window paints nothing).
inline QImage grabbed(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A plain top-level window of the given content size, shown (offscreen) and activated.
inline std::unique_ptr<QWidget> window(int width, int height)
{
    auto w = std::make_unique<QWidget>();
    w->resize(width, height);
    return w;
}

} // namespace ctest
