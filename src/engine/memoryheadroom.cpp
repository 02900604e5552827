#include "memoryheadroom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <optional>

namespace memoryheadroom {

namespace {

// A v1 group without a limit reports one near 2^63.
constexpr qint64 kNoLimit = qint64(1) << 62;

QByteArray readSmall(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(1024 * 1024);
}

std::optional<qint64> number(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

// The value of "key <number>" in a memory.stat or "key: <number> kB" in meminfo.
std::optional<qint64> field(const QByteArray &text, const QByteArray &key)
{
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && (parts[0] == key || parts[0] == key + ':'))
            return number(parts[1]);
    }
    return std::nullopt;
}

std::optional<qint64> systemAvailable(const QString &root)
{
    const std::optional<qint64> kilobytes =
        field(readSmall(root + QStringLiteral("/proc/meminfo")), "MemAvailable");
    return kilobytes ? std::optional<qint64>(*kilobytes * 1024) : std::nullopt;
}

// The files of one cgroup version's memory controller.
struct Controller
{
    QString mount;     // where its hierarchy is, below the system root
    QString path;      // the process's group in it ("/" for the root)
    const char *limit; // file names
    const char *usage;
    const char *inactive; // key in memory.stat
};

// The process's groups: the v2 one ("0::<path>") and the v1 memory one ("<n>:...memory...:<path>").
QList<Controller> controllers(const QString &root)
{
    QList<Controller> found;
    for (const QByteArray &line :
         readSmall(root + QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() < 3)
            continue;
        const QString path = QString::fromUtf8(line.mid(parts[0].size() + parts[1].size() + 2));
        if (!path.startsWith(QLatin1Char('/')) || path.contains(QLatin1String("..")))
            continue;
        if (parts[0] == "0" && parts[1].isEmpty())
            found.append({root + QStringLiteral("/sys/fs/cgroup"),
                          path,
                          "memory.max",
                          "memory.current",
                          "inactive_file"});
        else if (parts[1].split(',').contains("memory"))
            found.append({root + QStringLiteral("/sys/fs/cgroup/memory"),
                          path,
                          "memory.limit_in_bytes",
                          "memory.usage_in_bytes",
                          "total_inactive_file"});
    }
    return found;
}

// The least headroom of the group and its ancestors that have a limit. A group inside a container
// may be the root of what the container sees: every level of the path that exists is read.
std::optional<qint64> groupHeadroom(const Controller &c)
{
    std::optional<qint64> least;
    QString path = QDir::cleanPath(c.path);
    for (;;) {
        const QString folder = c.mount + (path == QLatin1String("/") ? QString() : path);
        const std::optional<qint64> limit =
            number(readSmall(folder + QLatin1Char('/') + QLatin1String(c.limit)));
        const std::optional<qint64> usage =
            number(readSmall(folder + QLatin1Char('/') + QLatin1String(c.usage)));
        if (limit && usage && *limit < kNoLimit) {
            const qint64 inactive =
                field(readSmall(folder + QStringLiteral("/memory.stat")), c.inactive).value_or(0);
            const qint64 headroom = std::clamp(*limit - *usage + inactive, qint64(0), *limit);
            least = least ? std::min(*least, headroom) : headroom;
        }
        if (path == QLatin1String("/"))
            return least;
        path = QDir::cleanPath(path + QStringLiteral("/.."));
    }
}

} // namespace

Headroom available(const QString &systemRoot)
{
    const QString root = systemRoot == QLatin1String("/") ? QString() : systemRoot;
    Headroom least{systemAvailable(root).value_or(-1), false};
    for (const Controller &c : controllers(root)) {
        const std::optional<qint64> headroom = groupHeadroom(c);
        if (headroom && (least.bytes < 0 || *headroom < least.bytes))
            least = {*headroom, true};
    }
    return least;
}

bool keepsFilesInMemory(const QString &path)
{
    // A file that is there may be a link to another file system; a new one is made in the folder.
    const QFileInfo file(path);
    const QByteArray where = QFile::encodeName(file.exists() ? path : file.absolutePath());
    struct statfs system = {};
    if (statfs(where.constData(), &system) != 0)
        return false;
    return system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC;
}

} // namespace memoryheadroom
