/*
 * Gathers output bytes for one file descriptor in a fixed 4096-byte array and writes them with
 * write(), without allocating. Every text, padded and number call feeds byte(), which flushes when
 * the array is full, and the destructor flushes whatever remains.
 */
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace reporter::crash {

// Signal-safe output: text and numbers gathered in a fixed buffer and flushed with write().

class Out
{
public:
    explicit Out(int fd)
        : m_fd(fd)
    {}
    ~Out() { flush(); }

    Out &text(const char *s)
    {
        while (*s)
            byte(*s++);
        return *this;
    }
    Out &text(const char *s, size_t n)
    {
        for (size_t i = 0; i < n && s[i]; ++i)
            byte(s[i]);
        return *this;
    }
    // A field padded with blanks to width.
    Out &padded(const char *s, size_t width)
    {
        size_t n = 0;
        for (; s[n]; ++n)
            byte(s[n]);
        for (; n < width; ++n)
            byte(' ');
        return *this;
    }
    Out &number(unsigned long value, int base = 10, int digits = 1)
    {
        char digitsBuffer[32];
        int n = 0;
        do {
            // Digits come out least significant first, and the table covers bases 2 to 16: 255 in
            // base 16 fills "ff", digits=4 pads it to "ff00", and the reverse loop prints "00ff".
            digitsBuffer[n++] = "0123456789abcdef"[value % unsigned(base)];
            value /= unsigned(base);
        } while (value && n < 32);
        while (n < digits && n < 32)
            digitsBuffer[n++] = '0';
        while (n > 0)
            byte(digitsBuffer[--n]);
        return *this;
    }
    Out &hex(unsigned long value, int digits = 16)
    {
        text("0x");
        return number(value, 16, digits);
    }
    void flush()
    {
        size_t done = 0;
        while (done < m_used) {
            const ssize_t n = ::write(m_fd, m_buffer + done, m_used - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A write interrupted by a signal is retried; an error or a zero-byte write drops the
            // rest, and m_used is reset either way.
            if (n <= 0)
                break;
            done += size_t(n);
        }
        m_used = 0;
    }

private:
    void byte(char c)
    {
        if (m_used == sizeof m_buffer)
            flush();
        m_buffer[m_used++] = c;
    }

    int m_fd;
    char m_buffer[4096];
    size_t m_used = 0;
};

} // namespace reporter::crash
