#pragma once

#include "helperfiles.h"

#include <string>

// The invoking account's Trash as the install helper reaches it: the home folder it lies in, and
// an entry reserved there before anything moves in.
namespace installhelper {

// The home folder as its account reaches it, looked up with the account's file-system identity, so
// that a refusal tells nothing of folders only root may search: a symbolic link on the way is
// followed when the account or root owns it, each link once; a link another user controls is not,
// and the refusal says which and whose. The folders are opened again without links when they are
// used.
std::string resolvedHome(const std::string &home, const Account &account);

// An entry reserved in the account's Trash: its info file, written first, and the free name in
// the Trash's files folder it lists.
struct TrashEntry
{
    std::string name;
    Fd info;
};

// Writes, with the account's rights, the info file for an item that goes to the Trash opened at
// trash from original, under the first name from stem on ("stem", "stem 2", ...) that neither the
// files folder nor the info folder has; flushed before it returns.
TrashEntry reserveInTrash(const Folder &trash, const std::string &stem, const std::string &original,
                          const Account &account);

} // namespace installhelper
