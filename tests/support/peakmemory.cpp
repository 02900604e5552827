/*
 * Measures how far a piece of work raises peak resident memory by running it in a forked child.
 * The child warms up, resets its peak, runs the work and sends the growth in bytes through a pipe
 * as one qint64. The parent reads that value and reaps the child, giving -1 when the fork, pipe or
 * read fails.
 */
#include "peakmemory.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testenv {

namespace {

// A figure of this process's /proc status in kB ("VmHWM:", its peak resident memory); -1 when
// missing.
qint64 statusKb(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

qint64 peakGrowthOf(const std::function<void()> &warmUp, const std::function<void()> &work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        qint64 growth = -1;
        warmUp();
        const int clear = ::open("/proc/self/clear_refs", O_WRONLY);
        // Writing 5 to clear_refs sets VmHWM back to the current resident size, so 10240 kB before
        // and 12288 kB after gives 2048 * 1024 bytes of growth.
        if (clear >= 0 && ::write(clear, "5", 1) == 1) {
            const qint64 before = statusKb("VmHWM:");
            work();
            growth = (statusKb("VmHWM:") - before) * 1024;
        }
        const bool sent = ::write(channel[1], &growth, sizeof growth) == sizeof growth;
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    qint64 growth = -1;
    if (child < 0 || ::read(channel[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    ::close(channel[0]);
    while (child > 0 && ::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return growth;
}

} // namespace testenv
