/*
 * Mounts a tmpfs, or an overlay whose layers live on one, on a temporary folder, and unmounts it
 * when the object goes. Every successful mount goes through mount(), which appends its path to
 * m_mounted. Every failure leaves a reason in m_unavailable and ends the constructor early, so a
 * test checks unavailable() before it uses the folder. The destructor detaches the recorded mounts
 * from the last to the first.
 */
#include "memoryfolder.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testenv {

MemoryFolder::MemoryFolder(qint64 size, Kind kind)
{
    if (!m_dir.isValid() || !m_layers.isValid()) {
        m_unavailable = QStringLiteral("no temporary folder to mount on");
        return;
    }
    // size bounds the tmpfs in bytes, and mode=0700 opens its root to the mounting user alone.
    const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0700";
    if (kind == Kind::Tmpfs) {
        mount(m_dir.path(), "tmpfs", options);
        return;
    }
    // For an overlay the tmpfs goes onto the layers folder first, so the layers made below it live
    // in memory.
    if (!mount(m_layers.path(), "tmpfs", options))
        return;
    const QDir layers(m_layers.path());
    for (const char *layer : {"lower", "upper", "work"}) {
        if (!layers.mkdir(QLatin1String(layer))) {
            m_unavailable = QStringLiteral("cannot make the overlay's layers");
            return;
        }
    }
    // The overlay needs its lower, upper and work folders on one file system; a failed mount or
    // the plain overlay stops here.
    if (!mount(m_dir.path(),
               "overlay",
               "lowerdir=" + QFile::encodeName(layers.filePath(QStringLiteral("lower"))) +
                   ",upperdir=" + QFile::encodeName(upperLayer()) +
                   ",workdir=" + QFile::encodeName(layers.filePath(QStringLiteral("work")))) ||
        kind != Kind::OverlayOnDetachedTmpfs)
        return;
    // MNT_DETACH frees the path at once, while the mounted overlay keeps using the tmpfs.
    if (umount2(QFile::encodeName(m_layers.path()).constData(), MNT_DETACH) != 0) {
        m_unavailable = QStringLiteral("cannot unmount the overlay's tmpfs lazily (%1)")
                            .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // The tmpfs is no longer at its path, so it leaves the list and the destructor does not
    // unmount it a second time.
    m_mounted.removeOne(m_layers.path());
}

bool MemoryFolder::mount(const QString &where, const char *type, const QByteArray &options)
{
    if (::mount("glarvin-test",
                QFile::encodeName(where).constData(),
                type,
                MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        // The article before the type is chosen from the type: "a tmpfs", "an overlay".
        m_unavailable = QStringLiteral("cannot mount a%1 %2 (%3; mounting needs root)")
                            .arg(qstrcmp(type, "overlay") == 0 ? QStringLiteral("n") : QString(),
                                 QLatin1String(type),
                                 QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_mounted.append(where);
    return true;
}

MemoryFolder::~MemoryFolder()
{
    // takeLast unmounts the overlay before the tmpfs that holds its layers.
    while (!m_mounted.isEmpty()) {
        EXPECT_EQ(umount2(QFile::encodeName(m_mounted.takeLast()).constData(), MNT_DETACH), 0)
            << std::strerror(errno);
    }
}

} // namespace testenv
