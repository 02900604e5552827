/*
 * Builds RuntimeException's message and stack. The constructor captures raw return addresses with
 * backtrace, and Stack() turns them into readable lines only on first request, demangling symbols
 * found through dladdr. what() returns a cached UTF-8 copy of the message, or of Type() when the
 * message is empty; setMessage refreshes that copy.
 */
#include "exceptions.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace {

QString demangle(const char *name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> out(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    // Falls back to the raw name when demangling fails, as for plain C symbols. The unique_ptr
    // frees the buffer __cxa_demangle allocated.
    return status == 0 && out ? QString::fromUtf8(out.get()) : QString::fromUtf8(name);
}

// One stack line: "function + 0xoffset (module)" when the symbol is known, "module(+0xoffset)"
// otherwise.
QString describeFrame(void *address)
{
    Dl_info info{};
    // When dladdr finds no module, the frame is only the hex address.
    if (dladdr(address, &info) == 0)
        return QStringLiteral("0x%1").arg(quintptr(address), 0, 16);
    const QString module = info.dli_fname ? QString::fromLocal8Bit(info.dli_fname).section('/', -1)
                                          : QStringLiteral("?");
    if (info.dli_sname) {
        // Offset from the symbol's start: an address 0x40 past a function's entry reads "f + 0x40
        // (module)".
        const auto offset = quintptr(address) - quintptr(info.dli_saddr);
        return QStringLiteral("%1 + 0x%2 (%3)")
            .arg(demangle(info.dli_sname))
            .arg(offset, 0, 16)
            .arg(module);
    }
    const auto offset = quintptr(address) - quintptr(info.dli_fbase);
    return QStringLiteral("%1(+0x%2)").arg(module).arg(offset, 0, 16);
}

} // namespace

RuntimeException::RuntimeException(const QString &message, int errorNumber)
    : m_message(message)
    , m_errorNumber(errorNumber)
{
    // Captures at most kMaxFrames addresses. Resolving them is left to Stack(), so nothing is
    // looked up unless the stack is read.
    m_frameCount = backtrace(m_frames.data(), kMaxFrames);
    updateWhat();
}

RuntimeException::~RuntimeException() = default;

void RuntimeException::setMessage(const QString &message)
{
    m_message = message;
    updateWhat();
}

void RuntimeException::updateWhat()
{
    // Cached in m_what so that what() can return a pointer that stays valid until the message
    // changes.
    m_what = (m_message.isEmpty() ? Type() : m_message).toStdString();
}

const char *RuntimeException::what() const noexcept
{
    return m_what.c_str();
}

const QStringList &RuntimeException::Stack() const
{
    resolveStack();
    return m_stack;
}

QStringList &RuntimeException::Stack()
{
    resolveStack();
    return m_stack;
}

void RuntimeException::resolveStack() const
{
    if (m_stackResolved)
        return;
    // Set first, so later calls through either Stack() return m_stack without resolving again.
    m_stackResolved = true;
    // Skip the frames of the exception's own constructors: entry 0 is the code that raised it.
    QStringList lines;
    bool inside = true;
    for (int i = 0; i < m_frameCount; ++i) {
        const QString line = describeFrame(m_frames[size_t(i)]);
        // Frame 0 is always dropped, and leading frames are dropped while they look like exception
        // constructors. The first other frame ends the skipping, so Exception frames further down
        // are kept.
        if (inside && (line.contains(QLatin1String("Exception::")) ||
                       line.contains(QLatin1String("Exception(")) || i == 0))
            continue;
        inside = false;
        lines.append(line);
    }
    // Lines already in m_stack before resolving stay after the captured frames.
    m_stack = lines + m_stack;
}

FunctionNotFoundException::FunctionNotFoundException(const QString &functionName,
                                                     const QString &libraryName)
    : RuntimeException(QStringLiteral("%1 not found in %2").arg(functionName, libraryName))
    , m_function(functionName)
    , m_library(libraryName)
{
    updateWhat();
}
