#include "dropchoice.h"

#include "controls/zorezudazumenu.h"

namespace dropchoice {

namespace {

int menuAtMouse(const QStringList &entries, QWidget *parent)
{
    // A new menu for every question; it goes away once it has answered.
    auto *menu = new zoreZUdazuMenu(parent);
    const int choice = menu->Display(entries, parent);
    menu->deleteLater();
    return choice;
}

Menu &current()
{
    static Menu s_menu;
    return s_menu;
}

} // namespace

int show(const QStringList &entries, QWidget *parent)
{
    return current() ? current()(entries, parent) : menuAtMouse(entries, parent);
}

Menu setMenu(Menu menu)
{
    return std::exchange(current(), std::move(menu));
}

} // namespace dropchoice
