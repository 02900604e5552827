#pragma once

#include "os/cftime.h"

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

#include <ctime>

namespace testzone {

// Sets TZ (and calls tzset) for as long as it lives, then restores the earlier zone.
class ZoneScope
{
public:
    explicit ZoneScope(const char *zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    ZoneScope(const ZoneScope &) = delete;
    ZoneScope &operator=(const ZoneScope &) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

// Absolute time of a date and time in UTC.
inline CFAbsoluteTime utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    const QDateTime t(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
    return static_cast<double>(t.toSecsSinceEpoch()) - kCFAbsoluteTimeIntervalSince1970;
}

} // namespace testzone
