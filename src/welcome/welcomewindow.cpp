/*
 * Builds and runs the single welcome window. A static QPointer, s_open, tracks it, and instance()
 * makes a new window when none is open or the current one is marked closed. Construction runs
 * Layout, CreateControls, AddMenuHandlers and Open in that order. Layout must come before
 * CreateControls because it makes m_content, and both must come before Open, which focuses the
 * Close button and shows the wheel. The controls in welcomecontrols forward their events to the
 * handlers here, and ModeAction runs an action-list entry by its caption. The social box follows a
 * HEAD request whose outcome either shows it as loaded or hides it. Closing sets m_closed, leaves
 * the window menu and aborts the request, and WA_DeleteOnClose then deletes the window.
 */
#include "welcomewindow.h"

#include "welcome/upgradewindow.h"
#include "welcome/weblinks.h"
#include "welcome/welcomecontrols.h"

#include "controls/metalbutton.h"

#include "kit/ifkwindowextensions.h"

#include "app/app.h"
#include "app/application.h"
#include "app/menubarview.h"
#include "app/shellbridge.h"
#include "app/windowlist.h"

#include "platform/cfstring.h"
#include "platform/corefoundation.h"
#include "platform/prefs.h"

#include "framework/guard.h"
#include "framework/localized.h"
#include "framework/nestedloop.h"
#include "framework/systemlog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QScreen>

namespace {

// A weak pointer that clears itself when the window is destroyed; the destructor also clears it.
QPointer<WelcomeWindow> s_open;
// When set, reviewMenu_MouseDown asks it for the chosen site instead of showing the menu.
WelcomeWindow::MenuChooser s_menuChooser;

// Fixed content size; kBottomBar is the height both of the grey bar Paint draws and of the content
// border set in Open.
constexpr int kContentWidth = 959;
constexpr int kContentHeight = 593;
constexpr int kBottomBar = 52;

const QString kGettingStarted = QStringLiteral("Getting Started Tutorial");
const QString kHowToTakeHdr = QStringLiteral("How to take HDR Photos");

void place(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
}

} // namespace

#define GLARVIN_WELCOMEWINDOW_TEXT(name, english)                                                  \
    GLARVIN_LOCALIZED_TEXT(WelcomeWindow, "WelcomeWindow", name, english)

GLARVIN_WELCOMEWINDOW_TEXT(kWelcomeTitle, QStringLiteral("Welcome to Glarvin"))
GLARVIN_WELCOMEWINDOW_TEXT(kCreateANewHdr, QStringLiteral("Create a new HDR"))
GLARVIN_WELCOMEWINDOW_TEXT(kOpenRecentHdr, QStringLiteral("Open Last HDR"))
GLARVIN_WELCOMEWINDOW_TEXT(kSocialHelpTag,
                           QStringLiteral("Facebook - Click the 'Like' button if you like Glarvin"))
GLARVIN_WELCOMEWINDOW_TEXT(kLikeUsOnFacebook, QStringLiteral("Like us on Facebook"))
GLARVIN_WELCOMEWINDOW_TEXT(kWriteAReview, QStringLiteral("Write a Review"))
GLARVIN_WELCOMEWINDOW_TEXT(
    kReviewHelpTag,
    QStringLiteral(
        "Write a review about Glarvin, click to choose where you'd like to write a review"))
GLARVIN_WELCOMEWINDOW_TEXT(kTwitterHelpTag,
                           QStringLiteral("Twitter - Tweet button, click to tweet about Glarvin"))
GLARVIN_WELCOMEWINDOW_TEXT(kClose, QStringLiteral("Close"))
GLARVIN_WELCOMEWINDOW_TEXT(kTweet, QStringLiteral("Tweet"))
GLARVIN_WELCOMEWINDOW_TEXT(kVisitSite, QStringLiteral("Visit <host>"))

#undef GLARVIN_WELCOMEWINDOW_TEXT

WelcomeWindow &WelcomeWindow::instance()
{
    // A window that is closing (m_closed set) but not yet deleted counts as not open. This
    // assignment, not the constructor, replaces it in s_open, because the constructor sets s_open
    // only when it is empty.
    if (!isOpen())
        s_open = new WelcomeWindow;
    return *s_open;
}

bool WelcomeWindow::isOpen()
{
    return s_open && !s_open->m_closed;
}

WelcomeWindow *WelcomeWindow::openWindow()
{
    return isOpen() ? s_open.data() : nullptr;
}

void WelcomeWindow::setMenuChooser(MenuChooser chooser)
{
    s_menuChooser = std::move(chooser);
}

WelcomeWindow::WelcomeWindow()
{
    // Closing deletes the window, so a closed window is never reused and a later instance() makes
    // a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    AddMenuHandlers();
    // A window built directly still registers itself before Open runs, as long as no other window
    // holds s_open.
    if (!s_open)
        s_open = this;
    Open();
}

WelcomeWindow::~WelcomeWindow()
{
    // A request still running is aborted before the window is destroyed.
    if (m_socialReply)
        m_socialReply->abort();
    // The static is cleared only while it still points here, because a newer window may already
    // own it.
    if (s_open == this)
        s_open = nullptr;
}

void WelcomeWindow::Layout()
{
    setWindowTitle(kWelcomeTitle());
    windowlist::setFrameType(this, windowlist::kDocumentFrame);
    // No maximize button, in keeping with the fixed size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // A MenuBarView is added only when an application with a menu bar exists; otherwise the window
    // has no menu bar.
    if (AppKit2011 *app = shell::applicationOrNull(); app && app->MenuBar())
        setMenuBar(new MenuBarView(app->MenuBar(), this));
    m_content = new welcome::WelcomeContent(this, this);
    m_content->setFixedSize(kContentWidth, kContentHeight);
    setCentralWidget(m_content);
    // SetFixedSize fixes the window at the layout's size hint, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Centred on the main screen.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        const QSize size = sizeHint();
        // Centred by sizeHint, which includes the menu bar and the fixed content.
        move(available.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

// One block per control in the window's fixed layout, in the order they are stacked.
void WelcomeWindow::CreateControls()
{
    // The page panel holds the right-hand side; its children are placed in window coordinates
    // less the panel's own corner (247, -1).
    m_pagePanel = new QWidget(m_content);
    // The panel sits at x 247, y -1; e.g. inPanel puts the Close button, given at window position
    // (861, 555), at (614, 556) inside the panel.
    place(m_pagePanel, 247, -1, 713, 594);
    const auto inPanel = [](QWidget *control, int left, int top, int width, int height) {
        place(control, left - 247, top + 1, width, height);
    };

    m_closeButton = new MetalButton(m_pagePanel);
    m_closeButton->setObjectName(QStringLiteral("closePushButton"));
    m_closeButton->setCaption(kClose());
    m_closeButton->setValue(0);
    inPanel(m_closeButton, 861, 555, 80, 22);
    guardedConnect(m_closeButton, &MetalButton::Action, this, [this] { closePushButton_Action(); });

    m_appIcon = new welcome::AppIconCanvas(this, m_pagePanel);
    m_appIcon->setObjectName(QStringLiteral("AppIcon"));
    inPanel(m_appIcon, 395, 21, 414, 414);

    QFont labelFont(QStringLiteral("Lucinda Grande"));
    labelFont.setPixelSize(18);
    m_version = new QLabel(QStringLiteral("FREE and Easy HDR for the rest of us"), m_pagePanel);
    m_version->setObjectName(QStringLiteral("StaticText2"));
    m_version->setTextFormat(Qt::PlainText);
    m_version->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_version->setWordWrap(true);
    m_version->setFont(labelFont);
    m_version->setStyleSheet(QStringLiteral("color: black"));
    // The version label is created before the title but sits below it (y 493 against 447);
    // StaticText2_Open replaces its text at the end of this method.
    inPanel(m_version, 247, 493, 710, 30);

    // The same font object, now enlarged to 33 px for the title.
    labelFont.setPixelSize(33);
    m_title = new QLabel(kWelcomeTitle(), m_pagePanel);
    m_title->setObjectName(QStringLiteral("StaticText1"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_title->setWordWrap(true);
    m_title->setFont(labelFont);
    m_title->setStyleSheet(QStringLiteral("color: black"));
    inPanel(m_title, 247, 447, 710, 39);

    m_modeSwitcher = new welcome::ActionListCanvas(this, m_content);
    m_modeSwitcher->setObjectName(QStringLiteral("ModeSwitcher"));
    place(m_modeSwitcher, -1, -1, 248, 424);

    m_social = new welcome::SocialBox(this, m_content);
    m_social->setObjectName(QStringLiteral("socialMedia"));
    m_social->setToolTip(kSocialHelpTag());
    place(m_social, 13, 435, 220, 70);

    m_wheel = new welcome::ProgressWheel(m_social);
    m_wheel->setObjectName(QStringLiteral("ProgressWheel1"));
    // The wheel is a child of the social box, so its window position (107, 454) is shifted by the
    // box's corner (13, 435), giving (94, 19).
    place(m_wheel, 107 - 13, 454 - 435, 32, 32);

    m_review = new welcome::ReviewPopup(this, m_content);
    m_review->setObjectName(QStringLiteral("reviewMenu"));
    m_review->addItem(kWriteAReview());
    // The single item keeps showing as the caption, because ReviewPopup::showPopup never opens the
    // combo's own list.
    m_review->setCurrentIndex(0);
    m_review->setToolTip(kReviewHelpTag());
    place(m_review, 99, 510, 134, 20);

    m_twitter = new welcome::TwitterCanvas(this, m_content);
    m_twitter->setObjectName(QStringLiteral("TwitterButton"));
    m_twitter->setToolTip(kTwitterHelpTag());
    place(m_twitter, 14, 509, 61, 22);

    // Runs last because it writes into m_version, which is made above.
    StaticText2_Open();
}

QWidget *WelcomeWindow::AppIcon() const
{
    return m_appIcon;
}

QWidget *WelcomeWindow::reviewMenu() const
{
    return m_review;
}

QWidget *WelcomeWindow::TwitterButton() const
{
    return m_twitter;
}

QWidget *WelcomeWindow::content() const
{
    return m_content;
}

void WelcomeWindow::AddMenuHandlers()
{
    // The FileClose menu command closes this window, and EnableMenuItems keeps that item enabled.
    windowlist::addMenuHandler(
        this, QStringLiteral("FileClose"), [this] { return _FileClose_Action(); });
    windowlist::setEnableMenuItems(this, [this] { EnableMenuItems(); });
}

void WelcomeWindow::Open()
{
    // The bottom border matches kBottomBar, the strip that Paint draws as the bar.
    ifkWindowExtensions::SetContentBorderThickness(this, 0, kBottomBar, true);

    // Modes is rebuilt on each Open. The second entry exists only when a last picture count
    // greater than -1 is stored, so the later rows shift by one with it.
    Modes.clear();
    Modes.push_back(std::make_shared<CFString>(kCreateANewHdr()));
    if (Prefs::lastPictureCount() > -1)
        Modes.push_back(std::make_shared<CFString>(kOpenRecentHdr()));
    Modes.push_back(std::make_shared<CFString>(kGettingStarted));
    Modes.push_back(std::make_shared<CFString>(kHowToTakeHdr));
    Modes.push_back(std::make_shared<CFString>(welcome::makerSiteCaption()));

    // m_inWindowMenu records the addition so that CancelClose removes the window from the menu
    // only once.
    if (AppKit2011 *app = shell::applicationOrNull(); app && app->windowMenu) {
        app->AddToWindowMenu(this);
        m_inWindowMenu = true;
    }
    m_closed = false;
    m_closeButton->setFocus(Qt::OtherFocusReason);
    setFocusProxy(nullptr);
    startSocialLoad();
    if (AppKit2011 *app = shell::applicationOrNull())
        iconREf = guardedOr(QIcon(), [app] { return app->CopyIconRef(); });
    emit opened();
}

void WelcomeWindow::ModeAction(const QString &action)
{
    // self becomes null if the window is destroyed during a branch, which guards the accesses that
    // follow.
    QPointer<WelcomeWindow> self(this);
    // Captions are compared case-insensitively with the localized texts; an unknown caption
    // matches no branch and only causes a repaint.
    if (action.compare(kCreateANewHdr(), Qt::CaseInsensitive) == 0) {
        hide();
        MainWindowServices &main = shell::services().MainWindow();
        main.window()->show();
        main.window()->raise();
        main.window()->activateWindow();
        close();
    } else if (action.compare(kOpenRecentHdr(), Qt::CaseInsensitive) == 0) {
        hide();
        MainWindowServices &main = shell::services().MainWindow();
        // Unlike the new-HDR branch, this one restores the saved preferences before showing the
        // main window.
        main.RestorePreferences();
        main.window()->show();
        main.window()->raise();
        main.window()->activateWindow();
        if (self)
            close();
    } else if (action.compare(welcome::makerSiteCaption(), Qt::CaseInsensitive) == 0) {
        welcome::openLink(welcome::homePage(), welcome::homePage().host());
    } else if (action.compare(kGettingStarted, Qt::CaseInsensitive) == 0) {
        CoreFoundation::AppleHelpDisplayPage(QStringLiteral("GettingStarted.html"), QString());
    } else if (action.compare(kHowToTakeHdr, Qt::CaseInsensitive) == 0) {
        CoreFoundation::AppleHelpDisplayPage(QStringLiteral("howDoITakeHDRPhotos.html"), QString());
    }
    // close() runs closeEvent and so CancelClose, which sets m_closed, so a window that has just
    // closed is not repainted.
    if (self && !self->m_closed && self->m_modeSwitcher)
        self->m_modeSwitcher->update();
}

void WelcomeWindow::Paint(QPainter &painter)
{
    const int w = m_content->width();
    const int h = m_content->height();
    // Everything above the bottom bar is white; with the height of 593, the bar covers y 541 to
    // 593.
    painter.fillRect(QRect(0, 0, w, h - kBottomBar), Qt::white);
    // The bottom bar, the window's own look on a desktop without content borders.
    QLinearGradient bar(0, h - kBottomBar, 0, h);
    bar.setColorAt(0, QColor(0xE8, 0xE8, 0xE8));
    bar.setColorAt(1, QColor(0xCF, 0xCF, 0xCF));
    painter.fillRect(QRect(0, h - kBottomBar, w, kBottomBar), bar);
    painter.setPen(QColor(0xA8, 0xA8, 0xA8));
    painter.drawLine(0, h - kBottomBar, w, h - kBottomBar);
    // The vertical divider sits at the action list's right edge (-1 + 248 = 247) and ends just
    // above the bar's top line at h - 53.
    const int x = m_modeSwitcher->x() + m_modeSwitcher->width();
    painter.setPen(QColor(186, 186, 186));
    painter.drawLine(x, 0, x, h - 53);
}

bool WelcomeWindow::CancelClose()
{
    // The window leaves the window menu only once, however often a close is attempted.
    if (m_inWindowMenu) {
        if (AppKit2011 *app = shell::applicationOrNull())
            app->RemoveFromMenu(this);
        m_inWindowMenu = false;
    }
    m_closed = true;
    // Returning false lets the close go on; closeEvent cancels it only when this returns true.
    return false;
}

void WelcomeWindow::closeEvent(QCloseEvent *event)
{
    // If CancelClose fails, the fallback false also lets the close proceed.
    if (guardedOr(false, [this] { return CancelClose(); })) {
        event->ignore();
        return;
    }
    // The aborted reply's finished handler then sees OperationCanceledError with m_closed set, and
    // returns without touching any widget.
    if (m_socialReply)
        m_socialReply->abort();
    QMainWindow::closeEvent(event);
}

void WelcomeWindow::Activate()
{
    // Each time the window becomes active, the upgrade window is closed.
    UpgradeWindow::RemoteClose();
}

void WelcomeWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // ActivationChange fires both when the window gains activation and when it loses it; the
    // isActiveWindow check limits this to gaining.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        guarded([this] { Activate(); });
}

void WelcomeWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
}

void WelcomeWindow::EnableMenuItems()
{
    if (AppKit2011 *app = shell::applicationOrNull(); app && app->MenuBar()) {
        if (auto item = app->MenuBar()->FindItem(QStringLiteral("FileClose")))
            item->setEnabled(true);
    }
}

bool WelcomeWindow::_FileClose_Action()
{
    close();
    return true;
}

// ----- the links and extras

void WelcomeWindow::closePushButton_Action()
{
    m_closeButton->setValue(0);
    // The immediate repaint shows the button at value 0 before the window closes.
    m_closeButton->repaint();
    close();
}

void WelcomeWindow::AppIcon_Paint(QPainter &painter)
{
    if (iconREf.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Painted into the whole canvas rect and centred in it.
    iconREf.paint(&painter, m_appIcon->rect(), Qt::AlignCenter);
}

void WelcomeWindow::StaticText2_Open()
{
    // Without an application the label keeps its fixed tagline.
    if (AppKit2011 *app = shell::applicationOrNull()) {
        // A plain-text label shows "&" as it is: no doubling needed.
        m_version->setText(app->DisplayName() + QStringLiteral(" ") + app->Version());
    }
}

bool WelcomeWindow::reviewMenu_MouseDown(int, int)
{
    QMenu menu(this);
    // One action per review site in list order, so an index into actions is also an index into
    // sites.
    const QList<welcome::ReviewSite> sites = welcome::reviewSites();
    QString webFolder;
    if (AppKit2011 *app = shell::applicationOrNull())
        webFolder =
            guardedOr(QString(), [app] { return app->ResourcesPath(); }) + QStringLiteral("/web/");
    QList<QAction *> actions;
    for (const welcome::ReviewSite &site : sites) {
        QAction *action = menu.addAction(site.caption);
        const QIcon icon(webFolder + site.iconFile);
        // An icon is set only when its file gave the icon at least one size.
        if (!webFolder.isEmpty() && !icon.availableSizes().isEmpty())
            action->setIcon(icon);
        action->setData(site.page);
        actions << action;
    }
    const QPoint corner = m_review->mapToGlobal(QPoint(0, 0));
    int chosen = -1;
    // An injected s_menuChooser answers instead of the menu; otherwise the menu runs modally at
    // the pop-up's top-left corner inside a NestedLoop scope.
    if (s_menuChooser) {
        chosen = s_menuChooser(menu, corner);
    } else {
        const framework::NestedLoop loop;
        if (QAction *picked = menu.exec(corner))
            chosen = int(actions.indexOf(picked));
    }
    // Out-of-range answers from a chooser are ignored, as is -1.
    if (chosen >= 0 && chosen < actions.size())
        welcome::openLink(QUrl(actions[chosen]->data().toString()),
                          QStringLiteral("the review page on %1").arg(sites[chosen].caption));
    // Always reports the press as handled.
    return true;
}

QString WelcomeWindow::socialAddress() const
{
    return welcome::webAddresses().socialPage;
}

void WelcomeWindow::startSocialLoad()
{
    // The wheel spins while the request runs, and every outcome hides it.
    m_wheel->show();
    const QUrl url = welcome::likeBoxUrl();
    if (!welcome::isFetchableUrl(url)) {
        // A URL that isFetchableUrl rejects is handled as a load error, which removes the wheel
        // and hides the box.
        socialMedia_Error(-1, QStringLiteral("Refused to load %1").arg(url.toString()));
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // 10 s without data aborts the transfer, and NoLessSafeRedirectPolicy refuses a redirect from
    // https to http.
    request.setTransferTimeout(10000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Only whether the box can load matters; its page itself is never shown.
    m_socialReply = m_network->head(request);
    // The QPointer copy lets the lambda tell whether the reply has already been deleted.
    QPointer<QNetworkReply> reply = m_socialReply;
    guardedConnect(reply.data(), &QNetworkReply::finished, this, [this, reply, url] {
        if (!reply)
            return;
        // deleteLater rather than delete, because this code runs inside the reply's own signal.
        reply->deleteLater();
        // An abort caused by closing (m_closed set) is not an error and leaves the widgets alone.
        if (reply->error() == QNetworkReply::OperationCanceledError && m_closed)
            return;
        // Any other error goes to socialMedia_Error, including a timeout, which Qt reports as
        // OperationCanceledError while m_closed is false; success shows the loaded box.
        if (reply->error() != QNetworkReply::NoError)
            socialMedia_Error(int32_t(reply->error()), reply->errorString());
        else
            socialMedia_DocumentComplete(url.toString());
    });
}

void WelcomeWindow::socialMedia_DocumentComplete(const QString &)
{
    // m_wheel may already be null after an earlier error.
    if (m_wheel)
        m_wheel->hide();
    m_social->showLoaded();
}

void WelcomeWindow::socialMedia_Error(int32_t errorNumber, const QString &errorText)
{
    DebugLog(QString::number(errorNumber) + QLatin1Char(' ') + errorText);
    // The wheel is deleted, not only hidden, and m_wheel is cleared so later calls see null.
    if (m_wheel) {
        m_wheel->hide();
        m_wheel->deleteLater();
        m_wheel = nullptr;
    }
    // The whole social box is hidden.
    m_social->hide();
}

bool WelcomeWindow::socialMedia_CancelLoad(const QString &url)
{
    // While the box still loads, its own loads proceed; after that every address goes to the
    // browser and the box stays as it is.
    if (!m_social->loaded())
        return false;
    welcome::openLink(QUrl(url), QUrl(url).host());
    return true;
}

bool WelcomeWindow::TwitterButton_MouseDown(int, int)
{
    // Every left press is taken, so TwitterCanvas always forwards the matching release.
    return true;
}

void WelcomeWindow::TwitterButton_MouseUp(int x, int y)
{
    // The bounds are strict: a release at x 0 or y 0, or on or past the far edge, does not open
    // the tweet; on the 61x22 button, x must be 1 to 60 and y 1 to 21.
    if (x > 0 && x < m_twitter->width() && y > 0 && y < m_twitter->height())
        welcome::openLink(welcome::tweetUrl(), QStringLiteral("the prefilled tweet"));
}
