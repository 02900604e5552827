#pragma once

#include <string>
#include <string_view>

namespace installhelper {

// The CFBundleIdentifier of an XML property list (an Info.plist): the string value of that key in
// the top-level dictionary, with entities and character references decoded. Strict and bounded: ""
// for anything that is not a well-formed XML property list of a few nesting levels, or when the key
// is missing, given twice, or not a string, and for markup a property list never holds: an element
// inside a key or a value, a second element in the plist, anything but whitespace after the name
// of an end tag. Comments, processing instructions, the document type and whitespace inside tags
// are read as XML reads them, never as the key.
std::string bundleIdentifierIn(std::string_view xml);

} // namespace installhelper
