#pragma once

// The record of saves in progress. A save writes its file under a temporary name beside the target
// and renames it over the target once it is complete; a process killed in between leaves that
// temporary file behind. Each process lists the temporary files it is writing in a journal of its
// own inside the journal folder, locked for as long as the process lives; the next start removes
// the files that journals of ended processes still list, then those journals.
//
// A journal is outside input to the next start: an entry is removed only when it names, by a clean
// absolute path, a regular file (never a symbolic link) with a single link, owned by this user,
// whose name has the temporary-name pattern. Nothing a journal does not name is ever removed.
//
// The journal folder is used only when it is a folder of this user's own (ownfolder.h): a link or
// another user's folder at its place is left alone with a line in the system log, and each save
// made meanwhile logs that it runs without this safety net.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace framework {

class SaveJournal
{
public:
    // A name for a temporary file beside the file `targetName`: "." + the target's name (cut, at a
    // character boundary, so the whole name stays within the file system's 255 bytes) +
    // ".glarvin-" + eight random letters or digits + ".partial".
    static QByteArray temporaryName(const QByteArray &targetName);
    // True when `name` (a file name, no folder) has the pattern of temporaryName.
    static bool isTemporaryName(const QByteArray &name);

    // The journal folder inside the program's data folder.
    static QString folderIn(const QString &dataFolder);

    // The program's start: removes the leftovers of ended processes' saves from the journal folder
    // of `dataFolder`, then records this process's saves there. Returns what the removal did.
    // Also ignores SIGXFSZ for the process, so a save past a file-size limit fails as a save
    // ("File too large") instead of ending the program.
    struct Cleanup
    {
        QStringList removed; // temporary files removed
        QStringList refused; // entries left alone, each "path: reason"
    };
    static Cleanup start(const QString &dataFolder);

    // Removes the temporary files that the journals of ended processes in `folder` list, then
    // those journals. Journals of running processes (this one's too) are left alone.
    static Cleanup removeLeftovers(const QString &folder);

    // Records this process's saves in `folder` (made private when missing) from now on; an empty
    // text stops recording. A save already running finishes in the journal it started in. Returns
    // the folder recorded in before.
    static QString setFolder(const QString &folder);
    // The folder this process records its saves in; empty when it does not.
    static QString folder();

    // Records one temporary file for as long as it lives: construct before the file is created,
    // destroy once it has been renamed or removed. Does nothing while no folder is set. A journal
    // that cannot be made or written costs the record (a line in the system log says why), never
    // the save. Any thread.
    class Entry
    {
    public:
        explicit Entry(const QByteArray &temporaryPath);
        ~Entry();
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;

        class Journal;

    private:
        std::shared_ptr<Journal> m_journal;
        QByteArray m_path;
    };

    // Creates a new file of a temporaryName beside `folder`/`targetName` (exclusively, mode 0600,
    // never through a link; `flags` adds the access mode), recorded in `entry` before it exists and
    // named in `path`; another name is tried while one is taken. The descriptor, or -1 with errno
    // set.
    static int createTemporary(const QByteArray &folder, const QByteArray &targetName, int flags,
                               std::optional<Entry> &entry, QByteArray &path);
};

} // namespace framework
