#pragma once

#include <QString>
#include <QStringList>

// Metadata of real photos read with the exiv2 command-line tool, for tests that check our display
// texts against exiv2's own interpretation of the same tags.
namespace exiv2fixture {

// True when the exiv2 tool can be run.
bool available();

// exiv2's interpreted text of a tag ("1/75 s", "F5.9", "43deg 28' 3\""), one entry per occurrence;
// empty when the photo lacks the tag.
QStringList interpreted(const QString &path, const QString &exiv2Key);

} // namespace exiv2fixture
