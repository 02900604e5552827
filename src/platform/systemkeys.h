#pragma once

// The string constants of the system's image, type-identifier, metadata, text and launch services,
// registered by symbol name with the texts the stored files and dictionaries use
// ("kCGImagePropertyExifDictionary" is "{Exif}", "kCGImagePropertyTIFFMake" is "Make").

namespace systemkeys {

// Registers every key once; later calls do nothing. Thread-safe. CoreFoundation::k and
// CFDictionary::GetkValue call it before their first lookup, so no caller needs to.
void registerAll();

} // namespace systemkeys
