/*
 * Turns file facts into display texts: paths relative to the home folder, byte counts in decimal
 * units, and dates relative to today. Each function takes the home folder, locale, current time
 * and zone as arguments and reads nothing from the system. relativeDateTime picks a day word from
 * DayWords, or an abbreviatedDate for days further back. It then fills the words' "<date> at
 * <time>" pattern with replaceFirst.
 */
#include "platform/filetexts.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdint>

namespace filetexts {

QString relativePath(const QString &path, const QString &home)
{
    // Trailing slashes are dropped so "/home/al/" and "/home/al" match alike.
    QString h = home;
    while (h.endsWith(QLatin1Char('/')))
        h.chop(1);
    if (home.isEmpty())
        return path;
    if (path == h)
        return QStringLiteral("~");
    if (path.startsWith(h + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(h.size());
    return path;
}

QString fileSize(double bytes, const QString &decimals, const QLocale &locale)
{
    // NaN is no count at all; beyond the 64-bit range the count saturates.
    const double magnitude = std::isnan(bytes) ? 0.0 : std::fabs(bytes);
    const std::uint64_t n =
        magnitude >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(magnitude);

    int places = 0;
    const qsizetype dot = decimals.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        // Counts the "0"s directly after the first ".": ".00" gives 2, ".0#" gives 1, and no "."
        // gives 0.
        for (qsizetype i = dot + 1; i < decimals.size() && decimals.at(i) == QLatin1Char('0'); ++i)
            ++places;
    }

    double value = 0;
    int shown = 0;
    const char *unit = nullptr;
    // Trace: 1234567 bytes with ".00" falls in the megabyte range, value 1.234567, shown 2, giving
    // "1.23 MB"; 1234 bytes gives value 1.234 shown with 0 decimals, "1 KB".
    if (n < 1000ULL) {
        value = static_cast<double>(n);
        unit = " b";
    } else if (n < 1000000ULL) {
        value = static_cast<double>(n) / 1000.0;
        unit = " KB";
    } else if (n < 1000000000ULL) {
        value = static_cast<double>(n) / 1e6;
        shown = places;
        unit = " MB";
    } else if (n < 1000000000000ULL) {
        value = static_cast<double>(n) / 1e9;
        shown = places;
        unit = " GB";
    } else {
        value = static_cast<double>(n) / 1e12;
        shown = places;
        unit = " TB";
    }

    QLocale l = locale;
    // Clears OmitGroupSeparator so large values are grouped even when the locale passed in omits
    // separators, e.g. "5,000.00 TB".
    l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString text = l.toString(value, 'f', shown) + QLatin1String(unit);
    // The sign is added back here because the magnitude was used above; NaN is not below 0 and
    // gets none.
    if (bytes < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

DayWords englishDayWords()
{
    DayWords w;
    // Sunday first, so the index matches dayOfWeek() % 7 in relativeDateTime.
    const char *names[] = {
        "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    for (int i = 0; i < 7; ++i)
        w.weekdays[i] = QString::fromLatin1(names[i]);
    w.today = QStringLiteral("Today");
    w.tomorrow = QStringLiteral("Tomorrow");
    w.yesterday = QStringLiteral("Yesterday");
    w.dateAtTime = QStringLiteral("<date> at <time>");
    return w;
}

QString abbreviatedDate(const QDate &date, const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Drop the weekday together with the punctuation and blanks that tie it to the rest.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|\\s*[,.]?\\s*d{4}"));
    format.remove(weekday);
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return locale.toString(date, format.trimmed());
}

namespace {

// Replaces the first occurrence of placeholder, whatever its letter case.
QString replaceFirst(QString text, const QString &placeholder, const QString &with)
{
    const qsizetype at = text.indexOf(placeholder, 0, Qt::CaseInsensitive);
    if (at >= 0)
        text.replace(at, placeholder.size(), with);
    return text;
}

} // namespace

QString relativeDateTime(const QDateTime &date, const QDateTime &now, const QLocale &locale,
                         const QTimeZone &zone, const DayWords &words)
{
    const QDateTime local = date.toTimeZone(zone);
    // d is positive for past dates: a date one calendar day before now in zone gives 1.
    const qint64 d = local.date().daysTo(now.toTimeZone(zone).date());

    QString day;
    if (d == -1)
        day = words.tomorrow;
    else if (d == 0)
        day = words.today;
    else if (d == 1)
        day = words.yesterday;
    else if (d < 8)
        day = words.weekdays[local.date().dayOfWeek() % 7]; // Qt: Monday 1 .. Sunday 7
    else
        day = abbreviatedDate(local.date(), locale);

    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    // <date> is replaced first, then <time>, each only at its first occurrence and in any letter
    // case.
    return replaceFirst(replaceFirst(words.dateAtTime, QStringLiteral("<date>"), day),
                        QStringLiteral("<time>"),
                        time);
}

} // namespace filetexts
