#pragma once

#include <functional>

namespace effects {

// Runs fn(begin, end) over row bands that together cover [0, rows), in parallel on the shared pool
// of pixel workers (one per core), and returns when every band is done. The calling thread works on
// bands too, so a call made from inside a band (or from a pool that is busy) cannot deadlock.
// minRowsPerBand keeps bands of cheap rows large enough to be worth a hand-over; jobs with fewer
// rows than that run on the caller alone. fn must not throw out of a band on a worker thread: an
// exception is caught there and rethrown to the caller once every band has finished.
void parallelRows(int rows, const std::function<void(int, int)> &fn, int minRowsPerBand = 8);

// The number of threads that share a job (the caller included). 0 restores one per core. Meant for
// measuring; changing it while jobs run is safe, it takes effect for the next job.
void setThreadCount(int threads);
int threadCount();

// The hand-overs of jobs that wait in the pool's queue for a worker to take them. A hand-over is
// queued only for a worker that runs, so the queue empties once the workers have had their turn,
// whether or not the system let any start.
int queuedHandOvers();

// The cores this process may run on: a CPU set or a container limit counts, unlike
// hardware_concurrency. At least 1.
int usableCores();

// Calls work(i) for every i in [0, count) on up to `threads` threads, the caller's among them,
// and returns when every call has ended. The indexes are taken in order, so the first ones start
// first. For a few long items each worth a thread of its own (photos read or written whole);
// rows of pixels go to parallelRows. An exception of work(i) is kept, and the one of the lowest
// index is raised once every thread has ended.
void forEachIndex(int count, int threads, const std::function<void(int)> &work);

} // namespace effects
