#pragma once

#include <QList>
#include <QString>

#include <functional>

// Diagnostics for the system log: one syslog line per call (facility user, level notice) with the
// program's display name as ident, also kept in an in-memory sink (the newest 1000 lines) that
// tests and the error reporter can read, and handed to the line sink the application installs.
// Safe from any thread.
void SystemLog(const QString &text);
// The framework's debug log is the system log.
inline void DebugLog(const QString &text)
{
    SystemLog(text);
}

namespace framework {

struct SystemLogEntry
{
    QString ident;
    QString text;
};

// The ident of the following lines. Default: the application name, else "Glarvin".
void setSystemLogIdent(const QString &ident);
QString systemLogIdent();
// Whether lines also go to syslog (default true). The sink always receives them.
void setSystemLogToSyslog(bool enabled);
bool systemLogToSyslog();
QList<SystemLogEntry> systemLogEntries();

// Receives every line of the log as well (the application installs the file GLARVIN_LOG_FILE
// names). Called on the logging thread after the line is logged, outside the log's lock, so it may
// log a line of its own; calls from several threads may overlap.
using SystemLogSink = std::function<void(const QString &line)>;
// Installs a sink (empty: none) and returns the previous one.
SystemLogSink setSystemLogSink(SystemLogSink sink);
void clearSystemLog();

} // namespace framework
