/*
 * Works out how many more threads and processes this process may start, and words the refusal when
 * that is too few. `room()` takes two limits. `userRoom` is RLIMIT_NPROC minus every thread of the
 * real user, counted from the proc status files. `groupRoom` is the smallest `pids.max` minus
 * `pids.current` over every level of the pids control groups. `room()` returns whichever leaves
 * fewer. `threadsToStart` gives the demand, and `refusal` and `remedy` turn a `Room` and that
 * demand into the message.
 */
#include "tasklimit.h"

#include "effects/parallelrows.h"
#include "framework/controlgroup.h"
#include "framework/processstatus.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace tasklimit {

namespace {

// Qt's pool for its drawing (at most 8 threads) and the single threads.
constexpr int kOtherThreads = 16;
// Capabilities that exempt from ulimit -u.
constexpr int kCapSysAdmin = 21;
constexpr int kCapSysResource = 24;

// At most 64 KiB is read. A file that cannot be opened gives an empty array, which then matches no
// key and fails every number parse.
QByteArray readSmall(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}

// The status field of a process (its first number: the real one of "Uid:").
qint64 statusNumber(const QByteArray &status, const QByteArray &key)
{
    // Example: "Uid:\t1000\t1000\t1000\t1000" simplifies to "1000 1000 1000 1000", and the first
    // number, 1000, is returned. A missing key gives -1.
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The tasks of the real user, which ulimit -u counts: every thread of every process.
qint64 tasksOfUser(const QString &root, uid_t user)
{
    qint64 tasks = 0;
    const QDir proc(root + QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool pid = false;
        // Only all-digit entries of proc are processes. The rest, such as "self" or "sys", are
        // skipped.
        entry.toInt(&pid);
        if (!pid)
            continue;
        const QByteArray status = readSmall(proc.filePath(entry) + QStringLiteral("/status"));
        // A process that ended before its status was read gives -1 and is not counted. A matching
        // one counts at least 1 task even without a "Threads:" line.
        if (statusNumber(status, "Uid:") == qint64(user))
            tasks += std::max(statusNumber(status, "Threads:"), qint64(1));
    }
    return tasks;
}

std::optional<Room> userRoom(const QString &root)
{
    struct rlimit limit = {};
    // Without a readable or finite ulimit -u, this limit is none.
    if (::getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    const uid_t user = ::getuid();
    // CapEff is a hexadecimal bit mask. Root, or a process holding bit 21 or 24, is exempt from
    // ulimit -u.
    const qulonglong capabilities = framework::processStatus("CapEff").toULongLong(nullptr, 16);
    if (user == 0 || capabilities & ((1ull << kCapSysAdmin) | (1ull << kCapSysResource)))
        return std::nullopt;
    const qint64 count = qint64(limit.rlim_cur);
    // Clamped at zero: limit 4096 with 4100 tasks counted leaves 0, not -4.
    return Room{std::max(count - tasksOfUser(root, user), qint64(0)), count, QString()};
}

std::optional<Room> groupRoom(const QString &root)
{
    std::optional<Room> least;
    for (const framework::ControlGroup &group : framework::controlGroups(root, "pids")) {
        for (const QString &folder : group.folders()) {
            bool limited = false;
            bool counted = false;
            const qint64 limit =
                readSmall(folder + QStringLiteral("/pids.max")).trimmed().toLongLong(&limited);
            const qint64 current =
                readSmall(folder + QStringLiteral("/pids.current")).trimmed().toLongLong(&counted);
            // "max" fails to parse, so an unlimited level never becomes the least.
            if (!limited || !counted)
                continue; // "max", or no such level
            const qint64 left = std::max(limit - current, qint64(0));
            // The level's path under the controller's mount. The root level has an empty path and
            // is shown as "/".
            const QString name = folder.mid(group.mount.size());
            if (!least || left < least->tasks)
                least = Room{left, limit, name.isEmpty() ? QStringLiteral("/") : name};
        }
    }
    return least;
}

} // namespace

std::optional<Room> room(const QString &systemRoot)
{
    const std::optional<Room> user = userRoom(systemRoot);
    const std::optional<Room> group = groupRoom(systemRoot);
    // On a tie the user limit wins.
    if (user && (!group || user->tasks <= group->tasks))
        return user;
    return group;
}

int threadsToStart()
{
    // The pixel workers, Qt's own pool and the photo readers, two a core.
    return effects::usableCores() * 3 + QThreadPool::globalInstance()->maxThreadCount() +
           kOtherThreads;
}

QString refusal(const Room &room, int needed)
{
    // An empty group is the mark of the ulimit -u room.
    if (room.group.isEmpty())
        return QStringLiteral("Glarvin needs to start up to %1 threads, but the limit on your "
                              "processes and threads (ulimit -u) lets it start only %2 more.")
            .arg(needed)
            .arg(room.tasks);
    return QStringLiteral("Glarvin needs to start up to %1 threads, but the task limit of the "
                          "control group it runs in (%2) lets it start only %3 more.")
        .arg(needed)
        .arg(room.group)
        .arg(room.tasks);
}

QString remedy(const Room &room, int needed)
{
    // Example: limit 4096, 100 tasks left, 200 needed gives 4196, a limit that leaves exactly 200
    // when the other tasks stay as they are.
    const qint64 enough = room.limit + needed - room.tasks;
    if (room.group.isEmpty())
        return QStringLiteral("Raise the limit (ulimit -u) to %1 or more, or end other programs.")
            .arg(enough);
    return QStringLiteral("Raise the group's task limit (pids.max, TasksMax) to %1 or more, or "
                          "start Glarvin outside it.")
        .arg(enough);
}

} // namespace tasklimit
