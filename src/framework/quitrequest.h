#pragma once

// Whether the program has been asked to end: from the moment a quit signal arrives (before the GUI
// thread has taken it up) and for as long as a quit is under way. Work that meets a failure then
// says nothing about it: a program being stopped with the rest of the session (Ctrl+C reaches the
// whole process group of a terminal, a logout every program) has not failed.
//
// Safe from any thread and from a signal handler.
namespace framework {

bool quitRequested();
void setQuitRequested(bool requested);

} // namespace framework
