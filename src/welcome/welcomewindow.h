#pragma once

#include "app/services.h"

#include <QIcon>
#include <QRect>
#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CFString;
class CGColor;
class CGContext;
class MetalButton;
class QLabel;
class QMenu;
class QNetworkAccessManager;
#include <QNetworkReply>

namespace welcome {
class ActionListCanvas;
class AppIconCanvas;
class ProgressWheel;
class ReviewPopup;
class SocialBox;
class TwitterCanvas;
class WelcomeContent;
} // namespace welcome

// The start screen: the action list down the left (new HDR, the last HDR when one is stored, the
// two help pages, the maker's site), the social box, review menu and tweet button below it, the
// application icon, title and version on the right, and a Close button in the bottom bar.
//
// One window is open at a time (WelcomeWindow::instance()); it is built hidden, with its Open
// steps run, and the caller shows it. A closed window is deleted and never reused. The content
// is 959 x 593 points and cannot be resized.
//
// GUI thread only.
class WelcomeWindow : public QMainWindow, public WelcomeWindowServices
{
    Q_OBJECT
public:
    WelcomeWindow();
    ~WelcomeWindow() override;

    // The open window, made when none is open.
    static WelcomeWindow &instance();
    static bool isOpen();
    static WelcomeWindow *openWindow();

    static QString kWelcomeTitle(const QString &language = QString());
    static QString kCreateANewHdr(const QString &language = QString());
    static QString kOpenRecentHdr(const QString &language = QString());
    static QString kSocialHelpTag(const QString &language = QString());
    static QString kLikeUsOnFacebook(const QString &language = QString());
    static QString kWriteAReview(const QString &language = QString());
    static QString kReviewHelpTag(const QString &language = QString());
    static QString kTwitterHelpTag(const QString &language = QString());
    static QString kClose(const QString &language = QString());
    static QString kTweet(const QString &language = QString());
    // "<host>": the maker's site without its "www.".
    static QString kVisitSite(const QString &language = QString());

    // --- WelcomeWindowServices
    QWidget *window() override { return this; }
    // Runs the entry of that caption (nothing for an unknown one), then repaints the action list
    // unless the entry closed the window.
    void ModeAction(const QString &action) override;

    // --- controls
    QWidget *PagePanel1() const { return m_pagePanel; }
    MetalButton *closePushButton() const { return m_closeButton; }
    QWidget *AppIcon() const;
    QLabel *StaticText2() const { return m_version; }
    QLabel *StaticText1() const { return m_title; }
    welcome::ActionListCanvas *ModeSwitcher() const { return m_modeSwitcher; }
    welcome::SocialBox *socialMedia() const { return m_social; }
    welcome::ProgressWheel *ProgressWheel1() const { return m_wheel; }
    QWidget *reviewMenu() const;
    QWidget *TwitterButton() const;
    // The content below the menu bar, whose top-left corner is the origin of the layout.
    QWidget *content() const;

    // --- the action list's state
    std::vector<std::shared_ptr<CFString>> Modes;
    int32_t modeHighlighted = -1;
    int32_t modeSelected = -1;
    int32_t modeSwitcherTabhighlight = 0;

    // --- the action list's handlers (x, y from the list's top-left corner)
    void ModeSwitcher_Open();
    void ModeSwitcher_Paint(QPainter &painter);
    void ModeSwitcher_MouseMove(int x, int y);
    void ModeSwitcher_MouseExit();
    bool ModeSwitcher_MouseDown(int x, int y);
    void ModeSwitcher_MouseDrag(int x, int y);
    void ModeSwitcher_MouseUp(int x, int y);
    bool ModeSwitcher_KeyDown(const QString &key);
    // The row at a height in the list (Floor(y / 77.42)); may be negative or past the last row.
    static int32_t rowAt(int y);
    // The rectangle of a row in a list of that width: the heights rowAt gives that row.
    static QRect rowRect(int32_t row, int width);
    int32_t upperBound() const { return int32_t(Modes.size()) - 1; }
    QString modeText(int32_t row) const;

    // --- the other controls' handlers
    void closePushButton_Action();
    void AppIcon_Paint(QPainter &painter);
    void StaticText2_Open();
    bool reviewMenu_MouseDown(int x, int y);
    void socialMedia_DocumentComplete(const QString &url);
    void socialMedia_Error(int32_t errorNumber, const QString &errorText);
    bool socialMedia_CancelLoad(const QString &url);
    // The page the social box leads to.
    QString socialAddress() const;
    bool TwitterButton_MouseDown(int x, int y);
    void TwitterButton_MouseUp(int x, int y);

    // Chooses the review site of a menu: the menu is shown at the pop-up's corner and the index of
    // the chosen site returned, or -1 when it was dismissed. Tests answer it without a menu.
    using MenuChooser = std::function<int(QMenu &menu, const QPoint &globalTopLeft)>;
    static void setMenuChooser(MenuChooser chooser);

    bool _FileClose_Action();

signals:
    void opened();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Layout();
    void CreateControls();
    void AddMenuHandlers();
    void Open();
    bool CancelClose();
    void Activate();
    void EnableMenuItems();
    void startSocialLoad();
    void Paint(QPainter &painter);

    friend class welcome::WelcomeContent;

    welcome::WelcomeContent *m_content = nullptr;
    QWidget *m_pagePanel = nullptr;
    MetalButton *m_closeButton = nullptr;
    welcome::AppIconCanvas *m_appIcon = nullptr;
    QLabel *m_version = nullptr;
    QLabel *m_title = nullptr;
    welcome::ActionListCanvas *m_modeSwitcher = nullptr;
    welcome::SocialBox *m_social = nullptr;
    welcome::ProgressWheel *m_wheel = nullptr;
    welcome::ReviewPopup *m_review = nullptr;
    welcome::TwitterCanvas *m_twitter = nullptr;

    std::vector<std::shared_ptr<CGColor>> modeSwitcherColors;
    QIcon iconREf;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_socialReply;
    bool m_closed = false;
    bool m_inWindowMenu = false;
};
