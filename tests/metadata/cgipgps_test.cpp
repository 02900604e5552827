/*
 * Checks the GPS group. Reveal builds one map link from Latitude and Longitude, signs each by its
 * hemisphere reference, and hands the link to the link opener. The position is stored as 32-bit
 * floats, and the readable view keeps the raw keys as labels. A LinkRecorder installed through
 * ScopedLinkOpener captures the opened URLs, so each case can check the exact query. A last test
 * shows the JFIF group displays a stored number unchanged.
 */
#include "propertyfixture.h"

#include "metadata/cgipgps.h"
#include "metadata/cgipjfif.h"

#include "framework/linkopener.h"

#include <gtest/gtest.h>

using propertyfixture::as;

TEST(GpsGroup, RevealOpensTheMapAtTheSignedPosition)
{
    struct Case
    {
        QVariantMap stored;
        const char *position; // the q= value of the link
    };
    // Coordinate text drops leading and trailing zeros, so 0.5 gives ".5" and 45 gives "45.". An
    // empty dictionary reads both values as 0, written ".". Lower-case "s" and "w" still flip the
    // sign. A LongitudeRef holding the number 7 leaves the longitude positive.
    const Case cases[] = {
        {{{"Latitude", 48.5}, {"Longitude", 2.25}}, "48.5,2.25"},
        {{{"Latitude", 40.5}, {"Longitude", -73.75}}, "40.5,-73.75"},
        {{{"Latitude", 0.5}, {"Longitude", 45}}, ".5,45."},
        {{}, ".,."},
        // References: south and west are negative.
        {{{"Latitude", 33.75}, {"LatitudeRef", "S"}, {"Longitude", 151.25}, {"LongitudeRef", "E"}},
         "-33.75,151.25"},
        {{{"Latitude", 38.5}, {"LatitudeRef", "N"}, {"Longitude", 77.25}, {"LongitudeRef", "W"}},
         "38.5,-77.25"},
        {{{"Latitude", 38.5}, {"LatitudeRef", "s"}, {"Longitude", 77.25}, {"LongitudeRef", "w"}},
         "-38.5,-77.25"},
        // A value stored with its sign already is not flipped back.
        {{{"Latitude", -38.5}, {"LatitudeRef", "S"}, {"Longitude", 1}, {"LongitudeRef", 7}},
         "-38.5,1."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        // A fresh recorder for each case means opened() holds only this case's link, and the
        // opener is undone when the iteration ends.
        auto recorder = std::make_shared<LinkRecorder>();
        ScopedLinkOpener opener(recorder);
        as<CGIPGPS>(propertyfixture::mutableDictionary(c.stored))->Reveal();
        ASSERT_EQ(recorder->opened().size(), 1);
        const QUrl link = recorder->opened().first();
        EXPECT_EQ(link.scheme(), QStringLiteral("https"));
        EXPECT_EQ(link.path(), QStringLiteral("/"));
        // FullyEncoded keeps the commas and minus signs as written. Everything after the position
        // never varies.
        EXPECT_EQ(link.query(QUrl::FullyEncoded),
                  QStringLiteral("q=") + QString::fromLatin1(c.position) +
                      QStringLiteral("&spn=0.05,0.05&t=h&om=1&hl=en"));
    }
}

TEST(GpsGroup, PositionIsStoredAsSingles)
{
    CGIPGPS gps;
    EXPECT_EQ(gps.Latitude(), 0.0f);
    EXPECT_EQ(gps.Longitude(), 0.0f);
    gps.setLatitude(12.5f);
    gps.setLongitude(-7.25f);
    EXPECT_EQ(gps.Latitude(), 12.5f);
    EXPECT_EQ(gps.Longitude(), -7.25f);
    // 5 is the system's 32-bit float number type, so the setters store singles, not doubles.
    EXPECT_EQ(propertyfixture::storedNumberType(gps, QStringLiteral("Latitude")), 5);
    EXPECT_EQ(propertyfixture::storedNumberType(gps, QStringLiteral("Longitude")), 5);

    // A string that looks like a number is not converted, so Latitude reads 0.
    const auto odd = as<CGIPGPS>(propertyfixture::mutableDictionary({{"Latitude", "12.5"}}));
    EXPECT_EQ(odd->Latitude(), 0.0f);
}

TEST(GpsGroup, ReadableFormKeepsKeysAndShowsNativeValues)
{
    const auto gps = as<CGIPGPS>(propertyfixture::mutableDictionary(
        {{"LatitudeRef", "N"}, {"Latitude", 43.46744833}, {"Altitude", 0}}));
    struct Case
    {
        const char *key;
        const char *text;
    };
    // Latitude is shown with four decimals: 43.46744833 becomes 43.4674. Altitude is stored but
    // not checked.
    const Case cases[] = {{"LatitudeRef", "N"}, {"Latitude", "43.4674"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const auto shown = propertyfixture::readable(*gps, QString::fromLatin1(c.key));
        EXPECT_EQ(shown.label, QString::fromLatin1(c.key));
        EXPECT_EQ(shown.text, QString::fromLatin1(c.text));
    }
}

TEST(JfifGroup, IsShownAsItIs)
{
    const auto jfif = as<CGIPJFIF>(propertyfixture::mutableDictionary({{"XDensity", 72}}));
    const auto shown = propertyfixture::readable(*jfif, QStringLiteral("XDensity"));
    EXPECT_EQ(shown.label, QStringLiteral("XDensity"));
    EXPECT_EQ(shown.text, QStringLiteral("72"));
}
