#include "endingnote.h"

#include "framework/regularfile.h"
#include "framework/systemlog.h"

#include <QByteArray>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace framework {

namespace {

// The datagram of one line for the system log socket, as syslog() sends it (facility user, level
// notice, the ident and the process id; the log stamps the time it receives it), and the line for
// the log file, with its descriptor (-1: none).
struct PreparedLine
{
    QByteArray datagram;
    QByteArray fileLine;
    int fileDescriptor = -1;
};

// Notes standing at once: a save and the few things like it.
constexpr std::size_t kSlots = 8;
std::array<std::atomic<PreparedLine *>, kSlots> s_slots{};
// Signal handlers writing now: a line they may be reading is not freed (the process is ending).
std::atomic<int> s_writers{0};
std::atomic<bool> s_written{false};
static_assert(std::atomic<PreparedLine *>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

std::mutex s_mutex;
QString s_logFile;
// Made once, when the first note for the system log is, and kept for the life of the process.
int s_syslogSocket = -1;
sockaddr_un s_syslogAddress{};

constexpr char kSyslogPath[] = "/dev/log";

int syslogSocket()
{
    std::lock_guard lock(s_mutex);
    if (s_syslogSocket < 0) {
        s_syslogAddress.sun_family = AF_UNIX;
        std::memcpy(s_syslogAddress.sun_path, kSyslogPath, sizeof kSyslogPath);
        s_syslogSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    return s_syslogSocket;
}

QString logFile()
{
    std::lock_guard lock(s_mutex);
    return s_logFile;
}

void release(PreparedLine *line)
{
    if (!line || s_writers.load() != 0)
        return;
    if (line->fileDescriptor >= 0)
        ::close(line->fileDescriptor);
    delete line;
}

void writeWhole(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

EndingNote::EndingNote(const QString &text)
{
    auto *line = new PreparedLine;
    const QByteArray bytes = text.toUtf8();
    if (systemLogToSyslog() && syslogSocket() >= 0) {
        line->datagram = '<' + QByteArray::number(LOG_USER | LOG_NOTICE) + '>' +
                         systemLogIdent().toUtf8() + '[' + QByteArray::number(::getpid()) +
                         "]: " + bytes;
    }
    // The log file's own sink says when the file cannot be written; the note then writes nothing
    // there.
    if (const QString path = logFile(); !path.isEmpty()) {
        if (const Result<int> opened = regularfile::open(path, O_WRONLY | O_APPEND | O_CREAT))
            line->fileDescriptor = *opened;
    }
    line->fileLine = bytes + '\n';
    for (std::size_t i = 0; i < kSlots; ++i) {
        PreparedLine *empty = nullptr;
        if (s_slots[i].compare_exchange_strong(empty, line)) {
            m_slot.store(int(i));
            return;
        }
    }
    SystemLog(QStringLiteral("Should the program be ended now, the log will not say: %1 (too "
                             "much other work is under way)")
                  .arg(text));
    release(line);
}

EndingNote::~EndingNote()
{
    withdraw();
}

void EndingNote::withdraw()
{
    if (const int slot = m_slot.exchange(-1); slot >= 0)
        release(s_slots[std::size_t(slot)].exchange(nullptr));
}

void EndingNote::writeAll()
{
    s_writers.fetch_add(1);
    if (s_written.exchange(true))
        return;
    const int savedErrno = errno;
    for (std::atomic<PreparedLine *> &slot : s_slots) {
        const PreparedLine *line = slot.load();
        if (!line)
            continue;
        if (line->fileDescriptor >= 0)
            writeWhole(line->fileDescriptor, line->fileLine);
        if (!line->datagram.isEmpty() && s_syslogSocket >= 0) {
            ::sendto(s_syslogSocket,
                     line->datagram.constData(),
                     std::size_t(line->datagram.size()),
                     MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr *>(&s_syslogAddress),
                     sizeof s_syslogAddress);
        }
    }
    errno = savedErrno;
}

void EndingNote::setLogFile(const QString &path)
{
    std::lock_guard lock(s_mutex);
    s_logFile = path;
}

} // namespace framework
