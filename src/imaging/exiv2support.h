#pragma once

// The metadata library for the metadata reader and writer, with what every use of it needs.

// The library's owning pointers (Image::AutoPtr and the like) are std::auto_ptr. GCC flags only
// the library's own header; clang flags every use of them too, so for clang the warning stays off
// in the files that include this one, which are the few that wrap the library.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
#endif

#include <mutex>

namespace metadataio {

// Files are read on worker threads at once, but the library's XMP toolkit keeps process-wide
// tables (namespaces, parser state) that are not safe to use from two threads: every use of the
// library holds this lock. Reading metadata is small next to decoding the pixels.
std::mutex &libraryMutex();

// Mutes the library's own logging and initialises it, once per process.
void quietLibrary();

} // namespace metadataio
