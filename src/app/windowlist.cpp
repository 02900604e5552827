/*
 * Keeps a front-to-back list of visible top-level windows and a table of menu hooks for each
 * window. One application-wide event filter stamps a window with a rising counter each time it is
 * shown or activated, and windows() sorts the listed windows by that stamp, highest first.
 * Handlers and enabling code live in a static hash keyed by the window pointer; the first hook
 * added for a window connects its destroyed() signal, which drops the entry. Lookups go to the
 * active window, or else up to a parent window that has hooks. The frame type is a dynamic
 * property, and a window without one reads as kOtherFrame.
 */
#include "windowlist.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace windowlist {

namespace {

// Dynamic property names. A window never stamped reads its stamp as 0 and sorts behind every
// stamped one.
const char *const kStampProperty = "glarvinWindowStamp";
const char *const kFrameProperty = "glarvinFrameType";

// Handlers are keyed by the lowercased item name, so lookups ignore case.
struct Hooks
{
    QHash<QString, std::function<bool()>> handlers;
    std::function<void()> enable;
};

QHash<QWidget *, Hooks> &hooks()
{
    static QHash<QWidget *, Hooks> s_hooks;
    return s_hooks;
}

// The first stamp is 1, so any stamped window outranks an unstamped one (0).
qint64 nextStamp()
{
    static qint64 s_counter = 0;
    return ++s_counter;
}

// Only visible windows of these four types count; popups, tool tips, splash screens and child
// widgets are left out.
bool listed(const QWidget *w)
{
    if (!w->isWindow() || !w->isVisible())
        return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

class Watcher : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returns false, so every event still reaches its widget. For example, A is shown (stamp 1), B
    // is shown (2), then A is activated (3): the list is A, B.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if ((event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) &&
            object->isWidgetType() && static_cast<QWidget *>(object)->isWindow()) {
            object->setProperty(kStampProperty, nextStamp());
        }
        return false;
    }
};

// With no active window (the application in the background), the front listed window stands in. A
// dialog without hooks climbs to its parent's top-level window; the climb stops at a window with
// hooks or one without a parent, so the result may still have no hooks.
QWidget *activeWindow()
{
    QWidget *w = QApplication::activeWindow();
    if (!w) {
        const QList<QWidget *> all = windows();
        w = all.isEmpty() ? nullptr : all.first();
    }
    // A dialog answers with its parent window's handlers.
    while (w && !hooks().contains(w) && w->parentWidget())
        w = w->parentWidget()->window();
    return w;
}

} // namespace

// The QPointer makes a second call a no-op; the watcher is a child of qApp and dies with it, after
// which a new call installs it again. Nothing happens before the application object exists.
void install()
{
    static QPointer<Watcher> s_watcher;
    if (!s_watcher && qApp) {
        s_watcher = new Watcher(qApp);
        qApp->installEventFilter(s_watcher);
    }
}

QList<QWidget *> windows()
{
    QList<QWidget *> result;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (listed(w))
            result << w;
    }
    // The sort is stable, so windows with equal stamps keep the order topLevelWidgets gave.
    std::stable_sort(result.begin(), result.end(), [](const QWidget *a, const QWidget *b) {
        return a->property(kStampProperty).toLongLong() > b->property(kStampProperty).toLongLong();
    });
    return result;
}

int frameType(const QWidget *window)
{
    const QVariant v = window ? window->property(kFrameProperty) : QVariant();
    return v.isValid() ? v.toInt() : kOtherFrame;
}

void setFrameType(QWidget *window, int type)
{
    window->setProperty(kFrameProperty, type);
}

// The destroyed() connection is made only when the window has no entry yet, so each window gets
// one removal. A second handler for the same name replaces the first.
void addMenuHandler(QWidget *window, const QString &itemName, std::function<bool()> handler)
{
    if (!hooks().contains(window))
        QObject::connect(window, &QObject::destroyed, [window] { hooks().remove(window); });
    hooks()[window].handlers.insert(itemName.toLower(), std::move(handler));
}

void setEnableMenuItems(QWidget *window, std::function<void()> enable)
{
    if (!hooks().contains(window))
        QObject::connect(window, &QObject::destroyed, [window] { hooks().remove(window); });
    hooks()[window].enable = std::move(enable);
}

std::function<bool()> activeWindowHandler(const QString &itemName)
{
    QWidget *w = activeWindow();
    if (!w || !hooks().contains(w))
        return {};
    return hooks()[w].handlers.value(itemName.toLower());
}

void enableActiveWindowItems()
{
    QWidget *w = activeWindow();
    if (w && hooks().contains(w) && hooks()[w].enable)
        hooks()[w].enable();
}

} // namespace windowlist
