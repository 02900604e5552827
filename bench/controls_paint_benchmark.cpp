// Time of one full repaint of the custom-drawn panels, as a window drag or a scroll repaints them:
// a resizable panel with three scroll bars, the drop-choice menu's element list with a pressed
// button and a button with an icon. A smooth drag needs each well inside one 16 ms frame.
#include "controls/blackdynamiccontrollist.h"
#include "controls/cgbutton.h"
#include "controls/cghudscrollbar.h"
#include "controls/hudwindow.h"

#include "imaging/cgimage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Median and worst milliseconds of `rounds` renders of the widget into a picture of its size;
// `change` runs before each render, untimed.
void measure(const char *name, QWidget &widget, const std::function<void(int)> &change = {},
             int rounds = 200)
{
    QImage target(widget.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        if (change)
            change(i);
        target.fill(Qt::transparent);
        QElapsedTimer timer;
        timer.start();
        widget.render(&target);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-34s %4dx%-4d median %6.2f ms  worst %6.2f ms\n",
                name,
                widget.width(),
                widget.height(),
                times[times.size() / 2],
                times.back());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    HUDWindow panel;
    panel.setWindowTitle(QStringLiteral("File Info"));
    panel.ResizableHUD = true;
    panel.resize(350, 500);
    panel.show();
    measure("panel alone", panel);
    for (int i = 0; i < 3; ++i) {
        auto *bar = new CGHUDScrollBar(&panel);
        bar->setGeometry(60 + 100 * i, 30, 16, 450);
        bar->setMaximum(300);
        bar->setValue(100 * i);
        bar->show();
    }
    panel.show();
    measure("panel with three scroll bars", panel);
    auto *scrolled = panel.findChild<CGHUDScrollBar *>();
    measure("panel, one bar scrolled each time", panel, [scrolled](int i) {
        scrolled->setValue(i % 300);
    });

    HUDWindow menu;
    menu.resize(250, 157);
    auto *list = new blackDynamicControlList(&menu);
    list->setGeometry(-50, 24, 350, 113);
    list->rowHeight = 26;
    list->cHeight = 22;
    list->TextSize = 0;
    list->control.push_back(std::make_shared<EMCButton>(0, QStringLiteral("Add to this HDR")));
    list->control.push_back(std::make_shared<EMCButton>(1, QStringLiteral("Replace this HDR")));
    list->control.push_back(std::make_shared<EMCDivider>(QString()));
    list->control.push_back(std::make_shared<EMCButton>(-1, QStringLiteral("Cancel")));
    menu.show();
    measure("menu list", menu);

    QWidget holder;
    holder.resize(200, 100);
    auto *button = new CGButton(&holder);
    button->setGeometry(20, 10, 120, 80);
    button->setCaption(QStringLiteral("Photos"));
    QImage picture(48, 48, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(60, 140, 230));
    button->Icon = CGImage::createWithPicture(picture);
    holder.show();
    measure("icon button", holder);
    return 0;
}
