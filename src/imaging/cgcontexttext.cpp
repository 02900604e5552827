// CGContext: text laid out in boxes, fonts, measuring, and theme text.

#include "imaging/cgcontext.h"

#include "imaging/cgcolor.h"
#include "imaging/ctfont.h"
#include "imaging/themetext.h"
#include "platform/cfstring.h"
#include "framework/nilcheck.h"

#include <QFontDatabase>
#include <QTextLayout>

namespace {

// The font text is drawn in when the context has none: the desktop's font at 12 points.
QFont defaultTextFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(12);
    return font;
}

QFont themeFont(int fontId)
{
    // An id the theme does not know falls back to font id 0.
    if (const std::optional<QFont> font = theme::fontForId(fontId))
        return *font;
    return *theme::fontForId(0);
}

} // namespace

void HIThemeSetTextFill(int32_t themeTextColor, CGContextRef c)
{
    // An unknown theme text colour fills in black.
    CGContextSetFillColor(c, theme::textColor(themeTextColor).value_or(QColor(Qt::black)));
}

void HIThemeDrawTextBox(const QString &text, const CGRect &box, const HIThemeTextInfo &info,
                        CGContextRef c, int orientation)
{
    if (!c || text.isEmpty())
        return;
    const QFont font = themeFont(info.fontID);
    // normalized() lets a box with a negative width or height lay out like its positive
    // counterpart.
    const QRectF r =
        QRectF(box.origin.x, box.origin.y, box.size.width, box.size.height).normalized();
    const QList<theme::TextLine> lines = theme::layOutTextBox(
        text, r.size(), font, int(info.horizontalFlushness), int(info.verticalFlushness));
    // Theme text fills whatever the text drawing mode, and leaves the text state as it was.
    const int mode = c->gs.textMode;
    const QTransform matrix = c->gs.textMatrix;
    const QPointF position = c->textPosition;
    c->gs.textMode = kCGTextFill;
    // Orientation 0 flips the text matrix in y and measures baselines down from the box's top.
    // Otherwise baselines are measured down from r.bottom(), which is the top edge in y-up space:
    // a box at y 10 with height 50 and baseline 12 puts the line at 48.
    c->gs.textMatrix = orientation == 0 ? QTransform::fromScale(1, -1) : QTransform();
    for (const theme::TextLine &line : lines) {
        const qreal y = orientation == 0 ? r.top() + line.baseline : r.bottom() - line.baseline;
        CGContextSetTextPosition(c, r.left() + line.x, y);
        CGContextShowText(c, line.text, font);
    }
    // Only the mode, matrix and position are put back; the fill colour set by HIThemeSetTextFill
    // stays on the surface.
    c->gs.textMode = mode;
    c->gs.textMatrix = matrix;
    c->textPosition = position;
}

void CGContext::SetTextFont(const QString &name, float size)
{
    // Outside legacy mode the font is only kept as a CTFont for DrawCFString and the metrics; the
    // surface's selected font is left alone.
    if (!LegacyMode()) {
        TextFont = std::make_shared<CTFont>(name, size);
        return;
    }
    // Without the font objects, the font is selected in the surface by name.
    if (name.isEmpty() || name.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0)
        CGContextSelectFont(Handle, themeFont(0));
    else if (name.compare(QLatin1String("SmallSystem"), Qt::CaseInsensitive) == 0)
        CGContextSelectFont(Handle, themeFont(1));
    else
        CGContextSelectFont(Handle, theme::namedFont(name, size));
}

void CGContext::SetTextMatrix(const CGAffineTransform &transform)
{
    CGContextSetTextMatrix(Handle, transform);
}

float CGContext::TextHeight() const
{
    // Both metrics are 0 when no font object is set, as after SetTextFont in legacy mode.
    return TextFont ? TextFont->Height() : 0.0f;
}

int32_t CGContext::TextAscent() const
{
    return TextFont ? imaging::toInt32(TextFont->Ascent()) : 0;
}

void CGContext::DrawCFString(const std::shared_ptr<CFString> &text, CGRect box, int32_t mode)
{
    const QString string = checked(text).StringValue();
    if (!Handle)
        return;
    // The mode is set on the surface and stays set after this call.
    CGContextSetTextDrawingMode(Handle, mode);
    CorrectRect(box);
    // The CTFont comes first, then the surface's selected font, then the default. The colour is
    // the foreground colour or black, never the fill colour.
    QFont font = defaultTextFont();
    if (TextFont)
        font = TextFont->font();
    else if (Handle->gs.hasSelectedFont)
        font = Handle->gs.selectedFont;
    QColor color(Qt::black);
    if (mforeColor)
        color = mforeColor->toQColor();

    // Lines fill the box from its top edge down; a line that does not fit in the box is left out.
    const QRectF r =
        QRectF(box.origin.x, box.origin.y, box.size.width, box.size.height).normalized();
    QTextLayout layout(string, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Lines are stacked downward from 0 with no leading, each wrapped to the box width.
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(r.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Drawing stops at the first line whose bottom passes the box height by more than half a
        // point.
        if (line.y() + line.height() > r.height() + 0.5)
            break;
        const QString part = string.mid(line.textStart(), line.textLength());
        // r.bottom() is the box's top edge in y-up space, so in a box from 0 to 100 a first line
        // with ascent 10 gets its baseline at 90.
        CGContextSetTextPosition(
            Handle, r.left() + line.x(), r.bottom() - (line.y() + line.ascent()));
        // ShowText advances the text position, so after the loop it sits at the end of the last
        // line drawn, which StringSize reads.
        CGContextShowText(
            Handle, part.endsWith(QLatin1Char('\n')) ? part.chopped(1) : part, font, color);
    }
}

void CGContext::DrawString(const QString &text, CGRect box, int32_t mode)
{
    DrawCFString(std::make_shared<CFString>(text), box, mode);
}

CGSize CGContext::StringSize(const QString &text)
{
    // The text is laid out invisibly in a 4000-point box. The result is the pen position after it:
    // x is where the last drawn line ends, and y is that line's baseline, flipped by the context
    // height unless rect correction is off. With several lines, the width is therefore the last
    // line's, not the widest.
    DrawCFString(std::make_shared<CFString>(text),
                 CGRect{CGPoint{0, 0}, CGSize{4000, 4000}},
                 kCGTextInvisible);
    CGPoint position = CGContextGetTextPosition(Handle);
    if (!DisableRectCorrection)
        position.y = float(double(GetSize().height) - position.y);
    return CGSize{position.x, position.y};
}

// Draws nothing; every argument is ignored.
void CGContext::DrawString_OLD(const QString &, float, float, int32_t) {}

void CGContext::DrawThemeText(const QString &text, CGRect box, int32_t fontId, int32_t textColor,
                              int32_t horizontalFlush, int32_t boxOptions, uint32_t verticalFlush)
{
    // Always laid out with orientation 1, whereas DrawThemeCFString follows isFlippedContext;
    // boxOptions is not used.
    drawThemeString(text, box, fontId, textColor, horizontalFlush, int32_t(verticalFlush), false);
    Q_UNUSED(boxOptions);
}

void CGContext::DrawThemeCFString(const std::shared_ptr<CFString> &text, CGRect box, int32_t fontId,
                                  int32_t textColor, int32_t horizontalFlush, int32_t boxOptions,
                                  int32_t verticalFlush)
{
    const QString string = checked(text).StringValue();
    drawThemeString(
        string, box, fontId, textColor, horizontalFlush, verticalFlush, isFlippedContext);
    Q_UNUSED(boxOptions);
}

void CGContext::drawThemeString(const QString &text, CGRect box, int32_t fontId, int32_t textColor,
                                int32_t horizontalFlush, int32_t verticalFlush, bool topLeft)
{
    CorrectRect(box);
    HIThemeTextInfo info;
    info.fontID = uint16_t(fontId);
    info.horizontalFlushness = uint32_t(horizontalFlush);
    info.verticalFlushness = uint32_t(verticalFlush);
    info.truncationPosition = 1;
    info.truncationMaxLines = 1;
    HIThemeSetTextFill(textColor, Handle);
    HIThemeDrawTextBox(text, box, info, Handle, topLeft ? 0 : 1);
}

CGSize CoreGraphics::GetThemeTextSize(const std::shared_ptr<CFString> &text, float width,
                                      int32_t fontId, int32_t horizontalFlush, int32_t boxOptions)
{
    const QString string = checked(text).StringValue();
    Q_UNUSED(boxOptions);
    // Measured from the theme font alone, with no context; boxOptions is not used.
    const QSizeF size = theme::measureTextBox(string, width, themeFont(fontId), horizontalFlush);
    return CGSize{float(size.width()), float(size.height())};
}
