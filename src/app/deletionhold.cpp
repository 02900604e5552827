/*
 * Holds back the deferred deletion of widgets while a nested event loop runs or a visible modal
 * window sits among the widget's descendants. A single Hold, parented to the application and
 * reached through theHold, filters every DeferredDelete event the application sees. It swallows
 * the events it holds, keeps their widgets as guarded pointers and looks at them again every 50
 * ms. At aboutToQuit, or on releaseAll, it deletes whatever is left.
 */
#include "deletionhold.h"

#include "framework/guard.h"
#include "framework/nestedloop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace deletionhold {

namespace {

// How often a held deletion is looked at again.
constexpr int kRetryMilliseconds = 50;

bool modalWindowOfItsOwnShows(const QWidget &widget)
{
    // findChildren searches recursively, so a modal window owned by a grandchild also keeps the
    // widget alive.
    const QList<QWidget *> parts = widget.findChildren<QWidget *>();
    return std::any_of(parts.cbegin(), parts.cend(), [](const QWidget *part) {
        return part->isWindow() && part->isVisible() && part->isModal();
    });
}

class Hold : public QObject
{
public:
    explicit Hold(QObject *application)
        : QObject(application)
    {
        m_retry.setInterval(kRetryMilliseconds);
        connect(&m_retry, &QTimer::timeout, this, [this] { guarded([this] { release(false); }); });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
            guarded([this] { release(true); });
        });
        application->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Returning false lets Qt delete the object at once; only widgets are ever held.
        if (event->type() != QEvent::DeferredDelete || !object->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(object);
        if (!framework::insideNestedLoop() && !modalWindowOfItsOwnShows(*widget))
            return false;
        // deleteLater may be called again on a widget already held; this keeps one entry for it.
        if (!m_held.contains(widget))
            m_held.append(widget);
        m_retry.start();
        return true;
    }

public:
    // Deletes the held widgets that may go now; at the end of the session (the application's
    // loop has returned, no loop runs) every one, whatever window of its own still shows.
    void release(bool sessionEnds)
    {
        const bool mayDelete = !framework::insideNestedLoop();
        // Emptying m_held first lets kept widgets be appended back in order; a pointer already
        // cleared by a deletion elsewhere is dropped.
        for (const QPointer<QWidget> &widget : std::exchange(m_held, {})) {
            if (!widget)
                continue;
            if (mayDelete && (sessionEnds || !modalWindowOfItsOwnShows(*widget)))
                delete widget.data();
            else
                m_held.append(widget);
        }
        // With nothing left, the timer stops until the next held deletion restarts it.
        if (m_held.isEmpty())
            m_retry.stop();
    }

private:
    QList<QPointer<QWidget>> m_held;
    QTimer m_retry;
};

QPointer<Hold> &theHold()
{
    static QPointer<Hold> s_hold;
    return s_hold;
}

} // namespace

void install()
{
    // A second call, or a call before the application object exists, does nothing.
    if (!theHold() && qApp)
        theHold() = new Hold(qApp);
}

void releaseAll()
{
    if (Hold *hold = theHold())
        hold->release(true);
}

} // namespace deletionhold
