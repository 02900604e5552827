/*
 * Makes a cgroup v1 memory group below the group this process is in, gives it a limit, lets the
 * process join it and reads its peak usage. The constructor finds the process's own group in
 * /proc/self/cgroup, makes a child folder named after the process id and writes the limit into it.
 * It stops with a reason in m_unavailable when there is no v1 memory controller or no right to
 * make the folder. join() only works after a successful construction, and the destructor moves the
 * process back before it removes the folder.
 */
#include "memorygroup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace testenv {

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file reads as empty, which the callers take as no value.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // True only when the whole text is written and flushed.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

QByteArray ownPid()
{
    return QByteArray::number(QCoreApplication::applicationPid());
}

} // namespace

MemoryGroup::MemoryGroup(qint64 limit)
{
#if defined(__SANITIZE_ADDRESS__)
    // The limits measured here are the program's own; a sanitizer's shadow memory, red zones and
    // quarantine come on top of them, so only the release build can be held to them.
    m_unavailable = QStringLiteral("built with AddressSanitizer, whose own memory is charged too");
    return;
#endif
    // Each line reads id:controllers:path, and the line whose controllers include memory gives the
    // group's path; for example, 4:memory:/user.slice gives /sys/fs/cgroup/memory/user.slice.
    for (const QByteArray &line : readFile(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() >= 3 && parts[1].split(',').contains("memory"))
            m_own = QStringLiteral("/sys/fs/cgroup/memory") + QString::fromUtf8(parts[2]);
    }
    if (m_own.isEmpty() || !QFileInfo::exists(m_own + QStringLiteral("/cgroup.procs"))) {
        m_unavailable = QStringLiteral("no cgroup v1 memory controller for this process");
        return;
    }
    // The process id keeps apart the groups of test processes running at the same time.
    const QString group =
        m_own + QStringLiteral("/glarvin-test-%1").arg(QString::fromLatin1(ownPid()));
    if (!QDir().mkdir(group)) {
        m_unavailable = QStringLiteral("cannot make a memory group in %1 (not root, or the group "
                                       "is delegated to someone else)")
                            .arg(m_own);
        return;
    }
    m_group = group;
    // A failed limit counts as a test failure, but m_group is already set, so the destructor still
    // removes the group.
    if (!writeFile(m_group + QStringLiteral("/memory.limit_in_bytes"), QByteArray::number(limit)))
        ADD_FAILURE() << "cannot limit " << m_group.toStdString();
}

MemoryGroup::~MemoryGroup()
{
    // The process leaves first, because the kernel refuses to remove a cgroup that still has
    // member processes.
    if (m_joined) {
        EXPECT_TRUE(writeFile(m_own + QStringLiteral("/cgroup.procs"), ownPid()))
            << "not moved back";
    }
    if (!m_group.isEmpty()) {
        EXPECT_TRUE(QDir().rmdir(m_group)) << m_group.toStdString();
    }
}

bool MemoryGroup::join()
{
    m_joined = !m_group.isEmpty() && writeFile(m_group + QStringLiteral("/cgroup.procs"), ownPid());
    EXPECT_TRUE(m_joined) << "cannot join the memory group " << m_group.toStdString();
    return m_joined;
}

qint64 MemoryGroup::peak() const
{
    bool ok = false;
    const qint64 bytes =
        readFile(m_group + QStringLiteral("/memory.max_usage_in_bytes")).trimmed().toLongLong(&ok);
    // Gives -1 when the file is missing, as it is without a group, or when it does not hold a
    // number.
    return ok ? bytes : -1;
}

} // namespace testenv
