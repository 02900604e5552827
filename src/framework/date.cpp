/*
 * A Date holds one number, m_wallMs: the local wall-clock reading, stored as if it were UTC
 * milliseconds since 1970. wallOf and toQDateTime convert between this and real instants through
 * the local zone. Field getters, calendar queries and locale formatting all decode the reading as
 * UTC, so no zone or daylight shift enters them. Every setter rebuilds the reading through
 * setFields, which lets fields outside their range carry. TotalSeconds counts from the 1904 epoch.
 */
#include "date.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Wall-clock milliseconds of 1904-01-01 00:00:00 on the 1970 scale.
constexpr qint64 kEpoch1904Ms = -2082844800000LL;
constexpr qint64 kMsPerDay = 86400000LL;
// Wall-clock milliseconds stay within 2^62 either way (some 146 million years), so that no
// arithmetic on them overflows.
constexpr double kMaxWallMs = 4611686018427387904.0;

// Decoding as UTC gives back exactly the stored wall-clock date and time, with no offset applied.
QDateTime wallAsUtc(qint64 wallMs)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::UTC);
}

qint64 wallOf(const QDateTime &dateTime)
{
    const QDateTime local = dateTime.toLocalTime();
    // The local fields are restamped as UTC. At 10:00 local in a UTC+2 zone, the stored reading is
    // 10:00, not 08:00.
    return QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch();
}

// Removes a format field and the separator that follows it ("dddd, ").
QString withoutField(QString format, const QString &field)
{
    // Only the first occurrence is removed, together with the commas and spaces after it. "dddd,
    // MMMM d" without "dddd" becomes "MMMM d".
    const int at = format.indexOf(field);
    if (at < 0)
        return format;
    int end = at + int(field.size());
    while (end < format.size() && (format[end] == u',' || format[end] == u' '))
        ++end;
    format.remove(at, end - at);
    return format.trimmed();
}

} // namespace

Date::Date()
    : m_wallMs(wallOf(QDateTime::currentDateTime()))
{}

Date::Date(int year, int month, int day, int hour, int minute, double second)
{
    setFields({year, month, day, hour, minute, second});
}

Date Date::fromQDateTime(const QDateTime &dateTime)
{
    Date d;
    d.m_wallMs = wallOf(dateTime);
    return d;
}

Date Date::fromTotalSeconds(double totalSeconds)
{
    Date d;
    d.setTotalSeconds(totalSeconds);
    return d;
}

std::optional<Date> Date::fromSQLDateTime(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2}))?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The time part and the seconds are optional; a missing capture gives toInt() 0, so a bare
    // date means midnight.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    // Unlike setFields, nothing carries here: a day the month lacks, hour 24 or second 60 makes
    // the text invalid.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return Date(date.year(), date.month(), date.day(), hour, minute, second);
}

QDateTime Date::toQDateTime() const
{
    const QDateTime wall = wallAsUtc(m_wallMs);
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}

double Date::TotalSeconds() const
{
    return double(m_wallMs - kEpoch1904Ms) / 1000.0;
}

void Date::setTotalSeconds(double seconds)
{
    // As with every floating value the framework makes whole: saturated, and NaN reads as 0.
    const double ms =
        std::isnan(seconds) ? 0.0 : std::clamp(seconds * 1000.0, -kMaxWallMs, kMaxWallMs);
    // The clamp keeps the milliseconds within ±2^62, so llround and the epoch shift cannot
    // overflow. An input of 1.5 gives 1500 ms past the 1904 epoch.
    m_wallMs = qint64(std::llround(ms)) + kEpoch1904Ms;
}

Date::Fields Date::fields() const
{
    const QDateTime wall = wallAsUtc(m_wallMs);
    const QTime t = wall.time();
    return {wall.date().year(),
            wall.date().month(),
            wall.date().day(),
            t.hour(),
            t.minute(),
            t.second() + t.msec() / 1000.0};
}

void Date::setFields(const Fields &f)
{
    // Calendar normalisation: months and days outside their range carry into the next field.
    const qint64 monthIndex = f.year * 12 + (f.month - 1);
    // This is floor division, so negative month indexes still work. An index of -1 gives year -1
    // and month 12; month 13 of year Y gives index Y*12+12, that is year Y+1, month 1.
    const qint64 year = monthIndex >= 0 ? monthIndex / 12 : -((-monthIndex + 11) / 12);
    const int month = int(monthIndex - year * 12) + 1;
    const QDate first(int(year), month, 1);
    const qint64 dayMs =
        QDateTime(first, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() + (f.day - 1) * kMsPerDay;
    m_wallMs =
        dayMs + f.hour * 3600000LL + f.minute * 60000LL + qint64(std::llround(f.second * 1000.0));
}

int Date::Year() const
{
    return int(fields().year);
}
int Date::Month() const
{
    return int(fields().month);
}
int Date::Day() const
{
    return int(fields().day);
}
int Date::Hour() const
{
    return int(fields().hour);
}
int Date::Minute() const
{
    return int(fields().minute);
}
int Date::Second() const
{
    return int(fields().second);
}

int Date::DayOfWeek() const
{
    // QDate counts Monday 1 to Sunday 7; % 7 + 1 turns that into Sunday 1, Monday 2 … Saturday 7.
    return wallAsUtc(m_wallMs).date().dayOfWeek() % 7 + 1;
}

int Date::DayOfYear() const
{
    return wallAsUtc(m_wallMs).date().dayOfYear();
}

int Date::WeekOfYear() const
{
    // weekNumber() is the ISO 8601 week, so the first days of January can fall in week 52 or 53.
    return wallAsUtc(m_wallMs).date().weekNumber();
}

void Date::setField(qint64 Fields::*field, int value)
{
    // This reads, changes one field and rebuilds, so the change carries: setDay(31) in a 30-day
    // month lands on the next month's first.
    Fields f = fields();
    f.*field = value;
    setFields(f);
}

void Date::setYear(int year)
{
    setField(&Fields::year, year);
}
void Date::setMonth(int month)
{
    setField(&Fields::month, month);
}
void Date::setDay(int day)
{
    setField(&Fields::day, day);
}
void Date::setHour(int hour)
{
    setField(&Fields::hour, hour);
}
void Date::setMinute(int minute)
{
    setField(&Fields::minute, minute);
}

void Date::setSecond(int second)
{
    Fields f = fields();
    // The old fraction is kept; 12.25 set to 40 gives 40.25.
    f.second = second + (f.second - std::floor(f.second));
    setFields(f);
}

double Date::GMTOffset() const
{
    // This is the local zone's offset at this wall-clock time, in hours: 19800 seconds gives 5.5.
    return toQDateTime().offsetFromUtc() / 3600.0;
}

QString Date::SQLDate() const
{
    return wallAsUtc(m_wallMs).date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString Date::SQLDateTime() const
{
    return wallAsUtc(m_wallMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString Date::ShortDate() const
{
    return QLocale::system().toString(wallAsUtc(m_wallMs).date(), QLocale::ShortFormat);
}

QString Date::AbbreviatedDate() const
{
    const QLocale locale = QLocale::system();
    // The weekday is dropped and the month name shortened: "dddd, MMMM d, yyyy" becomes "MMM d,
    // yyyy".
    QString format = withoutField(locale.dateFormat(QLocale::LongFormat), QStringLiteral("dddd"));
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return locale.toString(wallAsUtc(m_wallMs).date(), format);
}

QString Date::LongDate() const
{
    return QLocale::system().toString(wallAsUtc(m_wallMs).date(), QLocale::LongFormat);
}

QString Date::ShortTime() const
{
    return QLocale::system().toString(wallAsUtc(m_wallMs).time(), QLocale::ShortFormat);
}

QString Date::LongTime() const
{
    const QLocale locale = QLocale::system();
    // The long time format of many locales ends with the zone name, which a wall-clock time lacks.
    QString format = locale.timeFormat(QLocale::LongFormat);
    // A trailing run of t (the zone field) and the spaces around it are removed.
    format.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*$")));
    return locale.toString(wallAsUtc(m_wallMs).time(), format);
}
