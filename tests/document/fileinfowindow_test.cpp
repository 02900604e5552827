/*
 * Tests the file-information panel at two levels. The fileinfopainter functions are checked on
 * their own: layout places a fitted thumbnail and label/value rows on a canvas at a scroll offset,
 * and paint draws them, checked by sampling pixels. FileInfoWindow is then driven through its
 * instance: frame and control geometry, DisplayItem and AddData filling rows, and wheel scrolling.
 * Further tests cover the frame stored on close and restored on open, and opening from the main
 * window by Get Info, selection and double-click. The panel fixture closes the panel and flushes
 * deferred deletes before the window fixture's own TearDown.
 */
#include "documentfixture.h"

#include "document/fileinfopainter.h"
#include "document/fileinfowindow.h"
#include "document/mainwindow.h"
#include "document/photodocument.h"
#include "document/copylistbox.h"

#include "controls/cghudscrollbar.h"
#include "controls/cgrecthelper.h"
#include "engine/photofusionengine.h"
#include "framework/collection.h"
#include "framework/pair.h"
#include "imaging/cgimage.h"
#include "kit/progress.h"
#include "platform/cfarray.h"
#include "platform/cfnumber.h"
#include "platform/cfpreferences.h"
#include "platform/cfstring.h"
#include "platform/prefs.h"

#include <QApplication>
#include <QScreen>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

namespace {

using fileinfopainter::Rows;

// The panel's list area at its opening size; the frame test shows it at (0, 19) with this size.
const QSize kCanvas(330, 381);

Rows someRows(int count)
{
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.append({QStringLiteral("Label %1:").arg(i), QStringLiteral("value %1").arg(i)});
    return rows;
}

std::shared_ptr<CGImage> photo(int width, int height, QColor colour = Qt::darkCyan)
{
    QImage pixels(width, height, QImage::Format_RGB32);
    pixels.fill(colour);
    return CGImage::createWithPicture(pixels);
}

void keep(const QImage &image, const QString &name)
{
    // Pictures go to the test artefact folder so they can be looked at after a run; a failed save
    // only fails the expectation.
    EXPECT_TRUE(
        image.save(testenv::artefactFolder(QStringLiteral("document")) + QLatin1Char('/') + name));
}

// Counts pixels of a rectangle that are nearly white (text) on the black background.
int whitePixels(const QImage &image, const QRect &area)
{
    // The rectangle is clamped to the image, so parts outside it are not counted. A gray level
    // above 160 counts as text.
    int count = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            count += qGray(image.pixel(x, y)) > 160 ? 1 : 0;
    return count;
}

} // namespace

TEST(FileInfoPainter, ThumbnailIsFittedIntoTheBoxAndRowsFollowIt)
{
    const QFont font = fileinfopainter::font();
    struct Case
    {
        QSize image;
        QRectF thumbnail;
    };
    // The box is 310 wide, from x 10 to 320 of the 330 canvas, and 232 high. The photo is scaled
    // to fit and centred across. Worked: 3000 x 2000 is bound by the width and becomes 310 x
    // 206.67. For 4000 x 3000 the full width would need 232.5 in height, so the height binds:
    // 309.33 wide at x 10.33.
    const Case cases[] = {
        {QSize(3000, 2000), QRectF(10, 0, 310, 310.0 * 2000 / 3000)},
        // A small square photo is enlarged to the box height and centred.
        {QSize(100, 100), QRectF((310 - 232) / 2.0 + 10, 0, 232, 232)},
        // A 4:3 photo fills the 310 x 232 box on its height (232.5 is rounded down).
        {QSize(4000, 3000), QRectF((310 - 232 * 4 / 3.0) / 2 + 10, 0, 232 * 4 / 3.0, 232)},
        {QSize(1000, 3000), QRectF((310 - 232 / 3.0) / 2 + 10, 0, 232 / 3.0, 232)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width() << "x" << c.image.height());
        const auto layout = fileinfopainter::layout(kCanvas, c.image, someRows(2), 0, font);
        EXPECT_NEAR(layout.thumbnail.x(), c.thumbnail.x(), 0.01);
        EXPECT_NEAR(layout.thumbnail.y(), 0, 0.01);
        EXPECT_NEAR(layout.thumbnail.width(), c.thumbnail.width(), 0.01);
        EXPECT_NEAR(layout.thumbnail.height(), c.thumbnail.height(), 0.01);
        ASSERT_EQ(layout.rows.size(), 2);
        // Rows start 10 below the thumbnail. The label column is at x 41, 80 wide and 14 high; the
        // value column is at x 125 and 180 wide, leaving 4 points between them.
        EXPECT_NEAR(layout.rows[0].label.top(), c.thumbnail.height() + 10, 0.01);
        EXPECT_EQ(layout.rows[0].label, QRectF(41, layout.rows[0].label.top(), 80, 14));
        EXPECT_EQ(layout.rows[0].value.left(), 125);
        EXPECT_EQ(layout.rows[0].value.width(), 180);
        // Each row starts where the previous value ends, so a value that wraps pushes every later
        // row down.
        EXPECT_NEAR(layout.rows[1].label.top(),
                    layout.rows[0].label.top() + layout.rows[0].value.height(),
                    0.01);
    }
}

TEST(FileInfoPainter, RowHeightsContentAndScrollRange)
{
    const QFont font = fileinfopainter::font();
    const QSize image(3000, 2000);
    const qreal th = 310.0 * 2000 / 3000;

    // No rows: the thumbnail and 24 points under it.
    auto empty = fileinfopainter::layout(kCanvas, image, {}, 0, font);
    // Worked: int(206.67 + 24) is 230, shorter than the 381-high canvas, so the scroll maximum is
    // 0.
    EXPECT_EQ(empty.contentHeight, int(th + 24));
    EXPECT_EQ(empty.scrollMaximum, 0);

    // A short value keeps the 14-point row; a long one wraps and makes its row taller.
    const QString longValue = QStringLiteral("This statue of the sixteenth President depicts a "
                                             "nineteen foot high seated figure of marble");
    Rows rows = {{"Name:", "a.jpg"}, {"Description:", longValue}, {"Kind:", "JPEG image"}};
    auto wrapped = fileinfopainter::layout(kCanvas, image, rows, 0, font);
    EXPECT_EQ(wrapped.rows[0].value.height(), 14);
    EXPECT_GT(wrapped.rows[1].value.height(), 2 * 13);
    // The third row starts right under the wrapped value, not one 14-point row down.
    EXPECT_EQ(wrapped.rows[2].label.top(),
              wrapped.rows[1].label.top() + wrapped.rows[1].value.height());
    // A web address without blanks wraps inside itself rather than running out of the column.
    const QString address = QStringLiteral("https://example.org/") + QString(120, QLatin1Char('x'));
    EXPECT_GT(fileinfopainter::valueHeight(address, font), 14);

    // Long lists scroll; at the end the last row stands 14 points above the canvas's bottom.
    const Rows many = someRows(40);
    const auto top = fileinfopainter::layout(kCanvas, image, many, 0, font);
    ASSERT_GT(top.scrollMaximum, 0);
    // The scroll maximum is the content height minus the canvas height, so at the maximum the
    // content's end meets the canvas's bottom.
    EXPECT_EQ(top.scrollMaximum, top.contentHeight - kCanvas.height());
    const auto end = fileinfopainter::layout(kCanvas, image, many, top.scrollMaximum, font);
    EXPECT_NEAR(end.rows.last().value.bottom(), kCanvas.height() - 14, 1.0);
    // Scrolling moves the whole content, thumbnail included, up by the offset.
    EXPECT_NEAR(end.thumbnail.top(), -top.scrollMaximum, 0.01);
}

TEST(FileInfoPainter, PaintsThumbnailLabelsRightAndValuesLeft)
{
    const QFont font = fileinfopainter::font();
    const Rows rows = {{"Name:", "photo.jpg"},
                       {" ", " "},
                       {"Image Info", " "},
                       {"A label far wider than its column:", "x"}};
    const auto layout = fileinfopainter::layout(kCanvas, QSize(300, 200), rows, 0, font);
    QImage canvas(kCanvas, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    QImage thumb(300, 200, QImage::Format_RGB32);
    thumb.fill(QColor(200, 30, 40));
    {
        QPainter painter(&canvas);
        fileinfopainter::paint(painter, layout, thumb, rows, font);
    }
    keep(canvas, QStringLiteral("fileinfo-painter.png"));

    // (165, 100) lies inside the thumbnail: 300 x 200 fits the box on its width as 310 x 206.67
    // from x 10, while x 5 lies left of it.
    EXPECT_EQ(canvas.pixelColor(165, 100), QColor(200, 30, 40));
    EXPECT_EQ(canvas.pixelColor(5, 100), QColor(Qt::black)); // left of the thumbnail
    const QRect label0 = layout.rows[0].label.toAlignedRect();
    const QRect value0 = layout.rows[0].value.toAlignedRect();
    // The label is flush right against its box's right edge, the value flush left.
    EXPECT_GT(whitePixels(canvas, QRect(label0.right() - 20, label0.top(), 20, 14)), 0);
    EXPECT_EQ(whitePixels(canvas, QRect(label0.left(), label0.top(), 20, 14)), 0);
    EXPECT_GT(whitePixels(canvas, QRect(value0.left(), value0.top(), 20, 14)), 0);
    // The spacer row is blank; the section title stands alone in the label column.
    EXPECT_EQ(
        whitePixels(canvas, layout.rows[1].label.united(layout.rows[1].value).toAlignedRect()), 0);
    EXPECT_GT(whitePixels(canvas, layout.rows[2].label.toAlignedRect()), 0);
    EXPECT_EQ(whitePixels(canvas, layout.rows[2].value.toAlignedRect()), 0);
    // A label wider than its column runs out to the left instead of being cut.
    const QRect wide = layout.rows[3].label.toAlignedRect();
    // The strip from the canvas's left edge up to the label box can hold text only if the label
    // ran out to the left.
    EXPECT_GT(whitePixels(canvas, QRect(0, wide.top(), wide.left(), 14)), 0);
}

namespace {

class FileInfoWindowTest : public documenttest::WindowTest
{
protected:
    void TearDown() override
    {
        closePanel();
        documenttest::WindowTest::TearDown();
    }

    static void closePanel()
    {
        // isOpen is static, so the check needs no instance; calling instance() with none open
        // would make a new panel, as the first panel test shows.
        if (FileInfoWindow::isOpen)
            FileInfoWindow::instance().close();
        EXPECT_TRUE(QTest::qWaitFor([] { return !FileInfoWindow::isOpen; }, 5000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static std::shared_ptr<CFArray> array(std::initializer_list<Variant> items)
    {
        return std::make_shared<CFArray>(std::make_shared<Collection>(items));
    }

    static QString url(const QString &file) { return QUrl::fromLocalFile(file).toString(); }
};

} // namespace

TEST_F(FileInfoWindowTest, PanelHasItsDesignedFrameAndControls)
{
    FileInfoWindow &panel = FileInfoWindow::instance();
    EXPECT_TRUE(FileInfoWindow::isOpen);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(panel.ResizableHUD);
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Untitled"));
    EXPECT_EQ(panel.size(), QSize(350, 400));
    EXPECT_EQ(panel.minimumSize(), QSize(350, 366));
    EXPECT_EQ(panel.maximumWidth(), 350);
    // The canvas sits under a 19-point strip and is 20 narrower than the panel. The scroll bar
    // beside it starts at 26 and ends 25 above the bottom; both grow with the height, as the
    // resize to 600 shows, while the width stays 350.
    EXPECT_EQ(panel.CGRectHelper1()->geometry(), QRect(0, 19, 330, 381));
    EXPECT_EQ(panel.myBar()->geometry(), QRect(330, 26, 16, 349));
    EXPECT_EQ(&FileInfoWindow::instance(), &panel); // one at a time

    panel.show();
    panel.resize(350, 600);
    EXPECT_EQ(panel.CGRectHelper1()->geometry(), QRect(0, 19, 330, 581));
    EXPECT_EQ(panel.myBar()->geometry(), QRect(330, 26, 16, 549));
}

TEST_F(FileInfoWindowTest, DisplayItemFillsTitleRowsAndPicture)
{
    FileInfoWindow &panel = FileInfoWindow::instance();
    // mousePosition is replaced so the panel sees a fixed pointer position instead of the real
    // one.
    panel.mousePosition = [] {
        return QPoint(200, 200);
    };
    const QString file = testenv::testdata(QStringLiteral("meta/ReaganSmallPng.png"));
    const auto image = photo(200, 130);
    panel.DisplayItem(url(file), image);
    EXPECT_TRUE(panel.hasDisplayed);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("ReaganSmallPng.png info"));
    EXPECT_EQ(panel.MyImage, image);
    ASSERT_FALSE(panel.data.empty());
    EXPECT_EQ(panel.rows().first(),
              qMakePair(QStringLiteral("Name:"), QStringLiteral("ReaganSmallPng.png")));
    // Rows are held as system strings.
    EXPECT_TRUE(panel.data.front()->Right().ObjectValue<CFString>());

    // A pasted picture: no rows, the picture stays, the generic title.
    const auto pasted = photo(64, 64, Qt::yellow);
    // An address that is no file clears the rows but keeps the new picture.
    panel.DisplayItem(QStringLiteral("https://example.org/p.jpg"), pasted);
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("File Information"));
    EXPECT_TRUE(panel.data.empty());
    EXPECT_EQ(panel.MyImage, pasted);

    // AddData keeps the same rule as rowsFor: an empty value adds nothing, and a single blank
    // makes a row.
    panel.AddData(QStringLiteral("Empty:"), QString());
    EXPECT_TRUE(panel.data.empty());
    panel.AddData(QStringLiteral("Blank:"), QStringLiteral(" "));
    EXPECT_EQ(panel.data.size(), 1u);
}

TEST_F(FileInfoWindowTest, WheelAndScrollBarMoveTheList)
{
    FileInfoWindow &panel = FileInfoWindow::instance();
    panel.mousePosition = [] {
        return QPoint(100, 100);
    };
    panel.DisplayItem(QStringLiteral("https://example.org/p.jpg"), photo(300, 200));
    for (const auto &row : someRows(60))
        panel.AddData(row.first, row.second);
    // Sixty rows make the list longer than the canvas. The repaint recomputes the layout, and the
    // test waits until the bar's maximum equals the layout's.
    panel.CGRectHelper1()->repaint();
    const int maximum = panel.currentLayout().scrollMaximum;
    ASSERT_GT(maximum, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.myBar()->Maximum() == maximum; }, 5000));

    // The event is sent at the widget's centre with both a pixel delta and an angle delta in
    // eighths of a degree.
    const auto turn = [](QWidget *target, QPoint pixels, QPoint angle) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(at,
                          target->mapToGlobal(at),
                          pixels,
                          angle,
                          Qt::NoButton,
                          Qt::NoModifier,
                          Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(target, &event);
    };
    const auto wheel = [&](int pixels) {
        // The angle is eight times the pixels, so both readings agree. Worked: -30 pixels, or -240
        // angle units at 15 points per 120, both move 30 points.
        turn(panel.CGRectHelper1(), QPoint(0, pixels), QPoint(0, pixels * 8));
    };
    // A negative delta raises the scroll value, and the thumbnail moves up by the same amount.
    wheel(-30); // toward the user: down
    EXPECT_EQ(panel.myBar()->Value(), 30);
    EXPECT_EQ(panel.currentLayout().thumbnail.top(), -30);
    wheel(10);
    EXPECT_EQ(panel.myBar()->Value(), 20);
    // Huge turns stop at the ends: the value stays between 0 and the maximum.
    wheel(-100000);
    EXPECT_EQ(panel.myBar()->Value(), maximum);
    wheel(100000);
    EXPECT_EQ(panel.myBar()->Value(), 0);

    // One step however the wheel is turned, over the list or over the scroll bar beside it: a
    // notch is 15 points, a touchpad's pixels are points.
    struct Turn
    {
        const char *what;
        bool overBar;
        QPoint pixels;
        QPoint angle;
        int step;
    };
    // A notch is 120 angle units and moves 15 points, whichever widget receives it. The pixel
    // cases pair -7 pixels with -56 angle units, which the notch rule would also turn into 7
    // points.
    const Turn turns[] = {
        {"notch over the list", false, {}, {0, -120}, 15},
        {"notch over the bar", true, {}, {0, -120}, 15},
        {"notch back over the bar", true, {}, {0, 120}, -15},
        {"pixels over the list", false, {0, -7}, {0, -56}, 7},
        {"pixels over the bar", true, {0, -7}, {0, -56}, 7},
    };
    for (const Turn &t : turns) {
        SCOPED_TRACE(t.what);
        const int before = panel.myBar()->Value();
        turn(t.overBar ? static_cast<QWidget *>(panel.myBar()) : panel.CGRectHelper1(),
             t.pixels,
             t.angle);
        EXPECT_EQ(panel.myBar()->Value() - before, t.step);
    }

    // A shorter list pulls the scroll value down to the new end.
    wheel(-100000);
    // Cutting the rows to two makes the content fit, so the repaint drops the maximum to 0 and
    // pulls the value down with it.
    panel.data.resize(2);
    panel.CGRectHelper1()->repaint();
    EXPECT_EQ(panel.myBar()->Maximum(), 0);
    EXPECT_EQ(panel.myBar()->Value(), 0);
}

TEST_F(FileInfoWindowTest, FrameIsStoredOnCloseAndRestoredOnOpen)
{
    {
        FileInfoWindow &panel = FileInfoWindow::instance();
        panel.mousePosition = [] {
            return QPoint(100, 100);
        };
        panel.DisplayItem(QStringLiteral("https://example.org/p.jpg"), photo(30, 20));
        panel.setGeometry(60, 70, 350, 450);
        panel.close();
        EXPECT_FALSE(FileInfoWindow::isOpen);
    }
    // The stored frame is top, left and height, in that order; the width is fixed at 350, so it is
    // not stored.
    const auto stored = Prefs::fileInfoWindowSize();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->Count(), 3);
    EXPECT_EQ(CFNumber::ConvertToInteger(stored->GetValue(0), true), 70);  // top
    EXPECT_EQ(CFNumber::ConvertToInteger(stored->GetValue(1), true), 60);  // left
    EXPECT_EQ(CFNumber::ConvertToInteger(stored->GetValue(2), true), 450); // height
    closePanel();

    FileInfoWindow &again = FileInfoWindow::instance();
    EXPECT_TRUE(FileInfoWindow::isOpen);
    // A panel made after the old one was destroyed starts with hasDisplayed false.
    EXPECT_FALSE(again.hasDisplayed); // a new panel fades in again
    EXPECT_EQ(again.geometry(), QRect(60, 70, 350, 450));
}

TEST_F(FileInfoWindowTest, AStoredFrameThatIsNoFrameIsIgnored)
{
    struct Case
    {
        const char *what;
        std::function<void()> store;
    };
    // Each stored value fails to be a frame: a wrong count, texts instead of numbers, no items, or
    // a text in place of an array. The panel must fall back to 350 x 400 without throwing and
    // without leaving anything in unhandled.
    const Case cases[] = {
        {"two numbers",
         [] {
             Prefs::setFileInfoWindowSize(array({Variant(10), Variant(20)}));
         }},
        {"texts",
         [] {
             Prefs::setFileInfoWindowSize(array({"a", "b", "c"}));
         }},
        {"empty array",
         [] {
             Prefs::setFileInfoWindowSize(array({}));
         }},
        {"a text",
         [] {
             CFPreferences::setStringValue(QStringLiteral("FileInfoWindow.Size"),
                                           QStringLiteral("10,20,300"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.store();
        FileInfoWindow *panel = nullptr;
        EXPECT_NO_THROW(panel = &FileInfoWindow::instance());
        EXPECT_EQ(panel->size(), QSize(350, 400));
        EXPECT_TRUE(unhandled.isEmpty()) << unhandled.join('\n').toStdString();
        // Each case deletes its panel, so the next instance() call makes a new one that reads the
        // stored value again.
        delete panel;
    }

    // A frame far off every screen is brought back onto one.
    Prefs::setFileInfoWindowSize(array({Variant(-90000), Variant(90000), Variant(500)}));
    FileInfoWindow &panel = FileInfoWindow::instance();
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->availableGeometry().intersects(panel.geometry()));
    EXPECT_EQ(panel.width(), 350);
}

TEST_F(FileInfoWindowTest, GetInfoDoubleClickAndSelectionFillThePanel)
{
    MainWindow &w = window();
    w.show();
    w.AddPhotos(documenttest::photos(QStringLiteral("brackets/rx100_tiny"),
                                     {"DSC08196.JPG", "DSC08197.JPG"}),
                true);
    ASSERT_EQ(w.document().count(), 2);
    // The batch's progress sheet closes first, so the panel's steps are not mixed with it.
    ASSERT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
    EXPECT_FALSE(FileInfoWindow::isOpen);

    // Selecting while the panel is closed opens nothing.
    w.photoList()->setCurrentIndex(w.document().index(0));
    EXPECT_FALSE(FileInfoWindow::isOpen);

    EXPECT_TRUE(w._FileGetInfo_Action());
    ASSERT_TRUE(FileInfoWindow::isOpen);
    FileInfoWindow &panel = FileInfoWindow::instance();
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("DSC08196.JPG info"));
    // The panel shows the engine's decoded image for the selected row, not a fresh read of the
    // file.
    EXPECT_EQ(panel.MyImage, w.engine().Item(0));

    // While it is open, a new selection refreshes it.
    w.photoList()->setCurrentIndex(w.document().index(1));
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("DSC08197.JPG info"));
    EXPECT_EQ(panel.MyImage, w.engine().Item(1));

    // Once closed, selections leave it alone; a double-click opens a new one.
    panel.close();
    ASSERT_TRUE(QTest::qWaitFor([] { return !FileInfoWindow::isOpen; }, 5000));
    w.photoList()->setCurrentIndex(w.document().index(0));
    EXPECT_FALSE(FileInfoWindow::isOpen);
    // The closed panel is destroyed here, so the double-click has to make a new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QRect row = w.photoList()->visualRect(w.document().index(1));
    QWidget *viewport = w.photoList()->viewport();
    const QPointF at = row.center();
    // A double-click is sent in the order Qt delivers it: press, release, press, double-click,
    // release. The buttons state holds the left button except on releases.
    for (QEvent::Type type : {QEvent::MouseButtonPress,
                              QEvent::MouseButtonRelease,
                              QEvent::MouseButtonPress,
                              QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type,
                          at,
                          viewport->mapToGlobal(at),
                          Qt::LeftButton,
                          down ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return FileInfoWindow::isOpen; }, 5000));
    EXPECT_EQ(FileInfoWindow::instance().windowTitle(), QStringLiteral("DSC08197.JPG info"));
}

TEST_F(FileInfoWindowTest, ScreenshotOfThePanelForARealPhoto)
{
    const QString file =
        testenv::testdata(QStringLiteral("meta/iptc-agency-photographer-example.jpg"));
    MainWindow &w = window();
    w.AddPhotos({shell::fileItem(file)}, true);
    ASSERT_EQ(w.document().count(), 1);
    w.photoList()->setCurrentIndex(w.document().index(0));
    ASSERT_TRUE(w._FileGetInfo_Action());
    FileInfoWindow &panel = FileInfoWindow::instance();
    panel.resize(350, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 5000));
    // A new panel fades in, so the grab waits until it is fully opaque.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.windowOpacity() == 1.0; }, 5000));
    const QStringList labels = [&] {
        QStringList out;
        for (const auto &row : panel.rows())
            out << row.first;
        return out;
    }();
    EXPECT_TRUE(labels.contains(QStringLiteral("Camera Info")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Rating:")));
    const QImage shot = panel.grab().toImage();
    keep(shot, QStringLiteral("fileinfo-panel.png"));
    if (QScreen *screen = panel.screen())
        keep(screen->grabWindow(panel.winId()).toImage(),
             QStringLiteral("fileinfo-panel-screen.png"));
    // The thumbnail: not the panel's black, in the middle of the top of the list.
    const QColor middle = shot.pixelColor(165, 19 + 60);
    EXPECT_GT(middle.red() + middle.green() + middle.blue(), 60);

    // Scrolled to the end: the camera settings come into view, the thumbnail moves up.
    ASSERT_GT(panel.myBar()->Maximum(), 0);
    panel.myBar()->setValue(panel.myBar()->Maximum());
    // Setting the bar's value scrolls the layout, so at the maximum the thumbnail's top is minus
    // that maximum.
    EXPECT_EQ(panel.currentLayout().thumbnail.top(), -panel.myBar()->Maximum());
    keep(panel.grab().toImage(), QStringLiteral("fileinfo-panel-end.png"));
}
