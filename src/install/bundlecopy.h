#pragma once

#include "framework/result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

// The file work of an update without administrator rights, all of it with the account's own
// rights: a bundle copied and flushed, the staged copy swapped with the installed one so that the
// name always holds a whole program, the older copy taken to a Trash on another file system, and
// what an update cut short left beside the name tidied at the next one.
//
// Hidden names beside a bundle "<name>" in its folder: ".<name>.partial-XXXXXX", a staging folder
// (a copy being made, or the rest of an older copy whose copy in the Trash is whole), and
// ".<name>.previous-XXXXXX", a copy set aside: the older copy that the swap took out of the way,
// until it is in the Trash (or the new copy, just before the swap). Whatever the moment an update
// is cut short at, a whole copy that held the name is never left under a staging name, which the
// next update removes; a copy set aside goes back to an empty name or to the Trash. X is a letter
// or digit.
namespace install::BundleCopy {

// Copies what the bundle folder source holds into the empty folder target, which then gets the
// bundle's mode: folders and regular files with their modes, links as links. Every file and folder
// is flushed to the disk before this returns, so that once the copy takes a name a power cut cannot
// leave it with empty or missing files. A failure names the item and the cause.
framework::Status copyBundle(const QString &source, const QString &target);
// Copies the folder or link at from to the free path to (typically on another file system), as
// copyBundle does, and flushes the entry in to's folder. A folder is copied into a new hidden
// staging folder for name in the folder making (where nothing lists it; in to's folder when making
// is on another mount, or is not this account's and writable by it alone) and takes the path to
// only once it is whole on the disk, so that no half copy ever has that path; a copy that fails is
// removed again, and what a process ended meanwhile leaves there, removeStaleStaging removes.
framework::Status copyItem(const QString &from, const QString &to, const QString &making,
                           const QString &name);
// Removes the item at path and, for a folder, everything below it that is on its file system,
// without following links; the account's own folders are made writable on the way, as a read-only
// bundle's are. Stops at the first item that cannot go and names it.
framework::Status removeTree(const QString &path);

// Puts the bundle staged beside target in its place. Staged takes a new hidden ".previous-" name
// first (unless it has one: an older copy that goes back), then the two names are exchanged in one
// step, so that the copy that was at target is set aside from that step on. A file system that
// cannot exchange (EINVAL) has staged take its name back, target renamed to a new ".previous-"
// name, then staged renamed to target. Returns where the copy that was at target is now, or the
// cause: then nothing has moved (but the staged copy, left set aside when it could not take its
// name back), unless the second rename failed and so did putting the copy back, which leaves
// target empty and sets leftAside to where that copy is.
framework::Result<QString> swapIn(const QString &staged, const QString &target, QString &leftAside);

// Exchanges the names a and b in one step (renameat2 with RENAME_EXCHANGE); 0 or the errno. Tests
// replace it to stand for a file system without the exchange; the previous one is returned.
using Exchange = std::function<int(const QByteArray &a, const QByteArray &b)>;
Exchange setExchange(Exchange exchange);

// Lists the folder open at folder into names, without "." and "..": 0, or the errno of a listing
// that could not be read to its end. Tests replace it to stand for a failing disk; the previous one
// is returned.
using Listing = std::function<int(int folder, std::vector<std::string> &names)>;
Listing setListing(Listing listing);

// The pattern mkdtemp takes for a new staging folder for name in folder.
QByteArray stagingPattern(const QString &folder, const QString &name);
// Gives the folder at path a new hidden staging name for name beside it, where the next update
// removes what is left of it: the new path, or "" when it keeps its own.
QString renameToStaging(const QString &path, const QString &name);
// Removes a whole copy that is not wanted, at path beside the installed name: one that has a
// set-aside name takes a staging name first, so that what a removal cut short leaves is never
// taken for a whole copy set aside; when it cannot be renamed, it stays whole. "" or the cause.
QString dropCopy(const QString &path, const QString &name);
// The hidden staging folders for name in folder (full paths, sorted), whoever made them.
QStringList stagingFolders(const QString &folder, const QString &name);
// The hidden ".previous-" folders for name in folder (full paths, sorted), whoever made them.
QStringList setAsideFolders(const QString &folder, const QString &name);

// When folder holds nothing at name but an older copy taken out of the way there (a hidden
// ".previous-" folder of this account that carries identifier), puts that copy back at name: an
// update cut short between its two renames. Returns the path it came from, or "".
QString putBackPreviousCopy(const QString &folder, const QString &name, const QString &identifier);
// Removes the hidden staging folders for name in folder that this account owns and no running
// update holds (see FolderLock): what updates cut short left there, never a whole copy that held
// the name.
void removeStaleStaging(const QString &folder, const QString &name);
// Removes what copies into the Trash folder trash (the one that holds files and info) that were
// cut short left there and in its files folder (see copyItem), as removeStaleStaging does; only in
// a folder that is this account's and writable by it alone, since another account that may write
// it could give the account's own files folder a staging name.
void removeStaleTrashCopies(const QString &trash, const QString &name);
// Hands each hidden ".previous-" folder for name in folder that this account owns and no running
// update holds to take, which takes it to the Trash or leaves it; the folder is held meanwhile. An
// empty one, a name an update cut short took and never used, is removed instead.
void takeStaleSetAside(const QString &folder, const QString &name,
                       const std::function<void(const QString &)> &take);

// Marks a folder as in use by a running update while it lives (an exclusive flock on the folder),
// so that another update's removeStaleStaging leaves it be; the mark follows the folder when it is
// renamed. A lock not held has error(): EWOULDBLOCK when another update holds the folder, else the
// errno of the open or flock that failed (0 for a lock made empty).
class FolderLock
{
public:
    FolderLock() = default;
    explicit FolderLock(const QString &folder);
    ~FolderLock();
    FolderLock(FolderLock &&other) noexcept;
    FolderLock &operator=(FolderLock &&other) noexcept;
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool held() const { return m_fd >= 0; }
    int error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace install::BundleCopy
