#pragma once

#include <string>
#include <string_view>

namespace installhelper {

// The CFBundleIdentifier of an XML property list (an Info.plist): the string value of that key in
// the top-level dictionary, with references decoded. Strict: it reads only what the program's own
// property-list reader reads, and reads it the same, so the helper never takes a bundle for this
// program's that the program itself would not. "" for anything else: text that is not UTF-8 or
// not well formed, markup a property list never holds (an element or comment inside a key or a
// value, text between elements, an unknown element, a processing instruction, a CDATA section, a
// document type's internal subset), a key without a value, a value that does not read as its kind,
// and when the key is missing, given twice or not a string. Of the values' forms it takes the
// plain ones property lists are written in.
std::string bundleIdentifierIn(std::string_view xml);

} // namespace installhelper
