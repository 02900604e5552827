// The drawing context inside a real window's paint event (a raster window of the GUI module).

#include "cgcontexttesting.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

#include <functional>

using namespace cgtest;

namespace {

// PaintedWindow clears the whole window to white on every paint event, then runs the optional
// paint callback with the event's painter. It counts the finished events so a caller can wait
// until the callback has run at least once.
class PaintedWindow : public QRasterWindow
{
public:
    std::function<void(QPainter &)> paint;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The white fill gives every pixel the callback leaves alone a known colour, which the
        // tests read back as white.
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
        if (paint)
            paint(painter);
        // The count goes up only after the callback, so paints > 0 means a whole callback has run.
        ++paints;
    }
};

// Shows the window, waits for its first paint and grabs what it shows.
QImage paintAndGrab(PaintedWindow &window)
{
    window.resize(200, 100);
    window.show();
    // Both waits return an empty QImage on timeout, and the tests stop on isNull() before they
    // read any pixel.
    if (!QTest::qWaitForWindowExposed(&window))
        return QImage();
    if (!QTest::qWaitFor([&] { return window.paints > 0; }))
        return QImage();
    // The grab is converted to one fixed format so pixel() reads the same way whatever format the
    // screen delivers.
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

TEST(CGContextWindow, RectangleLandsByTheCorrectionRuleInAPaintEvent)
{
    PaintedWindow window;
    // The shared_ptr keeps the context alive after the paint event ends, so its size can be
    // checked afterwards.
    std::shared_ptr<CGContext> made;
    window.paint = [&](QPainter &painter) {
        made = CGContext::CreateWithGraphics(&painter, true);
        if (!made)
            return;
        made->SetFillColor(rgb(1, 0, 0));
        made->FillRect(rect(10, 20, 30, 40));
        made->Close();
    };
    const QImage shown = paintAndGrab(window);
    ASSERT_FALSE(shown.isNull());
    ASSERT_TRUE(made);
    // The context takes the window's 200 x 100 size. The asserts place the rectangle's corner at
    // (10, 20) from the top left: (15, 25) lies inside, (15, 15) lies above it and (45, 25) lies
    // to its right.
    EXPECT_EQ(made->GetSize(), (CGSize{200, 100}));
    EXPECT_EQ(QColor(shown.pixel(15, 25)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(15, 15)), QColor(Qt::white));
    EXPECT_EQ(QColor(shown.pixel(45, 25)), QColor(Qt::white));
}

TEST(CGContextWindow, WindowContextExistsOnlyDuringThePaintEvent)
{
    PaintedWindow window;
    // Outside a paint event no window context can be made.
    EXPECT_EQ(CGContext::CreateWithWindow(&window), nullptr);
    bool madeInPaint = false;
    window.paint = [&](QPainter &painter) {
        // The paint event's own painter is done before the window context begins.
        painter.end();
        auto context = CGContext::CreateWithWindow(&window);
        madeInPaint = context != nullptr;
        if (!context)
            return;
        context->SetFillColor(rgb(0, 0, 1));
        context->FillRect(rect(0, 0, 50, 10));
    };
    const QImage shown = paintAndGrab(window);
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(madeInPaint);
    EXPECT_EQ(QColor(shown.pixel(25, 5)), QColor(Qt::blue));
    // The band covers only the top 10 rows, so a fill drawn from the bottom edge would turn (25,
    // 95) blue.
    EXPECT_NE(QColor(shown.pixel(25, 95)), QColor(Qt::blue));
}
