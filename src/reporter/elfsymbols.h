#pragma once

#include "reporter/processmaps.h"

#include <cstddef>
#include <cstdint>

// Symbols and build identifiers, read from an image file with pread(): async-signal-safe, for the
// crash writer's signal handler.
namespace reporter::crash {

// The function holding address: its name into name and the distance from its start; false when
// the image file has no symbol there.
bool symbolize(const Mapping &image, uintptr_t base, uintptr_t address, char *name, size_t nameSize,
               uintptr_t *offset);
// The image's build identifier as hexadecimal text; "" when it has none.
void buildId(const char *path, char *out, size_t size);

} // namespace reporter::crash
