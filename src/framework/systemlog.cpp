#include "systemlog.h"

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

QString currentIdent()
{
    if (!s_ident.isEmpty())
        return s_ident;
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Glarvin") : name;
}

} // namespace

void SystemLog(const QString &text)
{
    std::lock_guard lock(s_mutex);
    const QString ident = currentIdent();
    s_entries.append({ident, text});
    if (s_entries.size() > kMaxEntries)
        s_entries.remove(0, s_entries.size() - kMaxEntries);
    if (!s_toSyslog)
        return;
    const QByteArray identBytes = ident.toUtf8();
    if (identBytes != s_openedIdent) {
        closelog();
        s_openedIdent = identBytes;
        openlog(s_openedIdent.constData(), LOG_PID, LOG_USER);
    }
    syslog(LOG_NOTICE, "%s", text.toUtf8().constData());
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

} // namespace framework
