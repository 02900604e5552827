#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Number texts of the metadata display and the web-map link of a GPS position.
namespace metadata {

// A number rounded to a whole number without sign, leading zeros or point; zero gives the empty
// text unless `atLeastOneDigit`. Halves round away from zero.
QString wholeNumberText(double value, bool atLeastOneDigit);

// "1/" and the rounded reciprocal for an exposure shorter than one second; nothing for longer
// exposures, which stay numbers of seconds, and for 0 or a negative or unreadable time, which
// have no reciprocal.
std::optional<QString> reciprocalExposureText(double seconds);

// A coordinate in degrees: a minus sign only when negative, the integer digits without a leading
// zero (none at all below one degree), always the point, then up to ten fraction digits without
// trailing zeros ("48.5", ".5", "45.", "-73.75").
QString coordinateText(double degrees);

// A stored coordinate with its hemisphere reference applied: a positive value under the
// reference `negativeRef` ("S" or "W", any case) becomes negative; a value already negative is
// kept, so a signed value is not flipped twice.
double signedCoordinate(double value, const QString &ref, QChar negativeRef);

// The web-map page at a position.
QUrl mapLink(double latitude, double longitude);

} // namespace metadata
