/*
 * Counts marked NestedLoops for the process and event deliveries per thread; insideNestedLoop
 * reads both together with Qt's loop level.
 */
#include "nestedloop.h"

#include <QCoreApplication>
#include <QThread>

namespace framework {

namespace {

int s_marked = 0;
thread_local int t_deliveries = 0;

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

bool insideNestedLoop()
{
    if (!onGuiThread())
        return false;
    // Level 1 is the application loop itself and one delivery is the asking handler's own, so each
    // threshold skips those.
    return s_marked > 0 || QThread::currentThread()->loopLevel() > 1 || t_deliveries > 1;
}

EventDelivery::EventDelivery()
{
    ++t_deliveries;
}

EventDelivery::~EventDelivery()
{
    --t_deliveries;
}

NestedLoop::NestedLoop()
    : m_marked(onGuiThread())
{
    if (m_marked)
        ++s_marked;
}

NestedLoop::~NestedLoop()
{
    if (m_marked)
        --s_marked;
}

} // namespace framework
