/*
 * Checks the welcome window through the shared fixture: which entries it lists for each stored
 * last-document count, how opening and closing register it, what each entry and button does, how
 * it paints, and how the social box behaves when its load fails or succeeds against the offer
 * server. Opened links and shown dialogs are read from the fixture's recorders, cleared before
 * each case. Looping tests close the window and flush deferred deletes after each case, so the
 * next instance() builds a fresh window. The two WebLinks tests check the link rules and the
 * built-in addresses without the fixture.
 */
#include "welcometesting.h"

#include "welcome/welcomecontrols.h"
#include "welcome/welcomewindow.h"

#include "controls/metalbutton.h"

#include "app/windowlist.h"
#include "framework/buildfacts.h"
#include "framework/systemlog.h"
#include "platform/cfpreferences.h"
#include "platform/cfstring.h"
#include "platform/prefs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QTest>

using wtest::WelcomeTest;

namespace {

QStringList captions(const WelcomeWindow &window)
{
    // Collects each mode entry's caption in list order, so a comparison checks both which entries
    // appear and their order.
    QStringList out;
    for (const auto &mode : window.Modes)
        out << mode->StringValue();
    return out;
}

} // namespace

TEST_F(WelcomeTest, EntriesFollowTheStoredLastDocument)
{
    struct Case
    {
        int stored; // -2: nothing stored
        bool offersLast;
    };
    // A stored count of -2 removes the preference entirely by setting a null value. -1 is stored
    // but still offers no last document, while 0 and 4 both add "Open Last HDR" right after the
    // create entry.
    const Case cases[] = {{-2, false}, {-1, false}, {0, true}, {4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        if (c.stored == -2)
            CFPreferences::SetValue(std::make_shared<CFString>(QStringLiteral("lastPictureCount")),
                                    nullptr);
        else
            Prefs::setLastPictureCount(c.stored);
        // instance() builds a window from the preference just set, because the previous case's
        // window was closed and deleted.
        WelcomeWindow &window = WelcomeWindow::instance();
        QStringList expected{QStringLiteral("Create a new HDR")};
        if (c.offersLast)
            expected << QStringLiteral("Open Last HDR");
        expected << QStringLiteral("Getting Started Tutorial")
                 << QStringLiteral("How to take HDR Photos") << welcome::makerSiteCaption();
        EXPECT_EQ(captions(window), expected);
        window.close();
        // Destroys the closed window now, so the next case cannot reuse it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(WelcomeWindow::isOpen());
    }
}

TEST_F(WelcomeTest, OpenRegistersTheWindowAndCloseUnregistersIt)
{
    WelcomeWindow &window = WelcomeWindow::instance();
    EXPECT_TRUE(WelcomeWindow::isOpen());
    EXPECT_EQ(&WelcomeWindow::instance(), &window) << "an open window is reused";
    EXPECT_EQ(window.content()->size(), QSize(959, 593));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Welcome to Glarvin"));
    EXPECT_EQ(window.focusWidget(), window.closePushButton());
    EXPECT_FALSE(window.isVisible()) << "the caller shows it";
    EXPECT_TRUE(shell::services().welcomeWindowIsOpen());

    // A QPointer turns null when the window is destroyed, which shows the window was deleted after
    // the flush.
    QPointer<WelcomeWindow> guard(&window);
    window.close();
    EXPECT_FALSE(WelcomeWindow::isOpen());
    EXPECT_FALSE(shell::services().welcomeWindowIsOpen());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()) << "a closed window is never reused";
    EXPECT_NE(&WelcomeWindow::instance(), guard.data());
}

TEST_F(WelcomeTest, EachEntryRunsItsAction)
{
    // A stored count of 2 makes "Open Last HDR" available for its case.
    Prefs::setLastPictureCount(2);
    struct Case
    {
        QString caption;
        QStringList mainCalls;
        bool mainShown;
        bool welcomeClosed;
        QString linkEnd; // "" for no link
    };
    // Each case lists the calls expected on the fake main window, whether the main window ends up
    // visible, whether the welcome window closes, and the tail of the single link opened. Web
    // entries leave the welcome window open. The maker site entry opens the fixture's loopback
    // base, and an unknown caption does nothing.
    const Case cases[] = {
        {QStringLiteral("Create a new HDR"), {}, true, true, {}},
        {QStringLiteral("Open Last HDR"), {QStringLiteral("RestorePreferences")}, true, true, {}},
        {QStringLiteral("Getting Started Tutorial"),
         {},
         false,
         false,
         QStringLiteral("/GettingStarted.html")},
        {QStringLiteral("How to take HDR Photos"),
         {},
         false,
         false,
         QStringLiteral("/howDoITakeHDRPhotos.html")},
        {welcome::makerSiteCaption(), {}, false, false, QStringLiteral("127.0.0.1:9")},
        {QStringLiteral("No such entry"), {}, false, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        // Resets the fake main window and the link recorder, so each case sees only its own
        // effects.
        main.calls.clear();
        main.widget.hide();
        links->clear();
        QPointer<WelcomeWindow> window(&WelcomeWindow::instance());
        window->show();
        window->ModeAction(c.caption);
        EXPECT_EQ(main.calls, c.mainCalls);
        EXPECT_EQ(main.widget.isVisible(), c.mainShown);
        EXPECT_EQ(!WelcomeWindow::isOpen(), c.welcomeClosed);
        if (c.welcomeClosed) {
            // By now the window may be destroyed or only hidden; either counts as closed.
            EXPECT_TRUE(window.isNull() || !window->isVisible());
        }
        if (c.linkEnd.isEmpty()) {
            EXPECT_TRUE(links->opened().isEmpty());
        } else {
            ASSERT_EQ(links->opened().size(), 1);
            EXPECT_TRUE(links->opened()[0].toString().endsWith(c.linkEnd))
                << links->opened()[0].toString().toStdString();
        }
        if (window)
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // No entry may show a dialog.
    EXPECT_TRUE(dialogs->shown().isEmpty());
}

TEST_F(WelcomeTest, CreatingANewHdrHidesTheWelcomeWindowBeforeTheMainWindowShows)
{
    WelcomeWindow &window = WelcomeWindow::instance();
    window.show();
    bool welcomeVisibleWhenMainShown = true;
    // An event filter on the main widget records, when the widget receives Show, whether the
    // welcome window is still visible. It returns false so the event still goes through. The guard
    // copes with the welcome window being destroyed during the action.
    struct Watcher : QObject
    {
        std::function<void()> onShow;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                onShow();
            return false;
        }
    } watcher;
    QPointer<WelcomeWindow> guard(&window);
    watcher.onShow = [&] {
        welcomeVisibleWhenMainShown = guard && guard->isVisible();
    };
    main.widget.installEventFilter(&watcher);
    window.ModeAction(QStringLiteral("Create a new HDR"));
    main.widget.removeEventFilter(&watcher);
    EXPECT_FALSE(welcomeVisibleWhenMainShown);
    EXPECT_FALSE(WelcomeWindow::isOpen());
}

TEST_F(WelcomeTest, PaintsWhiteAboveTheBottomBarAndTheDivider)
{
    WelcomeWindow &window = WelcomeWindow::instance();
    window.show();
    const QImage picture = window.content()->grab().toImage();
    ASSERT_EQ(picture.size(), QSize(959, 593));
    // Column 247 is the grey divider from row 0 through row 540. Row 541 is the first row of the
    // bottom bar, where neither the divider colour nor the white background continues.
    const QRgb divider = qRgb(186, 186, 186);
    EXPECT_EQ(picture.pixel(247, 0), divider);
    EXPECT_EQ(picture.pixel(247, 540), divider);
    EXPECT_NE(picture.pixel(247, 541), divider);
    EXPECT_EQ(picture.pixel(330, 20), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(940, 540), qRgb(255, 255, 255));
    EXPECT_NE(picture.pixel(940, 541), qRgb(255, 255, 255)) << "the bottom bar starts at row 541";
}

TEST_F(WelcomeTest, CloseButtonClosesWithItsValueBackAtZero)
{
    WelcomeWindow &window = WelcomeWindow::instance();
    window.show();
    MetalButton *button = window.closePushButton();
    QPointer<MetalButton> guard(button);
    int valueAtClose = -1;
    // This lambda is connected after the window's own handler. It reads the button's value when
    // Action fires. The click point lies inside the button.
    QObject::connect(button, &MetalButton::Action, [&] { valueAtClose = button->Value(); });
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(40, 11));
    EXPECT_FALSE(WelcomeWindow::isOpen());
    // The window's own handler runs first and resets the value before closing.
    EXPECT_EQ(valueAtClose, 0);
}

TEST_F(WelcomeTest, FileCloseIsHandledAndEnabled)
{
    WelcomeWindow &window = WelcomeWindow::instance();
    window.show();
    // The command handler returns true when it handles the command and is enabled; handling it
    // closes the window.
    EXPECT_TRUE(window._FileClose_Action());
    EXPECT_FALSE(WelcomeWindow::isOpen());
}

TEST_F(WelcomeTest, TweetOpensOnlyForAReleaseStrictlyInside)
{
    WelcomeWindow &window = WelcomeWindow::instance();
    window.show();
    struct Case
    {
        QPoint release;
        bool opens;
    };
    // Release points are in the button's coordinates. Columns 0 and 61 fail and columns 30 and 60
    // pass; rows 0 and 22 fail and rows 10 and 21 pass. So only points with x from 1 to 60 and y
    // from 1 to 21 open a link.
    const Case cases[] = {{{30, 10}, true},
                          {{0, 10}, false},
                          {{30, 0}, false},
                          {{61, 10}, false},
                          {{30, 22}, false},
                          {{60, 21}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.release.x() << "," << c.release.y());
        links->clear();
        // Calls the release handler directly, so each point is tested exactly, with no mouse
        // events.
        window.TwitterButton_MouseUp(c.release.x(), c.release.y());
        ASSERT_EQ(links->opened().size(), c.opens ? 1 : 0);
    }
    links->clear();
    // A real click then checks the full tweet link in two forms: encoded, and as the decoded
    // query. The query ends with the short link set by setSite.
    QTest::mouseClick(window.TwitterButton(), Qt::LeftButton, {}, QPoint(20, 11));
    ASSERT_EQ(links->opened().size(), 1);
    const QByteArray link = links->opened()[0].toEncoded();
    EXPECT_EQ(link,
              QByteArray("https://twitter.com/?status=Just%20found%20%23Glarvin%2C%20it%20makes%20"
                         "HDR%20simple%2C%20even%20from%20a%20single%20photo!%20It's%20FREE!%20"
                         "https%3A%2F%2Fqvnx.co%2Fglarvin%20@quorvenix"));
    EXPECT_EQ(links->opened()[0].query(QUrl::FullyDecoded),
              QStringLiteral("status=Just found #Glarvin, it makes HDR simple, even from a single "
                             "photo! It's FREE! https://qvnx.co/glarvin @quorvenix"));
}

TEST_F(WelcomeTest, ReviewMenuOpensTheChosenSiteAndKeepsItsText)
{
    QStringList shownCaptions;
    int answer = -1;
    // The chooser replaces the popup menu with a callback that records the menu's captions and
    // returns the chosen index, -1 for none. Index 2, the third site, is expected to open the
    // social page.
    WelcomeWindow::setMenuChooser([&](QMenu &menu, const QPoint &) {
        shownCaptions.clear();
        for (QAction *action : menu.actions())
            shownCaptions << action->text();
        return answer;
    });
    WelcomeWindow &window = WelcomeWindow::instance();
    window.show();
    auto *popup = static_cast<QComboBox *>(window.reviewMenu());

    answer = 2;
    popup->showPopup();
    EXPECT_EQ(shownCaptions,
              (QStringList{
                  "App Store", "MacUpdate", "Facebook", "iusethis", "Version Tracker", "Bodega"}));
    ASSERT_EQ(links->opened().size(), 1);
    EXPECT_EQ(links->opened()[0], QUrl(welcome::webAddresses().socialPage));

    links->clear();
    answer = -1;
    // A mouse click on the combo box also runs the menu. Choosing nothing opens no link, and the
    // box keeps its own caption instead of showing a site.
    QTest::mouseClick(popup, Qt::LeftButton);
    EXPECT_EQ(shownCaptions.size(), 6) << "a click runs the review menu";
    EXPECT_TRUE(links->opened().isEmpty());
    EXPECT_EQ(popup->currentText(), QStringLiteral("Write a Review"));
    // Clearing the chooser keeps it from reaching later tests.
    WelcomeWindow::setMenuChooser(nullptr);
}

TEST_F(WelcomeTest, SocialBoxThatCannotLoadLogsAndHides)
{
    framework::clearSystemLog();
    WelcomeWindow &window = WelcomeWindow::instance();
    window.show();
    // With the fixture's closed port the load fails. The test waits up to 15 seconds for the box
    // to hide, then looks for a log entry that starts with an integer (possibly negative), a space
    // and a non-space character.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.socialMedia()->isVisible(); }, 15000));
    EXPECT_EQ(window.ProgressWheel1(), nullptr) << "the wheel is removed";
    bool logged = false;
    for (const auto &entry : framework::systemLogEntries())
        logged = logged ||
                 QRegularExpression(QStringLiteral("^-?\\d+ \\S")).match(entry.text).hasMatch();
    EXPECT_TRUE(logged) << "the error number and text reach the log";
}

TEST_F(WelcomeTest, LoadedSocialBoxSendsEveryClickToTheBrowser)
{
    // An empty body is enough, because the server answers 200 at once. The first request line
    // shows that the box probes with HEAD and which query it sends.
    wtest::OfferServer server("");
    setSite(server.base());
    WelcomeWindow &window = WelcomeWindow::instance();
    window.show();
    // While the box loads, socialMedia_CancelLoad returns false, so loads go on and nothing
    // reaches the browser. Once the box has loaded, a click opens the social page instead.
    EXPECT_FALSE(window.socialMedia_CancelLoad(QStringLiteral("https://example.org/")))
        << "loads proceed while the box loads";
    EXPECT_TRUE(links->opened().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.socialMedia()->loaded(); }, 15000));
    ASSERT_NE(window.ProgressWheel1(), nullptr);
    EXPECT_FALSE(window.ProgressWheel1()->isVisible());
    EXPECT_TRUE(window.socialMedia()->isVisible());
    ASSERT_FALSE(server.requestLines.isEmpty());
    EXPECT_TRUE(server.requestLines[0].startsWith(QStringLiteral(
        "HEAD /plugins/likebox.php?href=https%3A%2F%2Fwww.facebook.com%2FGlarvin&width=220"
        "&colorscheme=light&show_faces=false&stream=false&header=false&height=62")))
        << server.requestLines[0].toStdString();
    QTest::mouseClick(window.socialMedia(), Qt::LeftButton, {}, QPoint(100, 30));
    ASSERT_EQ(links->opened().size(), 1);
    EXPECT_EQ(links->opened()[0], QUrl(welcome::webAddresses().socialPage));
}

TEST_F(WelcomeTest, VersionLabelShowsTheVersionAsPlainText)
{
    WelcomeWindow &window = WelcomeWindow::instance();
    // Plain text keeps the version string from being read as markup.
    EXPECT_EQ(window.StaticText2()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(window.StaticText2()->text().contains(App().Version()));
}

TEST(WebLinks, OnlyWebAddressesOpenAndOnlySecureOrLoopbackOnesAreFetched)
{
    struct Case
    {
        const char *url;
        bool opens;
        bool fetches;
    };
    // Each case states whether openLink accepts the URL and hands it to the recorder, and whether
    // isFetchableUrl allows fetching it. Web schemes open, but only https or loopback hosts fetch.
    // A host that merely begins with a loopback address is not loopback. Other schemes, and an
    // https URL with no host, are refused.
    const Case cases[] = {
        {"https://www.quorvenix.com/vazovarori/", true, true},
        {"http://www.quorvenix.com/vazovarori/", true, false},
        {"http://127.0.0.1:8080/promotions.php", true, true},
        {"http://localhost/promotions.php", true, true},
        {"http://[::1]/promotions.php", true, true},
        {"http://127.0.0.1.evil.example/promotions.php", true, false},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"smb://server/share", false, false},
        {"ftp://example.org/a", false, false},
        {"https://", false, false},
    };
    auto recorder = std::make_shared<LinkRecorder>();
    ScopedLinkOpener scope(recorder);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        recorder->clear();
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(welcome::openLink(url, QStringLiteral("the page")), c.opens);
        EXPECT_EQ(recorder->opened().size(), c.opens ? 1 : 0);
        EXPECT_EQ(welcome::isFetchableUrl(url), c.fetches);
    }
}

TEST(WebLinks, BuiltInSiteIsTheBuildSettingOverHttps)
{
    // The built-in site is a prefix of the build's site setting and has no trailing slash, so
    // siteLink can append a path that starts with '/'. The site link, tweet, like box and every
    // review page must all use https.
    const welcome::WebAddresses addresses = welcome::webAddresses();
    EXPECT_TRUE(QStringLiteral(GLARVIN_SITE_URL).startsWith(addresses.site));
    EXPECT_FALSE(addresses.site.endsWith(QLatin1Char('/')));
    const QUrl request = welcome::siteLink(QStringLiteral("/promotions.php?appName=vazovarori"));
    EXPECT_EQ(request.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(welcome::isFetchableUrl(request));
    EXPECT_EQ(welcome::tweetUrl().scheme(), QStringLiteral("https"));
    EXPECT_EQ(welcome::likeBoxUrl().scheme(), QStringLiteral("https"));
    for (const welcome::ReviewSite &site : welcome::reviewSites())
        EXPECT_EQ(QUrl(site.page).scheme(), QStringLiteral("https")) << site.caption.toStdString();
}
