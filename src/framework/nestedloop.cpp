#include "nestedloop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QThread>

#include <utility>

namespace framework {

namespace {

const char *const kHoldName = "glarvin-deletion-hold";

int s_running = 0;
QList<QPointer<QObject>> s_held;

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A child of the held object that watches its events for the deferred deletion.
class DeletionHold : public QObject
{
public:
    explicit DeletionHold(QObject *object)
        : QObject(object)
    {
        setObjectName(QLatin1String(kHoldName));
        object->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::DeferredDelete || s_running == 0)
            return false;
        if (!s_held.contains(watched))
            s_held.append(watched);
        return true;
    }
};

} // namespace

NestedLoop::NestedLoop()
    : m_marked(onGuiThread())
{
    if (m_marked)
        ++s_running;
}

NestedLoop::~NestedLoop()
{
    if (!m_marked || --s_running > 0)
        return;
    // Asked for anew once control is back in the loop further out (a request made here, in the
    // frame that started the outermost loop, would not be delivered there); a held request that
    // still stands in the queue is dropped first, or it would swallow the new one.
    for (const QPointer<QObject> &object : std::exchange(s_held, {})) {
        if (object) {
            QCoreApplication::removePostedEvents(object, QEvent::DeferredDelete);
            QMetaObject::invokeMethod(object, &QObject::deleteLater, Qt::QueuedConnection);
        }
    }
}

void holdDeletionWhileLoopsRun(QObject *object)
{
    if (object &&
        !object->findChild<QObject *>(QLatin1String(kHoldName), Qt::FindDirectChildrenOnly))
        new DeletionHold(object);
}

} // namespace framework
