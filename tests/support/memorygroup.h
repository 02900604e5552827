#pragma once

#include <QString>

namespace testenv {

// A fresh memory control group (cgroup v1) with a limit, which this whole process joins for a while
// and leaves again when the object goes: it goes back to its own group and the group is removed.
// Memory this process already has stays charged where it was; what it takes while inside is charged
// to the group, and past the limit the kernel kills the process.
class MemoryGroup
{
public:
    explicit MemoryGroup(qint64 limit);
    ~MemoryGroup();
    MemoryGroup(const MemoryGroup &) = delete;
    MemoryGroup &operator=(const MemoryGroup &) = delete;

    // Why there is no group (for GTEST_SKIP): no v1 memory controller for this process, or no
    // right to make a group in it. Empty when there is one.
    QString unavailable() const { return m_unavailable; }
    // Moves this process into the group; false (with a test failure) when it cannot.
    bool join();
    // The most memory charged to the group since it was made (memory.max_usage_in_bytes); -1 when
    // it cannot be read.
    qint64 peak() const;

private:
    QString m_own;   // the group this process came from
    QString m_group; // the one made here; empty when none
    QString m_unavailable;
    bool m_joined = false;
};

} // namespace testenv
