#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace framework {

// A control group this process is in, for one controller: where the controller's files of the
// group are, and the group's path, from /proc/self/cgroup.
struct ControlGroup
{
    bool v2 = false; // cgroup v2's single hierarchy, else the controller's own v1 hierarchy
    QString mount;   // where the hierarchy is, below the system root
    QString path;    // the process's group in it ("/" for the root)

    // The folders of the group and each of its ancestors up to the hierarchy's root, the group's
    // own first. A group inside a container may be the root of what the container sees: every
    // level of the path is listed, whether it exists or not.
    QStringList folders() const;
};

// The groups whose limits of a controller ("memory", "pids") apply to this process: its v2 group
// and its group in the controller's v1 hierarchy, below systemRoot ("" for this machine, a fixture
// folder in tests).
QList<ControlGroup> controlGroups(const QString &systemRoot, const QByteArray &controller);

} // namespace framework
