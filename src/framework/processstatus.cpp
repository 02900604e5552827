/*
 * Reads /proc/self/status whole and answers the value of the first line starting with the field
 * name and a colon: "Umask:\t0022" gives "0022".
 */
#include "processstatus.h"

#include <QFile>
#include <QList>

namespace framework {

QByteArray processStatus(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed();
    }
    return {};
}

} // namespace framework
