#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Metadata of real photos read with the exiv2 command-line tool, for tests that check our display
// texts against exiv2's own interpretation of the same tags.
namespace exiv2fixture {

// True when the exiv2 tool can be run.
bool available();

// The photo's properties in the shape the image reader hands out: "{TIFF}", "{Exif}", "{GPS}" and
// "{IPTC}" groups with the reader's key texts and value kinds (rationals as reals, ISO speeds as a
// list, GPS coordinates as unsigned decimal degrees with their references, repeated IPTC tags as
// lists). Only the tags the tests compare are carried.
QVariantMap properties(const QString &path);

// exiv2's interpreted text of a tag ("1/75 s", "F5.9", "43deg 28' 3\""), one entry per occurrence;
// empty when the photo lacks the tag.
QStringList interpreted(const QString &path, const QString &exiv2Key);

} // namespace exiv2fixture
