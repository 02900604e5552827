#pragma once

class QObject;

namespace framework {

// A nested event loop of the GUI thread (a modal dialog's, a menu's, a wait's) runs inside the
// call stack of the code that started it, which goes on using its objects once the loop returns;
// a file dialog held on that stack may even be the child of a window. Events the loop delivers
// meanwhile (a quit, a SIGTERM, File > Close) must not delete such a window under it.
//
// Each nested loop the program runs is marked by a NestedLoop for as long as it runs. A window
// whose deletion must wait for them says so once (holdDeletionWhileLoopsRun): its deferred
// deletion (deleteLater, a close with Qt::WA_DeleteOnClose) that arrives while any marked loop
// runs is held, and asked for again once the last of them has returned, so that it happens in the
// loop further out. A quit ends every loop (QCoreApplication::exit), and the held deletion happens
// when the application's own loop ends.
//
// GUI thread only; a NestedLoop made on another thread marks nothing.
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

// From now on, the object's deferred deletion waits until no marked nested loop runs.
void holdDeletionWhileLoopsRun(QObject *object);

} // namespace framework
