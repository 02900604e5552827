// Pictures of the welcome window and the promotion pop-over, kept under the build folder
// (artefacts/welcome/) for people to look at. Run under xvfb-run they are taken from the screen.

#include "welcometesting.h"

#include "welcome/blackbutton.h"
#include "welcome/upgradewindow.h"
#include "welcome/welcomecontrols.h"
#include "welcome/welcomewindow.h"

#include "platform/prefs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using wtest::WelcomeTest;

namespace {

// Every second pixel of every second row is sampled, and the picture must hold more than eight
// distinct colours, so a blank or one-colour capture fails. Only then is it saved as a PNG named
// after the case in the welcome artefact folder.
void keep(const QImage &image, const QString &name)
{
    SCOPED_TRACE(name.toStdString());
    ASSERT_FALSE(image.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8);
    EXPECT_TRUE(image.save(QDir(testenv::artefactFolder(QStringLiteral("welcome")))
                               .absoluteFilePath(name + QStringLiteral(".png"))));
}

// The window as the screen shows it when there is a real screen, else its own rendering.
QImage photograph(QWidget *window)
{
    // On xcb there is an X server, as under xvfb-run. Pending events are processed so the window's
    // paints land, and then the screen area of its frame geometry is grabbed, title bar included.
    // On other platforms the widget renders itself, without a frame.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QCoreApplication::processEvents();
        const QRect frame = window->frameGeometry();
        return window->screen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .toImage();
    }
    return window->grab().toImage();
}

} // namespace

TEST_F(WelcomeTest, GalleryWelcomeWindow)
{
    // A non-zero last-picture count, like the one open(true) sets in the action-list tests, gives
    // the list its five entries.
    Prefs::setLastPictureCount(2);
    WelcomeWindow &window = WelcomeWindow::instance();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Row 2 is hovered and no row is pressed. The fields are set directly, so the list is
    // repainted before the picture is taken.
    window.modeHighlighted = 2;
    window.modeSelected = -1;
    // The picture is taken only once the social box is hidden, so this one shows the window
    // without it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.socialMedia()->isVisible(); }, 15000));
    window.ModeSwitcher()->update();
    keep(photograph(&window), QStringLiteral("welcome"));
}

TEST_F(WelcomeTest, GalleryWelcomeWindowWithSocialBox)
{
    wtest::OfferServer server("");
    setSite(server.base());
    WelcomeWindow &window = WelcomeWindow::instance();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The focus and a pressed row 0 put the focus ring and the pressed grey into this picture.
    window.ModeSwitcher()->setFocus();
    window.modeSelected = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.socialMedia()->loaded(); }, 15000));
    keep(photograph(&window), QStringLiteral("welcome-social-focus"));
}

TEST_F(WelcomeTest, GalleryPromotion)
{
    struct Case
    {
        const char *name;
        QByteArray body;
    };
    const Case cases[] = {{"promotion-special", "a=1:b=19.99"}, {"promotion-trial", "a=0:b=x"}};
    for (const Case &c : cases) {
        wtest::OfferServer server(c.body);
        setSite(server.base());
        UpgradeWindow &popover = UpgradeWindow::instance();
        QSignalSpy shown(&popover, &UpgradeWindow::offerShown);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The rectangle starts 40 points inside the screen's available area, so a screen grab
        // finds the whole pop-over.
        popover.ShowAt(CGRect{{float(screen.x() + 40), float(screen.y() + 40)}, {712, 321}}, 560);
        ASSERT_TRUE(shown.wait(15000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
        keep(photograph(&popover), QString::fromLatin1(c.name));
        // Closing and flushing deferred deletes end this pop-over, so the next case's instance()
        // makes a fresh one that asks its own server.
        popover.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
