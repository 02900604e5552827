/*
 * Reads a metadata date text into numeric fields, clamps the fields into a valid calendar range,
 * and writes them back in the fixed colon-separated form. parseDateText tolerates short or
 * malformed text, and normalised makes the fields fit for QDate. Together they give dateText a
 * valid, zero-padded date.
 */
#include "metadatadate.h"

#include <QDate>

#include <algorithm>

namespace metadata {

namespace {

// The leading decimal number of a field, as a text-to-number conversion reads it: blanks first,
// then an optional sign, then digits; anything else ends the number.
int leadingNumber(QStringView part)
{
    qsizetype i = 0;
    while (i < part.size() && part[i].isSpace())
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == u'-' || part[i] == u'+')) {
        negative = part[i] == u'-';
        ++i;
    }
    int value = 0;
    // Stops at the first non-digit, so "7a" reads 7 and a field with no digits reads 0.
    for (; i < part.size() && part[i] >= u'0' && part[i] <= u'9'; ++i)
        value = value * 10 + (part[i].unicode() - u'0');
    return negative ? -value : value;
}

int field(const QString &text, qsizetype from, qsizetype length)
{
    // Fields beyond the end of a short text read 0. Later, normalised raises a year, month or day
    // of 0 to 1.
    if (from >= text.size())
        return 0;
    return leadingNumber(QStringView(text).mid(from, length));
}

QString padded(int value, int width)
{
    // The absolute value is taken in 64 bits, so the most negative int does not overflow; -5 at
    // width 2 gives "-05".
    const QString digits =
        QString::number(std::abs(static_cast<qint64>(value))).rightJustified(width, u'0');
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace

DateFields parseDateText(const QString &text)
{
    DateFields f;
    // Fixed offsets for the form "YYYY:MM:DD HH:MM:SS"; the separators themselves are never
    // checked.
    f.year = field(text, 0, 4);
    f.month = field(text, 5, 2);
    f.day = field(text, 8, 2);
    f.hour = field(text, 11, 2);
    f.minute = field(text, 14, 2);
    f.second = field(text, 17, 2);
    return f;
}

DateFields normalised(const DateFields &fields)
{
    DateFields f;
    f.year = std::clamp(fields.year, 1, 9999);
    f.month = std::clamp(fields.month, 1, 12);
    // Year and month are clamped first, so QDate always gets a valid month; a day of 31 in a
    // 30-day month becomes 30.
    f.day = std::clamp(fields.day, 1, QDate(f.year, f.month, 1).daysInMonth());
    f.hour = std::clamp(fields.hour, 0, 23);
    f.minute = std::clamp(fields.minute, 0, 59);
    // Seconds stop at 59, so a leap second is clamped.
    f.second = std::clamp(fields.second, 0, 59);
    return f;
}

QString dateText(const DateFields &f)
{
    return padded(f.year, 4) + u':' + padded(f.month, 2) + u':' + padded(f.day, 2) + u' ' +
           padded(f.hour, 2) + u':' + padded(f.minute, 2) + u':' + padded(f.second, 2);
}

} // namespace metadata
