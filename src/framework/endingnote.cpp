#include "endingnote.h"

#include "framework/regularfile.h"
#include "framework/systemlog.h"

#include <QByteArray>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/syscall.h>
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
// Who writes the lines: 0 before anyone, the writer's thread id while it writes, kWritten after. A
// futex word: later callers sleep on it until the writer is done.
constexpr int kWritten = -1;
std::atomic<int> s_writer{0};
// The first slot whose line is not known to be written: a handler that interrupts the writer on
// its own thread goes on from there.
std::atomic<std::size_t> s_nextSlot{0};
// How long a later caller waits for the writer.
constexpr time_t kWaitForWriterSeconds = 2;
std::atomic<void (*)()> s_claimedHook{nullptr};
std::atomic<void (*)()> s_waitingHook{nullptr};
static_assert(std::atomic<PreparedLine *>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free &&
              std::atomic<void (*)()>::is_always_lock_free);
static_assert(sizeof(std::atomic<int>) == sizeof(int));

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

void writeLine(const PreparedLine &line)
{
    if (line.fileDescriptor >= 0)
        writeWhole(line.fileDescriptor, line.fileLine);
    if (!line.datagram.isEmpty() && s_syslogSocket >= 0) {
        ::sendto(s_syslogSocket,
                 line.datagram.constData(),
                 std::size_t(line.datagram.size()),
                 MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr *>(&s_syslogAddress),
                 sizeof s_syslogAddress);
    }
}

// Writes the lines from the first one not known to be written on. A handler that interrupted
// this thread's writer goes on here, and the writer, back, finds nothing left.
void writeLines()
{
    for (std::size_t i = s_nextSlot.load(); i < kSlots; i = s_nextSlot.load()) {
        if (const PreparedLine *line = s_slots[i].load())
            writeLine(*line);
        s_nextSlot.compare_exchange_strong(i, i + 1);
    }
}

void runHook(const std::atomic<void (*)()> &hook)
{
    if (void (*const run)() = hook.load())
        run();
}

void markWritten()
{
    s_writer.store(kWritten);
    ::syscall(SYS_futex,
              reinterpret_cast<int *>(&s_writer),
              FUTEX_WAKE_PRIVATE,
              INT_MAX,
              nullptr,
              nullptr,
              0);
}

// Sleeps until the writer (seen writing as `writer`) has written, or the wait is over.
void waitForWriter(int writer)
{
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += kWaitForWriterSeconds;
    for (int seen = writer; seen != kWritten; seen = s_writer.load()) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_nsec += 1000000000L;
            --left.tv_sec;
        }
        if (left.tv_sec < 0)
            return;
        // Returns at once when the word has changed since it was read: no wake-up is lost.
        ::syscall(SYS_futex,
                  reinterpret_cast<int *>(&s_writer),
                  FUTEX_WAIT_PRIVATE,
                  seen,
                  &left,
                  nullptr,
                  0);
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
    const int savedErrno = errno;
    const int self = int(::gettid());
    int writer = 0;
    if (s_writer.compare_exchange_strong(writer, self)) {
        runHook(s_claimedHook);
        writeLines();
        markWritten();
    } else if (writer == self) {
        // A handler interrupting this thread's writer: waiting for it would wait for good.
        writeLines();
        markWritten();
    } else if (writer != kWritten) {
        runHook(s_waitingHook);
        waitForWriter(writer);
    }
    errno = savedErrno;
}

void EndingNote::setHooksForTesting(void (*claimed)(), void (*waiting)())
{
    s_claimedHook.store(claimed);
    s_waitingHook.store(waiting);
}

void EndingNote::setLogFile(const QString &path)
{
    std::lock_guard lock(s_mutex);
    s_logFile = path;
}

} // namespace framework
