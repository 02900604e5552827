#pragma once

#include "platform/cfdictionary.h"

// The GPS group of an image's property dictionary ("{GPS}"): the position in decimal degrees, the
// display form (every value as its native value, keys unchanged) and the web map at the position.
//
// The position is stored as the image reader delivers it: unsigned degrees under "Latitude" and
// "Longitude" with the hemisphere under "LatitudeRef" ("N"/"S") and "LongitudeRef" ("E"/"W").
class CGIPGPS : public CFDictionary
{
public:
    using CFDictionary::CFDictionary;

    bool MakeReadable(std::shared_ptr<CFString> &key, Variant &value) override;
    // Opens the web map at the position in the user's browser, through the link opener. South
    // and west references make the stored degrees negative; an absent position opens the map at
    // 0, 0.
    virtual void Reveal();

    // The degrees exactly as stored (0 when absent or not a number); no reference is applied.
    float Longitude() const;
    void setLongitude(float degrees);
    float Latitude() const;
    void setLatitude(float degrees);
};
