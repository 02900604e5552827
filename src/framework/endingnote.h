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
    // end); later calls write nothing. Async-signal-safe: for the handler that ends the process.
    static void writeAll();

    // The file that receives every line of the log besides the system log (the one
    // GLARVIN_LOG_FILE names); notes made from now on write there too. Empty: none.
    static void setLogFile(const QString &path);

private:
    std::atomic<int> m_slot{-1};
};

} // namespace framework
