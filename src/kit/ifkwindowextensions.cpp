#include "ifkwindowextensions.h"

#include "framework/exceptions.h"
#include "framework/nilcheck.h"
#include "framework/systemlog.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <memory>
#include <utility>

namespace ifkWindowExtensions {

namespace {

const char kAttributesProperty[] = "ifkWindowAttributes";
const char kTransitionName[] = "ifkWindowTransition";
const char kBorderName[] = "ifkContentBorder";
const char kFadingPictureName[] = "ifkFadingPicture";
const char kFadeOutWatcherName[] = "ifkFadeOutWatcher";
const char kMinimumSizeProperty[] = "ifkMinimumSizeBeforeTransition";
constexpr int kTransitionMs = 200;
constexpr int32_t kRoundedBottomCornersAttribute = 13;
constexpr int32_t kParamErr = -50;

QList<QRect> availableAreas()
{
    QList<QRect> out;
    for (QScreen *screen : QGuiApplication::screens())
        out << screen->availableGeometry();
    return out;
}

QList<QRect> screenAreas()
{
    QList<QRect> out;
    for (QScreen *screen : QGuiApplication::screens())
        out << screen->geometry();
    return out;
}

// The bars of SetContentBorderThickness: a child covering the window, below every other child, that
// paints only the two bands and lets every click through.
class ContentBorder : public QWidget
{
public:
    explicit ContentBorder(QWidget *window)
        : QWidget(window)
    {
        setObjectName(QLatin1String(kBorderName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        window->installEventFilter(this);
        setGeometry(window->rect());
        lower();
        show();
    }

    void setThickness(int top, int bottom)
    {
        m_top = std::max(0, top);
        m_bottom = std::max(0, bottom);
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            lower();
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor base = palette().color(QPalette::Window);
        const QColor line = palette().color(QPalette::Mid);
        if (m_top > 0) {
            QLinearGradient g(0, 0, 0, m_top);
            g.setColorAt(0, base.darker(104));
            g.setColorAt(1, base.darker(116));
            p.fillRect(QRect(0, 0, width(), m_top), g);
            p.setPen(line);
            p.drawLine(0, m_top - 1, width(), m_top - 1);
        }
        if (m_bottom > 0) {
            const int y = height() - m_bottom;
            QLinearGradient g(0, y, 0, height());
            g.setColorAt(0, base.darker(106));
            g.setColorAt(1, base.darker(122));
            p.fillRect(QRect(0, y, width(), m_bottom), g);
            p.setPen(line);
            p.drawLine(0, y, width(), y);
        }
    }

private:
    int m_top = 0;
    int m_bottom = 0;
};

void setFlagKeepingVisibility(QWidget *window, Qt::WindowType flag, bool on)
{
    if (window->windowFlags().testFlag(flag) == on)
        return;
    const bool visible = window->isVisible();
    window->setWindowFlag(flag, on);
    if (visible)
        window->show();
}

// Window buttons: the first change makes the window's buttons explicit, starting from what the
// desktop gives its kind of window, so one button changes and the others stay.
void setButton(QWidget *window, Qt::WindowType button, bool on)
{
    Qt::WindowFlags flags = window->windowFlags();
    if (!flags.testFlag(Qt::CustomizeWindowHint)) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint;
        if (window->windowType() == Qt::Window)
            flags |= Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    }
    flags.setFlag(button, on);
    if (flags == window->windowFlags())
        return;
    const bool visible = window->isVisible();
    window->setWindowFlags(flags);
    if (visible)
        window->show();
}

void applyAttribute(QWidget *window, int32_t attribute, bool on)
{
    switch (attribute) {
    case 1:
        setButton(window, Qt::WindowCloseButtonHint, on);
        break;
    case 2:
    case 3:
        setButton(window, Qt::WindowMaximizeButtonHint, on);
        break;
    case 4:
        setButton(window, Qt::WindowMinimizeButtonHint, on);
        break;
    case 10:
        setFlagKeepingVisibility(window, Qt::FramelessWindowHint, on);
        break;
    case 22:
        setFlagKeepingVisibility(window, Qt::NoDropShadowWindowHint, on);
        break;
    case 30:
        setFlagKeepingVisibility(window, Qt::WindowTransparentForInput, on);
        break;
    default:
        break; // kept on the window only
    }
}

// Stops watching a window for being hidden during its fade-out (see FadeOutWatcher).
void dropFadeOutWatcher(QWidget &w)
{
    if (QObject *watcher = w.findChild<QObject *>(QLatin1String(kFadeOutWatcherName),
                                                  Qt::FindDirectChildrenOnly)) {
        w.removeEventFilter(watcher);
        watcher->setObjectName(QString());
        watcher->deleteLater();
    }
}

// Puts the window back as it was before a transition (opaque, with its minimum size) and drops
// the transition.
void endTransition(QWidget &w, QParallelAnimationGroup *group)
{
    dropFadeOutWatcher(w);
    group->stop();
    if (const QVariant minimum = group->property(kMinimumSizeProperty); minimum.isValid())
        w.setMinimumSize(minimum.toSize());
    w.setWindowOpacity(1.0);
    group->setParent(nullptr);
    group->deleteLater();
}

QList<QWidget *> fadingPictures()
{
    QList<QWidget *> out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(kFadingPictureName))
            out << w;
    }
    return out;
}

// A process that ends during a fade: no event loop finishes the fade or deletes the picture. The
// pictures left go with the application object, while it can still take its windows down.
void dropFadingPictures()
{
    qDeleteAll(fadingPictures());
}

// What stays of a window closed while it fades out: a picture of it at its place, fading on to
// the end, then gone. A short-lived overlay as a tool tip is, no window of the program's own (the
// program's window list and its quitting pass it by); it takes no input and no focus.
class FadingPicture : public QWidget
{
public:
    FadingPicture(const QPixmap &picture, const QRect &frame, qreal opacity, int remainingMs)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus)
        , m_picture(picture)
    {
        setObjectName(QLatin1String(kFadingPictureName));
        // Once in the list of the application object that lives now.
        qRemovePostRoutine(dropFadingPictures);
        qAddPostRoutine(dropFadingPictures);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
        setGeometry(frame);
        setWindowOpacity(opacity);
        auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(std::max(remainingMs, 1));
        fade->setStartValue(opacity);
        fade->setEndValue(0.0);
        QObject::connect(fade, &QAbstractAnimation::finished, this, &QWidget::close);
        show();
        fade->start();
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawPixmap(rect(), m_picture); }

private:
    QPixmap m_picture;
};

// Watches a window while it fades out: hidden by anyone else before the fade ends (a main window
// that closes at once, as quitting needs), it leaves a FadingPicture to finish the fade.
class FadeOutWatcher : public QObject
{
public:
    FadeOutWatcher(QWidget *window, QParallelAnimationGroup *group)
        : QObject(window)
        , m_window(window)
        , m_group(group)
    {
        setObjectName(QLatin1String(kFadeOutWatcherName));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Hide && m_group) {
            new FadingPicture(m_window->grab(),
                              m_window->geometry(),
                              m_window->windowOpacity(),
                              m_group->duration() - m_group->currentTime());
            endTransition(*m_window, m_group);
        }
        return false;
    }

private:
    QWidget *m_window;
    QPointer<QParallelAnimationGroup> m_group;
};

} // namespace

void afterFadesEnd(const std::function<void()> &then)
{
    const QList<QWidget *> pictures = fadingPictures();
    if (pictures.isEmpty()) {
        then();
        return;
    }
    // Once, when the last picture is gone or at the latest after a ceiling (a fade that never
    // ends must not keep the program running).
    auto left = std::make_shared<int>(int(pictures.size()));
    auto done = std::make_shared<bool>(false);
    const auto finish = [then, done] {
        if (!std::exchange(*done, true))
            then();
    };
    for (QWidget *picture : pictures) {
        QObject::connect(picture, &QObject::destroyed, [left, finish] {
            if (--*left == 0)
                finish();
        });
    }
    QTimer::singleShot(kTransitionMs * 5, finish);
}

int32_t titleAllowance(bool toolbar)
{
    return toolbar ? 80 : 23;
}

QRect placeOnScreen(const Placement &window, const QRect &available)
{
    QRect r = window.content;
    if (window.fullScreen)
        return r;
    const int a = titleAllowance(window.hasToolbar);
    const int t0 = r.top() - a;
    const int availLeft = available.x();
    const int availTop = available.y();
    const int availWidth = available.width();
    const int availHeight = available.height();
    int left = r.x(), top = r.y(), width = r.width(), height = r.height();
    if (availWidth < width)
        width = availWidth;
    if (availHeight < height + a)
        height = availHeight - a;
    // The centre of an odd width rounds to nearest, as the conversion back to a whole number does.
    const int centre = int(std::lround(double(left) + double(width) / 2.0));
    if (centre < availLeft)
        left = availLeft;
    if (availLeft + availWidth < centre)
        left = availLeft + availWidth - width;
    if (t0 < availTop)
        top = availTop + a;
    if (availTop + availHeight < t0 + height)
        top = availTop + availHeight - height;
    return QRect(left, top, width, height);
}

int32_t greatestAreaScreen(const QRect &window, const QList<QRect> &screens)
{
    int32_t best = 0;
    qint64 bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect common = screens.at(i).intersected(window);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > 0 && area >= bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

void EnsureIsOnScreen(QWidget *window, int32_t screenIndex)
{
    QWidget &w = checked(window);
    Placement placement;
    // A window's toolbar lies inside its geometry() here (a main window holds its menu bar and
    // toolbar above its central area), so Top and Height already count it and only the title bar
    // lies above Top: the allowance of a window without toolbar.
    placement.hasToolbar = false;
    placement.fullScreen = w.isFullScreen();
    if (placement.fullScreen)
        return;
    if (screenIndex == -1)
        screenIndex = isOnScreen(&w);
    const QList<QRect> areas = availableAreas();
    if (screenIndex < 0 || screenIndex >= areas.size())
        throw NilObjectException(QStringLiteral("No screen %1").arg(screenIndex));
    placement.content = w.geometry();
    const QRect target = placeOnScreen(placement, areas.at(screenIndex));
    if (target.size() != placement.content.size())
        w.resize(target.size());
    if (target.topLeft() != w.geometry().topLeft())
        w.move(target.topLeft() - (w.geometry().topLeft() - w.pos()));
}

int32_t isOnScreen(QWidget *window)
{
    return greatestAreaScreen(checked(window).geometry(), screenAreas());
}

namespace {

// The transition's animations, not started: the fade, and with a spot the frame growing from it
// (kShow) or shrinking into it (kHide).
QParallelAnimationGroup *transition(QWidget &w, int32_t action, const QRect &spot,
                                    const QRect &full)
{
    const bool genie = !spot.isEmpty();
    auto *group = new QParallelAnimationGroup(&w);
    group->setObjectName(QLatin1String(kTransitionName));
    auto *fade = new QPropertyAnimation(&w, "windowOpacity", group);
    fade->setDuration(kTransitionMs);
    fade->setStartValue(action == kShow ? 0.0 : 1.0);
    fade->setEndValue(action == kShow ? 1.0 : 0.0);
    group->addAnimation(fade);
    if (genie) {
        // The spot is smaller than any window may be: the floor comes back when the transition
        // ends.
        group->setProperty(kMinimumSizeProperty, w.minimumSize());
        w.setMinimumSize(0, 0);
        auto *grow = new QPropertyAnimation(&w, "geometry", group);
        grow->setDuration(kTransitionMs);
        grow->setEasingCurve(QEasingCurve::OutCubic);
        grow->setStartValue(action == kShow ? spot : full);
        grow->setEndValue(action == kShow ? full : spot);
        group->addAnimation(grow);
    }
    if (action == kHide)
        new FadeOutWatcher(&w, group);
    return group;
}

} // namespace

void Animate(QWidget *window, int32_t effect, int32_t action, int32_t top, int32_t left,
             int32_t width, int32_t height)
{
    QWidget &w = checked(window);
    if (auto *running = w.findChild<QParallelAnimationGroup *>(QLatin1String(kTransitionName),
                                                               Qt::FindDirectChildrenOnly))
        endTransition(w, running);
    if (action != kShow && action != kHide)
        return;
    if (effect != kFade && effect != kGenie) {
        w.setVisible(action == kShow);
        return;
    }
    if (action == kHide && !w.isVisible())
        return;
    // Showing a window that is already shown has nothing to show; fading it in from nothing would
    // only make it blink.
    if (action == kShow && w.isVisible())
        return;

    const QRect spot(left, top, width, height);
    const bool genie = effect == kGenie && !spot.isEmpty();
    const QRect full = w.geometry();

    QParallelAnimationGroup *group = transition(w, action, genie ? spot : QRect(), full);
    QPointer<QWidget> target(&w);
    QObject::connect(
        group, &QAbstractAnimation::finished, &w, [target, group, action, genie, full] {
            if (!target)
                return;
            if (action == kHide) {
                // The frame goes back while the window is still shown (and fully faded), so the
                // window system's report of it follows its report of the spot: restored on a
                // hidden window, the frame would be undone by a report of the last animation
                // step arriving late.
                if (genie)
                    target->setGeometry(full);
                dropFadeOutWatcher(*target);
                target->hide();
            }
            endTransition(*target, group);
        });

    if (action == kShow) {
        w.setWindowOpacity(0.0);
        if (genie)
            w.setGeometry(spot);
        w.show();
    }
    group->start();
}

void SetContentBorderThickness(QWidget *window, int32_t top, int32_t bottom, bool enable)
{
    QWidget &w = checked(window);
    auto *border =
        w.findChild<ContentBorder *>(QLatin1String(kBorderName), Qt::FindDirectChildrenOnly);
    if (!border)
        border = new ContentBorder(&w);
    border->setThickness(top, bottom);
    WindowAttributesChange(&w, kRoundedBottomCornersAttribute, enable);
}

void WindowAttributesChange(QWidget *window, int32_t attribute, bool on)
{
    QWidget &w = checked(window);
    if (attribute < 1 || attribute > 32) {
        DebugLog(QStringLiteral("Failed to set attributes: %1 on the window %2 err=%3")
                     .arg(attribute)
                     .arg(w.windowTitle())
                     .arg(kParamErr));
        return;
    }
    const uint32_t mask = uint32_t(1) << (attribute - 1);
    uint32_t bits = WindowAttributes(&w);
    bits = on ? (bits | mask) : (bits & ~mask);
    w.setProperty(kAttributesProperty, QVariant::fromValue(bits));
    applyAttribute(&w, attribute, on);
}

uint32_t WindowAttributes(const QWidget *window)
{
    return checked(window).property(kAttributesProperty).value<uint32_t>();
}

} // namespace ifkWindowExtensions
