/*
 * Typed access to a GPS group keyed by plain text names. Reveal combines the unsigned degrees and
 * their hemisphere references into a signed position and opens a web map there.
 */
#include "cgipgps.h"

#include "displaytext.h"
#include "propertyaccess.h"

#include "framework/linkopener.h"
#include "platform/cfnumber.h"

namespace {

constexpr char kLatitude[] = "Latitude";
constexpr char kLongitude[] = "Longitude";
constexpr char kLatitudeRef[] = "LatitudeRef";
constexpr char kLongitudeRef[] = "LongitudeRef";

} // namespace

bool CGIPGPS::MakeReadable(std::shared_ptr<CFString> &, Variant &value)
{
    metadata::makeNative(value);
    return true;
}

void CGIPGPS::Reveal()
{
    const QString latitudeRef = metadata::textOf(GetValue(metadata::textKey(kLatitudeRef)));
    const QString longitudeRef = metadata::textOf(GetValue(metadata::textKey(kLongitudeRef)));
    // An "S" or "W" reference negates the stored degrees, so Latitude 33.9 with LatitudeRef "S"
    // becomes -33.9.
    const double latitude = metadata::signedCoordinate(Latitude(), latitudeRef, u'S');
    const double longitude = metadata::signedCoordinate(Longitude(), longitudeRef, u'W');
    ShowURL(metadata::mapLink(latitude, longitude), QStringLiteral("the map of the photo's place"));
}

float CGIPGPS::Longitude() const
{
    return metadata::singleOf(GetValue(metadata::textKey(kLongitude)));
}

void CGIPGPS::setLongitude(float degrees)
{
    // The setters write only the degrees as a number; the hemisphere references are left as they
    // are.
    SetValue(metadata::textKey(kLongitude), std::make_shared<CFNumber>(Variant(degrees)));
}

float CGIPGPS::Latitude() const
{
    return metadata::singleOf(GetValue(metadata::textKey(kLatitude)));
}

void CGIPGPS::setLatitude(float degrees)
{
    SetValue(metadata::textKey(kLatitude), std::make_shared<CFNumber>(Variant(degrees)));
}
