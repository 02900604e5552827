#include "memoryheadroom.h"

#include "framework/controlgroup.h"
#include "framework/heappolicy.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/resource.h>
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

// The least headroom of the group and its ancestors that have a limit (cgroup v2: memory.max less
// memory.current; v1: memory.limit_in_bytes less memory.usage_in_bytes), each with its inactive
// file cache added back.
std::optional<qint64> groupHeadroom(const framework::ControlGroup &group)
{
    const QLatin1String limitFile(group.v2 ? "memory.max" : "memory.limit_in_bytes");
    const QLatin1String usageFile(group.v2 ? "memory.current" : "memory.usage_in_bytes");
    const QByteArray inactiveKey = group.v2 ? "inactive_file" : "total_inactive_file";
    std::optional<qint64> least;
    for (const QString &folder : group.folders()) {
        const std::optional<qint64> limit = number(readSmall(folder + u'/' + limitFile));
        const std::optional<qint64> usage = number(readSmall(folder + u'/' + usageFile));
        if (!limit || !usage || *limit >= kNoLimit)
            continue;
        const qint64 inactive =
            field(readSmall(folder + QStringLiteral("/memory.stat")), inactiveKey).value_or(0);
        const qint64 headroom = std::clamp(*limit - *usage + inactive, qint64(0), *limit);
        least = least ? std::min(*least, headroom) : headroom;
    }
    return least;
}

qint64 addressSpaceLeft()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    const qint64 mapped = framework::mappedAddressSpace();
    return std::max(qint64(limit.rlim_cur) - std::max(mapped, qint64(0)), qint64(0));
}

// What the mount options text of /proc/self/mountinfo escapes (a blank, a comma, a backslash...)
// as a backslash and three octal digits, back as it was.
QByteArray unescaped(const QByteArray &text)
{
    QByteArray plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool octal = false;
        const int code =
            i + 3 < text.size() && text[i] == '\\' ? text.mid(i + 1, 3).toInt(&octal, 8) : 0;
        if (octal) {
            plain.append(char(code));
            i += 3;
        } else {
            plain.append(text[i]);
        }
    }
    return plain;
}

// The upper (written) layer of the overlay that where is on, from its mount's options; empty when
// it cannot be found (another mount namespace's path, a read-only overlay).
QByteArray overlayUpperLayer(const QByteArray &where)
{
    struct statx mount = {};
    if (::statx(AT_FDCWD, where.constData(), 0, STATX_MNT_ID, &mount) != 0 ||
        !(mount.stx_mask & STATX_MNT_ID))
        return {};
    const QByteArray id = QByteArray::number(quint64(mount.stx_mnt_id)) + ' ';
    for (const QByteArray &line : readSmall(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        const qsizetype fields = line.indexOf(" - ");
        if (!line.startsWith(id) || fields < 0)
            continue;
        // After the separator: the file system's type, its source, its options.
        const QList<QByteArray> parts = line.mid(fields + 3).split(' ');
        for (const QByteArray &option : parts.value(2).split(',')) {
            if (option.startsWith("upperdir="))
                return unescaped(option.mid(9));
        }
    }
    return {};
}

// An overlay's statfs reports the size of its upper layer's file system; a path that leads to a
// file system of another size is not the layer the overlay writes to. (The count of files is left
// out: some file systems make it up from the space that is free, which changes between two calls.)
bool sameSize(const struct statfs &overlay, const struct statfs &upper)
{
    return overlay.f_bsize == upper.f_bsize && overlay.f_blocks == upper.f_blocks;
}

// keepsFilesInMemory for a path in this namespace, whose statfs is system; depth counts the
// overlays already looked through (an overlay's upper layer may be one too).
bool keepsFilesInMemoryAt(const QByteArray &where, const struct statfs &system, int depth)
{
    if (system.f_type != OVERLAYFS_SUPER_MAGIC)
        return system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC;
    // A new file of an overlay is written to its upper layer: the live session's root, many a
    // container's writable layer, are overlays on a tmpfs. Where that layer cannot be looked at the
    // file is counted as kept in memory: the safe side. So it is when the layer's path is another
    // mount namespace's, or when the file system under it was unmounted lazily (the overlay keeps
    // it, out of view): the path is then gone, or leads to the folder the mount covered.
    const QByteArray upper = overlayUpperLayer(where);
    struct statfs upperSystem = {};
    if (depth >= 8 || !upper.startsWith('/') || statfs(upper.constData(), &upperSystem) != 0 ||
        !sameSize(system, upperSystem))
        return true;
    return keepsFilesInMemoryAt(upper, upperSystem, depth + 1);
}

} // namespace

Headroom available(const QString &systemRoot)
{
    const QString root = systemRoot == QLatin1String("/") ? QString() : systemRoot;
    Headroom least{systemAvailable(root).value_or(-1), false, addressSpaceLeft()};
    for (const framework::ControlGroup &group : framework::controlGroups(root, "memory")) {
        const std::optional<qint64> headroom = groupHeadroom(group);
        if (headroom && (least.bytes < 0 || *headroom < least.bytes))
            least = {*headroom, true, least.addressSpace};
    }
    return least;
}

bool keepsFilesInMemory(const QString &path)
{
    // A file that is there may be a link to another file system; a new one is made in the folder.
    const QFileInfo file(path);
    const QByteArray where = QFile::encodeName(file.exists() ? path : file.absolutePath());
    struct statfs system = {};
    return statfs(where.constData(), &system) == 0 && keepsFilesInMemoryAt(where, system, 0);
}

} // namespace memoryheadroom
