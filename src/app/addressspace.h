#pragma once

#include <QString>

#include <optional>

// The process's address-space limit (ulimit -v, as shared hosts and containers set it). Every
// mapping counts against it: the libraries, each thread's stack reservation and each malloc arena
// (64 MB a thread by default), not only the memory in use, so with the defaults a start on eight
// cores reserves some 800 MB before the first photo. A thread whose stack no longer fits cannot
// be started, and work waiting for it waits forever. Every process keeps to malloc's first arena
// (framework/heappolicy.h).
namespace addressspace {

// The limit in bytes, none when the process has none.
std::optional<qint64> limit();

// Under a limit: the threads started from now on reserve a smaller stack. Does nothing without a
// limit. Call before any thread starts.
void fitThreadsToLimit();

// The address space the program needs to run its windows and read and preview a photo: what it
// maps now (call once the application object exists), plus the stacks of the threads it starts
// and room for its work. Nothing the threads running now may do maps more than the heap they
// allocate from, so the figure is the same at every start.
qint64 needed();

// The refusal shown when the limit is below what the program needs: names both, in MB.
QString refusal(qint64 limit, qint64 needed);
// What the user can do about it.
QString remedy(qint64 needed);

} // namespace addressspace
