#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

// The framework's date: one local date and time with millisecond precision, over QDateTime.
//
// TotalSeconds counts seconds of local wall-clock time from 1904-01-01 00:00:00 local time (so a
// date's TotalSeconds does not change with the zone's offset; 2001-01-01 00:00:00 local is
// 3061152000). Setting a field normalises like the date arithmetic of a calendar: month 13 is
// January of the next year, day 0 the last day of the month before.
//
// Where a date "may be nil" callers hold a std::optional<Date> or a std::shared_ptr<Date>.
class Date
{
public:
    // Now.
    Date();
    Date(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);
    static Date fromQDateTime(const QDateTime &dateTime);
    static Date fromTotalSeconds(double totalSeconds);
    // "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (fields in range); nothing for any
    // other text.
    static std::optional<Date> fromSQLDateTime(const QString &text);

    // The local time this date stands for.
    QDateTime toQDateTime() const;

    double TotalSeconds() const;
    void setTotalSeconds(double seconds);

    int Year() const;
    int Month() const;      // 1..12
    int Day() const;        // 1..31
    int Hour() const;       // 0..23
    int Minute() const;     // 0..59
    int Second() const;     // 0..59
    int DayOfWeek() const;  // 1 = Sunday .. 7 = Saturday
    int DayOfYear() const;  // 1..366
    int WeekOfYear() const; // ISO week number
    void setYear(int year);
    void setMonth(int month);
    void setDay(int day);
    void setHour(int hour);
    void setMinute(int minute);
    void setSecond(int second);

    // The local offset from GMT at this date's own instant, in hours (2.0 for UTC+2).
    double GMTOffset() const;

    // Texts. SQL forms are fixed ("2026-12-14", "2026-12-14 08:05:09"); the others follow the
    // system locale (QLocale::system()): ShortDate "12/14/26", AbbreviatedDate "Dec 14, 2026",
    // LongDate "Monday, December 14, 2026", ShortTime "8:05 AM", LongTime "8:05:09 AM" in en_US.
    QString SQLDate() const;
    QString SQLDateTime() const;
    QString ShortDate() const;
    QString AbbreviatedDate() const;
    QString LongDate() const;
    QString ShortTime() const;
    QString LongTime() const;

    // Dates compare by their local wall-clock time.
    bool operator==(const Date &other) const { return m_wallMs == other.m_wallMs; }
    std::strong_ordering operator<=>(const Date &other) const
    {
        return m_wallMs <=> other.m_wallMs;
    }

private:
    struct Fields
    {
        qint64 year, month, day, hour, minute;
        double second;
    };
    Fields fields() const;
    void setFields(const Fields &f);
    void setField(qint64 Fields::*field, int value);

    // Local wall-clock milliseconds since 1970-01-01 00:00 (local), the zone's offset left out.
    qint64 m_wallMs = 0;
};
