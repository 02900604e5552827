#pragma once

#include <QByteArray>

namespace framework {

// A field of this process's /proc/self/status ("Umask", "VmSize"): the text after its colon,
// without the blanks around it ("0022", "123456 kB"). Empty when the file cannot be read or has no
// such field.
QByteArray processStatus(const char *field);

} // namespace framework
