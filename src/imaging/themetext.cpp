/*
 * Maps theme numbers onto desktop fonts and palette colours through lookup tables, and lays out or
 * measures text in one font. Each lookup scans its table for the number and gives nullopt when it
 * is absent. Fonts are the system font of the row's kind, sized and weighted by sizedFont. Colours
 * come from the application's palette, shaded by paletteColor. layOutTextBox gives at most one
 * shortened line while measureTextBox wraps, so for text wider than the box the measured height
 * can exceed the laid-out line's.
 */
#include "imaging/themetext.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>

#include <cmath>

namespace theme {

namespace {

// A theme font: its id, the fixed pixel size, whether to embolden it and which system font it
// starts from.
struct FontRow
{
    int id;
    int pixelSize;
    bool bold;
    QFontDatabase::SystemFont kind;
};

// The lookup takes the first row whose id matches.
constexpr FontRow kThemeFonts[] = {
    {0, 13, false, QFontDatabase::GeneralFont},
    {1, 11, false, QFontDatabase::GeneralFont},
    {2, 11, true, QFontDatabase::GeneralFont},
    {3, 12, false, QFontDatabase::GeneralFont},
    {4, 13, true, QFontDatabase::GeneralFont},
    {5, 12, false, QFontDatabase::GeneralFont},
    {6, 10, false, QFontDatabase::GeneralFont},
    {7, 9, false, QFontDatabase::GeneralFont},
};

struct UITypeRow
{
    int type;
    bool bold;
    QFontDatabase::SystemFont kind;
};

// The caller supplies the size of these fonts, so a row gives only the weight and the system font
// kind.
constexpr UITypeRow kUITypes[] = {
    {0, false, QFontDatabase::GeneralFont},           {1, false, QFontDatabase::FixedFont},
    {2, false, QFontDatabase::GeneralFont},           {3, true, QFontDatabase::GeneralFont},
    {4, false, QFontDatabase::GeneralFont},           {5, true, QFontDatabase::GeneralFont},
    {6, false, QFontDatabase::GeneralFont},           {7, true, QFontDatabase::GeneralFont},
    {8, false, QFontDatabase::GeneralFont},           {9, false, QFontDatabase::GeneralFont},
    {10, false, QFontDatabase::GeneralFont},          {11, false, QFontDatabase::TitleFont},
    {12, false, QFontDatabase::GeneralFont},          {13, false, QFontDatabase::GeneralFont},
    {14, false, QFontDatabase::GeneralFont},          {15, true, QFontDatabase::TitleFont},
    {16, false, QFontDatabase::GeneralFont},          {17, true, QFontDatabase::TitleFont},
    {18, true, QFontDatabase::GeneralFont},           {19, false, QFontDatabase::GeneralFont},
    {20, true, QFontDatabase::GeneralFont},           {21, false, QFontDatabase::GeneralFont},
    {22, false, QFontDatabase::SmallestReadableFont}, {23, false, QFontDatabase::GeneralFont},
    {24, false, QFontDatabase::GeneralFont},          {25, false, QFontDatabase::GeneralFont},
    {26, false, QFontDatabase::GeneralFont},
};

// How paletteColor derives a colour from a palette role.
enum class Shade { Plain, Inactive, Disabled, Pressed };

struct ColorRow
{
    int id;
    QPalette::ColorRole role;
    Shade shade;
};

// Text colour ids and brush ids are separate numberings: 1 here is a window text, while 1 among
// the brushes is a window background.
constexpr ColorRow kTextColors[] = {
    {1, QPalette::WindowText, Shade::Plain},
    {2, QPalette::WindowText, Shade::Inactive},
    {3, QPalette::WindowText, Shade::Plain},
    {4, QPalette::WindowText, Shade::Inactive},
    {5, QPalette::WindowText, Shade::Plain},
    {6, QPalette::WindowText, Shade::Inactive},
    {7, QPalette::WindowText, Shade::Plain},
    {8, QPalette::WindowText, Shade::Inactive},
    {9, QPalette::WindowText, Shade::Plain},
    {10, QPalette::WindowText, Shade::Inactive},
    {11, QPalette::WindowText, Shade::Pressed},
    {12, QPalette::ButtonText, Shade::Plain},
    {13, QPalette::ButtonText, Shade::Disabled},
    {14, QPalette::ButtonText, Shade::Pressed},
    {35, QPalette::HighlightedText, Shade::Plain},
    {48, QPalette::WindowText, Shade::Plain},
};

constexpr ColorRow kBrushes[] = {
    {1, QPalette::Window, Shade::Plain},
    {3, QPalette::Window, Shade::Plain},
    {4, QPalette::Window, Shade::Disabled},
    {15, QPalette::Base, Shade::Plain},
    {19, QPalette::Base, Shade::Plain},
    {29, QPalette::Highlight, Shade::Plain},
    {32, QPalette::Window, Shade::Plain},
    {33, QPalette::Highlight, Shade::Plain},
};

QFont sizedFont(QFont font, qreal size, bool bold)
{
    font.setPixelSize(std::max(1, int(std::lround(size))));
    if (bold)
        font.setBold(true);
    return font;
}

QColor paletteColor(const ColorRow &row)
{
    // The palette is read on every call, so a change of the desktop palette shows at the next
    // lookup.
    const QPalette palette = QGuiApplication::palette();
    switch (row.shade) {
    case Shade::Disabled:
        return palette.color(QPalette::Disabled, row.role);
    case Shade::Inactive: {
        // The text of an inactive window or header: greyed, but meant to be read (the disabled
        // colour is too faint on the window's background). Six tenths of the way from the
        // window's background to its text.
        const QColor text = palette.color(QPalette::Active, row.role);
        const QColor back = palette.color(QPalette::Active, QPalette::Window);
        const auto mix = [](int t, int b) {
            // Integer mixing per channel: text 0 on a background of 255 gives (0 + 1020) / 10 =
            // 102. Alpha is taken from the text colour.
            return (6 * t + 4 * b) / 10;
        };
        return QColor(mix(text.red(), back.red()),
                      mix(text.green(), back.green()),
                      mix(text.blue(), back.blue()),
                      text.alpha());
    }
    case Shade::Pressed: {
        // Pressed text stands out a little from the plain one: light text darker, dark text
        // lighter (a third of the way to white).
        const QColor plain = palette.color(QPalette::Active, row.role);
        // Text lighter than mid-grey is darkened by darker(130), so a level of 255 becomes about
        // 196. Darker text is lifted a third toward white, so 0 becomes 85.
        if (plain.lightness() > 128)
            return plain.darker(130);
        return QColor(plain.red() + (255 - plain.red()) / 3,
                      plain.green() + (255 - plain.green()) / 3,
                      plain.blue() + (255 - plain.blue()) / 3,
                      plain.alpha());
    }
    case Shade::Plain:
        break;
    }
    // Plain colours, and the end of the switch, use the active group.
    return palette.color(QPalette::Active, row.role);
}

} // namespace

std::optional<QFont> fontForId(int themeFontId)
{
    for (const FontRow &row : kThemeFonts) {
        if (row.id == themeFontId)
            return sizedFont(QFontDatabase::systemFont(row.kind), row.pixelSize, row.bold);
    }
    return std::nullopt;
}

std::optional<QFont> fontForUIType(int type, qreal size)
{
    for (const UITypeRow &row : kUITypes) {
        if (row.type == type)
            return sizedFont(QFontDatabase::systemFont(row.kind), size, row.bold);
    }
    return std::nullopt;
}

// The family goes through QFont's own matching, and the size is clamped as in sizedFont, but the
// weight is never changed.
QFont namedFont(const QString &family, qreal size)
{
    QFont font(family);
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return font;
}

std::optional<QColor> textColor(int themeTextColor)
{
    // These two colours are fixed and ignore the palette.
    if (themeTextColor == -1)
        return QColor(Qt::black);
    if (themeTextColor == -2)
        return QColor(Qt::white);
    for (const ColorRow &row : kTextColors) {
        if (row.id == themeTextColor)
            return paletteColor(row);
    }
    return std::nullopt;
}

std::optional<QColor> brushColor(int brush)
{
    for (const ColorRow &row : kBrushes) {
        if (row.id == brush)
            return paletteColor(row);
    }
    return std::nullopt;
}

QList<TextLine> layOutTextBox(const QString &text, QSizeF box, const QFont &font,
                              int horizontalFlush, int verticalFlush)
{
    QList<TextLine> lines;
    if (text.isEmpty())
        return lines;
    const QFontMetricsF metrics(font);
    QString shown = text;
    // Newlines become spaces because the text is laid out as a single line.
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (metrics.horizontalAdvance(shown) > box.width())
        shown = metrics.elidedText(shown, Qt::ElideMiddle, std::max<qreal>(box.width(), 0));
    // The width is measured after eliding, so alignment uses the text that is actually shown.
    const qreal width = metrics.horizontalAdvance(shown);
    qreal x = 0;
    // Any flush other than 1 or 2 leaves the text at x 0, on the left.
    if (horizontalFlush == 1)
        x = (box.width() - width) / 2;
    else if (horizontalFlush == 2)
        x = box.width() - width;
    // The line height is ascent plus descent, without leading.
    const qreal lineHeight = metrics.ascent() + metrics.descent();
    qreal top = 0;
    if (verticalFlush == 1)
        top = (box.height() - lineHeight) / 2;
    else if (verticalFlush == 2)
        top = box.height() - lineHeight;
    // The baseline sits one ascent below the line's top. In a box 20 high with ascent 10 and
    // descent 3, centred, the top is (20 - 13) / 2 = 3.5 and the baseline 13.5.
    lines.append(TextLine{shown, x, top + metrics.ascent()});
    return lines;
}

QSizeF measureTextBox(const QString &text, qreal width, const QFont &font, int horizontalFlush)
{
    if (text.isEmpty())
        return QSizeF();
    const QFontMetricsF metrics(font);
    // The alignment moves lines within the frame, but the returned size is only the width and
    // height.
    int flags = horizontalFlush == 1   ? Qt::AlignHCenter
                : horizontalFlush == 2 ? Qt::AlignRight
                                       : Qt::AlignLeft;
    // Without a wrap width, a frame of 1e6 square acts as unbounded. Newlines still break lines
    // here, unlike in layOutTextBox.
    QRectF frame(0, 0, 1e6, 1e6);
    if (width > 0) {
        flags |= Qt::TextWordWrap;
        frame.setWidth(width);
    }
    return metrics.boundingRect(frame, flags, text).size();
}

} // namespace theme
