#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// The program's window list and the menu hooks of each window.
//
// The list holds the visible top-level windows (not menus, tool tips or splash screens), front to
// back: the window activated or shown most recently first.
//
// A window's frame type says what kind of window it is; only document windows (frame type 0) take
// part in the Window menu's check marks, Minimize, Zoom and the toolbar items. Windows are not
// document windows until they say so.
namespace windowlist {

constexpr int kDocumentFrame = 0;
constexpr int kOtherFrame = -1;

// Starts watching the application's windows; idempotent.
void install();

QList<QWidget *> windows();
int frameType(const QWidget *window);
void setFrameType(QWidget *window, int frameType);

// Handlers a window answers by item name, and its own enabling code; both live as long as the
// window. The handler answers True when it handled the item.
void addMenuHandler(QWidget *window, const QString &itemName, std::function<bool()> handler);
void setEnableMenuItems(QWidget *window, std::function<void()> enable);

// The handler of the active window (or of its parent window for a dialog) for that name; empty
// when there is none.
std::function<bool()> activeWindowHandler(const QString &itemName);
// Runs the active window's enabling code, if it has any.
void enableActiveWindowItems();

} // namespace windowlist
