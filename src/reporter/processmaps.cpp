/*
 * Finds the mapping that holds an address and its image's load base, and gives path helpers for
 * the report's lines.
 */
#include "processmaps.h"

namespace reporter::crash {

bool findImage(uintptr_t address, Mapping *image, uintptr_t *base)
{
    bool found = false;
    Mapping first;
    forEachMapping([&](const Mapping &m) {
        // The last offset-0 mapping marks its image's start. When the containing mapping has the
        // same path, that start is the base; otherwise it is start minus offset, e.g. 0x5000 -
        // 0x1000 = 0x4000.
        if (m.offset == 0)
            first = m;
        if (address >= m.start && address < m.end) {
            *image = m;
            found = true;
            *base = std::strcmp(first.path, m.path) == 0 ? first.start : m.start - m.offset;
            return false;
        }
        return true;
    });
    return found;
}

const char *baseName(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; ++p) {
        if (*p == '/')
            name = p + 1;
    }
    return name;
}

bool systemImage(const char *path)
{
    // Any path starting with "/lib" matches, "/lib64/" included.
    return std::strncmp(path, "/usr/", 5) == 0 || std::strncmp(path, "/lib", 4) == 0;
}

} // namespace reporter::crash
