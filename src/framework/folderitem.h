#pragma once

#include "framework/date.h"
#include "framework/object.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A file or folder named by its absolute path. The item is only a name: it need not exist, and
// asking a missing item's questions answers "does not exist" (Exists() false, Length() 0, no dates,
// no children) without raising. Operations that change the disk return false on failure and leave
// the errno in LastErrorCode(); nothing is followed or overwritten by surprise:
// - Child/Item resolve a symbolic link to its target (the framework's alias-resolving lookup);
//   TrueChild/TrueItem return the link itself. Directory() is true only for a real folder, so a
//   link is never mistaken for one.
// - Delete never follows a symbolic link: deleting a link removes the link only; a folder is
// deleted
//   only when it is empty, unless DeleteAll() is asked for, which removes its contents without
//   following any link inside.
// - CopyFileTo and MoveFileTo never replace an existing destination.
// Held by std::shared_ptr; the functions returning items return nullptr (nil) where no item can be
// formed (the parent of "/", a child name with a "/").
class FolderItem : public Object
{
public:
    // A relative path is taken relative to the current directory; "." and ".." parts are removed
    // by text, without resolving links.
    explicit FolderItem(const QString &path);
    FolderItem(const FolderItem &) = delete;
    FolderItem &operator=(const FolderItem &) = delete;

    static std::shared_ptr<FolderItem> Create(const QString &path);
    // A "file://" URL (percent-encoded) as URLPath() gives it; nullptr for any other text.
    static std::shared_ptr<FolderItem> CreateFromURLPath(const QString &url);

    // lstat-based: a dangling symbolic link exists.
    bool Exists() const;
    // True for a real folder (not a link to one).
    bool Directory() const;
    bool IsFolder() const { return Directory(); }
    // True when the item is a symbolic link.
    bool Alias() const;
    bool IsReadable() const;
    bool IsWriteable() const;
    // False for names starting with ".".
    bool Visible() const;

    std::shared_ptr<FolderItem> Parent() const;
    std::shared_ptr<FolderItem> Child(const QString &name) const;
    std::shared_ptr<FolderItem> TrueChild(const QString &name) const;
    // Entries of a folder, sorted by name; 0 for a file or a missing item.
    int Count() const;
    // Entry at a 1-based position in Count()'s order; nullptr outside 1..Count(). Uses the listing
    // of the last Count() call (or reads the folder once when Count() was never called), so the
    // positions stay those that Count() counted.
    std::shared_ptr<FolderItem> Item(int index) const;
    std::shared_ptr<FolderItem> TrueItem(int index) const;

    // Creates this folder (one level; the parent must exist). False when it exists already.
    bool CreateAsFolder();
    // Removes a file, a link (never its target) or an empty folder.
    bool Delete();
    // Removes a file, a link, or a folder with everything in it; links inside are removed, never
    // followed.
    bool DeleteAll();
    // Copies this file (or folder, recursively; links copied as links) to destination: into it when
    // it is an existing folder, else to that name. False when the target exists.
    bool CopyFileTo(const FolderItem &destination);
    // Moves this item the same way (rename, or copy and delete across file systems). On success
    // this item names the new place.
    bool MoveFileTo(const FolderItem &destination);

    // Size in bytes of a file (a link: of its target); 0 for folders and missing items.
    qint64 Length() const;
    std::optional<Date> ModificationDate() const;
    bool setModificationDate(const Date &date);
    // The birth time where the file system records it, else the modification date.
    std::optional<Date> CreationDate() const;

    // "file:///home/me/My%20Photos/" (percent-encoded; a folder ends with "/").
    QString URLPath() const;
    // The path ("/home/me/My Photos"); no trailing "/" except for "/" itself.
    QString NativePath() const { return m_path; }
    QString POSIXPath() const { return m_path; }
    // The path with shell metacharacters escaped by backslashes, for showing a command in a message
    // or log only: child processes are always started with an argument list.
    QString ShellPath() const;
    // The last path component ("/" for the root).
    QString Name() const;
    // The name as a file manager shows it: the name in valid Unicode (bytes that are no valid UTF-8
    // shown as U+FFFD).
    QString DisplayName() const;
    // errno of the last failed operation on this item; 0 after a successful one.
    int LastErrorCode() const { return m_lastError; }

    bool operator==(const FolderItem &other) const { return m_path == other.m_path; }

private:
    void listEntries() const;
    std::shared_ptr<FolderItem> resolved(const QString &path) const;
    bool fail(int error);
    bool succeed();

    QString m_path;
    int m_lastError = 0;
    mutable QStringList m_entries;
    mutable qint64 m_entriesStamp = -1;
};
