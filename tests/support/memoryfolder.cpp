#include "memoryfolder.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testenv {

MemoryFolder::MemoryFolder(qint64 size)
{
    if (!m_dir.isValid()) {
        m_unavailable = QStringLiteral("no temporary folder to mount on");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0700";
    if (mount("glarvin-test",
              m_dir.path().toLocal8Bit().constData(),
              "tmpfs",
              MS_NOSUID | MS_NODEV,
              options.constData()) != 0) {
        m_unavailable = QStringLiteral("cannot mount a tmpfs (%1; mounting needs root)")
                            .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

MemoryFolder::~MemoryFolder()
{
    if (m_mounted) {
        EXPECT_EQ(umount2(m_dir.path().toLocal8Bit().constData(), MNT_DETACH), 0)
            << std::strerror(errno);
    }
}

} // namespace testenv
