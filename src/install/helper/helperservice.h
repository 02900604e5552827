#pragma once

#include "framework/buildfacts.h"

#include <sys/types.h>

#include <string>

// The work of the install helper, the only code that runs with administrator rights. It trusts
// nothing from the process that talks to it but the request itself: the folders it works in and
// the user it works for are fixed when it starts (see Policy), and every file is reached through
// descriptors opened without following links, so a path that is checked is the path that is used.
namespace installhelper {

// The reply's status to a request the helper refused: nothing was changed.
inline constexpr int kRefusedStatus = 125;
// The reply's status to the move of the older copy when the new copy is in place but some of the
// older one could not be moved to the Trash or given to the user: the reply is a note for the user
// on what was left and how to remove it.
inline constexpr int kInstalledWithNoteStatus = 2;

// The tags of the hidden folders beside an installed name, ".<name><tag>" and six letters or
// digits; the window's own update names its folders alike and finds the helper's by them. A staging
// folder holds a copy while it is made and until the move; what a helper cut short leaves under
// that name is removed at the next start. An older copy that the new one replaced waits set aside
// until it has gone to the Trash, and never under a staging name: the staged copy takes a set-aside
// name just before the two are swapped in one rename. Where the file system cannot swap two names,
// the older copy is set aside before the new one takes its name.
inline constexpr char kStagingTag[] = ".partial-";
inline constexpr char kSetAsideTag[] = ".previous-";

// What the helper relies on, fixed at its start and never taken from a request.
struct Policy
{
    // The Applications folder: absolute, without links.
    std::string applications;
    // The invoking user's Trash files folder: absolute, without links, the user's own. Empty: the
    // Trash in the invoking user's home folder (set by takeInvokingUser, with home).
    std::string trash;
    // The invoking user's home folder as the user database gives it, when the Trash is in it: it
    // may run through links the user or root owns (see the Trash's requests).
    std::string home;
    // The invoking user (set by takeInvokingUser): the bundle to install is read with their rights,
    // and what goes to their Trash becomes theirs.
    uid_t user = 0;
    gid_t group = 0;
    // This program's bundle identifier: the helper installs, replaces and removes only bundles
    // that carry it.
    std::string identifier = GLARVIN_BUNDLE_IDENTIFIER;
    // Every folder from trustedBase down to the Applications folder must belong to root (or
    // trustedOwner) and be writable by its owner alone. The installed helper uses "/" and root.
    std::string trustedBase = "/";
    uid_t trustedOwner = 0;
};

// "" when the Applications folder can be worked in, else the reason it cannot. (The Trash is
// checked when something goes there.)
std::string checkPolicy(const Policy &policy);

// Takes the invoking user: the one the elevation program names (PKEXEC_UID) when the helper runs
// as root, else the one running it; with the user's groups, and the Trash in the user's home
// folder unless policy has one. "" or the reason it cannot.
std::string takeInvokingUser(Policy &policy);

// The helper's whole run: lifts the limits and ignores the signals that could cut a copy short,
// takes the invoking user, checks the policy, clears what a helper cut short has left (an older
// copy of this program set aside goes back to its name or to the Trash, or stays when the Trash
// cannot take it; another application's folder is left as it is; a copy into the Trash that was
// never whole goes), answers "READY" and serves standard input. Returns the exit status.
int run(Policy policy);

// Reads requests from input until it ends and answers each on output. A request is the tool's
// absolute path and its arguments, each ended by a NUL byte, the request ended by an empty field.
// The reply is the output in frames "D <length>\n<bytes>", then "E <status>\n":
//   0    done;
//   2    (mv only) the new copy is installed, but not all of the older one reached the Trash as
//        the user's, or the rest of the move failed, or the helper's start kept an older copy it
//        could not take to the Trash: the text is a note for the user that names what is left
//        where, and how an administrator removes it;
//   125  refused, nothing changed: "Refused: <reason>\n";
//   any other: failed, the text says why; a failed mv leaves the older copy installed, unchanged.
// A refused or failed request ends the serving, as does a field longer than PATH_MAX or more
// fields than cp takes.
//
// One run serves one install of this program, in this order (anything else is refused):
//
//   /bin/cp -R -P --preserve=mode,timestamps -- <bundle> <Applications>/<bundle's name>
//       copies the bundle (read with the user's rights; see whyNotCopyable) into a staging folder
//       as root's, written to the disk; the copy's own identifier must be this program's; in place
//       at once when nothing has that name
//   /bin/chmod -R u+rwX -- <Applications>/<bundle's name>     (optional) gives the owner full
//       rights in the older copy that is in the way
//   /bin/mv -f -- <Applications>/<bundle's name> <Trash>/<name>   swaps the staged copy, set
//       aside first, and the older one in one rename (two on a file system without the swap),
//       then takes the older copy to the Trash as the user's: checked whole, given to the user
//       (the helper's own parts only; what the user may have changed is never walked with root's
//       rights) and moved there only when nothing of it is left root's, or, when the Trash is on
//       another file system, copied there with the user's file-system identity (made under a
//       staging name beside the Trash's files folder, or hidden in it when the folder above is not
//       the user's alone, named in the Trash once whole) and then removed;
//       what cannot go stays set aside beside the name; from the swap on, every failure answers 2
//   /bin/rm -r --one-file-system --preserve-root -- <bundle>   removes the installed bundle
//       through the descriptors it checked, with the user's rights when it is the user's; the run
//       then ends
// Every bundle and older copy must carry the policy's identifier. The helper does each itself; no
// tool is started. A staged copy that never went into place is removed when serving ends, under a
// staging name; what a
// helper cut short leaves beside the installed name under a staging name is removed at the next
// start, and a copy it set aside goes back to an empty name or to the Trash (the older copy, or the
// new one when the helper ended just before the swap: whole, neither is removed). earlier, the note
// on what that start could not take to the Trash, is added to the mv's answer (status 2).
void serve(const Policy &policy, int input, int output, const std::string &earlier = {});

// "" when the bundle at path may be installed with administrator rights for user: all its files
// and folders are user's or all root's, only folders and regular files, none writable by others
// than their owner, none set-user-ID, set-group-ID or sticky, and no links; else why not, as a
// sentence part ("“<path>” is a symbolic link"). Walks without following links, as the caller.
std::string whyNotCopyable(const std::string &bundle, uid_t user);

// Writes "D"/"E" frames.
void reply(int output, const std::string &text, int status);

} // namespace installhelper
