#include "parallelrows.h"

#include "framework/threadstart.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <sched.h>

namespace effects {

namespace {

// Starts threads running body until `threads` holds count of them or the system refuses one (no
// room for its stack or its state, no more tasks). Room for all of them is made first: a vector
// that grows around running threads and fails to would end the program.
template<typename Body>
void startUpTo(std::vector<std::thread> &threads, int count, const Body &body)
{
    try {
        threads.reserve(size_t(std::max(count, 0)));
    } catch (const std::bad_alloc &) {
        return;
    }
    while (int(threads.size()) < count) {
        std::thread thread;
        if (framework::startThread(thread, body))
            return;
        threads.push_back(std::move(thread));
    }
}

struct Job
{
    const std::function<void(int, int)> *fn = nullptr;
    int rows = 0;
    int bands = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::exception_ptr error;

    // Claims and runs bands until none is left. Returns once this thread has nothing more to do.
    void work()
    {
        for (;;) {
            const int band = next.fetch_add(1, std::memory_order_relaxed);
            if (band >= bands)
                return;
            const int begin = int((long long)rows * band / bands);
            const int end = int((long long)rows * (band + 1) / bands);
            try {
                (*fn)(begin, end);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!error)
                    error = std::current_exception();
            }
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == bands) {
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    }
};

class Pool
{
public:
    static Pool &instance()
    {
        static Pool pool;
        return pool;
    }

    int threads() const
    {
        const int wanted = m_wanted.load();
        return wanted > 0 ? wanted : m_cores;
    }

    void setThreads(int n) { m_wanted.store(std::max(0, n)); }

    int queued()
    {
        std::lock_guard lock(m_mutex);
        return int(m_queue.size());
    }

    void run(const std::shared_ptr<Job> &job, int helpers)
    {
        {
            std::lock_guard lock(m_mutex);
            // A hand-over for each worker that runs, never more: one for a worker the system did
            // not start would stay queued for good, a job's worth of memory on every call.
            helpers = std::min(helpers, ensureWorkers(helpers));
            for (int i = 0; i < helpers; ++i)
                m_queue.push_back(job);
        }
        if (helpers > 0)
            m_wake.notify_all();
        job->work();
        std::unique_lock lock(job->mutex);
        job->finished.wait(lock, [&] { return job->done.load() == job->bands; });
    }

private:
    Pool()
        : m_cores(usableCores())
    {}

    ~Pool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_workers)
            t.join();
    }

    // Starts workers up to count and returns how many run. A thread the system cannot start (no
    // room for its stack or its state, no more tasks) is no failure: the caller works on every
    // band the workers leave.
    int ensureWorkers(int count)
    {
        startUpTo(m_workers, count, [this] { loop(); });
        return int(m_workers.size());
    }

    void loop()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            job->work();
        }
    }

    const int m_cores;
    std::atomic<int> m_wanted{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::vector<std::thread> m_workers;
    bool m_stopping = false;
};

} // namespace

void parallelRows(int rows, const std::function<void(int, int)> &fn, int minRowsPerBand)
{
    if (rows <= 0)
        return;
    Pool &pool = Pool::instance();
    const int threads = pool.threads();
    const int maxBands = rows / std::max(1, minRowsPerBand);
    if (threads <= 1 || maxBands <= 1) {
        fn(0, rows);
        return;
    }
    auto job = std::make_shared<Job>();
    job->fn = &fn;
    job->rows = rows;
    // A few bands per thread even out bands that cost more than others (bright or busy areas).
    job->bands = std::min(maxBands, threads * 4);
    pool.run(job, std::min(threads, job->bands) - 1);
    if (job->error)
        std::rethrow_exception(job->error);
}

void setThreadCount(int threads)
{
    Pool::instance().setThreads(threads);
}

int threadCount()
{
    return Pool::instance().threads();
}

int queuedHandOvers()
{
    return Pool::instance().queued();
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void forEachIndex(int count, int threads, const std::function<void(int)> &work)
{
    if (count <= 0)
        return;
    std::atomic<int> next{0};
    std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
    const auto worker = [&] {
        for (int i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                errors[size_t(i)] = std::current_exception();
            }
        }
    };
    // The helpers that start and the caller take every index.
    std::vector<std::thread> helpers;
    startUpTo(helpers, std::min(count, threads) - 1, worker);
    worker();
    for (std::thread &helper : helpers)
        helper.join();
    for (const std::exception_ptr &error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
}

} // namespace effects
