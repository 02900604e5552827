/*
 * Tests font creation and metrics, string drawing and measuring on the context, the theme colour
 * and font tables, and theme-text layout. Strings are drawn into transparent bitmaps and the test
 * measures where the ink lands. inkBox, inkInRow and heaviestRow reduce a picture to a bounding
 * box and a rough shape check. A "T" drawn upright has its heaviest row near the top of its ink,
 * so an upside-down drawing fails the check. Cases cover rect correction on and off, flipped
 * contexts, and the LegacyModeTest fixture, under which SetTextFont selects the font into the
 * surface state.
 */
#include "cgcontexttesting.h"

#include "imaging/ctfont.h"
#include "imaging/themetext.h"
#include "platform/cfstring.h"
#include "framework/exceptions.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>

#include <cmath>

using namespace cgtest;

namespace {

// The bounding box of everything painted.
QRect inkBox(const QImage &image)
{
    // Stays an empty QRect when nothing is painted, since uniting with an empty rectangle yields
    // the other one.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only alpha above 64 counts, so faint antialiased fringes do not widen the box.
            if (qAlpha(image.pixel(x, y)) > 64)
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

int inkInRow(const QImage &image, int y)
{
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
        count += qAlpha(image.pixel(x, y)) > 64 ? 1 : 0;
    return count;
}

// The row of the ink box with the most ink, as a fraction of the box's height (0 = top).
double heaviestRow(const QImage &image)
{
    const QRect box = inkBox(image);
    int best = box.top();
    for (int y = box.top(); y <= box.bottom(); ++y) {
        // A strict comparison keeps the upper row on a tie.
        if (inkInRow(image, y) > inkInRow(image, best))
            best = y;
    }
    // For example, a box on rows 10..49 with its heaviest row at 14 gives 4 / 39, about 0.10. The
    // max(1, ...) keeps a one-row box from dividing by zero.
    return double(best - box.top()) / std::max(1, box.height() - 1);
}

// 18 copies of the 11-character chunk make 198 characters, far wider than the 100-point boxes used
// below.
const QString kLongText = QString(QStringLiteral("abcdefghij ")).repeated(18);

} // namespace

TEST(CTFont, NamesSelectTheFontKind)
{
    struct Case
    {
        const char *name;
        std::optional<QFont> expected;
    };
    const Case cases[] = {
        {"", theme::fontForUIType(2, 12)},
        {"System", theme::fontForUIType(2, 12)},
        {"SYSTEM", theme::fontForUIType(2, 12)},
        {"smallsystem", theme::fontForUIType(4, 12)},
        {"3", theme::fontForUIType(3, 12)},
        {"0", theme::namedFont(QStringLiteral("0"), 12)},
        {"DejaVu Serif", theme::namedFont(QStringLiteral("DejaVu Serif"), 12)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CTFont font(QString::fromLatin1(c.name), 12);
        ASSERT_NE(font.Handle(), nullptr);
        // Every expected value in the table is set, so dereferencing the optional is valid here.
        EXPECT_EQ(font.font(), *c.expected);
        EXPECT_EQ(font.font().pixelSize(), 12);
        EXPECT_GT(font.Ascent(), 0);
        // The height adds up its parts in single precision.
        EXPECT_EQ(font.Height(), font.Ascent() + font.Descent() + font.Leading());
    }
    // UI type 3 is bold.
    EXPECT_TRUE(CTFont(QStringLiteral("3"), 12).font().bold());
}

TEST(CTFont, UnknownFontTypeHasNoFontAndNoMetrics)
{
    // "99" parses as a type number that has no font, so there is no handle and the metrics are
    // zero.
    const CTFont font(QStringLiteral("99"), 12);
    EXPECT_EQ(font.Handle(), nullptr);
    EXPECT_EQ(font.Ascent(), 0);
    EXPECT_EQ(font.Height(), 0);
}

TEST(CTFont, ReferencesComeBackAsFonts)
{
    const auto font = std::make_shared<CTFont>(QStringLiteral("System"), 13);
    EXPECT_EQ(font->TypeID(), CTFont::CTFontGetTypeID());
    // Wrapping the raw handle again must give back a CTFont object.
    const Variant wrapped = CFType::CreateCorrectCFType(font->Handle(), true);
    EXPECT_NE(wrapped.ObjectValue<CTFont>(), nullptr);
}

TEST(CGContextText, FontMetricsFollowTheFontSet)
{
    const auto context = bitmap(10, 10);
    // Before any font is set, both metrics are zero.
    EXPECT_EQ(context->TextHeight(), 0);
    EXPECT_EQ(context->TextAscent(), 0);
    context->SetTextFont(QStringLiteral("System"), 20);
    const CTFont expected(QStringLiteral("System"), 20);
    EXPECT_EQ(context->TextHeight(), expected.Height());
    // The context reports the ascent truncated to a whole number.
    EXPECT_EQ(context->TextAscent(), int32_t(expected.Ascent()));
}

TEST(CGContextText, TextIsDrawnUprightInsideItsBox)
{
    struct Case
    {
        bool disable;
        int boxTop; // picture row of the box's top edge
    };
    // Box (10, 10, 180, 80) on a surface 200 high: corrected its top is row 10; as given it lies
    // at surface y 10..90, rows 110..189.
    for (const Case c : {Case{false, 10}, Case{true, 110}}) {
        SCOPED_TRACE(c.disable);
        const auto context = bitmap(200, 200);
        context->DisableRectCorrection = c.disable;
        context->SetTextFont(QStringLiteral("System"), 60);
        context->setForeColor(rgb(0, 0, 0));
        context->DrawString(QStringLiteral("T"), rect(10, 10, 180, 80), 0);
        const QImage out = pixelsOf(context);
        const QRect ink = inkBox(out);
        ASSERT_FALSE(ink.isEmpty());
        // The ink must lie inside the 80-row box that starts at boxTop, and to the right of x 10.
        EXPECT_GE(ink.top(), c.boxTop);
        EXPECT_LT(ink.bottom(), c.boxTop + 80);
        EXPECT_GE(ink.left(), 10);
        // A "T" carries its bar at the top when upright.
        EXPECT_LT(heaviestRow(out), 0.25);
    }
}

TEST(CGContextText, DrawingModesChooseFillStrokeOrNothing)
{
    struct Case
    {
        int mode;
        bool inked;
        QColor colour; // the dominant colour of the ink
    };
    // The text colour is the fore colour; outlines take the stroke colour set after it.
    const Case cases[] = {{kCGTextFill, true, Qt::red},
                          {kCGTextStroke, true, Qt::blue},
                          {kCGTextInvisible, false, QColor()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        const auto context = bitmap(120, 80);
        context->SetTextFont(QStringLiteral("System"), 50);
        context->setForeColor(rgb(1, 0, 0));
        context->SetStrokeColor(rgb(0, 0, 1));
        context->SetLineWidth(2);
        context->DrawString(QStringLiteral("HH"), rect(0, 0, 120, 80), c.mode);
        const QImage out = pixelsOf(context);
        const QRect ink = inkBox(out);
        EXPECT_EQ(!ink.isEmpty(), c.inked);
        if (!c.inked)
            continue;
        // Only pixels with alpha of at least 200 are counted, so blended edges are not counted as
        // other. Red and blue are compared because they are the channels that tell the two
        // expected colours apart.
        int matching = 0, other = 0;
        for (int y = ink.top(); y <= ink.bottom(); ++y) {
            for (int x = ink.left(); x <= ink.right(); ++x) {
                if (qAlpha(out.pixel(x, y)) < 200)
                    continue;
                const QColor seen = colorAt(out, x, y);
                const bool same = std::abs(seen.red() - c.colour.red()) < 40 &&
                                  std::abs(seen.blue() - c.colour.blue()) < 40;
                (same ? matching : other) += 1;
            }
        }
        EXPECT_GT(matching, 20);
        EXPECT_EQ(other, 0);
    }
}

TEST(CGContextText, InvisibleModeAndMeasuringPaintNothing)
{
    const auto context = bitmap(100, 500);
    context->DrawString(QStringLiteral("Hidden"), rect(0, 0, 100, 100), kCGTextInvisible);
    // Measured while the text mode is still invisible, so measuring adds no ink.
    const CGSize size = context->StringSize(QStringLiteral("Glarvin"));
    EXPECT_TRUE(inkBox(pixelsOf(context)).isEmpty());
    // Width: the line's advance; height: from the top of the area down to the baseline.
    const CGPoint position = CGContextGetTextPosition(context->Handle);
    EXPECT_GT(size.width, 20);
    // On this 500-high surface, the height is the distance from the top down to the baseline, that
    // is 500 minus the y-up text position.
    EXPECT_EQ(size.height, 500 - position.y);
    EXPECT_GT(size.height, 5);
    EXPECT_LT(size.height, 20);
    // The text mode stays invisible; a later fill draws again.
    EXPECT_EQ(context->Handle->gs.textMode, kCGTextInvisible);
    context->DrawString(QStringLiteral("Seen"), rect(0, 0, 100, 100), kCGTextFill);
    EXPECT_FALSE(inkBox(pixelsOf(context)).isEmpty());

    context->DisableRectCorrection = true;
    const CGSize raw = context->StringSize(QStringLiteral("Glarvin"));
    // With correction off, the height is the text position's y as it stands, no longer subtracted
    // from the surface height.
    EXPECT_EQ(raw.height, CGContextGetTextPosition(context->Handle).y);
    EXPECT_GT(raw.height, 3900);
}

TEST(CGContextText, NilStringsRaise)
{
    const auto context = bitmap(10, 10);
    EXPECT_THROW(context->DrawCFString(nullptr, rect(0, 0, 5, 5), 0), NilObjectException);
    EXPECT_THROW(context->DrawThemeCFString(nullptr, rect(0, 0, 5, 5), 0, 12, 0, 0, 1),
                 NilObjectException);
    EXPECT_THROW(CoreGraphics::GetThemeTextSize(nullptr, 100, 0, 0, 0), NilObjectException);
}

TEST(CGContextThemeText, LongTextIsOneLineShortenedInTheMiddle)
{
    const QList<theme::TextLine> lines =
        theme::layOutTextBox(kLongText, QSizeF(100, 20), *theme::fontForId(1), 0, 1);
    ASSERT_EQ(lines.size(), 1);
    // U+2026 is the ellipsis character. It must be neither the first nor the last character, so
    // the text is shortened in the middle rather than at an end.
    const qsizetype ellipsis = lines.front().text.indexOf(QChar(0x2026));
    ASSERT_GT(ellipsis, 0);
    EXPECT_LT(ellipsis, lines.front().text.size() - 1);

    const auto context = bitmap(200, 100);
    // The drawn ink must stay inside the box, columns 10..110 and rows 10..30, while still filling
    // more than 60 columns.
    context->DrawThemeText(kLongText, rect(10, 10, 100, 20), 1, -1, 0, 1, 1);
    const QRect ink = inkBox(pixelsOf(context));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 10);
    EXPECT_LE(ink.right(), 110);
    EXPECT_GT(ink.width(), 60);
    EXPECT_GE(ink.top(), 10);
    EXPECT_LE(ink.bottom(), 30);
}

TEST(CGContextThemeText, MeasuringWrapsWithoutShortening)
{
    const auto text = std::make_shared<CFString>(kLongText);
    // The width 60 wraps the text onto more than two lines. The width 0 gives a single line, shown
    // by the height of about one line and a width over 500.
    const CGSize narrow = CoreGraphics::GetThemeTextSize(text, 60, 1, 0, 0);
    const CGSize wide = CoreGraphics::GetThemeTextSize(text, 0, 1, 0, 0);
    const qreal lineHeight = QFontMetricsF(*theme::fontForId(1)).height();
    EXPECT_GT(narrow.height, 2 * lineHeight);
    EXPECT_LE(narrow.width, 60);
    EXPECT_NEAR(wide.height, lineHeight, 1);
    EXPECT_GT(wide.width, 500);
}

TEST(CGContextThemeText, FillColourBecomesTheThemeTextColour)
{
    const auto context = bitmap(20, 20);
    context->SetFillColor(rgb(1, 0, 0));
    // Colour -2 is white in the theme table. Drawing the theme text leaves the fill colour white,
    // so the later FillRect paints white, not the red set before it.
    context->DrawThemeText(QStringLiteral("x"), rect(0, 0, 20, 20), 0, -2, 0, 0, 1);
    context->FillRect(rect(0, 0, 20, 20));
    EXPECT_EQ(colorAt(pixelsOf(context), 10, 10), QColor(Qt::white));
}

TEST(CGContextThemeText, FlushesPlaceTheLineAndFlippedContextsStayUpright)
{
    struct Case
    {
        const char *what;
        int horizontal;
        bool flipped;
    };
    const Case cases[] = {
        {"left", 0, false}, {"centre", 1, false}, {"right", 2, false}, {"left, flipped", 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto context = bitmap(300, 200);
        if (c.flipped)
            context->flipContext();
        // The arguments after the rectangle are font id 0, colour -1 (black), the horizontal flush
        // of the case, and vertical flush 0.
        context->DrawThemeCFString(std::make_shared<CFString>(QStringLiteral("TTT")),
                                   rect(0, 20, 300, 100),
                                   0,
                                   -1,
                                   c.horizontal,
                                   0,
                                   0);
        const QImage out = pixelsOf(context);
        const QRect ink = inkBox(out);
        ASSERT_FALSE(ink.isEmpty());
        // Vertical flush 0 puts the line at the top of the box (rows from 20 on).
        EXPECT_GE(ink.top(), 20);
        EXPECT_LT(ink.bottom(), 45);
        // Under 0.3 means the bars of "TTT" lie at the top of the ink, so the text is upright,
        // flipped context included.
        EXPECT_LT(heaviestRow(out), 0.3);
        const int centre = ink.center().x();
        // Flush 0 keeps the ink's centre near the left edge, 1 keeps it near the middle (150) of
        // the 300-wide box, and 2 keeps it near the right edge.
        if (c.horizontal == 0)
            EXPECT_LT(centre, 60);
        else if (c.horizontal == 1)
            EXPECT_NEAR(centre, 150, 6);
        else
            EXPECT_GT(centre, 240);
    }
}

TEST(ThemeTables, NumbersMapToTheDesktopTheme)
{
    EXPECT_EQ(theme::textColor(-2), QColor(Qt::white));
    EXPECT_EQ(theme::textColor(-1), QColor(Qt::black));
    ASSERT_TRUE(theme::textColor(12) && theme::textColor(13) && theme::textColor(14));
    // Colours 12 and 14 must differ from each other.
    EXPECT_NE(*theme::textColor(12), *theme::textColor(14));
    EXPECT_EQ(theme::textColor(48), QGuiApplication::palette().color(QPalette::WindowText));
    // The inactive window and header texts (the welcome window's entries) are greyed yet read on
    // the window's background: a contrast of at least 4.5 : 1, and not the active text.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            // sRGB channel linearisation for relative luminance; the ratio below then runs from 1
            // up to 21, for black on white, 1.05 / 0.05.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    for (const int inactive : {2, 4, 6, 8, 10}) {
        SCOPED_TRACE(inactive);
        ASSERT_TRUE(theme::textColor(inactive));
        const double a = luminance(*theme::textColor(inactive)) + 0.05;
        const double b = luminance(window) + 0.05;
        EXPECT_GE(std::max(a, b) / std::min(a, b), 4.5);
        // Each inactive colour must differ from the active colour just below its number.
        EXPECT_NE(*theme::textColor(inactive), *theme::textColor(inactive - 1));
    }
    // Unknown numbers give an empty optional, for text colours, brush colours and font ids alike.
    EXPECT_FALSE(theme::textColor(9999));
    EXPECT_EQ(theme::brushColor(15), QGuiApplication::palette().color(QPalette::Base));
    EXPECT_EQ(theme::brushColor(32), QGuiApplication::palette().color(QPalette::Window));
    EXPECT_FALSE(theme::brushColor(-7));

    struct FontCase
    {
        int id, pixels;
        bool bold;
    };
    // Ids 0 and 4 are 13 pixels and ids 1 and 2 are 11, with ids 2 and 4 bold.
    for (const FontCase c : {FontCase{0, 13, false},
                             FontCase{1, 11, false},
                             FontCase{2, 11, true},
                             FontCase{4, 13, true}}) {
        SCOPED_TRACE(c.id);
        const std::optional<QFont> font = theme::fontForId(c.id);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->pixelSize(), c.pixels);
        EXPECT_EQ(font->bold(), c.bold);
    }
    EXPECT_FALSE(theme::fontForId(77));
}

TEST_F(LegacyModeTest, SetTextFontSelectsTheFontInTheSurface)
{
    const auto context = bitmap(100, 50);
    context->SetTextFont(QStringLiteral("SmallSystem"), 30);
    // In legacy mode the context reports a text height of 0 after setting the font; the font is
    // found selected in the surface state instead.
    EXPECT_EQ(context->TextHeight(), 0);
    ASSERT_TRUE(context->Handle->gs.hasSelectedFont);
    // "SmallSystem" selects the theme font with id 1.
    EXPECT_EQ(context->Handle->gs.selectedFont, *theme::fontForId(1));
}
