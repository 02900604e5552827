#pragma once

// The metadata library for the metadata reader and writer, with what every use of it needs.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <mutex>

namespace metadataio {

// Files are read on worker threads at once, but the library's XMP toolkit keeps process-wide
// tables (namespaces, parser state) that are not safe to use from two threads: every use of the
// library holds this lock. Reading metadata is small next to decoding the pixels.
std::mutex &libraryMutex();

// Mutes the library's own logging and initialises it, once per process.
void quietLibrary();

} // namespace metadataio
