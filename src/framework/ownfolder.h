#pragma once

// The program's own folders in places others may reach (the crash reports, the record of saves in
// progress): used only when the folder at the path is a real folder of this user, never through a
// symbolic link, and through a descriptor, so nobody can swap it for another between the check
// and the files made in it.

#include "framework/result.h"

#include <QString>

namespace ownfolder {

// A descriptor of the folder at path (the caller closes it), made with its parents when missing.
// The last part of the path is not followed when it is a link; the folder must belong to this user
// and is made private (0700) through the descriptor. Otherwise a failure with the cause
// "“path”: reason" ("a symbolic link", "belongs to another user", ...) and nothing is changed.
framework::Result<int> open(const QString &path);

} // namespace ownfolder
