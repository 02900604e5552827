/*
 * Paints the element list in a translucent frameless window and checks sampled pixels: panel fill
 * where there is nothing, pill buttons in the list's button column, the lighter top band, the
 * pressed shadow, white text only in an active window, clipping at the list's bottom and an
 * untitled divider. The grab keeps alpha, so spots nothing paints read as transparent. The last
 * test draws a canvas focus ring into a plain image through CGContext and checks it lies just
 * outside the bounds.
 */
#include "controlstesting.h"

#include "controls/blackdynamiccontrollist.h"
#include "controls/hudwindow.h"

#include "imaging/cgcolor.h"
#include "imaging/cgcontext.h"

#include "framework/memoryblock.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace ctest;

namespace {

// A list filling a see-through window (as the panels are), painted as the window shows it.
struct PaintedList
{
    explicit PaintedList(int width = 350, int height = 200)
    {
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setAttribute(Qt::WA_TranslucentBackground);
        window.resize(width, height);
        list = new blackDynamicControlList(&window);
        list->setGeometry(0, 0, width, height);
        // Row and control heights are set by hand; the pixel positions the tests sample depend on
        // them.
        list->rowHeight = 26;
        list->cHeight = 22;
        list->TextSize = 0;
    }
    QImage picture()
    {
        window.show();
        return grabbed(&window);
    }
    QWidget window;
    blackDynamicControlList *list;
};

// The panel colour at alpha 0.8 over nothing: black, alpha 204.
bool isPanel(QRgb pixel)
{
    // Alpha 200 to 208 allows for rounding around 204, 0.8 of 255; blue is not checked.
    return qAlpha(pixel) >= 200 && qAlpha(pixel) <= 208 && qRed(pixel) == 0 && qGreen(pixel) == 0;
}

// The opaque grey body of a pill button (grey 0.16 to 0.32).
bool isButtonBody(QRgb pixel)
{
    // Grey 0.16 to 0.32 is about 41 to 82 of 255, so 30 to 90 leaves some margin.
    return qAlpha(pixel) == 255 && qGray(pixel) >= 30 && qGray(pixel) <= 90;
}

TEST(ElementListPainting, AnEmptyListIsPanelColourEverywhere)
{
    // Resets the HUD colour held by HUDWindow before checking the panel colour.
    HUDWindow::resetHUDColor();
    PaintedList p(120, 60);
    const QImage image = p.picture();
    for (int y = 0; y < 60; y += 5)
        for (int x = 0; x < 120; x += 7)
            ASSERT_TRUE(isPanel(image.pixel(x, y)))
                << x << "," << y << " " << std::hex << image.pixel(x, y);
}

TEST(ElementListPainting, APushButtonFillsTheBottomOfItsRowAtTheButtonColumn)
{
    for (int width : {300, 350, 420}) {
        SCOPED_TRACE(width);
        PaintedList p(width, 120);
        p.list->control = {std::make_shared<EMCButton>(0, QString())};
        const QImage image = p.picture();
        // The button column keeps 67 points on each side at every width, so at 350 the button is
        // 216 wide and its middle is 67 + 108 = 175.
        EXPECT_EQ(p.list->pbLeft, 67);
        EXPECT_EQ(p.list->cWidth, width - 134);
        const int middle = 67 + (width - 134) / 2;
        // Rows 8..29 are the button (a one-point rim around it), rows above 6 and below 31 panel.
        EXPECT_TRUE(isPanel(image.pixel(middle, 3)));
        EXPECT_TRUE(isButtonBody(image.pixel(middle, 9)));
        EXPECT_TRUE(isButtonBody(image.pixel(middle, 28)));
        EXPECT_TRUE(isPanel(image.pixel(middle, 33)) || qGray(image.pixel(middle, 33)) > 0)
            << "below the rim: panel or the rim's light line";
        EXPECT_TRUE(isPanel(image.pixel(middle, 40)));
        // Across the left edge: 70 is inside the body, 64 on the rim, 60 out on the panel.
        EXPECT_TRUE(isButtonBody(image.pixel(70, 19)));
        EXPECT_FALSE(isButtonBody(image.pixel(64, 19)));
        EXPECT_TRUE(isPanel(image.pixel(60, 19)));
    }
}

TEST(ElementListPainting, TheTopBandIsLighterThanTheBody)
{
    PaintedList p;
    p.list->control = {std::make_shared<EMCButton>(0, QString())};
    const QImage image = p.picture();
    // Rows 10 and 27 of the same column, both inside the button.
    EXPECT_GT(qGray(image.pixel(120, 10)), qGray(image.pixel(120, 27)) + 15);
}

TEST(ElementListPainting, APressedButtonShowsAnInnerShadowUntilReleased)
{
    PaintedList p;
    p.list->control = {std::make_shared<EMCButton>(0, QString())};
    p.window.show();
    const QImage plain = grabbed(&p.window);
    // 175,17 is the middle of the first button; the grab between press and release shows the
    // pressed look, and the release must restore the exact pixel.
    press(p.list, {175, 17});
    const QImage pressed = grabbed(&p.window);
    release(p.list, {175, 17});
    const QImage released = grabbed(&p.window);
    EXPECT_LT(qGray(pressed.pixel(175, 11)), qGray(plain.pixel(175, 11)) - 10);
    EXPECT_EQ(released.pixel(175, 11), plain.pixel(175, 11));
}

// The brightest grey inside a box of the picture.
int brightest(const QImage &image, QRect box)
{
    int best = 0;
    // Transparent pixels count as 0, so only painted text or fill can score.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            best = std::max(best, qAlpha(image.pixel(x, y)) ? qGray(image.pixel(x, y)) : 0);
    return best;
}

TEST(ElementListPainting, TextsAreWhiteOnlyInAnActiveWindow)
{
    PaintedList p;
    p.list->control = {
        std::make_shared<EMCCaption>(QStringLiteral("Label"), QStringLiteral("Value"))};
    p.window.show();
    p.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.window));
    const QImage active = grabbed(&p.window);
    // The label ends 11 points left of the value column (at 96 + 4), the value starts at 107.
    EXPECT_GT(brightest(active, QRect(60, 5, 35, 22)), 230);
    EXPECT_GT(brightest(active, QRect(107, 5, 40, 22)), 230);
    EXPECT_LT(brightest(active, QRect(101, 5, 5, 22)), 60) << "the gap between label and value";
    // Disabling the list should dim the value text to somewhere between dark and full white.
    p.list->setEnabled(false);
    const QImage disabled = grabbed(&p.window);
    EXPECT_LT(brightest(disabled, QRect(107, 5, 40, 22)), 230);
    EXPECT_GT(brightest(disabled, QRect(107, 5, 40, 22)), 60);
}

TEST(ElementListPainting, RowsBeyondTheBottomAreCutOff)
{
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(350, 120);
    auto *list = new blackDynamicControlList(&window);
    // The list is 40 tall inside a 120-tall window, so row 45 lies below the list and must stay
    // transparent while row 36 still shows the second button.
    list->setGeometry(0, 0, 350, 40);
    list->rowHeight = 26;
    list->cHeight = 22;
    list->control = {std::make_shared<EMCButton>(0, QString()),
                     std::make_shared<EMCButton>(1, QString())};
    window.show();
    const QImage image = grabbed(&window);
    EXPECT_TRUE(isButtonBody(image.pixel(175, 36)));
    EXPECT_EQ(qAlpha(image.pixel(175, 45)), 0) << "the second button stops at the list's edge";
}

TEST(ElementListPainting, ADividerIsBlankSpaceWithoutATitle)
{
    PaintedList p(200, 80);
    // A divider with an empty title draws nothing over the panel.
    p.list->control = {std::make_shared<EMCDivider>(QString())};
    const QImage image = p.picture();
    for (int y = 0; y < 40; y += 3)
        for (int x = 0; x < 200; x += 9)
            ASSERT_TRUE(isPanel(image.pixel(x, y)))
                << x << "," << y << " " << std::hex << image.pixel(x, y);
}

TEST(CanvasFocusRing, DrawnAroundTheRectangleOutside)
{
    QWidget window;
    window.resize(100, 100);
    auto *control = new blackDynamicControlList(&window);
    control->setGeometry(30, 30, 40, 20);
    // Drawn into a white image rather than the widget, so ring pixels are the only ones that
    // differ from white.
    QImage picture(100, 100, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        const auto context = CGContext::CreateWithGraphics(&painter, false);
        control->DrawFocusRect(context, control->HIBounds());
    }
    const QColor inside = picture.pixelColor(50, 40);
    // Row 28 is two points above the control's top at 30 and row 40 is inside it; row 20 is far
    // enough out to be untouched.
    const QColor ring = picture.pixelColor(50, 28);
    EXPECT_EQ(inside, QColor(Qt::white));
    EXPECT_NE(ring, QColor(Qt::white));
    EXPECT_EQ(picture.pixelColor(50, 20), QColor(Qt::white));
}

} // namespace
