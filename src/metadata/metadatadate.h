#pragma once

#include <QString>

// The metadata date text of the TIFF, EXIF and IPTC groups: "YYYY:MM:DD HH:MM:SS", 19 characters,
// local time without a zone.
namespace metadata {

struct DateFields
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Reads the six fields by their fixed character positions; the separators are never examined.
// Each field is read as a decimal number from its first character: a field that does not begin
// with a number, and a field beyond the end of a shorter text, reads as 0.
DateFields parseDateText(const QString &text);

// The fields made valid for a date, each on its own so that no field carries into another: a
// month or day of 0 (a short or blank text) reads as 1, a day past the month's end as its last
// day, a year below 1 as 1, a time field past its end as its largest value.
DateFields normalised(const DateFields &fields);

// The metadata date text; a year above 9999 keeps all its digits.
QString dateText(const DateFields &fields);

} // namespace metadata
