#pragma once

#include <QString>

#include <atomic>

namespace framework {

// A line for the log should the process be ended by a signal while the note stands: work that a
// quit signal's fallback (or a hung quit) cuts short, a save above all, is said where nothing else
// could say it. Everything the line needs is made when the note is: its bytes for the system log
// and for the log file, and the descriptors of both, so that writing it takes only write() and
// sendto(). Made and dropped on any thread.
class EndingNote
{
public:
    explicit EndingNote(const QString &text);
    // Withdraws the note.
    ~EndingNote();
    EndingNote(const EndingNote &) = delete;
    EndingNote &operator=(const EndingNote &) = delete;

    // From now on the note says nothing: the work it stood for has come to its end. Any thread.
    void withdraw();

    // Writes the line of every note standing, the first time it is called (the process is about to
    // end); later calls write nothing. A call that comes while another thread writes returns once
    // those lines are written (two seconds at most: a write stuck on a hung disk does not keep the
    // process from ending), so that a handler ending the process after it cannot cut them off. A
    // call from a handler that interrupted this thread's own writing cannot wait for it: it writes
    // the lines not yet written itself (the one being written may then appear twice).
    // Async-signal-safe: for the handlers that end the process.
    static void writeAll();

    // For tests: `claimed` runs in the caller of writeAll that writes the lines, once it has
    // claimed the writing and before it writes; `waiting` in a later caller just before it waits
    // for that one. Called from signal handlers: async-signal-safe functions only. Null: none.
    static void setHooksForTesting(void (*claimed)(), void (*waiting)());

    // The file that receives every line of the log besides the system log (the one
    // GLARVIN_LOG_FILE names); notes made from now on write there too. Empty: none.
    static void setLogFile(const QString &path);

private:
    std::atomic<int> m_slot{-1};
};

} // namespace framework
