#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <utility>

// A widget that draws parts of its own (rows, boxes) names them for the geometry dump.
class DrawnParts
{
public:
    virtual ~DrawnParts() = default;
    // Each part's name and rectangle in the widget's coordinates.
    virtual QList<std::pair<QString, QRect>> drawnParts() const = 0;
};

// With GLARVIN_DUMP_GEOMETRY=<file>: keeps in that file where the visible windows and their
// controls are on the screen, for tests that drive the program as a person does. It is written
// anew (replaced whole) shortly after any window shows, moves, resizes or repaints, one line a
// part:
//   <window id>\t<name>\t<x> <y> <width> <height>
// in screen coordinates. The names: "window" for the window itself; a control's object name, else
// its class name; "<view> row <n>" for the rows of an item view; "menu <title>" for the menu bar's
// menus; "tool <text>" for toolbar buttons; "<control> <part>" for drawn parts.
namespace geometrydump {

void installIfAsked();

} // namespace geometrydump
