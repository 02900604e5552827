#include "crashwriter.h"

#include "reporter/elfsymbols.h"
#include "reporter/processmaps.h"
#include "reporter/reporterstate.h"
#include "reporter/signalsafeout.h"
#include "reporter/systemprofile.h"

#include "app/appkit2011.h"
#include "app/application.h"

#include "platform/cfstring.h"

#include "framework/buildfacts.h"
#include "framework/folderitem.h"
#include "framework/ownfolder.h"
#include "framework/specialfolder.h"
#include "framework/systemlog.h"

#include <QDateTime>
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

using namespace crash;

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kMaxFrames = 64;

// Everything the handler writes that is known before the crash, as plain bytes.
struct Facts
{
    int folder = -1; // the reports folder, opened when it is the user's own; -1: no reports
    char stem[256];  // "<display name>_"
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
        // "<display name>_YYYY-MM-DD-HHMMSS[-n]_<host>.crash" in the reports folder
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
        const int fd = ::openat(
            g_facts.folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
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

// The program's facts and the moment of the crash: when holds the local civil time of now.
void writeHeader(Out &out, const timespec &now, const int (&when)[6])
{
    out.padded("Process:", 17)
        .text(g_facts.process)
        .text(" [")
        .number(unsigned(getpid()))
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
    out.number(unsigned(now.tv_nsec / 1000000), 10, 3).text(g_facts.utcOffset < 0 ? " -" : " +");
    const long offset = g_facts.utcOffset < 0 ? -g_facts.utcOffset : g_facts.utcOffset;
    out.number(unsigned(offset / 3600), 10, 2).number(unsigned(offset / 60 % 60), 10, 2).text("\n");
    out.padded("OS Version:", 17).text(g_facts.system).text("\n");
    out.padded("Report Version:", 17).text("1\n\n");
}

// The signal, its cause (the sending process, or the faulting address) and the crashed thread.
void writeException(Out &out, int sig, const siginfo_t *info, unsigned long thread)
{
    out.padded("Exception Type:", 17).text(signalName(sig)).text("\n");
    out.padded("Exception Codes:", 17).text(codeName(sig, info ? info->si_code : 0));
    if (info && info->si_code <= 0)
        out.text(" from process ").number(unsigned(info->si_pid));
    else if (info)
        out.text(" at ").hex(uintptr_t(info->si_addr));
    out.text("\n");
    out.padded("Crashed Thread:", 17).number(thread).text("\n\n");
}

// The crashed thread's frames from the faulting instruction on; the handler's own frames before
// it are left out. When the unwinder does not pass that instruction, it comes first and every
// frame follows.
void writeCrashedThread(Out &out, unsigned long thread, void *context)
{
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
}

// Every executable mapping; those outside the system's folders are marked with "+".
void writeBinaryImages(Out &out)
{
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

void writeReport(int sig, siginfo_t *info, void *context)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int when[6];
    civilTime(now.tv_sec + g_facts.utcOffset, when);

    if (g_facts.folder < 0)
        return;
    const int fd = openReport(when);
    if (fd < 0)
        return;
    const pid_t tid = pid_t(syscall(SYS_gettid));
    const unsigned long thread = tid == getpid() ? 0 : unsigned(tid);
    {
        Out out(fd);
        writeHeader(out, now, when);
        writeException(out, sig, info, thread);
        writeCrashedThread(out, thread, context);
        writeBinaryImages(out);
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

namespace {

// The running application's identifier, or the build's when there is none.
QString bundleIdentifier()
{
    if (AppKit2011 *app = shell::applicationOrNull()) {
        if (const std::shared_ptr<CFString> id = app->Identifier()) {
            if (const QString identifier = id->StringValue(); !identifier.isEmpty())
                return identifier;
        }
    }
    return QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER);
}

// What the handler writes of the program, gathered ahead because the handler may not allocate.
Facts gatherFacts(int folder)
{
    const QString name = detail::displayName();
    char host[sizeof g_facts.host] = {};
    gethostname(host, sizeof host - 1);
    QString version = detail::shortVersion();
    try {
        version += QStringLiteral(" (") + detail::buildText() + QLatin1Char(')');
    } catch (...) {
    }

    Facts facts{};
    facts.folder = folder;
    copyText(facts.stem,
             sizeof facts.stem,
             QString(name).replace(QLatin1Char('/'), QLatin1Char('-')) + QLatin1Char('_'));
    copyText(facts.host,
             sizeof facts.host,
             QString::fromLocal8Bit(host).replace(QLatin1Char('/'), QLatin1Char('-')));
    copyText(facts.process, sizeof facts.process, name);
    copyText(facts.path, sizeof facts.path, QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    copyText(facts.identifier, sizeof facts.identifier, bundleIdentifier());
    copyText(facts.version, sizeof facts.version, version);
    copyText(facts.system, sizeof facts.system, SystemProfile::systemVersionText());
    facts.utcOffset = QDateTime::currentDateTime().offsetFromUtc();
    return facts;
}

// Replaces the facts with the fatal signals blocked, so an installed handler never reads them
// half-written.
void publishFacts(const Facts &facts)
{
    sigset_t fatal, previous;
    sigemptyset(&fatal);
    for (int sig : kSignals)
        sigaddset(&fatal, sig);
    pthread_sigmask(SIG_BLOCK, &fatal, &previous);
    g_facts = facts;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void installHandlers()
{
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

} // namespace

std::shared_ptr<FolderItem> CrashWriter::reportsFolder()
{
    const std::shared_ptr<FolderItem> state = SpecialFolder::State();
    if (!state)
        return nullptr;
    return FolderItem::Create(state->NativePath() + QLatin1Char('/') + bundleIdentifier() +
                              QStringLiteral("/DiagnosticReports"));
}

void CrashWriter::install()
{
    // The facts are written while no handler reads them: handlers go in after the first
    // preparation, and a later call changes only what is the same or was empty.
    // A link or a folder of someone else's at the reports folder's place gets no report: a report
    // is made only inside the folder opened here.
    int descriptor = -1;
    if (const std::shared_ptr<FolderItem> folder = reportsFolder()) {
        const framework::Result<int> opened = ownfolder::open(folder->NativePath());
        if (opened)
            descriptor = *opened;
        else
            SystemLog(QStringLiteral("Crash reports are not written: %1").arg(opened.cause()));
    }
    const int previous = g_facts.folder;
    publishFacts(gatherFacts(descriptor));
    if (previous >= 0)
        ::close(previous);
    if (!g_installed.exchange(true))
        installHandlers();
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
