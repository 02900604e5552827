#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The process's mappings, read from /proc/self/maps with read(): every function here is
// async-signal-safe, for the crash writer's signal handler.
namespace reporter::crash {

struct Mapping
{
    uintptr_t start = 0, end = 0, offset = 0;
    bool executable = false;
    char path[256] = {};
};

// Calls visit(mapping) for every mapping backed by a file; visit returns false to stop.
// Async-signal-safe (the crash writer calls it): one read loop over fixed buffers, no allocation;
// the parse of a line stays inline beside the buffer it reads.
template<typename F> void forEachMapping(F visit)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[2048];
    char line[512];
    size_t used = 0;
    bool more = true;
    while (more) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && more; ++i) {
            if (buffer[i] != '\n') {
                if (used + 1 < sizeof line)
                    line[used++] = buffer[i];
                continue;
            }
            line[used] = 0;
            used = 0;
            // start-end perms offset dev inode path
            Mapping m;
            const char *p = line;
            const auto hexField = [&p]() {
                uintptr_t v = 0;
                for (; *p; ++p) {
                    const char c = *p;
                    if (c >= '0' && c <= '9')
                        v = v * 16 + uintptr_t(c - '0');
                    else if (c >= 'a' && c <= 'f')
                        v = v * 16 + uintptr_t(c - 'a' + 10);
                    else
                        break;
                }
                return v;
            };
            const auto skip = [&p](char until) {
                while (*p && *p != until)
                    ++p;
                while (*p == until)
                    ++p;
            };
            m.start = hexField();
            if (*p == '-')
                ++p;
            m.end = hexField();
            skip(' ');
            m.executable = p[0] && p[1] && p[2] == 'x';
            skip(' ');
            m.offset = hexField();
            skip(' ');
            skip(' '); // device
            skip(' '); // inode
            if (*p != '/')
                continue;
            size_t k = 0;
            for (; p[k] && k + 1 < sizeof m.path; ++k)
                m.path[k] = p[k];
            m.path[k] = 0;
            more = visit(m);
        }
    }
    ::close(fd);
}

// The mapping holding address and the image's load base (the start of its mapping at offset 0).
bool findImage(uintptr_t address, Mapping *image, uintptr_t *base);
// The file name part of a path (a pointer into path).
const char *baseName(const char *path);
// True for an image of the system (under /usr or /lib), false for the program's own.
bool systemImage(const char *path);

} // namespace reporter::crash
