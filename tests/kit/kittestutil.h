#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <functional>

namespace kittest {

// Sends a mouse event straight to the widget, with the left button as the pressed one.
inline void sendMouse(QWidget *widget, QEvent::Type type, QPoint at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(
        type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Sends a key press straight to the widget; true when the widget accepted (handled) it.
inline bool sendKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// Waits for the condition with a generous ceiling; true once it holds.
inline bool waitUntil(const std::function<bool()> &condition, int ceilingMs = 10000)
{
    return QTest::qWaitFor(condition, ceilingMs);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Shows the window and makes it the active one.
inline bool showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    return waitUntil([window] { return window->isActiveWindow(); });
}

} // namespace kittest
