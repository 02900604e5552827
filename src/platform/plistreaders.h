#pragma once

// The two readers behind propertylist::parse. The direct one walks the UTF-8 bytes of the forms
// property lists are written in and builds the values in place; it declines anything else,
// well-formed or not. The general one takes any XML a stream reader understands (other encodings,
// CDATA, entities of an internal DTD subset, processing instructions) and names what is wrong with
// a damaged file. Whatever the direct reader takes, the general one reads to the same values.

#include "framework/result.h"
#include "platform/propertylist.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace propertylist::readers {

// The list the text holds; nothing when the text holds anything this reader leaves to the
// general one (which includes every damaged file).
std::optional<PlistValue> readDirect(const QByteArray &xml);

// The list the text holds; for text that is none, a failure naming the reason and its line.
framework::Result<PlistValue> readGeneral(const QByteArray &xml);

} // namespace propertylist::readers
