#pragma once

#include "framework/result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace framework {

// Writes `bytes` as the whole file at `path` so that, whenever the process or the machine stops,
// the path holds either the old file untouched or the complete new one:
//   the bytes go to a temporary file beside the target (same file system; name and journal entry
//   from SaveJournal), which is flushed to the disk, given `permissions` when set, else the old
//   file's (a new file gets the usual ones, 0666 less the umask), renamed over the target in one
//   step, and the folder is flushed so the rename itself lasts.
// The old file is never opened for writing. A symbolic link at `path` is kept: the file it leads to
// is the one replaced. A failure's cause is the system's reason ("No space left on device",
// "Permission denied"); the old file stays as it was and no temporary file is left.
// Any thread.
framework::Status writeFileAtomically(const QString &path, const QByteArray &bytes,
                                      std::optional<int> permissions = std::nullopt);

// Fills the temporary file: it is given the file open for reading and writing (empty, at its start)
// and the file's path, and may write, read and seek in it and open it again by that path while it
// runs. A failure's cause becomes the save's.
using FileFiller = std::function<framework::Status(int fd, const QByteArray &temporaryPath)>;

// The same for a file too large to hold in memory whole: `fill` writes the content into the
// temporary file, which is then flushed, given its permissions and renamed as above. When `fill`
// fails, the cause is its own, the old file stays as it was and no temporary file is left.
framework::Status writeFileAtomically(const QString &path, const FileFiller &fill,
                                      std::optional<int> permissions = std::nullopt);

// Writes the whole buffer to fd, going on after interruptions and short writes; false with errno
// set when it cannot (ENOSPC when the system takes no more bytes).
bool writeAll(int fd, const QByteArray &bytes);

} // namespace framework
