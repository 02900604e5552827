#pragma once

#include <sys/types.h>

#include <string>

// The work of the install helper, the only code that runs with administrator rights. It trusts
// nothing from the process that talks to it but the request itself: the folders it works in and
// the user it works for are fixed when it starts (see Policy), and every file is reached through
// descriptors opened without following links, so a path that is checked is the path that is used.
namespace installhelper {

// What the helper relies on, fixed at its start and never taken from a request.
struct Policy
{
    // The Applications folder: absolute, without links.
    std::string applications;
    // The invoking user's Trash files folder: absolute, without links, the user's own.
    std::string trash;
    // The invoking user: the source bundle and every file in it must be theirs, and what goes to
    // their Trash becomes theirs.
    uid_t user = 0;
    gid_t group = 0;
    // Every folder from trustedBase down to the Applications folder must belong to root (or
    // trustedOwner) and be writable by its owner alone. The installed helper uses "/" and root.
    std::string trustedBase = "/";
    uid_t trustedOwner = 0;
};

// "" when the Applications folder can be worked in, else the reason it cannot. (The Trash is
// checked when something goes there.)
std::string checkPolicy(const Policy &policy);

// Reads requests from input until it ends and answers each on output. A request is the tool's
// absolute path and its arguments, each ended by a NUL byte, the request ended by an empty field.
// The reply is the output in frames "D <length>\n<bytes>", then "E <status>\n"; a refused request
// answers "Refused: <reason>\n" with status 125 and changes nothing.
//
// The requests, each with its fixed options:
//   /bin/chmod -R u+rwX -- <Applications>/<name>.app      gives the owner full rights in the copy
//   /bin/mv -f -- <Applications>/<name>.app <Trash>/<name> moves the copy to the Trash, the user's
//   /bin/cp -R -P --preserve=mode,timestamps -- <bundle> <Applications>/<bundle's name>
//                                                          installs the user's bundle, root's
//   /bin/rm -r --one-file-system --preserve-root -- <bundle>
//                                                          removes the bundle this run installed
// The helper does each itself; no tool is started.
void serve(const Policy &policy, int input, int output);

// Writes "D"/"E" frames.
void reply(int output, const std::string &text, int status);

} // namespace installhelper
