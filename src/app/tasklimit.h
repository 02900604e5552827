#pragma once

#include <QString>

#include <optional>

// The limits on the tasks (threads and processes) this process may start: ulimit -u (counted over
// every process and thread of the user, and not applied to root), and the pids controller of the
// control groups it runs in (a container's pids.max, a systemd unit's TasksMax). A thread that
// cannot be started is not always a failure anyone sees: Qt's drawing and scaling hand parts of
// their work to threads of their own and wait for them, forever when one could not start.
namespace tasklimit {

struct Room
{
    qint64 tasks = 0; // how many more tasks may be started
    qint64 limit = 0; // the limit that leaves the fewest
    QString group;    // the control group whose limit it is; empty for ulimit -u
};

// The tightest limit, none when no limit applies. systemRoot is the folder that holds proc/ and
// sys/ ("" for this machine; a fixture folder in tests).
std::optional<Room> room(const QString &systemRoot = QString());

// The most threads the program starts beyond those that run when the application object exists:
// its pixel workers and photo readers, Qt's pools, and the single ones (the render, the save, the
// aligner and its tool, D-Bus, the file dialog's).
int threadsToStart();

// The refusal shown when the room is smaller than what the program starts, and what the user can
// do about it.
QString refusal(const Room &room, int needed);
QString remedy(const Room &room, int needed);

} // namespace tasklimit
