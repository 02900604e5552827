#pragma once

#include <QString>

#include <sys/types.h>

#include <memory>
#include <vector>

class FolderItem;

// One running process, named by its process id together with its start time, so that a process id
// the system has given to a newer process never names the old one. Read from /proc; nothing is
// cached, so a process that has ended answers with the failure results ("", nil, 0, False).
class Process
{
public:
    struct SerialNumber
    {
        pid_t pid = 0;
        quint64 startTime = 0; // clock ticks after boot, field 22 of /proc/<pid>/stat
        bool isNull() const { return pid == 0; }
        bool operator==(const SerialNumber &) const = default;
    };

    explicit Process(SerialNumber handle);
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    virtual ~Process() = default;

    SerialNumber Handle;

    static std::shared_ptr<Process> CurrentProcess();
    // The process of the active window: this one while one of its windows is active, else a
    // process that names none (the desktop does not tell which other program is in front).
    static std::shared_ptr<Process> FrontProcess();
    // Every running process, in order of process id; empty, never nil, when /proc is unreadable.
    static std::vector<std::shared_ptr<Process>> AllProcesses();
    // The processes of this user whose executable is exactly that file (after resolving links).
    static std::vector<std::shared_ptr<Process>> runningExecutable(const QString &executablePath);

    virtual bool isSameAs(const Process &other) const;
    virtual bool isFrontMost() const;
    // Brings every window of this process to the front; only possible for this process.
    virtual void SetFrontMost();
    // Asks the process to end (SIGTERM through a pidfd, so a reused process id is never hit); only
    // processes of the same user. True when the request was delivered.
    virtual bool Kill();

    // The executable's file name; "" when the process has ended.
    QString Name() const;
    int PID() const;
    // The application bundle the process runs from, or its executable when it runs from no bundle;
    // nil when the process has ended.
    std::shared_ptr<FolderItem> Folderitem() const;
    // Four-character signatures do not exist here: always "".
    QString CreatorCode() const;
    bool Visible() const;
    void setVisible(bool visible);
    // The file URL of Folderitem (a bundle's ends with "/"); "" when the process has ended.
    QString Path() const;

    // The resolved executable path; "" when the process has ended or is not readable.
    QString executablePath() const;
    uid_t owner() const;

    // The serial number of a running process id; a null one when there is none.
    static SerialNumber serialNumberOf(pid_t pid);

private:
    bool alive() const;
};
