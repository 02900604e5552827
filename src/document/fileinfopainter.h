#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

// Lays out and paints the file information list: the photo's thumbnail at the top, then one row
// per label/value pair, labels right-aligned in an 80-point column that ends 4 points left of the
// values, values left-aligned and wrapped within 180 points. All text is white in the small
// system font. Coordinates are the canvas's, from its top-left corner, y downward.
//
// The thumbnail is fitted into a box 20 points narrower than the canvas and three quarters as
// high as that box's width (rounded down: 232 on the 330-point canvas), keeping its aspect ratio
// and enlarged when the photo is smaller. A row is as tall as its value's wrapped text, at least
// 14 points; the content ends 14 points below the last row, so scrolled to the end the last row
// stands 14 points above the canvas's bottom edge.
namespace fileinfopainter {

using Rows = QList<QPair<QString, QString>>;

struct RowBoxes
{
    QRectF label;
    QRectF value;
};

struct Layout
{
    QRectF thumbnail;
    QList<RowBoxes> rows;
    // From the thumbnail's top to 14 points below the last row.
    int contentHeight = 0;
    // The largest scroll offset: contentHeight - canvas height, or 0 when the content fits.
    int scrollMaximum = 0;
};

constexpr int kRowStep = 14;
constexpr int kLabelWidth = 80;
constexpr int kValueWidth = 180;

// The small system font the list is drawn in.
QFont font();
// The value column's left edge: 125 on the 330-point canvas.
int valueColumn(int canvasWidth);
// The thumbnail's box for a canvas width.
QSize thumbnailBox(int canvasWidth);
// The height a value takes in the 180-point column: at least one 14-point row.
qreal valueHeight(const QString &value, const QFont &font);

// The layout for the canvas size, a photo of imageSize pixels, the rows and the scroll offset
// (points scrolled down; pass 0 while there is nothing to scroll).
Layout layout(QSize canvas, QSize imageSize, const Rows &rows, int scroll, const QFont &font);

// Paints the thumbnail (scaled into its rectangle) and the rows as laid out.
void paint(QPainter &painter, const Layout &layout, const QImage &thumbnail, const Rows &rows,
           const QFont &font);

} // namespace fileinfopainter
