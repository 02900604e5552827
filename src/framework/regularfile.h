#pragma once

// Opening a file of the program's own (preferences, diagnostics, crash reports) in a folder others
// can write: only a regular file is opened. A symbolic link is not followed and a named pipe,
// device or socket is not opened, so nobody can make the program block in open() or write through
// a link; the caller leaves such a file alone and says so in the log.

#include "framework/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace regularfile {

// A descriptor of path (the caller closes it) opened with flags plus O_NOFOLLOW, O_NONBLOCK and
// O_CLOEXEC, in blocking mode again once it is known to be a regular file; a failure with the cause
// "“path”: reason" when it cannot be opened or is not a regular file. A file made by O_CREAT gets
// mode.
framework::Result<int> open(const QString &path, int flags, int mode = 0600);

// The first maxBytes bytes of a regular file, or the cause as open() gives it.
framework::Result<QByteArray> read(const QString &path, qint64 maxBytes);

// Appends bytes to a regular file, made with mode 0600 when missing.
framework::Status append(const QString &path, const QByteArray &bytes);

// Why what is at path cannot be opened as a regular file ("a named pipe", "a symbolic link", ...);
// nothing when path is a regular file or nothing is there.
std::optional<QString> notRegular(const QString &path);

} // namespace regularfile
