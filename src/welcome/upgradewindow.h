#pragma once

#include "controls/popoutwindow.h"

#include <QFont>
#include <QPointer>
#include <QString>

class BlackButton;
class QLabel;
class QNetworkAccessManager;
#include <QNetworkReply>

// The promotion pop-over of the paid edition. When it opens it asks the maker's site for the
// current offer (GET /promotions.php?appName=vazovarori); a special price shows in the Buy Now
// caption with the saving against the list price, otherwise the label invites the user to try the
// paid edition. Three dark buttons open the edition's page, its trial download and its store page.
//
// The reply is outside input: it is bounded in size and time, trimmed, and a special price is
// accepted only as a plain decimal between 0 and the list price; the label shows plain text only.
// Closing the pop-over aborts a request still running.
//
// One pop-over is open at a time (UpgradeWindow::instance()). GUI thread only.
class UpgradeWindow : public PopoutWindow
{
    Q_OBJECT
public:
    explicit UpgradeWindow(QWidget *parent = nullptr);
    ~UpgradeWindow() override;

    // The open pop-over, made hidden when none is.
    static UpgradeWindow &instance();
    static UpgradeWindow *openWindow();
    // Closes the open pop-over; nothing when none is open.
    static void RemoteClose();

    static constexpr double kListPrice = 29.99;
    // --- texts (looked up under "UpgradeWindow.<name>")
    static QString kChecking(const QString &language = QString());
    static QString kTrialInvitation(const QString &language = QString());
    // "<price>": the price shown on the Buy Now button.
    static QString kBuyNow(const QString &language = QString());
    static QString kMoreInfo(const QString &language = QString());
    static QString kDownloadFreeTrial(const QString &language = QString());
    // "<price>" and "<saving>": the offer's price and the saving it gives.
    static QString kOnSpecial(const QString &language = QString());
    // The longest reply body that is read; a longer one is treated as no offer.
    static constexpr qint64 kMaxReplyBytes = 256;
    // How long the request may take, in milliseconds (10 s; tests shorten it).
    static int requestTimeoutMs;

    // What a reply body offers: a special price when `special`, with the price text as shown.
    struct Offer
    {
        bool special = false;
        QString price;
        QString savingText; // "33%"
    };
    static Offer parseOffer(const QByteArray &body);

    // The font the message is drawn in, for a label font given in pixels: the label's, made
    // smaller until the text fits the width whole. Below kSmallestMessagePixels the text is cut
    // with an ellipsis instead (the label's fonts are not on every system, and the one standing in
    // may be wider).
    static constexpr int kSmallestMessagePixels = 9;
    static QFont messageFont(const QString &text, const QFont &font, int width);

    BlackButton *BuyNowButton() const { return m_buyNow; }
    BlackButton *moreInfo() const { return m_moreInfo; }
    BlackButton *FreeTrial() const { return m_freeTrial; }
    QLabel *Label1() const { return m_label; }
    QWidget *Canvas1() const { return m_canvas; }
    // The request still running, or nullptr.
    QNetworkReply *request() const { return m_reply; }

signals:
    // The label has its final text (the offer or the trial invitation).
    void offerShown();

protected:
    void Event_Open() override;
    void Event_Close() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void moreInfo_Action();
    void FreeTrial_Action();
    void BuyNowButton_Action();
    void HTTPSocket1_PageReceived(const QByteArray &body);
    void HTTPSocket1_Error(int code);
    bool Event_CancelClose();
    void startRequest();

    QWidget *m_canvas = nullptr;
    BlackButton *m_buyNow = nullptr;
    BlackButton *m_moreInfo = nullptr;
    BlackButton *m_freeTrial = nullptr;
    QLabel *m_label = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
};
