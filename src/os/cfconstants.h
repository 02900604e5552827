#pragma once

// The registry of system constants, found by their symbol names.
//
// A symbol is either an object constant (a string key such as "kCGImagePropertyExifDictionary",
// a Boolean) or a plain data symbol (a callback table). Object constants are immortal: retaining
// and releasing them changes their count as for any object, but they are never freed.
//
// Registering is meant for start-up (the layers that own a family of keys register their texts
// before the first lookup), but both registering and looking up are thread-safe. Registering a
// name again keeps the first registration and returns it.
//
//     os::registerStringConstant("kCGImagePropertyExifDictionary", "{Exif}");
//     CFTypeRef key = os::constantNamed("kCGImagePropertyExifDictionary"); // borrowed
//
// The runtime itself registers "kCFBooleanTrue", "kCFBooleanFalse", "kCFTypeArrayCallBacks",
// "kCFTypeDictionaryKeyCallBacks" and "kCFTypeDictionaryValueCallBacks".

#include "os/cfruntime.h"

#include <string_view>

namespace os {

// Registers a string constant whose text is the UTF-8 text and returns it (borrowed, immortal).
CFStringRef registerStringConstant(std::string_view name, std::string_view utf8Text);
// Registers any object as a constant under name; the registry takes over one reference the caller
// owned and makes the object immortal. Returns the registered object (the earlier one when the name
// was taken).
CFTypeRef registerObjectConstant(std::string_view name, CFTypeRef ownedObject);
// Registers a plain data symbol (an address the registry does not own).
void registerDataSymbol(std::string_view name, const void *address);

// The address of a symbol, as the system's data-pointer lookup gives it: for an object constant the
// address of the variable holding the reference, for a data symbol the address registered. nullptr
// when no symbol has that name.
const void *dataPointerForName(std::string_view name);
// The object constant of that name (borrowed); nullptr when there is none, or when the symbol is
// a plain data symbol.
CFTypeRef constantNamed(std::string_view name);

} // namespace os
