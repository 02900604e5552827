/*
 * Formats numbers for the metadata display and builds a map-page link for a GPS position. The
 * whole-number and coordinate texts are shared by the display tables, the display values and
 * mapLink. Unreadable numbers (NaN, infinity) never reach QString::number: each function returns a
 * fixed text or nothing first.
 */
#include "displaytext.h"

#include <cmath>

namespace metadata {

namespace {

// The public map service that Reveal opens; it centres on "q=latitude,longitude".
constexpr char kMapAddress[] = "https://maps.google.com/";

} // namespace

QString wholeNumberText(double value, bool atLeastOneDigit)
{
    // NaN and infinities are treated the same as zero.
    if (!std::isfinite(value))
        return atLeastOneDigit ? QStringLiteral("0") : QString();
    // Rounding the absolute value drops the sign, and std::round rounds halves away from zero, so
    // 2.5 gives "3".
    const double rounded = std::round(std::abs(value));
    if (rounded == 0)
        return atLeastOneDigit ? QStringLiteral("0") : QString();
    // Uses fixed notation with no decimals, so large values never get an exponent.
    return QString::number(rounded, 'f', 0);
}

std::optional<QString> reciprocalExposureText(double seconds)
{
    // The range is strictly between 0 and 1: 0.004 seconds gives "1/250", and exactly 1 gives
    // nothing.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds >= 1)
        return std::nullopt;
    return QStringLiteral("1/") + wholeNumberText(1.0 / seconds, false);
}

QString coordinateText(double degrees)
{
    if (!std::isfinite(degrees))
        return QStringLiteral(".");
    // Ten fixed decimals: 45 becomes "45.0000000000", and chopping the trailing zeros leaves
    // "45.".
    QString text = QString::number(std::abs(degrees), 'f', 10);
    while (text.endsWith(u'0'))
        text.chop(1);
    // Only the leading zero is removed, so "0.5" becomes ".5".
    if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    // A negative value that rounds to zero at ten decimals leaves "." with no minus sign.
    if (degrees < 0 && text != QLatin1String("."))
        text.prepend(u'-');
    return text;
}

double signedCoordinate(double value, const QString &ref, QChar negativeRef)
{
    // The reference is trimmed and compared ignoring case, so " s" counts as the south side.
    const bool negativeSide = ref.trimmed().compare(QString(negativeRef), Qt::CaseInsensitive) == 0;
    return negativeSide && value > 0 ? -value : value;
}

QUrl mapLink(double latitude, double longitude)
{
    QUrl link(QString::fromLatin1(kMapAddress));
    // The coordinates go into the "q" parameter, followed by fixed view parameters.
    link.setQuery(QStringLiteral("q=") + coordinateText(latitude) + u',' +
                  coordinateText(longitude) + QStringLiteral("&spn=0.05,0.05&t=h&om=1&hl=en"));
    return link;
}

} // namespace metadata
