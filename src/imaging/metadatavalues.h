#pragma once

// How a tag's value becomes a property value and back, by the kind its tag row gives. Internal to
// the metadata reader and writer.

#include "exiv2support.h"
#include "metadatatags.h"

#include <QString>
#include <QVariant>

#include <string>

namespace metadataio {

// Library text as shown: UTF-8, without trailing zeros and surrounding blanks.
QString toText(const std::string &s);

// A tag's value as a property value of its kind.
QVariant convert(const Exiv2::Value &value, Kind kind);

// A number as the text of a rational: whole numbers and simple fractions (1/60 s) exact, the rest
// to six decimals; signed rationals by the library's own approximation.
QString rationalText(double v, bool isSigned);

// A property value in the textual form the library reads for a tag of `type`.
QString valueText(const QVariant &value, Kind kind, Exiv2::TypeId type);

// Equal values, doubles within a relative 1e-9.
bool sameValue(const QVariant &a, const QVariant &b);

} // namespace metadataio
