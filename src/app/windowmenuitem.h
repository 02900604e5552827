#pragma once

#include "app/menuitem.h"

// A Window-menu entry standing for one window (its Tag).
class WindowMenuItem : public MenuItem
{
    Q_OBJECT
public:
    WindowMenuItem();

    // Enables the entry, shows the window's title (ampersands doubled) and checks the entry of the
    // front document window. Any failure leaves the rest of the refresh undone.
    void EnableMenu() override;
    // Shows the window; answers False (not handled). A nil or non-window Tag raises.
    bool Action() override;

    static QString kWindow(const QString &language = QString());
};
