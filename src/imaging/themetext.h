#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

// The interface theme the custom-drawn windows and controls ask for by number: theme fonts, theme
// text colours, theme brushes and the fonts behind user-interface font types, mapped onto the
// desktop's fonts (QGuiApplication) and palette. The numbers are the ones callers pass; each table
// below lists every number the program uses and a few neighbours.
//
// Fonts are sized in pixels: the interface is laid out in points of one pixel each, so a font of 13
// points must be 13 pixels high whatever the screen's dots per inch.
//
// All functions read the application's palette and fonts, so they are called on the GUI thread
// (paint events), or after the fonts have been touched once there.
namespace theme {

// Theme font ids: 0 system (13 px), 1 small system (11 px), 2 small emphasised (bold 11 px),
// 3 views (12 px), 4 emphasised system (bold 13 px), 5 application (12 px), 6 label (10 px),
// 7 mini system (9 px). Nothing for other ids.
std::optional<QFont> fontForId(int themeFontId);

// User-interface font types, as a font name made of digits asks for them: 2 system, 3 emphasised
// system, 4 small system, 5 small emphasised, 6 mini, 7 mini emphasised, 8 views, 9 application,
// 10 label, 0 user, 1 user fixed pitch, 11..26 menus, window titles, buttons, alerts, tool tips and
// the like. Nothing for other types. The font has the given size (in pixels, rounded).
std::optional<QFont> fontForUIType(int type, qreal size);

// A font of the desktop by family name at a size in pixels (fontconfig substitutes a missing one).
QFont namedFont(const QString &family, qreal size);

// Theme text colours: -1 black, -2 white; 1..11 dialog, alert, window header and placard texts;
// 12/13/14 push-button text active/inactive/pressed; 35 the text of a button that is on; 48 the
// window's text. Nothing for other numbers.
std::optional<QColor> textColor(int themeTextColor);

// Theme brushes: 1 dialog background, 15 list view background (the base colour), 32 window
// background, 3/4 alert background, 19 document window background, 29 focus highlight, 33 selected
// items. Nothing for other numbers.
std::optional<QColor> brushColor(int brush);

// One line of laid-out theme text: its text, the x of its start and the y of its baseline, both
// measured from the top-left corner of the box (y downward).
struct TextLine
{
    QString text;
    qreal x = 0;
    qreal baseline = 0;
};

// Lays text out in a box the way theme text is drawn: one line, shortened in the middle with an
// ellipsis when it is wider than the box. Horizontal flush 0 (and 3) left, 1 centre, 2 right;
// vertical flush 0 top, 1 centre, 2 bottom.
QList<TextLine> layOutTextBox(const QString &text, QSizeF box, const QFont &font,
                              int horizontalFlush, int verticalFlush);

// The size theme text needs in a box `width` wide: wrapped at word boundaries (not shortened), the
// widest line's width and the lines' total height. A width of 0 or less does not wrap.
QSizeF measureTextBox(const QString &text, qreal width, const QFont &font, int horizontalFlush);

} // namespace theme
