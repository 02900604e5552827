/*
 * Composes the preview canvas from a cached backdrop and the preview or drop hint drawn over it.
 * The backdrop is the tile or a theme colour, plus a shadow under the spot where the preview will
 * sit. paint derives the preview size, asks backdrop for a surface matching canvas size, preview
 * size and tile, and draws on top. backdrop rebuilds only when one of those three differs from the
 * cached values. previewOrigin places both the shadow and the preview, so the two stay aligned.
 */
#include "previewpainter.h"

#include "imaging/cgcolor.h"
#include "imaging/cgcontext.h"
#include "imaging/cgimage.h"
#include "imaging/coregraphics.h"

#include <QPainter>

QPoint PreviewPainter::previewOrigin(QSize canvasSize, QSize previewSize)
{
    // Division is in floating point and int() truncates: canvas 800x600 with preview 300x201 gives
    // x = 250 and y = int(199.5 - 5) = 194.
    const int x = int((canvasSize.width() - previewSize.width()) / 2.0);
    const int y = int((canvasSize.height() - previewSize.height()) / 2.0 - 5);
    return {x, y};
}

bool PreviewPainter::hasShadow(QSize canvasSize, QSize previewSize)
{
    const QPoint at = previewOrigin(canvasSize, previewSize);
    // A preview touching the top or left edge, or as large as the canvas, gets no shadow.
    return at.x() > 0 && previewSize.width() < canvasSize.width() && at.y() > 0 &&
           previewSize.height() < canvasSize.height();
}

QImage PreviewPainter::backdrop(QSize canvasSize, QSize previewSize,
                                const std::shared_ptr<CGImage> &tile)
{
    // The tile is compared by pointer, so a different tile object with the same pixels still
    // rebuilds the backdrop.
    if (!m_backdrop.isNull() && m_canvasSize == canvasSize && m_previewSize == previewSize &&
        m_tile == tile)
        return m_backdrop;

    QImage surface(canvasSize, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    {
        QPainter p(&surface);
        // The drawing context measures from the canvas's bottom-left corner with y upwards.
        if (std::shared_ptr<CGContext> c = CGContext::CreateWithGraphics(&p, false)) {
            const float width = float(canvasSize.width());
            const float height = float(canvasSize.height());
            if (tile && tile->Width() > 0 && tile->Height() > 0 && !CGContext::LegacyMode()) {
                c->DrawImageTiled(
                    tile,
                    CoreGraphics::CGRectMake(0, 0, float(tile->Width()), float(tile->Height())));
            } else {
                c->SetFillColor(CGColor::ThemeColor(32));
                c->FillRect(CoreGraphics::CGRectMake(0, 0, width, height));
            }
            if (previewSize.isValid() && !previewSize.isEmpty() &&
                hasShadow(canvasSize, previewSize)) {
                const QPoint at = previewOrigin(canvasSize, previewSize);
                const float w = float(previewSize.width());
                const float h = float(previewSize.height());
                c->SetShadow(0, 5, 15);
                // The context's y runs upward, so this rectangle spans, in canvas terms, from the
                // preview's top to 4 pixels above its bottom and 2 pixels in from each side. The
                // preview drawn over it hides the fill, leaving only the shadow around it.
                c->FillRect(CoreGraphics::CGRectMake(
                    float(at.x()) + 2, height - (float(at.y()) + h - 4), w - 4, h - 4));
            }
            c->Close();
        }
    }
    // The surface is cached even when no context could be made, in which case it stays
    // transparent.
    m_backdrop = surface;
    m_canvasSize = canvasSize;
    m_previewSize = previewSize;
    m_tile = tile;
    return m_backdrop;
}

void PreviewPainter::paint(QPainter &g, QSize canvasSize, const QImage &preview,
                           const std::shared_ptr<CGImage> &tile, const QImage &dropHint)
{
    if (canvasSize.isEmpty())
        return;
    // A null preview gives an invalid QSize, which backdrop draws without a shadow and caches
    // apart from any real size.
    const QSize previewSize = preview.isNull() ? QSize() : preview.size();
    g.drawImage(0, 0, backdrop(canvasSize, previewSize, tile));
    if (preview.isNull()) {
        if (!dropHint.isNull())
            g.drawImage(int((canvasSize.width() - dropHint.width()) / 2.0),
                        int((canvasSize.height() - dropHint.height()) / 2.0),
                        dropHint);
        return;
    }
    g.drawImage(previewOrigin(canvasSize, previewSize), preview);
}
