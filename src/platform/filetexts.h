#pragma once

// Texts about files that need no file: paths relative to the home folder, sizes in decimal units,
// dates relative to today. FolderItemExtensions applies them to file items; they take every outside
// fact (home folder, locale, "now", zone) as an argument so they can be checked exactly.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace filetexts {

// The path with a leading home folder written as "~". Only a whole folder name matches: with home
// "/home/al", "/home/al/x" gives "~/x" but "/home/alice/x" and "/home/AL/x" stay as they are.
QString relativePath(const QString &path, const QString &home);

// A byte count as "999 b", "1 KB", "1.23 MB", ... in decimal units (1 KB = 1000 bytes). Bytes and
// kilobytes never show decimals; from megabytes up, the number gets as many decimals as decimals
// has "0"s after its "." (".00" gives two, "" none). Digits are grouped by thousands and use the
// locale's separators. A negative count gets a "-" in front; NaN reads as 0 bytes.
QString fileSize(double bytes, const QString &decimals, const QLocale &locale);

// The day words RelativeDateTime uses, in the order Sunday .. Saturday, then today, tomorrow,
// yesterday and the "<date> at <time>" pattern.
struct DayWords
{
    QString weekdays[7];
    QString today, tomorrow, yesterday;
    QString dateAtTime;
};
DayWords englishDayWords();

// "Today at 10:42 AM", "Yesterday at ...", "Tomorrow at ...", the weekday name for dates up to 7
// days back and for every date 2 or more days ahead, else the abbreviated date. Calendar days are
// counted in zone, from the date's day to now's day.
QString relativeDateTime(const QDateTime &date, const QDateTime &now, const QLocale &locale,
                         const QTimeZone &zone, const DayWords &words);

// The locale's abbreviated date form ("Dec 14, 2026" in American English): its long form without
// the weekday and with short month names.
QString abbreviatedDate(const QDate &date, const QLocale &locale);

} // namespace filetexts
