#pragma once

namespace framework {

// A nested event loop of the GUI thread (a modal dialog's, a menu's, a wait's, and the ones Qt
// runs inside its own dialogs) runs inside the call stack of the code that started it, which goes
// on using its objects once the loop returns; a message box Qt holds on its stack may even be the
// grandchild of a window. Events the loop delivers meanwhile (a quit, a SIGTERM, File > Close)
// must not delete such a window under it: the application holds every deferred deletion of a
// widget while insideNestedLoop() is true (app/deletionhold.h).

// True on the GUI thread while the events now delivered are delivered inside the handling of
// another: Qt runs a loop inside its application loop (QThread::loopLevel), a handler further out
// takes events in by a loop or by processEvents (seen through the EventDelivery the application's
// notify() holds), or a NestedLoop is marked. Asked from an event handler, that handler's own
// delivery does not count. False on any other thread.
bool insideNestedLoop();

// Counts one event delivery of its thread for its lifetime. The application's notify() override
// holds one around every event, so that whatever a handler does to take events in counts, whoever
// wrote it.
class EventDelivery
{
public:
    EventDelivery();
    ~EventDelivery();
    EventDelivery(const EventDelivery &) = delete;
    EventDelivery &operator=(const EventDelivery &) = delete;
};

// Marks a place that runs a nested loop or stands for one, for as long as it runs: a dialog
// presenter or chooser that a test replaces by one that answers at once runs no loop, and counts
// as one all the same. GUI thread only; a NestedLoop made on another thread marks nothing.
class NestedLoop
{
public:
    NestedLoop();
    ~NestedLoop();
    NestedLoop(const NestedLoop &) = delete;
    NestedLoop &operator=(const NestedLoop &) = delete;

private:
    bool m_marked = false;
};

} // namespace framework
