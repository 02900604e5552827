/*
 * Decides whether the running copy is older than, newer than or the same as an installed copy,
 * working from the installed version text. It first looks for a build number; a build of 1 or more
 * is compared alone with the running build. Otherwise the first three dotted fields of both
 * versions are compared as whole numbers.
 */
#include "versioncompare.h"

#include <QStringList>

#include <array>
#include <cstdlib>

namespace install {

namespace {

// The leading decimal number of a text as a whole number; 0 when it does not begin with one.
qint64 wholeNumber(const QString &text)
{
    // strtoll reads an optional sign and digits and stops at the first other character, so "3
    // beta" gives 3, and "" or "x" gives 0.
    const QByteArray bytes = text.trimmed().toLatin1();
    return std::strtoll(bytes.constData(), nullptr, 10);
}

// Field n (from 1) of text cut at separator; empty when the text has fewer pieces.
QString field(const QString &text, const QString &separator, int n)
{
    const QStringList pieces = text.split(separator);
    // n counts from 1: for "2.0.1", field 2 is "0" and field 4 is "".
    return n <= pieces.size() ? pieces.at(n - 1) : QString();
}

using Triple = std::array<qint64, 3>;

Triple triple(const QString &text)
{
    return {wholeNumber(field(text, QStringLiteral("."), 1)),
            wholeNumber(field(text, QStringLiteral("."), 2)),
            wholeNumber(field(text, QStringLiteral("."), 3))};
}

} // namespace

InstallState compareVersions(const QString &installedBundleVersion, double runningBuild,
                             const QString &runningShortVersion)
{
    const QString &v = installedBundleVersion;
    qint64 build = 0;
    QString versionText;
    if (!v.contains(QLatin1Char('.'))) {
        build = wholeNumber(v);
        versionText = v;
    } else {
        bool split = false;
        // The first marker found, checked in the order a, d, b, splits the text: "2.0.1b3" gives
        // build 3 and version text "2.0.1".
        for (const char marker : {'a', 'd', 'b'}) {
            if (v.contains(QLatin1Char(marker))) {
                build = wholeNumber(field(v, QString(QLatin1Char(marker)), 2));
                versionText = field(v, QString(QLatin1Char(marker)), 1);
                split = true;
                break;
            }
        }
        if (!split) {
            // With no marker, "2.0.1.0.57" gives build 57 from the fifth field and version text
            // "2.0.1". Plain "2.0.1" has no fifth field, so its build is 0.
            build = wholeNumber(field(v, QStringLiteral("."), 5));
            versionText = QStringList{field(v, QStringLiteral("."), 1),
                                      field(v, QStringLiteral("."), 2),
                                      field(v, QStringLiteral("."), 3)}
                              .join(QLatin1Char('.'));
        }
    }

    // A build of 0 or less, including text that yields no number, falls through to the triple
    // comparison below.
    if (build >= 1) {
        if (runningBuild < double(build))
            return kStateDowngrade;
        if (double(build) < runningBuild)
            return kStateUpdate;
        return kStateSameVersion;
    }

    const Triple installed = triple(versionText);
    // "2.0.1 beta": only the part before the first blank of the third field counts.
    const QString s = runningShortVersion;
    const Triple running = {
        wholeNumber(field(s, QStringLiteral("."), 1)),
        wholeNumber(field(s, QStringLiteral("."), 2)),
        wholeNumber(field(field(s, QStringLiteral("."), 3), QStringLiteral(" "), 1))};
    // std::array compares element by element, so the major number decides first: running {2,0,10}
    // against installed {2,0,9} is not less, and the installed one is less, giving an update.
    if (running < installed)
        return kStateDowngrade;
    if (installed < running)
        return kStateUpdate;
    return kStateSameVersion;
}

} // namespace install
