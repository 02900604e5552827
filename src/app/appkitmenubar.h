#pragma once

#include "app/menuitem.h"

#include <memory>

// The application's one menu bar: File, Edit, View and Help with every item's name, caption,
// shortcut and automatic enabling. The windows show this same instance (each in its own QMenuBar).
class AppKitMenuBar : public MenuItem
{
    Q_OBJECT
public:
    AppKitMenuBar();

private:
    void Untitled0(); // File
    void Untitled1(); // Edit
    void Untitled2(); // View
    void Untitled3(); // Help

    void add(const QString &menuName, const QString &name, const QString &text,
             const QString &shortcut, bool autoEnable, int index = -1, Kind kind = Kind::Plain);
};

// The single instance, made on the first call; released at program end.
// The accessor has the class's name on purpose: callers write AppKitMenuBar()->Count().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
std::shared_ptr<AppKitMenuBar> AppKitMenuBar();
#pragma GCC diagnostic pop
