#include "dropchoice.h"

#include "app/constants.h"

#include <QCursor>
#include <QMenu>

namespace dropchoice {

namespace {

int menuAtMouse(const QStringList &entries, QWidget *parent)
{
    QMenu menu(parent);
    for (int i = 0; i < entries.size(); ++i) {
        QString caption = entries[i];
        menu.addAction(caption.replace(QLatin1Char('&'), QStringLiteral("&&")))->setData(i);
    }
    menu.addSeparator();
    menu.addAction(constants::kCancel())->setData(-1);
    QAction *chosen = menu.exec(QCursor::pos());
    return chosen ? chosen->data().toInt() : -1;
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
