#pragma once

#include <chrono>
#include <functional>

// Whether the program has been asked to end: from the moment a quit signal arrives (before the GUI
// thread has taken it up) and for as long as a quit is under way. Work that meets a failure then
// says nothing about it: a program being stopped with the rest of the session (Ctrl+C reaches the
// whole process group of a terminal, a logout every program) has not failed.
//
// Safe from any thread and from a signal handler.
namespace framework {

bool quitRequested();
void setQuitRequested(bool requested);

// Blocks the calling thread until a quit is asked or `timeout` has passed, and answers whether one
// is asked. It wakes as soon as setQuitRequested(true) runs, on any thread or in a signal handler,
// and also at wakeQuitWaits(), after which it ends early (false) when `stop` answers true. For
// work that has seen a sign of a quit signal (a child ended by SIGINT) before this process's own
// handler has run. Not from a signal handler.
bool waitForQuitRequest(std::chrono::milliseconds timeout, const std::function<bool()> &stop = {});
// Wakes every waitForQuitRequest to look at its stop condition again. Any thread.
void wakeQuitWaits();

// Called on the waiting thread when a waitForQuitRequest, having found no quit asked, is about to
// block for the first time: tests ask for the quit from there, certain that the waiter looked
// before. Empty: none. Install it before the waits it is meant for start.
using QuitWaitObserver = std::function<void()>;
QuitWaitObserver setQuitWaitObserver(QuitWaitObserver observer);

} // namespace framework
