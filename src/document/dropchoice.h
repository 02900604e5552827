#pragma once

#include <QStringList>

#include <functional>

class QWidget;

// The small menu that asks what to do with photos dropped on a window that already holds some.
namespace dropchoice {

// Shows the entries (index 0, 1, ...) and a Cancel entry modally at the mouse (the dark choice
// window) and returns the chosen index, or -1 for Cancel or Escape.
using Menu = std::function<int(const QStringList &entries, QWidget *parent)>;

int show(const QStringList &entries, QWidget *parent);
// Replaces the menu (tests answer it); an empty function restores the real one. Returns the old.
Menu setMenu(Menu menu);

} // namespace dropchoice
