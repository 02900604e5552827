/*
 * Qt widget that shows the preview by asking its source callback for a picture at every paint and
 * handing it, with the tile and drop hint it stores, to its PreviewPainter. render paints the same
 * way into an off-screen picture, and each setter stores its value and schedules a repaint.
 */
#include "previewcanvas.h"

#include "framework/guard.h"

#include <QMouseEvent>
#include <QPainter>

PreviewCanvas::PreviewCanvas(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    // Qt does not clear the widget before paintEvent, so what shows is only what paintInto draws.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(false);
}

void PreviewCanvas::setTile(std::shared_ptr<CGImage> tile)
{
    m_tile = std::move(tile);
    update();
}

void PreviewCanvas::setDropHint(QImage hint)
{
    m_dropHint = std::move(hint);
    update();
}

void PreviewCanvas::paintInto(QPainter &g)
{
    // Without a source the preview is null, and the painter then draws the drop hint if there is
    // one.
    const QImage preview = m_source ? m_source() : QImage();
    m_painter.paint(g, size(), preview, m_tile, m_dropHint);
}

QImage PreviewCanvas::render()
{
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter g(&picture);
    paintInto(g);
    return picture;
}

void PreviewCanvas::paintEvent(QPaintEvent *)
{
    guarded([this] {
        QPainter g(this);
        paintInto(g);
    });
}

void PreviewCanvas::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}
