#pragma once

// The deferred deletion (deleteLater, a close with Qt::WA_DeleteOnClose) of a widget of the GUI
// thread waits while a nested loop runs (framework::insideNestedLoop), whoever runs it, Qt's own
// dialogs and menus included, and while a modal window of its own shows: the code that runs the
// loop or shows the window goes on using them. A held deletion happens once neither holds any
// more. When the application's loop ends with deletions still held (a quit from inside a loop ends
// every loop at once, the one further out with it), they happen then, so that the windows'
// destructors run and the threads they own are joined before the program ends.
namespace deletionhold {

// From now on, for every widget; once is enough. GUI thread, with the application object made.
void install();

// Deletes every held widget now, whatever window of its own still shows, as the end of the
// session does. For an application object whose loop never returns between one set of windows and
// the next (a test's, once its windows are closed). GUI thread, with no loop nested.
void releaseAll();

} // namespace deletionhold
