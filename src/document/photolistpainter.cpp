/*
 * Paints one cell of the photo list: the background fill, a translucent selection tint, then the
 * name and the thumbnail drawn through a CGContext that wraps the painter. thumbnailRect works out
 * the thumbnail's place in the row, and paint turns it into device coordinates.
 */
#include "photolistpainter.h"

#include "imaging/cgcontext.h"
#include "imaging/cgimage.h"
#include "imaging/coregraphics.h"

#include <QPainter>

QRectF PhotoListPainter::thumbnailRect(int rowTop, int listWidth, QSize thumbnailSize)
{
    // The thumbnail plus 20 points for the name is centred in the 138-point row. For example, a
    // 128 x 85 thumbnail in a list 300 wide at rowTop 0 gives x 86 and y 16.5.
    const double blockHeight = thumbnailSize.height() + 20;
    const double x = (listWidth - thumbnailSize.width()) / 2.0;
    const double y = rowTop + (kRowHeight - blockHeight) / 2.0;
    return QRectF(x, y, thumbnailSize.width(), thumbnailSize.height());
}

void PhotoListPainter::paint(QPainter &g, const QRect &row,
                             const std::shared_ptr<CGImage> &thumbnail, const QString &name,
                             bool selected, const QColor &highlight)
{
    g.fillRect(row, background());
    if (selected) {
        QColor band = highlight;
        // Alpha 150 lets the background show through the highlight.
        band.setAlpha(150);
        g.fillRect(row, band);
    }
    // Without a usable thumbnail, the cell shows only its background; no name is drawn.
    if (!thumbnail || thumbnail->Width() <= 0)
        return;
    // One short-lived context per cell, in the device's top-left coordinates.
    std::shared_ptr<CGContext> c = CGContext::CreateWithGraphics(&g, true);
    if (!c)
        return;
    const QRectF t =
        thumbnailRect(row.top(), row.width(), QSize(thumbnail->Width(), thumbnail->Height()));
    // x from thumbnailRect is relative to the list, so the row's left edge is added here.
    const CGRect thumb = CoreGraphics::CGRectMake(
        float(t.x() + row.left()), float(t.y()), float(t.width()), float(t.height()));
    c->DrawThemeText(
        name,
        CoreGraphics::CGRectMake(float(row.left()), thumb.Bottom(), float(row.width()), 30),
        1,
        12,
        1,
        1,
        1);
    c->SetShadow(0, 2, 5);
    c->DrawImage(thumbnail, thumb);
    c->Close();
}
