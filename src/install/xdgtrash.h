#pragma once

#include "framework/result.h"

#include <QDateTime>
#include <QString>

// The user's freedesktop Trash ($XDG_DATA_HOME/Trash), with this program's naming rule for
// application copies: an item goes in under its display name, or, when the Trash already holds
// that name, as "<display name> YYYY-MM-DD HH-MM-SS.app" (a further clash adds " 2", " 3", ...;
// nothing in the Trash is ever overwritten).
namespace install::XdgTrash {

// The Trash's files folder (created 0700 with its info folder when missing); "" on failure.
QString filesFolder();
// The Trash folder that holds the files and info folders (not created): what this program puts
// there lies on the Trash's file system, and no Trash lists it.
QString rootFolder();
// The free path in the Trash's files folder for an item of that display name.
QString target(const QString &displayName, const QDateTime &now = QDateTime::currentDateTime());
// Takes a free name in the Trash for the item at path and writes its info file, before the item
// moves: an item in the Trash without one can be neither listed nor put back. Returns the path the
// item is to be moved to, or why the info file could not be written (the item must then stay).
framework::Result<QString> reserve(const QString &path, const QString &displayName);
// Gives back a name taken by reserve when the item did not move there: its info file goes.
void release(const QString &trashedPath);
// Moves path to the Trash under the naming rule and writes its info file. An item on another
// file system than the home Trash goes to that volume's Trash instead. Returns the path in the
// Trash, or the cause.
framework::Result<QString> moveToTrash(const QString &path, const QString &displayName);

// The home folder of the account running this program, from the user database; "" without one.
QString accountHome();

// While it lives, the functions above work on the Trash in the home folder given (the account's,
// home/.local/share/Trash) whatever XDG_DATA_HOME says: the install helper, which trusts nothing
// from the caller's environment, moves old copies there. Main thread only.
class AccountTrash
{
public:
    explicit AccountTrash(const QString &home);
    ~AccountTrash();
    AccountTrash(const AccountTrash &) = delete;
    AccountTrash &operator=(const AccountTrash &) = delete;

private:
    QString m_previous;
};

} // namespace install::XdgTrash
