/*
 * Builds and runs the promotion pop-over: a scaled backdrop, three dark buttons and a message
 * label, then one GET for the current offer each time it opens. A reply flows from startRequest's
 * finished handler into HTTPSocket1_PageReceived or HTTPSocket1_Error, and each of them sets the
 * label's final text and emits offerShown. parseOffer turns a body into an Offer, and messageFont
 * shrinks the label's font on each paint until the message fits. The tracked pop-over lives in
 * s_instance, which the destructor and Event_Close clear; closing drops a running reply before it
 * can finish.
 */
#include "upgradewindow.h"

#include "welcome/blackbutton.h"
#include "welcome/weblinks.h"

#include "app/pictures.h"

#include "framework/guard.h"
#include "framework/localized.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>

namespace {

// QPointer, so the tracked pop-over reads as null once it has been deleted after closing.
QPointer<UpgradeWindow> s_instance;

// Shown on Buy Now until a special price arrives, and again on every open.
const QString kListPriceText = QStringLiteral("29.99");

// The Buy Now caption for that price.
QString captionFor(const QString &price)
{
    return Replace(UpgradeWindow::kBuyNow(), QStringLiteral("<price>"), price);
}

// The framework's field of a text: fields count from 1, a missing one is empty.
QString nthField(const QString &text, QChar separator, int n)
{
    const QStringList fields = text.split(separator);
    // e.g. nthField("a=b", '=', 2) is "b", while n of 0 or 3 gives an empty string.
    return n >= 1 && n <= fields.size() ? fields[n - 1] : QString();
}

// The backdrop, drawn from the canvas's top-left corner and scaled to the canvas's width (the
// part below the window's edge is clipped).
class Backdrop : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const std::shared_ptr<QImage> picture =
            guardedOr(std::shared_ptr<QImage>(), [] { return UpgradeScreen(); });
        if (!picture || picture->isNull())
            return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // e.g. a picture 1344 pixels wide on the 672-wide canvas gives 0.5, and its drawn height
        // halves with it.
        const qreal scale = qreal(width()) / picture->width();
        painter.drawImage(QRectF(0, 0, width(), picture->height() * scale), *picture);
    }
};

// The message beside the buttons, drawn in UpgradeWindow::messageFont so that it never runs under
// the More Info button.
class MessageLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect room = contentsRect();
        // The font is worked out again on every paint from the current text and width, so setText
        // and resizes need no extra step; the elision below only cuts once messageFont has reached
        // its lower bound.
        const QFont drawn = UpgradeWindow::messageFont(text(), font(), room.width());
        const QFontMetrics metrics(drawn);
        painter.setFont(drawn);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(
            room, int(alignment()), metrics.elidedText(text(), Qt::ElideRight, room.width()));
    }
};

} // namespace

QFont UpgradeWindow::messageFont(const QString &text, const QFont &font, int width)
{
    // Smaller while the text would be cut: a text exactly as wide as its room already is, so the
    // test is the cut itself, not a comparison of widths.
    QFont drawn = font;
    QFontMetrics metrics(drawn);
    // e.g. a 14-pixel font whose text is cut is tried at 13, 12 and so on, stopping at the first
    // size that fits or at kSmallestMessagePixels. A font set in points has pixelSize -1, so it
    // comes back unchanged.
    while (drawn.pixelSize() > kSmallestMessagePixels &&
           metrics.elidedText(text, Qt::ElideRight, width) != text) {
        drawn.setPixelSize(drawn.pixelSize() - 1);
        metrics = QFontMetrics(drawn);
    }
    return drawn;
}

int UpgradeWindow::requestTimeoutMs = 10000;

UpgradeWindow::UpgradeWindow(QWidget *parent)
    : PopoutWindow(parent)
{
    // The pop-over deletes itself when closed; instance() makes a new one after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Untitled"));
    resize(712, 321);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    m_canvas = new Backdrop(this);
    m_canvas->setObjectName(QStringLiteral("Canvas1"));
    // The canvas is 343 high from y 18, reaching past the 321-high window, so the bottom of the
    // backdrop is clipped.
    m_canvas->setGeometry(20, 18, 672, 343);
    m_canvas->setFocusPolicy(Qt::NoFocus);

    const auto button =
        [this](const char *name, const QString &caption, int left, int top, int width) {
            auto *b = new BlackButton(this);
            b->setObjectName(QLatin1String(name));
            b->setCaption(caption);
            b->setValue(0);
            b->TextSize = 0;
            b->setGeometry(left, top, width, 22);
            return b;
        };
    m_buyNow = button("BuyNowButton", captionFor(kListPriceText), 543, 41, 149);
    m_moreInfo = button("moreInfo", kMoreInfo(), 382, 279, 100);
    m_freeTrial = button("FreeTrial", kDownloadFreeTrial(), 494, 279, 198);
    setTabOrder(m_buyNow, m_moreInfo);
    setTabOrder(m_moreInfo, m_freeTrial);

    m_label = new MessageLabel(kChecking(), this);
    m_label->setObjectName(QStringLiteral("Label1"));
    // Plain text, so the label never reads its message, which can include the price from the
    // reply, as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(false);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont light(QStringLiteral("Helvetica Neue Light"));
    light.setWeight(QFont::Light);
    light.setPixelSize(14);
    m_label->setFont(light);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, QColor(254, 255, 254));
    m_label->setPalette(palette);
    // Ends 8 points before the More Info button.
    m_label->setGeometry(44, 280, 382 - 8 - 44, 20);

    // The connection context is this window, so no handler runs once the window is gone.
    guardedConnect(m_moreInfo, &BlackButton::Action, this, [this] { moreInfo_Action(); });
    guardedConnect(m_freeTrial, &BlackButton::Action, this, [this] { FreeTrial_Action(); });
    guardedConnect(m_buyNow, &BlackButton::Action, this, [this] { BuyNowButton_Action(); });
}

UpgradeWindow::~UpgradeWindow()
{
    // A request still running is aborted together with the window.
    if (m_reply)
        m_reply->abort();
    if (s_instance == this)
        s_instance = nullptr;
}

UpgradeWindow &UpgradeWindow::instance()
{
    // When no pop-over is tracked or isOpen is false, a fresh hidden one is made and tracked; any
    // earlier one is left as it is.
    if (!s_instance || !isOpen)
        s_instance = new UpgradeWindow;
    return *s_instance;
}

UpgradeWindow *UpgradeWindow::openWindow()
{
    // Null whenever isOpen is false, even if a pop-over object still exists.
    return isOpen ? s_instance.data() : nullptr;
}

void UpgradeWindow::RemoteClose()
{
    // close() runs closeEvent, which drops a request still running.
    if (isOpen && s_instance)
        s_instance->close();
}

UpgradeWindow::Offer UpgradeWindow::parseOffer(const QByteArray &body)
{
    Offer offer;
    const QString text = QString::fromUtf8(body).trimmed();
    if (text.isEmpty())
        return offer;
    // The flag is the text after '=' in the first ':'-separated field, and the price is the same
    // part of the second field; e.g. "x=1:y=19.99" gives flag 1 and price 19.99. Any flag other
    // than exactly 1 means no offer.
    const QString flag =
        nthField(nthField(text, QLatin1Char(':'), 1), QLatin1Char('='), 2).trimmed();
    if (flag != QLatin1String("1"))
        return offer;
    const QString price =
        nthField(nthField(text, QLatin1Char(':'), 2), QLatin1Char('='), 2).trimmed();
    // Up to four digits with at most two decimals: 19.99 and 20 pass, but 19.999, -5, 1e3 and
    // 19,99 do not. Being static, it is compiled once.
    static const QRegularExpression plainDecimal(QStringLiteral("^\\d{1,4}(\\.\\d{1,2})?$"));
    if (!plainDecimal.match(price).hasMatch())
        return offer;
    const double value = price.toDouble();
    // The price must lie strictly between 0 and kListPrice, so 0.00 and 29.99 are both refused.
    if (!(value > 0 && value < kListPrice))
        return offer;
    offer.special = true;
    offer.price = price;
    // e.g. 19.99 gives 100 × (1 − 19.99 / 29.99) = 33.34, which rounds to 33 and shows as "33%".
    offer.savingText = QString::number(qRound(100 * (1 - value / kListPrice))) + QLatin1Char('%');
    return offer;
}

void UpgradeWindow::Event_Open()
{
    // The request starts before the caption is reset. For an unfetchable address only the error is
    // queued, so the label does not change inside Event_Open, and an earlier special price does
    // not linger on Buy Now.
    startRequest();
    m_buyNow->setCaption(captionFor(kListPriceText));
    PopoutWindow::Event_Open();
}

void UpgradeWindow::startRequest()
{
    const QUrl url = welcome::siteLink(QStringLiteral("/promotions.php?appName=vazovarori"));
    if (!welcome::isFetchableUrl(url)) {
        // Queued, so a caller of ShowAt sees the same order as for a failed request.
        QMetaObject::invokeMethod(
            this, [this] { guarded([this] { HTTPSocket1_Error(-1); }); }, Qt::QueuedConnection);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // A stalled transfer is aborted after requestTimeoutMs and reaches the finished handler as an
    // error.
    request.setTransferTimeout(requestTimeoutMs);
    // Redirects are followed only when they keep or raise the scheme's safety, so https is never
    // redirected to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_network->get(request);
    // The lambdas capture the raw reply rather than m_reply, which can be cleared or replaced
    // before they run.
    QNetworkReply *reply = m_reply;
    // A body larger than the bound ends the request at once.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        // downloadProgress reports the running total, so the abort comes as soon as more than 256
        // bytes have arrived, before the body is complete.
        if (received > kMaxReplyBytes)
            reply->abort();
    });
    guardedConnect(reply, &QNetworkReply::finished, this, [this, reply] {
        // deleteLater lets the rest of this handler still read the reply.
        reply->deleteLater();
        // Only the tracked reply clears m_reply, so a reply from an earlier open leaves a newer
        // request tracked.
        if (m_reply == reply)
            m_reply = nullptr;
        if (reply->error() != QNetworkReply::NoError) {
            HTTPSocket1_Error(int(reply->error()));
            return;
        }
        // Reading one byte past the bound tells a body of exactly 256 bytes, which is accepted,
        // from a longer one, which is refused.
        const QByteArray body = reply->read(kMaxReplyBytes + 1);
        if (body.size() > kMaxReplyBytes)
            HTTPSocket1_Error(int(QNetworkReply::UnknownContentError));
        else
            HTTPSocket1_PageReceived(body);
    });
}

void UpgradeWindow::HTTPSocket1_PageReceived(const QByteArray &body)
{
    const Offer offer = parseOffer(body);
    if (offer.special) {
        // Only a special offer changes the caption; otherwise the list price set in Event_Open
        // stays.
        m_buyNow->setCaption(captionFor(offer.price));
        // The saving first: the price then lands where the template has it, whatever it reads.
        m_label->setText(
            Replace(Replace(kOnSpecial(), QStringLiteral("<saving>"), offer.savingText),
                    QStringLiteral("<price>"),
                    offer.price));
        QPalette palette = m_label->palette();
        // The offer is drawn in yellow at a medium weight instead of white at a light weight, and
        // messageFont starts from this new font on the next paint.
        palette.setColor(QPalette::WindowText, QColor(255, 234, 64));
        m_label->setPalette(palette);
        QFont medium(QStringLiteral("Helvetica Neue Medium"));
        medium.setWeight(QFont::Medium);
        medium.setPixelSize(14);
        m_label->setFont(medium);
    } else {
        m_label->setText(kTrialInvitation());
    }
    emit offerShown();
}

// Every failure, whatever its code, shows the trial invitation, just as a reply with no offer
// does.
void UpgradeWindow::HTTPSocket1_Error(int)
{
    m_label->setText(kTrialInvitation());
    emit offerShown();
}

void UpgradeWindow::moreInfo_Action()
{
    // The value goes back to 0 right after BlackButton's action set it to 1, so each button's
    // value reads 0 between clicks.
    m_moreInfo->setValue(0);
    welcome::openLink(welcome::siteLink(QStringLiteral("/vazovarori/")),
                      QStringLiteral("the Vazovar Ori page"));
}

void UpgradeWindow::FreeTrial_Action()
{
    m_freeTrial->setValue(0);
    welcome::openLink(welcome::siteLink(QStringLiteral("/vazovarori/VazovarOri.zip")),
                      QStringLiteral("the Vazovar Ori trial download"));
}

void UpgradeWindow::BuyNowButton_Action()
{
    m_buyNow->setValue(0);
    welcome::openLink(welcome::siteLink(QStringLiteral("/store/?product=KWZ")),
                      QStringLiteral("the Quorvenix store"));
}

bool UpgradeWindow::Event_CancelClose()
{
    // The reply is taken off m_reply and disconnected from this window before the abort, so the
    // finished handler does not run for a window that is closing.
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // Always false, so closing is never cancelled; the work here is dropping the request.
    return false;
}

void UpgradeWindow::closeEvent(QCloseEvent *event)
{
    if (guardedOr(false, [this] { return Event_CancelClose(); })) {
        event->ignore();
        return;
    }
    PopoutWindow::closeEvent(event);
}

void UpgradeWindow::Event_Close()
{
    PopoutWindow::Event_Close();
    // The tracked instance is cleared here as well as in the destructor, because deletion on close
    // comes later through the event loop.
    if (s_instance == this)
        s_instance = nullptr;
}

// Each use defines one of the static text functions, with its English text as the default under
// its name.
#define GLARVIN_UPGRADEWINDOW_TEXT(name, english)                                                  \
    GLARVIN_LOCALIZED_TEXT(UpgradeWindow, "UpgradeWindow", name, english)

GLARVIN_UPGRADEWINDOW_TEXT(kChecking, QStringLiteral("Checking for latest deals..."))
GLARVIN_UPGRADEWINDOW_TEXT(kTrialInvitation,
                           QStringLiteral("Try before you Buy, Glarvin Pro FREE for 15 days."))
GLARVIN_UPGRADEWINDOW_TEXT(kBuyNow, QStringLiteral("Buy Now for $<price>"))
GLARVIN_UPGRADEWINDOW_TEXT(kMoreInfo, QStringLiteral("More Info"))
GLARVIN_UPGRADEWINDOW_TEXT(kDownloadFreeTrial, QStringLiteral("Download FREE Trial"))
GLARVIN_UPGRADEWINDOW_TEXT(kOnSpecial,
                           QStringLiteral("Glarvin Pro is on special, only <price>! Save <saving>"))

#undef GLARVIN_UPGRADEWINDOW_TEXT
