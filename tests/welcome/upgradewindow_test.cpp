/*
 * Tests the upgrade pop-over: how a promotion reply is parsed, what the message and the Buy Now
 * caption show for a special offer, for no offer, for a missing, slow or oversized reply, how
 * closing aborts the request, the links the buttons open, closing from outside, and how the
 * message is fitted to its label. Most tests start a local wtest::OfferServer with a fixed body,
 * sometimes delayed, point the site at it with setSite, open the single pop-over through
 * instance() and ShowAt, and wait for offerShown. Loops close the pop-over and flush deferred
 * deletes after each case, so that the next instance() builds a new pop-over, which asks the
 * server again.
 */
#include "welcometesting.h"

#include "welcome/blackbutton.h"
#include "welcome/upgradewindow.h"
#include "welcome/welcomewindow.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using wtest::WelcomeTest;

namespace {

// What the promotion server answers in a case: nothing at all (no server), or a body.
struct Reply
{
    // The name is the trace label. When server is false, no server is started, the site is pointed
    // at port 9 of the loopback address, and the pop-over must still come to its trial invitation.
    const char *name;
    QByteArray body;
    bool server;
};

class PromotionTest : public WelcomeTest
{
protected:
    // Opens the pop-over and waits until its label shows the outcome.
    UpgradeWindow &openAndWait()
    {
        // offerShown may already have been emitted inside ShowAt, and a spy's wait only sees a
        // later emission, so the count is checked first. EXPECT is used because gtest's ASSERT
        // cannot stand in a function that returns a value.
        UpgradeWindow &popover = UpgradeWindow::instance();
        QSignalSpy shown(&popover, &UpgradeWindow::offerShown);
        popover.ShowAt(CGRect{{100, 100}, {712, 321}}, 600);
        EXPECT_TRUE(shown.count() > 0 || shown.wait(15000));
        return popover;
    }
};

} // namespace

// The saving is worked out against 29.99, the caption's price when there is no offer: 19.99 saves
// 10/29.99 = 33.3%, shown as "33%"; 25 saves 16.6%, shown as "17%"; 29.98 is still special at
// "0%", while 29.99 and above are not. The field names do not matter, and surrounding blanks and
// line ends are dropped. Words, zero, a negative number, an exponent, markup, three decimals, an
// empty price, a missing field or a body that is not a reply all give no offer, with an empty
// price and saving.
TEST(OfferReply, OnlyAPlainPriceBelowTheListPriceIsASpecialOffer)
{
    struct Case
    {
        const char *body;
        bool special;
        const char *price;
        const char *saving;
    };
    const Case cases[] = {
        {"a=1:b=19.99", true, "19.99", "33%"},
        {"special=1:price=9.99", true, "9.99", "67%"},
        {"x=1:y=9.99", true, "9.99", "67%"},
        {"a=1:b=19.99\n", true, "19.99", "33%"},
        {"  a=1:b=25\r\n", true, "25", "17%"},
        {"a=1:b=29.98", true, "29.98", "0%"},
        {"a=0:b=19.99", false, "", ""},
        {"a=0:b=x", false, "", ""},
        {"a=1:b=29.99", false, "", ""},
        {"a=1:b=39.99", false, "", ""},
        {"a=1:b=free", false, "", ""},
        {"a=1:b=0", false, "", ""},
        {"a=1:b=-5", false, "", ""},
        {"a=1:b=1e1", false, "", ""},
        {"a=1:b=<b>9</b>", false, "", ""},
        {"a=1:b=9.999", false, "", ""},
        {"a=1:b=", false, "", ""},
        {"a=1", false, "", ""},
        {"1", false, "", ""},
        {"", false, "", ""},
        {"<html>error</html>", false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // parseOffer is static, so it is tested on bytes alone, with no window or network.
        const UpgradeWindow::Offer offer = UpgradeWindow::parseOffer(QByteArray(c.body));
        EXPECT_EQ(offer.special, c.special);
        EXPECT_EQ(offer.price, QString::fromLatin1(c.price));
        EXPECT_EQ(offer.savingText, QString::fromLatin1(c.saving));
    }
}

TEST_F(PromotionTest, SpecialOfferFromTheSiteShowsThePriceAndTheSaving)
{
    wtest::OfferServer server("a=1:b=19.99");
    setSite(server.base());
    UpgradeWindow &popover = openAndWait();
    EXPECT_EQ(popover.BuyNowButton()->Caption(), QStringLiteral("Buy Now for $19.99"));
    EXPECT_EQ(popover.Label1()->text(),
              QStringLiteral("Glarvin Pro is on special, only 19.99! Save 33%"));
    // A special offer is shown in yellow at medium weight. Plain-text format makes any markup in a
    // reply show as characters instead of being rendered.
    EXPECT_EQ(popover.Label1()->palette().color(QPalette::WindowText), QColor(255, 234, 64));
    EXPECT_EQ(popover.Label1()->font().weight(), QFont::Medium);
    EXPECT_EQ(popover.Label1()->textFormat(), Qt::PlainText);
    // One opening sends exactly one request, to a fixed path with the app name as its query.
    ASSERT_EQ(server.requestLines.size(), 1);
    EXPECT_EQ(server.requestLines[0],
              QStringLiteral("GET /promotions.php?appName=vazovarori HTTP/1.1"));
}

TEST_F(PromotionTest, NoOfferNoServerOrOversizedReplyShowTheTrialInvitation)
{
    // The third body is a valid offer followed by 400 spaces. The reply as a whole is over the
    // pop-over's size bound, so it is refused even though the trimmed text would be special.
    const Reply cases[] = {
        {"no special offer", "a=0:b=x", true},
        {"price above the list price", "a=1:b=39.99", true},
        {"reply larger than the bound", "a=1:b=19.99" + QByteArray(400, ' '), true},
        {"no server", {}, false},
    };
    for (const Reply &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<wtest::OfferServer> server;
        if (c.server) {
            server = std::make_unique<wtest::OfferServer>(c.body);
            setSite(server->base());
        } else {
            setSite(QStringLiteral("http://127.0.0.1:9"));
        }
        UpgradeWindow &popover = openAndWait();
        EXPECT_EQ(popover.Label1()->text(), UpgradeWindow::kTrialInvitation());
        // With no offer, the caption falls back to the list price, and the message is near-white
        // at light weight.
        EXPECT_EQ(popover.BuyNowButton()->Caption(), QStringLiteral("Buy Now for $29.99"));
        EXPECT_EQ(popover.Label1()->palette().color(QPalette::WindowText), QColor(254, 255, 254));
        EXPECT_EQ(popover.Label1()->font().weight(), QFont::Light);
        popover.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PromotionTest, SlowServerTimesOutWithoutHoldingTheWindow)
{
    // The server holds its reply for 60 seconds. The static timeout is cut to 300 ms, and its
    // saved value is put back at the end so later tests see the usual timeout.
    wtest::OfferServer server("a=1:b=19.99", 60000);
    setSite(server.base());
    const int saved = UpgradeWindow::requestTimeoutMs;
    UpgradeWindow::requestTimeoutMs = 300;
    UpgradeWindow &popover = UpgradeWindow::instance();
    QSignalSpy shown(&popover, &UpgradeWindow::offerShown);
    popover.ShowAt(CGRect{{100, 100}, {712, 321}}, 600);
    // The pop-over is up and answering while the request waits.
    EXPECT_EQ(popover.Label1()->text(), UpgradeWindow::kChecking());
    EXPECT_TRUE(popover.isVisible());
    ASSERT_TRUE(shown.wait(15000));
    EXPECT_EQ(popover.Label1()->text(), UpgradeWindow::kTrialInvitation());
    UpgradeWindow::requestTimeoutMs = saved;
}

TEST_F(PromotionTest, ClosingAbortsTheRequestSoNoLateReplyArrives)
{
    // A half-second delay leaves time to close the pop-over while the request is still in flight.
    wtest::OfferServer server("a=1:b=19.99", 500);
    setSite(server.base());
    QPointer<UpgradeWindow> popover(&UpgradeWindow::instance());
    QSignalSpy shown(popover.data(), &UpgradeWindow::offerShown);
    popover->ShowAt(CGRect{{100, 100}, {712, 321}}, 600);
    // The pop-over is closed only once the server has the request line, so that a reply object
    // really exists. The QPointer then shows whether that reply has been deleted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestLines.isEmpty(); }, 10000));
    QPointer<QNetworkReply> request(popover->request());
    ASSERT_FALSE(request.isNull());
    popover->close();
    EXPECT_FALSE(UpgradeWindow::isOpen);
    // After closing, the reply is deleted or no longer running. Once deferred deletes are flushed,
    // the pop-over itself is gone, and offerShown never fired.
    EXPECT_TRUE(QTest::qWaitFor([&] { return request.isNull() || !request->isRunning(); }, 10000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popover.isNull());
    EXPECT_EQ(shown.count(), 0);
}

TEST_F(PromotionTest, ButtonsOpenTheirPagesAndShowUnpressedAgain)
{
    // This body is not a special offer, so the buttons are tested in the trial state.
    wtest::OfferServer server("a=0:b=1");
    setSite(server.base());
    UpgradeWindow &popover = openAndWait();
    struct Case
    {
        BlackButton *button;
        const char *path;
    };
    const Case cases[] = {{popover.moreInfo(), "/vazovarori/"},
                          {popover.FreeTrial(), "/vazovarori/VazovarOri.zip"},
                          {popover.BuyNowButton(), "/store/"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        links->clear();
        // The Value is 0 after each click, although a BlackButton's own action flips 0 to 1, so
        // the value has been set back and the button draws unpressed again.
        QTest::mouseClick(c.button, Qt::LeftButton, {}, QPoint(30, 11));
        ASSERT_EQ(links->opened().size(), 1);
        EXPECT_EQ(links->opened()[0].path(), QString::fromLatin1(c.path));
        EXPECT_EQ(c.button->Value(), 0);
        EXPECT_TRUE(UpgradeWindow::isOpen) << "the pop-over stays open";
    }
    // links is cleared in each case, so the first page recorded now is the Buy Now one, which
    // carries a product query.
    EXPECT_EQ(links->opened()[0].query(), QStringLiteral("product=KWZ"));
}

TEST_F(PromotionTest, RemoteCloseClosesOnlyAnOpenPopoverAndANewOneAsksAgain)
{
    // With no pop-over open, RemoteClose leaves none open and creates none.
    UpgradeWindow::RemoteClose();
    EXPECT_FALSE(UpgradeWindow::openWindow());

    wtest::OfferServer server("a=0:b=1");
    setSite(server.base());
    QPointer<UpgradeWindow> first(&openAndWait());
    // Closing through the shell services ends the open pop-over, which is deleted once deferred
    // deletes are flushed.
    shell::services().closePromotion();
    EXPECT_FALSE(UpgradeWindow::isOpen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    openAndWait();
    // Opening again sends a second request: an earlier answer is not reused.
    EXPECT_EQ(server.requestLines.size(), 2);
}

TEST_F(PromotionTest, WelcomeWindowActivationClosesThePopover)
{
    wtest::OfferServer server("a=0:b=1");
    setSite(server.base());
    openAndWait();
    WelcomeWindow &window = WelcomeWindow::instance();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    EXPECT_TRUE(QTest::qWaitFor([] { return !UpgradeWindow::isOpen; }, 5000));
}

TEST_F(PromotionTest, TheMessageIsDrawnWholeAndLeftOfTheMoreInfoButton)
{
    // The message's font is not on every system; the one standing in for it may be wider.
    const Reply cases[] = {
        {"trial invitation", {}, false},
        {"special offer", "a=1:b=19.99", true},
    };
    for (const Reply &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<wtest::OfferServer> server;
        if (c.server) {
            server = std::make_unique<wtest::OfferServer>(c.body);
            setSite(server->base());
        } else {
            setSite(QStringLiteral("http://127.0.0.1:9"));
        }
        UpgradeWindow &popover = openAndWait();
        QLabel *label = popover.Label1();
        // The label ends left of the More Info button.
        EXPECT_LT(label->geometry().right(), popover.moreInfo()->geometry().left());

        // The label is rendered onto a transparent image, and the leftmost and rightmost columns
        // holding any painted pixel are found. The text must start within 4 pixels of the left
        // edge and stop at least 2 pixels before the right one, so it is not clipped.
        QImage drawn(label->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        label->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        int left = drawn.width();
        int right = -1;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (qAlpha(drawn.pixel(x, y)) > 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        ASSERT_GE(right, 0) << "no text drawn";
        EXPECT_LT(left, 4) << "the text starts at the label's left edge";
        EXPECT_LT(right, drawn.width() - 2) << "the text runs into the label's right edge";
        popover.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The message is made smaller until it fits whole; only at the smallest size is it cut. A text
// exactly as wide as the label fits.
TEST(PromotionMessage, IsDrawnWholeWhereverASizeFitsIt)
{
    const QString text = QStringLiteral("Glarvin Pro is on special, only 19.99! Save 33%");
    QFont font(QStringLiteral("Helvetica Neue Medium"));
    font.setWeight(QFont::Medium);
    font.setPixelSize(14);
    // The text's width at 14 pixels in this font is the yardstick for the label widths in the
    // cases below.
    const int advance = QFontMetrics(font).horizontalAdvance(text);
    struct Case
    {
        const char *what;
        int width;
        bool whole;
    };
    // elidedText gives the text back unchanged only when it fits the width, so shown == text tests
    // for a whole message. Down to two thirds of the width, a smaller size still fits the whole
    // text; at a quarter of the width, even the smallest size cuts it.
    const Case cases[] = {
        {"room to spare", advance + 20, true},
        {"exactly as wide", advance, true},
        {"one pixel short", advance - 1, true},
        {"a third short", advance * 2 / 3, true},
        {"far too narrow", advance / 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QFont drawn = UpgradeWindow::messageFont(text, font, c.width);
        const QString shown = QFontMetrics(drawn).elidedText(text, Qt::ElideRight, c.width);
        EXPECT_EQ(shown == text, c.whole) << shown.toStdString();
        // Only widths strictly above the text's width are checked to keep 14 pixels.
        if (c.width > advance) {
            EXPECT_EQ(drawn.pixelSize(), 14) << "not made smaller without need";
        }
        if (!c.whole) {
            EXPECT_EQ(drawn.pixelSize(), UpgradeWindow::kSmallestMessagePixels);
        }
    }
}
