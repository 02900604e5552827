#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testenv {

// A fresh tmpfs mounted on a temporary folder for a while: a folder whose files are memory, as
// the system's temporary folder, /dev/shm and the runtime folder often are. The kernel charges a
// tmpfs file's pages to the memory group of the process that writes them, and can neither write
// them out nor drop them. Unmounted (with what it holds) when the object goes.
class MemoryFolder
{
public:
    explicit MemoryFolder(qint64 size);
    ~MemoryFolder();
    MemoryFolder(const MemoryFolder &) = delete;
    MemoryFolder &operator=(const MemoryFolder &) = delete;

    // Why there is no folder (for GTEST_SKIP): no right to mount. Empty when there is one.
    QString unavailable() const { return m_unavailable; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_unavailable;
    bool m_mounted = false;
};

} // namespace testenv
