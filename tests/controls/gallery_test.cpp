// Pictures of every control and window of the custom-drawn family, kept under the build folder
// (artefacts/controls/) for people to look at. Run under xvfb-run, the panel and the menu are
// also photographed from the screen, as the X server shows them (without a compositor).

#include "controlstesting.h"

#include "controls/blackdynamiccontrollist.h"
#include "controls/cgbutton.h"
#include "controls/cghudscrollbar.h"
#include "controls/hudwindow.h"
#include "controls/metalbutton.h"
#include "controls/popoutwindow.h"
#include "controls/zorezudazumenu.h"

#include "imaging/cgcolor.h"
#include "imaging/cgcontext.h"
#include "imaging/cgimage.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace ctest;

namespace {

// Saves the picture and checks that it shows something: more than a handful of distinct colours
// (a plain panel photographed without a compositor is one flat colour, so those skip the check).
void keep(const QImage &image, const QString &name, bool varied = true)
{
    // The trace names the picture in any failure below.
    SCOPED_TRACE(name.toStdString());
    ASSERT_FALSE(image.isNull());
    QSet<QRgb> colours;
    // Sampling every second pixel in each direction is enough to count distinct colours.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    if (varied) {
        // Passing varied as false skips only this count; the picture is still saved.
        EXPECT_GT(colours.size(), 8);
    }
    EXPECT_TRUE(image.save(QDir(testenv::artefactFolder(QStringLiteral("controls")))
                               .absoluteFilePath(name + QStringLiteral(".png"))));
}

bool onRealScreen()
{
    // xcb is a real X server whose screen can be photographed; other platforms skip the screen
    // shots.
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

QImage screenShot(QWidget *window)
{
    // Waiting for exposure and flushing events gives the window time to be drawn before the screen
    // under it is grabbed.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    // Grabs the screen rectangle at the window's position and size, so it shows what the server
    // displays there.
    return window->screen()
        ->grabWindow(0, window->x(), window->y(), window->width(), window->height())
        .toImage();
}

std::shared_ptr<CGImage> sampleIcon()
{
    // A 32-point blue disc with a yellow centre on transparency, so the icon buttons show several
    // colours.
    QImage picture(32, 32, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(60, 140, 230));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 28, 28);
    p.setBrush(QColor(250, 200, 40));
    p.drawEllipse(10, 10, 12, 12);
    return CGImage::createWithPicture(picture);
}

TEST(ControlsGallery, Buttons)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Buttons"));
    window.resize(460, 150);
    auto *plain = new CGButton(&window);
    plain->setGeometry(20, 20, 100, 26);
    plain->setCaption(QStringLiteral("Dark button"));
    QObject::connect(plain,
                     &CGButton::CGPaint,
                     plain,
                     [plain](const std::shared_ptr<CGContext> &context,
                             int32_t &,
                             int32_t &,
                             int32_t &color,
                             int32_t &) {
                         // The handler paints its own rounded face, darker while mouseStatus is 2,
                         // and writes -2 into the colour argument it receives by reference.
                         context->SetFillColor(
                             CGColor::Grey(plain->mouseStatus() == 2 ? 0.1f : 0.25f, 1));
                         context->FillRoundRect(plain->CGBounds(), 6);
                         color = -2;
                     });
    auto *iconButton = new CGButton(&window);
    iconButton->setGeometry(140, 20, 90, 64);
    iconButton->setCaption(QStringLiteral("Photos"));
    iconButton->Icon = sampleIcon();
    auto *disabledIcon = new CGButton(&window);
    disabledIcon->setGeometry(240, 20, 50, 50);
    disabledIcon->Icon = sampleIcon();
    disabledIcon->setEnabled(false);
    auto *off = new MetalButton(&window);
    off->setGeometry(20, 100, 90, 24);
    off->setCaption(QStringLiteral("Off"));
    auto *on = new MetalButton(&window);
    on->setGeometry(130, 100, 90, 24);
    on->setCaption(QStringLiteral("On"));
    on->setValue(1);
    auto *focused = new MetalButton(&window);
    focused->setGeometry(240, 100, 90, 24);
    focused->setCaption(QStringLiteral("Focus"));
    auto *pressed = new CGButton(&window);
    pressed->setGeometry(340, 100, 100, 26);
    pressed->setCaption(QStringLiteral("Pressed"));
    // This button's face is light grey whatever its state.
    QObject::connect(
        pressed,
        &CGButton::CGPaint,
        pressed,
        [pressed](
            const std::shared_ptr<CGContext> &context, int32_t &, int32_t &, int32_t &, int32_t &) {
            context->SetFillColor(CGColor::Grey(0.8f, 1));
            context->FillRoundRect(pressed->CGBounds(), 6);
        });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus is given only after the window is active, so the focused look can show.
    focused->setFocus(Qt::TabFocusReason);
    // The press is held through the grab so the picture shows the pressed state, and released
    // afterwards.
    press(pressed, {10, 10});
    keep(grabbed(&window), QStringLiteral("buttons"));
    release(pressed, {10, 10});
}

TEST(ControlsGallery, ScrollBarsOnAPanel)
{
    HUDWindow panel;
    panel.setWindowTitle(QStringLiteral("File Info"));
    panel.ResizableHUD = true;
    panel.resize(300, 260);
    panel.move(60, 60);
    // Values as percents of each bar's maximum: maxima 100, 160 and 220 give values 0, 80 and 220,
    // thumbs at top, middle and bottom.
    const int values[] = {0, 50, 100};
    for (int i = 0; i < 3; ++i) {
        auto *bar = new CGHUDScrollBar(&panel);
        bar->setGeometry(40 + 80 * i, 40, 16, 200);
        bar->setMaximum(100 + 60 * i);
        bar->setValue(values[i] * (100 + 60 * i) / 100);
    }
    panel.show();
    keep(grabbed(&panel), QStringLiteral("hud_scrollbars"));
    if (onRealScreen())
        keep(screenShot(&panel), QStringLiteral("hud_scrollbars_screen"));
}

TEST(ControlsGallery, ElementList)
{
    HUDWindow panel;
    panel.setWindowTitle(QStringLiteral("Elements"));
    panel.resize(350, 260);
    auto *list = new blackDynamicControlList(&panel);
    list->setGeometry(0, 24, 350, 230);
    list->rowHeight = 26;
    list->cHeight = 22;
    list->TextSize = 0;
    list->control.push_back(std::make_shared<EMCButton>(0, QStringLiteral("Add to this HDR")));
    auto pressedButton = std::make_shared<EMCButton>(1, QStringLiteral("Replace this HDR"));
    list->control.push_back(pressedButton);
    list->control.push_back(std::make_shared<EMCDivider>(QStringLiteral("Camera")));
    list->control.push_back(
        std::make_shared<EMCCaption>(QStringLiteral("Exposure"), QStringLiteral("1/250 s")));
    list->control.push_back(
        std::make_shared<EMCCaption>(QStringLiteral("Aperture:"), QStringLiteral("f/8")));
    auto row = std::make_shared<EMCButtons>(9);
    row->AddButton(QStringLiteral("&Right"));
    row->AddButton(QStringLiteral("Middle"));
    row->AddButton(QStringLiteral("Left"));
    // Marks the row's second button as pushed.
    row->pushed = 1;
    list->control.push_back(row);
    panel.show();
    // 175,43 is the middle of the second row, the Replace button, held pressed for the picture.
    press(list, {175, 43});
    keep(grabbed(&panel), QStringLiteral("element_list"));
    release(list, {175, 43});
}

TEST(ControlsGallery, PopOver)
{
    QWidget backdrop;
    backdrop.resize(420, 260);
    backdrop.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(200, 210, 225));
    backdrop.setPalette(palette);
    backdrop.show();
    PopoutWindow popover;
    // The popover is its own window, so it is grabbed separately and drawn onto the backdrop's
    // picture at the same 40,30 offset it was shown at.
    popover.ShowAt(CGRect{{backdrop.x() + 40.0f, backdrop.y() + 30.0f}, {340, 200}}, 260);
    QImage picture = backdrop.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&picture);
        p.drawImage(40, 30, grabbed(&popover));
    }
    keep(picture, QStringLiteral("popover"));
    // Without a compositor the translucent popover comes out as one flat colour, so its screen
    // shot skips the colour check.
    if (onRealScreen())
        keep(screenShot(&popover), QStringLiteral("popover_screen"), false);
}

TEST(ControlsGallery, DropChoiceMenu)
{
    // The previous provider is kept and restored at the end, so later tests see it unchanged.
    const auto previous =
        zoreZUdazuMenu::setDisplayNameProvider([] { return QStringLiteral("Glarvin"); });
    QWidget parent;
    // A document window's title, too long for the menu: cut at its end.
    parent.setWindowTitle(
        QStringLiteral("IMG_0001, IMG_0002, IMG_0003, IMG_0004, IMG_0005.jpg (Glarvin)"));
    // The cursor's place is saved and restored at the end; meanwhile it sits at the centre of the
    // primary screen.
    const QPoint cursor = QCursor::pos();
    QCursor::setPos(QGuiApplication::primaryScreen()->availableGeometry().center());
    zoreZUdazuMenu menu;
    // The guard becomes null if the menu is destroyed, which stops the poll from touching it.
    QPointer<zoreZUdazuMenu> guard(&menu);
    QImage picture;
    QImage screen;
    QElapsedTimer waited;
    waited.start();
    // Runs from the event loop while Display waits for a choice: it retries every 5 ms until the
    // menu is visible and fully opaque or 20 seconds have passed, then presses the second row,
    // captures the menu and releases.
    std::function<void()> poll = [&] {
        if (!guard)
            return;
        if ((!guard->isVisible() || guard->windowOpacity() < 1.0) && waited.elapsed() < 20000) {
            QTimer::singleShot(5, guard, poll);
            return;
        }
        press(guard->list(), {175, 43});
        picture = grabbed(guard);
        if (onRealScreen())
            screen = screenShot(guard);
        release(guard->list(), {175, 43});
    };
    QTimer::singleShot(0, &menu, poll);
    // The expected answer 1 rests on the poll's press and release on the second row.
    const int answer = menu.Display(
        {QStringLiteral("Add to this HDR"), QStringLiteral("Replace this HDR")}, &parent);
    EXPECT_EQ(answer, 1);
    keep(picture, QStringLiteral("drop_menu"));
    if (!screen.isNull())
        keep(screen, QStringLiteral("drop_menu_screen"));
    QCursor::setPos(cursor);
    // Puts back the provider saved at the start.
    zoreZUdazuMenu::setDisplayNameProvider(previous);
}

} // namespace
