#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testenv {

// A fresh tmpfs mounted on a temporary folder for a while: a folder whose files are memory, as
// the system's temporary folder, /dev/shm and the runtime folder often are. The kernel charges a
// tmpfs file's pages to the memory group of the process that writes them, and can neither write
// them out nor drop them. Unmounted (with what it holds) when the object goes.
// As an overlay, the folder is an overlay whose layers are on that tmpfs, as the root of a live
// session or the writable layer of many containers: its new files are written to the tmpfs.
// Over a detached tmpfs, that tmpfs is then unmounted lazily: the overlay keeps writing to it, but
// its upper layer's path no longer leads there, as for the root of a container whose layers are on
// a tmpfs of the host. The tmpfs goes with the overlay.
class MemoryFolder
{
public:
    enum class Kind { Tmpfs, OverlayOnTmpfs, OverlayOnDetachedTmpfs };
    explicit MemoryFolder(qint64 size, Kind kind = Kind::Tmpfs);
    ~MemoryFolder();
    MemoryFolder(const MemoryFolder &) = delete;
    MemoryFolder &operator=(const MemoryFolder &) = delete;

    // Why there is no folder (for GTEST_SKIP): no right to mount. Empty when there is one.
    QString unavailable() const { return m_unavailable; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // The path of an overlay's upper layer, as its mount was given it.
    QString upperLayer() const { return m_layers.filePath(QStringLiteral("upper")); }

private:
    bool mount(const QString &where, const char *type, const QByteArray &options);

    QTemporaryDir m_dir;
    QTemporaryDir m_layers; // the overlay's layers, on the tmpfs
    QString m_unavailable;
    QStringList m_mounted; // the mounts made, the last on top
};

} // namespace testenv
