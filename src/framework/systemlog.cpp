/*
 * Each line is appended to a list capped at the newest 1000, written to syslog when enabled, then
 * handed to the installed sink. One mutex guards the ident, the syslog switch, the list and the
 * ident syslog was last opened with. The sink sits in its own ServiceSlot, so SystemLog calls it
 * after logLine has released that mutex, and the sink may log a line itself.
 */
#include "systemlog.h"

#include "framework/servicehook.h"

#include <QCoreApplication>

#include <mutex>
#include <syslog.h>

namespace {

constexpr int kMaxEntries = 1000;

std::mutex s_mutex;
QString s_ident;
QByteArray s_openedIdent; // syslog keeps the pointer given to openlog
bool s_toSyslog = true;
QList<framework::SystemLogEntry> s_entries;
framework::ServiceSlot<const framework::SystemLogSink> s_sink;

QString currentIdent()
{
    if (!s_ident.isEmpty())
        return s_ident;
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Glarvin") : name;
}

void logLine(const QString &text)
{
    std::lock_guard lock(s_mutex);
    const QString ident = currentIdent();
    s_entries.append({ident, text});
    // Drops the oldest lines: at 1001 entries the first one is removed, keeping 1000.
    if (s_entries.size() > kMaxEntries)
        s_entries.remove(0, s_entries.size() - kMaxEntries);
    if (!s_toSyslog)
        return;
    const QByteArray identBytes = ident.toUtf8();
    // Reopens syslog only when the ident differs from the one it was last opened with.
    if (identBytes != s_openedIdent) {
        closelog();
        s_openedIdent = identBytes;
        openlog(s_openedIdent.constData(), LOG_PID, LOG_USER);
    }
    // The text is passed as the argument to "%s", so a percent sign in it is printed as is.
    syslog(LOG_NOTICE, "%s", text.toUtf8().constData());
}

} // namespace

void SystemLog(const QString &text)
{
    logLine(text);
    if (const std::shared_ptr<const framework::SystemLogSink> sink = s_sink.get(); sink && *sink)
        (*sink)(text);
}

namespace framework {

void setSystemLogIdent(const QString &ident)
{
    std::lock_guard lock(s_mutex);
    s_ident = ident;
}

QString systemLogIdent()
{
    std::lock_guard lock(s_mutex);
    return currentIdent();
}

void setSystemLogToSyslog(bool enabled)
{
    std::lock_guard lock(s_mutex);
    s_toSyslog = enabled;
}

bool systemLogToSyslog()
{
    std::lock_guard lock(s_mutex);
    return s_toSyslog;
}

QList<SystemLogEntry> systemLogEntries()
{
    std::lock_guard lock(s_mutex);
    return s_entries;
}

void clearSystemLog()
{
    std::lock_guard lock(s_mutex);
    s_entries.clear();
}

SystemLogSink setSystemLogSink(SystemLogSink sink)
{
    const std::shared_ptr<const SystemLogSink> previous =
        s_sink.exchange(std::make_shared<const SystemLogSink>(std::move(sink)));
    return previous ? *previous : SystemLogSink();
}

} // namespace framework
