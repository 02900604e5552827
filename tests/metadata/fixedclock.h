#pragma once

#include <QDateTime>

// Makes the process's wall clock (clock_gettime and gettimeofday, which QDateTime and the
// framework's "now" read) stand still at a chosen moment while the object lives. The test binary
// defines those two functions itself; when no FixedClock is alive they pass every call on to the C
// library unchanged.
class FixedClock
{
public:
    explicit FixedClock(const QDateTime &now);
    ~FixedClock();
    FixedClock(const FixedClock &) = delete;
    FixedClock &operator=(const FixedClock &) = delete;
};
