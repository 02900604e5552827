/*
 * Lays out the main window's controls from the content size, with each stretching edge offset from
 * the width or height, and moves a frame down and shortens it when the screen has less than 60
 * spare height.
 */
#include "mainwindowframe.h"

namespace mainwindowframe {

ControlRects controlRects(QSize content)
{
    const int w = content.width();
    const int h = content.height();
    // At 1024 x 700: list -1,-1 256x666; canvas 255,-1 770x666; caption 21,671 61x20;
    // slider 94,669 149x24; info 254,671 695x20; help 980,672 22x22.
    ControlRects r;
    r.list = QRect(-1, -1, 256, h - 34);
    r.canvas = QRect(255, -1, w - 254, h - 34);
    r.caption = QRect(21, h - 29, 61, 20);
    r.strength = QRect(94, h - 31, 149, 24);
    r.info = QRect(254, h - 29, w - 329, 20);
    r.help = QRect(w - 44, h - 28, 22, 22);
    return r;
}

QRect fitSmallScreen(const QRect &frame, const QRect &available)
{
    // A 660-high frame on a 700-high available area fails 700 >= 720, so it becomes 610 high,
    // starting 90 below the available top.
    if (available.height() >= frame.height() + 60)
        return frame;
    QRect fitted = frame;
    fitted.moveTop(available.top() + 90);
    fitted.setHeight(available.height() - 90);
    return fitted;
}

} // namespace mainwindowframe
