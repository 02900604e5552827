#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

#include <memory>

class CGImage;
class QPainter;

// Paints the preview canvas: the backdrop (the tile repeated from the canvas's bottom-left corner,
// or the theme's window colour without a tile), then either the drop hint centred, or the preview
// centred 5 pixels above the middle with a soft shadow below it. The widget only forwards its paint
// here, so the canvas can be painted into a picture in a test.
//
// The backdrop with the shadow is kept between paints and made again only when the canvas size,
// the preview size or the tile changes: moving the Strength slider repaints only the preview.
class PreviewPainter
{
public:
    // The painter paints on a surface of canvasSize (the canvas's own coordinates).
    void paint(QPainter &g, QSize canvasSize, const QImage &preview,
               const std::shared_ptr<CGImage> &tile, const QImage &dropHint);

    // Where the preview's top-left corner goes in a canvas: centred, 5 pixels above the middle.
    static QPoint previewOrigin(QSize canvasSize, QSize previewSize);
    // Whether the preview gets a shadow: only when it lies wholly inside the canvas.
    static bool hasShadow(QSize canvasSize, QSize previewSize);

private:
    QImage backdrop(QSize canvasSize, QSize previewSize, const std::shared_ptr<CGImage> &tile);

    QImage m_backdrop;
    QSize m_canvasSize;
    QSize m_previewSize;
    std::shared_ptr<CGImage> m_tile;
};
