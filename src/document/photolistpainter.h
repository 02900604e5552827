#pragma once

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QString>

#include <memory>

class CGImage;
class QPainter;

// Paints one row of the photo list: the light blue-grey background, the selection highlight, the
// thumbnail centred across the list with a small shadow below it, and the photo's name in the
// small system font centred in a 30-point band under the thumbnail. The list never draws cell text
// of its own, so locations and names appear only as painted here.
class PhotoListPainter
{
public:
    static constexpr int kRowHeight = 138;
    static QColor background() { return QColor(214, 221, 229); }

    // Where the thumbnail goes in a row whose top is rowTop, in a list listWidth wide.
    static QRectF thumbnailRect(int rowTop, int listWidth, QSize thumbnailSize);

    // `row` is the row's rectangle on the painter's device (the list's viewport).
    static void paint(QPainter &g, const QRect &row, const std::shared_ptr<CGImage> &thumbnail,
                      const QString &name, bool selected, const QColor &highlight);
};
