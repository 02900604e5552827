#pragma once

#include "document/previewpainter.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

class CGImage;

// The preview area of the main window. Its paint forwards to PreviewPainter with the preview the
// source gives at paint time (the engine's blend for the current Strength). A click gives it the
// keyboard focus, which makes Copy copy the preview rather than the selected photos.
class PreviewCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewCanvas(QWidget *parent = nullptr);

    void setPreviewSource(std::function<QImage()> source) { m_source = std::move(source); }
    void setTile(std::shared_ptr<CGImage> tile);
    void setDropHint(QImage hint);

    // Paints what the canvas shows into a picture of its size (a test looks at it).
    QImage render();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void paintInto(QPainter &g);

    std::function<QImage()> m_source;
    std::shared_ptr<CGImage> m_tile;
    QImage m_dropHint;
    PreviewPainter m_painter;
};
