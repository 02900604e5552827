#include "crashwriter.h"

#include "reporter/reporterstate.h"
#include "reporter/systemprofile.h"

#include "app/appkit2011.h"
#include "app/application.h"

#include "platform/cfstring.h"

#include "framework/folderitem.h"
#include "framework/specialfolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace reporter {

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kMaxFrames = 64;

// Everything the handler writes that is known before the crash, as plain bytes.
struct Facts
{
    char folder[PATH_MAX];
    char stem[256]; // "<display name>_"
    char host[128];
    char process[256];
    char path[PATH_MAX];
    char identifier[256];
    char version[128];
    char system[512];
    long utcOffset; // seconds east of GMT
};

Facts g_facts;
std::atomic<bool> g_installed{false};
struct sigaction g_previous[std::size(kSignals)];
stack_t g_previousStack;
std::atomic<pid_t> g_writer{0};
alignas(16) char g_alternateStack[64 * 1024];

void copyText(char *to, size_t size, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const size_t n = std::min(size - 1, size_t(bytes.size()));
    std::memcpy(to, bytes.constData(), n);
    to[n] = 0;
}

// ---------------------------------------------------------------------------------------------
// Signal-safe output: a fixed buffer flushed with write().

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

// ---------------------------------------------------------------------------------------------
// The process's mappings, read from /proc/self/maps with read().

struct Mapping
{
    uintptr_t start = 0, end = 0, offset = 0;
    bool executable = false;
    char path[256] = {};
};

// Calls visit(mapping) for every mapping backed by a file; visit returns false to stop.
template<typename F> void forEachMapping(F visit)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[2048];
    char line[512];
    size_t used = 0;
    bool more = true;
    while (more) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && more; ++i) {
            if (buffer[i] != '\n') {
                if (used + 1 < sizeof line)
                    line[used++] = buffer[i];
                continue;
            }
            line[used] = 0;
            used = 0;
            // start-end perms offset dev inode path
            Mapping m;
            const char *p = line;
            const auto hexField = [&p]() {
                uintptr_t v = 0;
                for (; *p; ++p) {
                    const char c = *p;
                    if (c >= '0' && c <= '9')
                        v = v * 16 + uintptr_t(c - '0');
                    else if (c >= 'a' && c <= 'f')
                        v = v * 16 + uintptr_t(c - 'a' + 10);
                    else
                        break;
                }
                return v;
            };
            const auto skip = [&p](char until) {
                while (*p && *p != until)
                    ++p;
                while (*p == until)
                    ++p;
            };
            m.start = hexField();
            if (*p == '-')
                ++p;
            m.end = hexField();
            skip(' ');
            m.executable = p[0] && p[1] && p[2] == 'x';
            skip(' ');
            m.offset = hexField();
            skip(' ');
            skip(' '); // device
            skip(' '); // inode
            if (*p != '/')
                continue;
            size_t k = 0;
            for (; p[k] && k + 1 < sizeof m.path; ++k)
                m.path[k] = p[k];
            m.path[k] = 0;
            more = visit(m);
        }
    }
    ::close(fd);
}

// The mapping holding address and the image's load base (the start of its mapping at offset 0).
bool findImage(uintptr_t address, Mapping *image, uintptr_t *base)
{
    bool found = false;
    Mapping first;
    forEachMapping([&](const Mapping &m) {
        if (m.offset == 0)
            first = m;
        if (address >= m.start && address < m.end) {
            *image = m;
            found = true;
            *base = std::strcmp(first.path, m.path) == 0 ? first.start : m.start - m.offset;
            return false;
        }
        return true;
    });
    return found;
}

const char *baseName(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; ++p) {
        if (*p == '/')
            name = p + 1;
    }
    return name;
}

bool systemImage(const char *path)
{
    return std::strncmp(path, "/usr/", 5) == 0 || std::strncmp(path, "/lib", 4) == 0;
}

// ---------------------------------------------------------------------------------------------
// Symbols, read from the image file with pread().

bool readAt(int fd, void *to, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, static_cast<char *>(to) + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The difference between an address of the image and the image file's virtual addresses.
bool loadBias(int fd, const ElfW(Ehdr) & header, uintptr_t base, uintptr_t *bias)
{
    if (header.e_type != ET_DYN) {
        *bias = 0;
        return true;
    }
    for (int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        if (!readAt(fd,
                    &segment,
                    sizeof segment,
                    off_t(header.e_phoff + size_t(i) * header.e_phentsize)))
            return false;
        if (segment.p_type == PT_LOAD) {
            *bias =
                base - (segment.p_vaddr & ~uintptr_t(segment.p_align ? segment.p_align - 1 : 0));
            return true;
        }
    }
    return false;
}

bool readHeader(int fd, ElfW(Ehdr) * header)
{
    return readAt(fd, header, sizeof *header, 0) &&
           std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
           header->e_ident[EI_CLASS] == (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32);
}

// The function holding address: its name into name and the distance from its start; false when
// the image file has no symbol there.
bool symbolize(const Mapping &image, uintptr_t base, uintptr_t address, char *name, size_t nameSize,
               uintptr_t *offset)
{
    const int fd = ::open(image.path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool found = false;
    ElfW(Ehdr) header;
    uintptr_t bias = 0;
    if (readHeader(fd, &header) && loadBias(fd, header, base, &bias)) {
        const uintptr_t target = address - bias;
        // The full symbol table when the image still has one, else the dynamic one.
        for (const ElfW(Word) wanted : {ElfW(Word)(SHT_SYMTAB), ElfW(Word)(SHT_DYNSYM)}) {
            for (int s = 0; s < header.e_shnum && !found; ++s) {
                ElfW(Shdr) table;
                if (!readAt(fd,
                            &table,
                            sizeof table,
                            off_t(header.e_shoff + size_t(s) * header.e_shentsize)))
                    break;
                if (table.sh_type != wanted || table.sh_entsize != sizeof(ElfW(Sym)))
                    continue;
                ElfW(Shdr) strings;
                if (!readAt(fd,
                            &strings,
                            sizeof strings,
                            off_t(header.e_shoff + size_t(table.sh_link) * header.e_shentsize)))
                    break;
                const size_t count = table.sh_size / sizeof(ElfW(Sym));
                ElfW(Sym) symbols[128];
                for (size_t first = 0; first < count && !found; first += 128) {
                    const size_t n = std::min<size_t>(128, count - first);
                    if (!readAt(fd,
                                symbols,
                                n * sizeof(ElfW(Sym)),
                                off_t(table.sh_offset + first * sizeof(ElfW(Sym)))))
                        break;
                    for (size_t i = 0; i < n; ++i) {
                        const ElfW(Sym) &sym = symbols[i];
                        const int type = ELF64_ST_TYPE(sym.st_info);
                        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_value == 0 ||
                            sym.st_size == 0)
                            continue;
                        if (target < sym.st_value || target >= sym.st_value + sym.st_size)
                            continue;
                        const ssize_t got =
                            ::pread(fd, name, nameSize - 1, off_t(strings.sh_offset + sym.st_name));
                        name[got > 0 ? size_t(got) : 0] = 0;
                        *offset = target - sym.st_value;
                        found = name[0] != 0;
                        break;
                    }
                }
            }
            if (found)
                break;
        }
    }
    ::close(fd);
    return found;
}

// The image's build identifier as hexadecimal text; "" when it has none.
void buildId(const char *path, char *out, size_t size)
{
    out[0] = 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ElfW(Ehdr) header;
    if (readHeader(fd, &header)) {
        for (int i = 0; i < header.e_phnum && !out[0]; ++i) {
            ElfW(Phdr) segment;
            if (!readAt(fd,
                        &segment,
                        sizeof segment,
                        off_t(header.e_phoff + size_t(i) * header.e_phentsize)))
                break;
            if (segment.p_type != PT_NOTE)
                continue;
            unsigned char notes[1024];
            const size_t n = std::min<size_t>(sizeof notes, segment.p_filesz);
            if (!readAt(fd, notes, n, off_t(segment.p_offset)))
                break;
            size_t at = 0;
            while (at + sizeof(ElfW(Nhdr)) <= n) {
                ElfW(Nhdr) note;
                std::memcpy(&note, notes + at, sizeof note);
                const size_t nameAt = at + sizeof note;
                const size_t descAt = nameAt + ((note.n_namesz + 3) & ~3u);
                if (descAt + note.n_descsz > n)
                    break;
                if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                    std::memcmp(notes + nameAt, "GNU", 4) == 0) {
                    size_t k = 0;
                    for (size_t b = 0; b < note.n_descsz && k + 2 < size; ++b) {
                        out[k++] = "0123456789abcdef"[notes[descAt + b] >> 4];
                        out[k++] = "0123456789abcdef"[notes[descAt + b] & 15];
                    }
                    out[k] = 0;
                    break;
                }
                at = descAt + ((note.n_descsz + 3) & ~3u);
            }
        }
    }
    ::close(fd);
}

// ---------------------------------------------------------------------------------------------
// The report

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "SIGNAL";
    }
}

const char *codeName(int sig, int code)
{
    if (code == SI_USER)
        return "SI_USER";
    if (code == SI_TKILL)
        return "SI_TKILL";
    if (code == SI_QUEUE)
        return "SI_QUEUE";
    switch (sig) {
    case SIGSEGV:
        return code == SEGV_MAPERR ? "SEGV_MAPERR" : code == SEGV_ACCERR ? "SEGV_ACCERR" : "SEGV";
    case SIGBUS:
        return code == BUS_ADRALN   ? "BUS_ADRALN"
               : code == BUS_ADRERR ? "BUS_ADRERR"
               : code == BUS_OBJERR ? "BUS_OBJERR"
                                    : "BUS";
    case SIGFPE:
        return code == FPE_INTDIV   ? "FPE_INTDIV"
               : code == FPE_FLTDIV ? "FPE_FLTDIV"
               : code == FPE_INTOVF ? "FPE_INTOVF"
                                    : "FPE";
    case SIGILL:
        return code == ILL_ILLOPC ? "ILL_ILLOPC" : code == ILL_PRVOPC ? "ILL_PRVOPC" : "ILL";
    default:
        return "CODE";
    }
}

// Local civil time from seconds since the epoch (the offset taken at install).
void civilTime(long long seconds, int parts[6])
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days since 1970-01-01 to year, month, day.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    parts[0] = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
    parts[1] = int(m);
    parts[2] = int(d);
    parts[3] = int(rest / 3600);
    parts[4] = int(rest / 60 % 60);
    parts[5] = int(rest % 60);
}

uintptr_t faultingAddress(void *context)
{
    const auto *uc = static_cast<const ucontext_t *>(context);
    if (!uc)
        return 0;
#if defined(__x86_64__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return uintptr_t(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

constexpr const char *kCodeType =
#if defined(__x86_64__)
    "X86-64";
#elif defined(__i386__)
    "X86";
#elif defined(__aarch64__)
    "ARM-64";
#else
    "Unknown";
#endif

int openReport(const int when[6])
{
    char name[PATH_MAX];
    for (int attempt = 0; attempt < 100; ++attempt) {
        // "<folder>/<display name>_YYYY-MM-DD-HHMMSS[-n]_<host>.crash"
        size_t n = 0;
        const auto put = [&](const char *s) {
            while (*s && n + 1 < sizeof name)
                name[n++] = *s++;
        };
        const auto putNumber = [&](int value, int digits) {
            char d[12];
            int k = 0;
            do {
                d[k++] = char('0' + value % 10);
                value /= 10;
            } while (value && k < 11);
            while (k < digits)
                d[k++] = '0';
            while (k > 0 && n + 1 < sizeof name)
                name[n++] = d[--k];
        };
        put(g_facts.folder);
        put("/");
        put(g_facts.stem);
        putNumber(when[0], 4);
        put("-");
        putNumber(when[1], 2);
        put("-");
        putNumber(when[2], 2);
        put("-");
        putNumber(when[3], 2);
        putNumber(when[4], 2);
        putNumber(when[5], 2);
        if (attempt > 0) {
            put("-");
            putNumber(attempt + 1, 1);
        }
        put("_");
        put(g_facts.host);
        put(".crash");
        name[n] = 0;
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void writeFrame(Out &out, int index, uintptr_t address)
{
    Mapping image;
    uintptr_t base = 0;
    char symbol[256];
    uintptr_t offset = 0;
    out.padded("", 0).number(unsigned(index));
    out.padded("", index < 10 ? 3 : 2);
    if (!findImage(address, &image, &base)) {
        out.padded("???", 32).text("\t").hex(address).text(" 0 + 0\n");
        return;
    }
    out.padded(baseName(image.path), 32).text("\t").hex(address).text(" ");
    // A return address points after its call: look the symbol up one byte earlier.
    const uintptr_t lookup = index == 0 ? address : address - 1;
    if (symbolize(image, base, lookup, symbol, sizeof symbol, &offset))
        out.text(symbol).text(" + ").number(offset + (index == 0 ? 0 : 1));
    else
        out.hex(base, 1).text(" + ").number(address - base);
    out.text("\n");
}

void writeReport(int sig, siginfo_t *info, void *context)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int when[6];
    civilTime(now.tv_sec + g_facts.utcOffset, when);

    ::mkdir(g_facts.folder, 0700);
    const int fd = openReport(when);
    if (fd < 0)
        return;
    const pid_t pid = getpid();
    const pid_t tid = pid_t(syscall(SYS_gettid));
    const unsigned long thread = tid == pid ? 0 : unsigned(tid);
    {
        Out out(fd);
        out.padded("Process:", 17)
            .text(g_facts.process)
            .text(" [")
            .number(unsigned(pid))
            .text("]\n");
        out.padded("Path:", 17).text(g_facts.path).text("\n");
        out.padded("Identifier:", 17).text(g_facts.identifier).text("\n");
        out.padded("Version:", 17).text(g_facts.version).text("\n");
        out.padded("Code Type:", 17).text(kCodeType).text("\n");
        out.padded("Parent Process:", 17).text("[").number(unsigned(getppid())).text("]\n\n");

        out.padded("Date/Time:", 17)
            .number(unsigned(when[0]), 10, 4)
            .text("-")
            .number(unsigned(when[1]), 10, 2);
        out.text("-")
            .number(unsigned(when[2]), 10, 2)
            .text(" ")
            .number(unsigned(when[3]), 10, 2)
            .text(":");
        out.number(unsigned(when[4]), 10, 2).text(":").number(unsigned(when[5]), 10, 2).text(".");
        out.number(unsigned(now.tv_nsec / 1000000), 10, 3)
            .text(g_facts.utcOffset < 0 ? " -" : " +");
        const long offset = g_facts.utcOffset < 0 ? -g_facts.utcOffset : g_facts.utcOffset;
        out.number(unsigned(offset / 3600), 10, 2)
            .number(unsigned(offset / 60 % 60), 10, 2)
            .text("\n");
        out.padded("OS Version:", 17).text(g_facts.system).text("\n");
        out.padded("Report Version:", 17).text("1\n\n");

        out.padded("Exception Type:", 17).text(signalName(sig)).text("\n");
        out.padded("Exception Codes:", 17).text(codeName(sig, info ? info->si_code : 0));
        if (info && info->si_code <= 0)
            out.text(" from process ").number(unsigned(info->si_pid));
        else if (info)
            out.text(" at ").hex(uintptr_t(info->si_addr));
        out.text("\n");
        out.padded("Crashed Thread:", 17).number(thread).text("\n\n");

        out.text("Thread ").number(thread).text(" Crashed:\n");
        void *frames[kMaxFrames];
        const int count = backtrace(frames, kMaxFrames);
        const uintptr_t pc = faultingAddress(context);
        int first = -1;
        for (int i = 0; i < count && first < 0; ++i) {
            if (uintptr_t(frames[i]) == pc)
                first = i;
        }
        int index = 0;
        if (first < 0 && pc != 0)
            writeFrame(out, index++, pc);
        for (int i = first < 0 ? 0 : first; i < count; ++i)
            writeFrame(out, index++, uintptr_t(frames[i]));

        out.text("\nBinary Images:\n");
        forEachMapping([&out](const Mapping &m) {
            if (!m.executable)
                return true;
            char id[80];
            buildId(m.path, id, sizeof id);
            const bool ours = !systemImage(m.path);
            out.hex(m.start, 1).text(" - ").hex(m.end - 1, 1).text(ours ? " +" : " ");
            out.text(baseName(m.path)).text(" (");
            out.text(std::strcmp(m.path, g_facts.path) == 0 ? g_facts.version : "-");
            out.text(") <").text(id).text("> ").text(m.path).text("\n");
            return true;
        });
    }
    ::fsync(fd);
    ::close(fd);
}

void handleFatalSignal(int sig, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    const pid_t tid = pid_t(syscall(SYS_gettid));
    pid_t none = 0;
    if (g_writer.compare_exchange_strong(none, tid)) {
        writeReport(sig, info, context);
    } else if (g_writer.load() != tid) {
        // Another thread is writing the report and ends the process when it is done.
        for (;;)
            pause();
    }
    // Again with the default action: the process ends by this signal. A fault raised again when
    // the handler returns; a signal sent by kill() as soon as it is unblocked.
    signal(sig, SIG_DFL);
    raise(sig);
    errno = savedErrno;
}

} // namespace

std::shared_ptr<FolderItem> CrashWriter::reportsFolder()
{
    QString identifier;
    if (AppKit2011 *app = shell::applicationOrNull()) {
        if (const std::shared_ptr<CFString> id = app->Identifier())
            identifier = id->StringValue();
    }
    if (identifier.isEmpty())
        identifier = QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER);
    const std::shared_ptr<FolderItem> state = SpecialFolder::State();
    if (!state)
        return nullptr;
    return FolderItem::Create(state->NativePath() + QLatin1Char('/') + identifier +
                              QStringLiteral("/DiagnosticReports"));
}

void CrashWriter::install()
{
    // The facts are written while no handler reads them: handlers go in after the first
    // preparation, and a later call changes only what is the same or was empty.
    const std::shared_ptr<FolderItem> folder = reportsFolder();
    if (folder)
        QDir().mkpath(folder->NativePath());
    if (folder)
        QFile::setPermissions(folder->NativePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
    const QString name = detail::displayName();
    QString identifier;
    if (AppKit2011 *app = shell::applicationOrNull()) {
        if (const std::shared_ptr<CFString> id = app->Identifier())
            identifier = id->StringValue();
    }
    char host[sizeof g_facts.host] = {};
    gethostname(host, sizeof host - 1);
    QString version = detail::shortVersion();
    try {
        version += QStringLiteral(" (") + detail::buildText() + QLatin1Char(')');
    } catch (...) {
    }

    Facts facts{};
    copyText(facts.folder, sizeof facts.folder, folder ? folder->NativePath() : QString());
    copyText(facts.stem,
             sizeof facts.stem,
             QString(name).replace(QLatin1Char('/'), QLatin1Char('-')) + QLatin1Char('_'));
    copyText(facts.host,
             sizeof facts.host,
             QString::fromLocal8Bit(host).replace(QLatin1Char('/'), QLatin1Char('-')));
    copyText(facts.process, sizeof facts.process, name);
    copyText(facts.path, sizeof facts.path, QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    copyText(facts.identifier,
             sizeof facts.identifier,
             identifier.isEmpty() ? QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER) : identifier);
    copyText(facts.version, sizeof facts.version, version);
    copyText(facts.system, sizeof facts.system, SystemProfile::systemVersionText());
    facts.utcOffset = QDateTime::currentDateTime().offsetFromUtc();

    // Block the fatal signals while the facts change under an installed handler.
    sigset_t fatal, previous;
    sigemptyset(&fatal);
    for (int sig : kSignals)
        sigaddset(&fatal, sig);
    pthread_sigmask(SIG_BLOCK, &fatal, &previous);
    g_facts = facts;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    if (g_installed.exchange(true))
        return;

    // The first call of backtrace() loads the unwinder; the handler must not be the first.
    void *warmUp[2];
    backtrace(warmUp, 2);

    stack_t alternate{};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    sigaltstack(&alternate, &g_previousStack);

    struct sigaction action
    {
    };
    action.sa_sigaction = handleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
}

void CrashWriter::uninstall()
{
    if (!g_installed.exchange(false))
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    sigaltstack(&g_previousStack, nullptr);
}

} // namespace reporter
