/*
 * Computes the geometry of the file-information canvas and paints from it. layout fits the
 * thumbnail and places a label/value rectangle pair per row. It measures each value with the same
 * QTextLayout wrapping that paint later draws with, so measured and drawn heights agree. paint
 * must get the Layout built from the same rows and font, and it skips rows outside the clip.
 */
#include "document/fileinfopainter.h"

#include "imaging/themetext.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace fileinfopainter {

namespace {

constexpr int kThumbnailMargin = 10;
constexpr int kGapBelowThumbnail = 10;
constexpr int kLabelGap = 4;

// Lays the value out in the value column: wrapped at word boundaries, and inside a word that is
// wider than the column (a long web address) anywhere. Line breaks in the value are kept.
void layOutValue(QTextLayout &text, const QFont &font)
{
    // QTextLayout breaks lines at QChar::LineSeparator, so each '\n' and each '\r' becomes one; a
    // "\r\n" pair therefore gives two breaks.
    QString shown = text.text();
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    shown.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.setText(shown);
    text.setFont(font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setTextOption(option);
    text.setCacheEnabled(true);
    text.beginLayout();
    qreal y = 0;
    // Each line gets the full value width and is stacked under the one before, so the bounding
    // height is the sum of the line heights.
    for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
        line.setLineWidth(kValueWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    text.endLayout();
}

} // namespace

QFont font()
{
    return theme::fontForId(1).value_or(QFont());
}

int valueColumn(int canvasWidth)
{
    // On the 330-point canvas: (330 - 300) / 2 + 110 = 125.
    return (canvasWidth - 300) / 2 + 110;
}

QSize thumbnailBox(int canvasWidth)
{
    // The 330-point canvas gives a box 310 wide.
    const int width = canvasWidth - 2 * kThumbnailMargin;
    // Three quarters of the width, rounded down (232.5 becomes 232).
    return QSize(width, width * 3 / 4);
}

qreal valueHeight(const QString &value, const QFont &font)
{
    QTextLayout text(value);
    layOutValue(text, font);
    // A value whose layout has no height still takes one row step.
    return std::max<qreal>(kRowStep, text.boundingRect().height());
}

Layout layout(QSize canvas, QSize imageSize, const Rows &rows, int scroll, const QFont &font)
{
    Layout result;
    const QSize box = thumbnailBox(canvas.width());
    qreal k = 0;
    // The scale fits the width first and falls back to the height when that makes the picture too
    // tall. A 3000 x 2000 photo in the 310 x 232 box scales by 310/3000, about 206.7 high, so the
    // width fit stands. An empty image size leaves k at 0 and a zero-size thumbnail.
    if (imageSize.width() > 0 && imageSize.height() > 0) {
        k = qreal(box.width()) / imageSize.width();
        if (box.height() < imageSize.height() * k)
            k = qreal(box.height()) / imageSize.height();
    }
    const qreal tw = imageSize.width() * k;
    const qreal th = imageSize.height() * k;
    // The thumbnail is centred horizontally in the box and moves up as the content scrolls.
    result.thumbnail = QRectF((box.width() - tw) / 2 + kThumbnailMargin, -scroll, tw, th);

    const int column = valueColumn(canvas.width());
    // Rows start 10 points below the thumbnail's bottom, shifted by the same scroll.
    qreal top = th + kGapBelowThumbnail - scroll;
    qreal sum = 0;
    for (const auto &row : rows) {
        const qreal height = valueHeight(row.second, font);
        result.rows.append(
            RowBoxes{QRectF(column - kLabelGap - kLabelWidth, top, kLabelWidth, kRowStep),
                     QRectF(column, top, kValueWidth, height)});
        top += height;
        sum += height;
    }
    // The content ends one row step below the last row; scrollMaximum is 0 when it fits.
    result.contentHeight = int(th + kGapBelowThumbnail + sum + kRowStep);
    result.scrollMaximum = std::max(result.contentHeight - canvas.height(), 0);
    return result;
}

void paint(QPainter &painter, const Layout &layout, const QImage &thumbnail, const Rows &rows,
           const QFont &font)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!thumbnail.isNull())
        painter.drawImage(layout.thumbnail, thumbnail);

    painter.setFont(font);
    painter.setPen(theme::textColor(-2).value_or(QColor(Qt::white)));
    // clipBoundingRect is empty when the painter has no clip; then every row is drawn.
    const QRectF visible = painter.clipBoundingRect();
    // Both lists bound the loop, so a layout from a different row count draws only the rows both
    // have.
    for (qsizetype i = 0; i < layout.rows.size() && i < rows.size(); ++i) {
        const RowBoxes &boxes = layout.rows.at(i);
        if (!visible.isEmpty() && !visible.intersects(boxes.value.united(boxes.label)))
            continue;
        QTextLayout value(rows.at(i).second);
        layOutValue(value, font);
        value.draw(&painter, boxes.value.topLeft());
        // A label wider than its column (a long translation) runs out to the left, uncut.
        painter.drawText(boxes.label,
                         Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                         rows.at(i).first);
    }
    painter.restore();
}

} // namespace fileinfopainter
