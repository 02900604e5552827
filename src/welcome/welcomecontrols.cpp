/*
 * Thin Qt widgets that make up the welcome window's controls. Each one paints through, or forwards
 * its mouse and key events to, a handler on its owning WelcomeWindow, and wraps every such call in
 * guarded or guardedOr. ActionListCanvas and TwitterCanvas record in m_pressTaken whether the
 * window accepted a left press, and pass on the later drag and release only when it did.
 * ProgressWheel animates itself with its own timer between show and hide. SocialBox paints an
 * empty frame until showLoaded switches it to its invitation.
 */
#include "welcomecontrols.h"

#include "welcome/welcomewindow.h"

#include "app/pictures.h"

#include "framework/guard.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace welcome {

WelcomeContent::WelcomeContent(WelcomeWindow *owner, QWidget *parent)
    : QWidget(parent)
    , m_owner(owner)
{}

void WelcomeContent::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    guarded([&] { m_owner->Paint(painter); });
}

ActionListCanvas::ActionListCanvas(WelcomeWindow *owner, QWidget *parent)
    : CGRectHelper(parent)
    , m_owner(owner)
{
    // Tracking makes mouseMoveEvent fire with no button held, so ModeSwitcher_MouseMove sees plain
    // hovering and not only drags.
    setMouseTracking(true);
}

QList<std::pair<QString, QRect>> ActionListCanvas::drawnParts() const
{
    QList<std::pair<QString, QRect>> rows;
    // One caption/rectangle pair per entry of Modes, rows 0 to upperBound(); an empty Modes gives
    // upperBound() of -1 and so an empty list.
    for (int32_t row = 0; row <= m_owner->upperBound(); ++row)
        rows.append({m_owner->modeText(row), WelcomeWindow::rowRect(row, width())});
    return rows;
}

void ActionListCanvas::Event_Open()
{
    CGRectHelper::Event_Open();
    m_owner->ModeSwitcher_Open();
}

void ActionListCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    guarded([&] { m_owner->ModeSwitcher_Paint(painter); });
}

void ActionListCanvas::mousePressEvent(QMouseEvent *event)
{
    // Only left presses reach the window; other presses are ignored so they propagate to the
    // parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Taking focus on a press lets the arrow and Return keys reach keyPressEvent afterwards.
    setFocus(Qt::MouseFocusReason);
    const QPoint p = event->position().toPoint();
    // m_pressTaken keeps the window's answer, with false as the fallback; a false answer makes the
    // later move and release skip the drag and mouse-up handlers.
    m_pressTaken = guardedOr(false, [&] { return m_owner->ModeSwitcher_MouseDown(p.x(), p.y()); });
    event->setAccepted(m_pressTaken);
}

void ActionListCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // With the left button held this is a drag, forwarded only for a press the window took; with
    // no left button it is a hover.
    if (event->buttons() & Qt::LeftButton) {
        if (m_pressTaken)
            guarded([&] { m_owner->ModeSwitcher_MouseDrag(p.x(), p.y()); });
    } else {
        guarded([&] { m_owner->ModeSwitcher_MouseMove(p.x(), p.y()); });
    }
}

void ActionListCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    // A release without an accepted press is dropped, so the window never gets a MouseUp without
    // its MouseDown.
    if (event->button() != Qt::LeftButton || !m_pressTaken)
        return;
    // Reset before the call so that each accepted press yields at most one MouseUp.
    m_pressTaken = false;
    const QPoint p = event->position().toPoint();
    // The entry may close the window; the window is deleted later, not under this handler.
    guarded([&] { m_owner->ModeSwitcher_MouseUp(p.x(), p.y()); });
}

void ActionListCanvas::leaveEvent(QEvent *event)
{
    CGRectHelper::leaveEvent(event);
    guarded([&] { m_owner->ModeSwitcher_MouseExit(); });
}

void ActionListCanvas::keyPressEvent(QKeyEvent *event)
{
    QString key;
    // Arrow, Return and Enter keys become single-character codes, with Return and Enter sharing
    // one, so ModeSwitcher_KeyDown compares strings rather than Qt key codes; other keys pass
    // their typed text, which can be empty.
    switch (event->key()) {
    case Qt::Key_Up:
        key = QString(QChar(30));
        break;
    case Qt::Key_Down:
        key = QString(QChar(31));
        break;
    case Qt::Key_Left:
        key = QString(QChar(28));
        break;
    case Qt::Key_Right:
        key = QString(QChar(29));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = QString(QChar(13));
        break;
    case Qt::Key_Escape:
        // Escape belongs to the window (no default action here), so it is not swallowed.
        event->ignore();
        return;
    default:
        key = event->text();
        break;
    }
    // The modifier test comes after the mapping, so Ctrl, Alt or Meta with any key, arrows
    // included, is left unaccepted for the menu.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        // Shortcuts are the menu's.
        event->ignore();
        return;
    }
    // If the handler fails, the fallback true marks the key as handled.
    const bool handled = guardedOr(true, [&] { return m_owner->ModeSwitcher_KeyDown(key); });
    event->setAccepted(handled);
}

AppIconCanvas::AppIconCanvas(WelcomeWindow *owner, QWidget *parent)
    : QWidget(parent)
    , m_owner(owner)
{}

void AppIconCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    guarded([&] { m_owner->AppIcon_Paint(painter); });
}

ProgressWheel::ProgressWheel(QWidget *parent)
    : QWidget(parent)
{
    // 80 ms per step over 12 steps gives one full turn about every 0.96 s; the step wraps from 11
    // back to 0.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void ProgressWheel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    // Spokes run from 45% to 90% of half the shorter side; e.g. a 32x32 wheel has radius 16,
    // spokes from 7.2 to 14.4, and pen width max(2, 3.2) = 3.2.
    const qreal radius = std::min(width(), height()) / 2.0;
    QPen pen;
    pen.setCapStyle(Qt::RoundCap);
    pen.setWidthF(std::max(2.0, radius / 5));
    for (int i = 0; i < 12; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade.
        const int age = (m_step - i + 12) % 12;
        pen.setColor(QColor(90, 90, 90, 255 - age * 18));
        painter.setPen(pen);
        painter.save();
        // 12 spokes at 30° each cover the full circle; spoke 0 points straight up.
        painter.rotate(i * 30.0);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

void ProgressWheel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer runs only while the wheel is shown, so a hidden wheel triggers no repaints.
    m_timer.start();
}

void ProgressWheel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

SocialBox::SocialBox(WelcomeWindow *owner, QWidget *parent)
    : QWidget(parent)
    , m_owner(owner)
{}

void SocialBox::showLoaded()
{
    // A second call changes nothing.
    if (m_loaded)
        return;
    m_loaded = true;
    setCursor(Qt::PointingHandCursor);
    update();
}

void SocialBox::click()
{
    // The click goes through socialMedia_CancelLoad with the social address, and that handler
    // opens the link only once the box has loaded.
    guarded([this] { m_owner->socialMedia_CancelLoad(m_owner->socialAddress()); });
}

void SocialBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset makes the 1-pixel antialiased border land on whole pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QColor(0xD5, 0xD9, 0xE2));
    painter.setBrush(QColor(0xF6, 0xF7, 0xF9));
    painter.drawRoundedRect(frame, 4, 4);
    // Before loading, only the frame is drawn; the child ProgressWheel shows on top of it.
    if (!m_loaded)
        return;
    // The network's badge: a blue rounded square with a white "f".
    const QRectF badge(10, (height() - 36) / 2.0, 36, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3B, 0x59, 0x98));
    painter.drawRoundedRect(badge, 6, 6);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(26);
    painter.setFont(f);
    painter.setPen(Qt::white);
    painter.drawText(badge.adjusted(0, 4, 0, 0), Qt::AlignCenter, QStringLiteral("f"));
    QFont text = font();
    text.setPixelSize(12);
    painter.setFont(text);
    painter.setPen(QColor(0x1D, 0x21, 0x29));
    // The text area starts at 56, past the badge's 10-pixel inset and 36-pixel width plus a
    // 10-pixel gap, and keeps 8 pixels free on the right; in a 220x70 box it is 156x50.
    const QRectF lines(56, 10, width() - 64, height() - 20);
    painter.drawText(
        lines, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QStringLiteral("Glarvin"));
    painter.setPen(QColor(0x3B, 0x59, 0x98));
    // Same rectangle as the name but bottom-aligned, so the name sits at the top and the link text
    // at the bottom.
    painter.drawText(lines, Qt::AlignLeft | Qt::AlignBottom, WelcomeWindow::kLikeUsOnFacebook());
}

void SocialBox::mouseReleaseEvent(QMouseEvent *event)
{
    // No press is tracked: the click fires only when the release lands inside the box, so dragging
    // out before releasing does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

ReviewPopup::ReviewPopup(WelcomeWindow *owner, QWidget *parent)
    : QComboBox(parent)
    , m_owner(owner)
{}

void ReviewPopup::showPopup()
{
    // The window's review menu replaces the combo's own list, and the combo keeps showing its
    // single item; reviewMenu_MouseDown does not use the (0, 0) position.
    guarded([this] { m_owner->reviewMenu_MouseDown(0, 0); });
}

TwitterCanvas::TwitterCanvas(WelcomeWindow *owner, QWidget *parent)
    : QWidget(parent)
    , m_owner(owner)
{
    setCursor(Qt::PointingHandCursor);
}

void TwitterCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // A failed lookup yields an empty pointer, and a null or empty image draws nothing.
    const std::shared_ptr<QImage> picture =
        guardedOr(std::shared_ptr<QImage>(), [] { return twitter(); });
    if (!picture || picture->isNull())
        return;
    // The picture is a wide pill drawn at twice its size: scaled to the canvas's height, its left
    // part (with the bubble) and its right end are joined to the canvas's width.
    const qreal scale = qreal(height()) / picture->height();
    const qreal cap = height() / 2.0;
    // leftWidth stops one cap short of both the canvas's right edge and the scaled picture's; e.g.
    // a 61x22 canvas with a 44-pixel-high picture gives scale 0.5, cap 11 and leftWidth = min(50,
    // picture width × 0.5 − 11).
    const qreal leftWidth = std::min(width() - cap, picture->width() * scale - cap);
    painter.drawImage(QRectF(0, 0, leftWidth, height()),
                      *picture,
                      QRectF(0, 0, leftWidth / scale, picture->height()));
    // The last cap / scale source pixels, the picture's right end, fill the strip right after
    // leftWidth, so the end joins the left part wherever that part stops.
    painter.drawImage(QRectF(leftWidth, 0, cap, height()),
                      *picture,
                      QRectF(picture->width() - cap / scale, 0, cap / scale, picture->height()));
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(true);
    painter.setFont(f);
    painter.setPen(Qt::white);
    // The text box starts just short of one height in, past the bubble, and is width − height
    // wide; on a 61x22 canvas it spans x 20.9 to 59.9.
    painter.drawText(QRectF(height() * 0.95, 0, width() - height(), height()),
                     Qt::AlignCenter,
                     WelcomeWindow::kTweet());
}

void TwitterCanvas::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // Non-left presses never reach the window and are left unaccepted.
    m_pressTaken = event->button() == Qt::LeftButton &&
                   guardedOr(false, [&] { return m_owner->TwitterButton_MouseDown(p.x(), p.y()); });
    event->setAccepted(m_pressTaken);
}

void TwitterCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    // As in the action list, TwitterButton_MouseUp runs once, and only after a press the window
    // took.
    if (!m_pressTaken || event->button() != Qt::LeftButton)
        return;
    m_pressTaken = false;
    const QPoint p = event->position().toPoint();
    guarded([&] { m_owner->TwitterButton_MouseUp(p.x(), p.y()); });
}

} // namespace welcome
