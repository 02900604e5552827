/*
 * Reads this process's lines of /proc/self/cgroup below a system root and turns each one naming
 * the v2 hierarchy or the requested v1 controller into a ControlGroup. folders() then turns such a
 * group's path into its folder and all of its ancestors under the hierarchy's mount.
 */
#include "controlgroup.h"

#include <QDir>
#include <QFile>

namespace framework {

QStringList ControlGroup::folders() const
{
    QStringList found;
    QString level = QDir::cleanPath(path);
    for (;;) {
        // The root "/" adds nothing to the mount. For mount M and path "/a/b" the list is M/a/b,
        // M/a, then M.
        found.append(mount + (level == QLatin1String("/") ? QString() : level));
        if (level == QLatin1String("/"))
            return found;
        // cleanPath folds the "..", so "/a" becomes "/" and the next pass ends the loop.
        level = QDir::cleanPath(level + QStringLiteral("/.."));
    }
}

QList<ControlGroup> controlGroups(const QString &systemRoot, const QByteArray &controller)
{
    QFile file(systemRoot + QStringLiteral("/proc/self/cgroup"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<ControlGroup> found;
    // Lines "0::<path>" (v2) and "<n>:<controllers>:<path>" (v1).
    for (const QByteArray &line : file.read(1024 * 1024).split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() < 3)
            continue;
        // The path is everything after the second colon rather than parts[2], so a path that holds
        // colons stays whole. For "4:memory:/a:b" the path is "/a:b".
        const QString path = QString::fromUtf8(line.mid(parts[0].size() + parts[1].size() + 2));
        // Relative paths and any ".." are skipped, so folders() never lists a folder above the
        // mount.
        if (!path.startsWith(QLatin1Char('/')) || path.contains(QLatin1String("..")))
            continue;
        const QString hierarchies = systemRoot + QStringLiteral("/sys/fs/cgroup");
        // A v2 line has hierarchy id 0 and no controllers. A v1 line matches when the controller
        // is in its comma list: "3:cpu,memory:/x" asked for "memory" gives the mount
        // .../sys/fs/cgroup/memory.
        if (parts[0] == "0" && parts[1].isEmpty())
            found.append({true, hierarchies, path});
        else if (parts[1].split(',').contains(controller))
            found.append({false, hierarchies + u'/' + QString::fromLatin1(controller), path});
    }
    return found;
}

} // namespace framework
