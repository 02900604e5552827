#include "controls/windowmotion.h"

#include <QGuiApplication>

#include <algorithm>
#include <QScreen>
#include <QWidget>

namespace controls {

QRect availableAreaOf(const QWidget *window)
{
    // A null window gives an empty frame, whose area never beats zero, so the primary screen is
    // chosen.
    const QRect frame = window ? window->frameGeometry() : QRect();
    QScreen *best = QGuiApplication::primaryScreen();
    qint64 bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        // The strict comparison keeps the earlier screen on a tie.
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    // An empty rectangle comes back only when there is no primary screen and no screen overlaps.
    return best ? best->availableGeometry() : QRect();
}

void ensureOnScreen(QWidget *window)
{
    if (!window || window->isFullScreen())
        return;
    const QRect area = availableAreaOf(window);
    if (area.isEmpty())
        return;
    QRect frame = window->geometry();
    // The size is reduced first so that the clamp bounds below never cross. Example: area x
    // 0..1919 and a 400-wide frame at left 1700 moves to 1920 - 400 = 1520.
    frame.setWidth(std::min(frame.width(), area.width()));
    frame.setHeight(std::min(frame.height(), area.height()));
    frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
    window->setGeometry(frame);
}

void animate(QWidget *window, int effect, int action, int top, int left, int width, int height)
{
    Q_UNUSED(effect);
    Q_UNUSED(top);
    Q_UNUSED(left);
    Q_UNUSED(width);
    Q_UNUSED(height);
    if (!window)
        return;
    // Only the action decides the result here: 1 shows, 2 hides, and any other value leaves the
    // window as it is.
    if (action == 1)
        window->show();
    else if (action == 2)
        window->hide();
}

} // namespace controls
