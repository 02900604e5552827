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
    // Shows the window; answers False (not handled). A nil or non-window Tag raises, except when
    // the entry's window has been destroyed: then there is nothing to show.
    bool Action() override;

    // Sets the Tag to the window the entry stands for.
    void setWindow(QWidget *window);

    static QString kWindow(const QString &language = QString());

private:
    // Set when the window of setWindow was destroyed (the Tag is then nil).
    bool m_windowGone = false;
};
