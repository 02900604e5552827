#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The install helper's file toolkit: descriptors, folders opened without following links, the
// file-system identity of an account, and the one walk over a tree that every copy, check,
// give-away and removal goes through. It decides nothing about what may be installed where;
// helperservice.cpp does.
namespace installhelper {

// A request that may not run; nothing has been changed when it is raised.
struct Refusal
{
    std::string why;
};

// A request that ran and failed, with the text a tool would have printed. immutable names the item
// (as the user knows it) whose immutable or append-only flag caused the failure, when one did.
struct Failure
{
    std::string text;
    std::string immutable = {};
};

class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {}
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {}
    Fd &operator=(Fd &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset();

private:
    int m_fd;
};

std::string quoted(const std::string &path);
std::string systemError(int error);
bool writeAll(int fd, const char *data, size_t size);
bool endsWith(const std::string &text, const std::string &tail);
// A name that may be an entry of a folder: not empty, ".", "..", and without "/" or control bytes.
bool plainName(const std::string &name);
// The components of an absolute path without empty, "." or ".." parts; nullopt for any other.
std::optional<std::vector<std::string>> components(const std::string &path);
// Whether path is base or lies below it.
bool underOrAt(const std::string &path, const std::string &base);

Fd openFolderAt(int at, const std::string &name);
struct stat statOf(int fd);
// The entry's stat without following a link; nullopt when it does not exist.
std::optional<struct stat> entryStat(int folder, const std::string &name);
// Lists the entries of the folder open at folder into names, sorted, without "." and "..": 0, or
// the errno of a listing that could not be read to its end (names then holds what was read).
int listFolder(int folder, std::vector<std::string> &names);
// The entries of the folder open at folder, known to the user as shown, as listFolder lists them;
// a listing that fails is thrown.
std::vector<std::string> entriesOf(int folder, const std::string &shown = {});
// Whether the folders open at a and b lie on one mount, so that a rename between them can work:
// false also when the system cannot tell (a bind mount of one file system is a mount of its own).
bool sameMount(int a, int b);
// Opens an entry of a folder that must be a regular file, without following a link and without
// blocking on a FIFO; a refusal names shown.
Fd openFileAt(int folder, const std::string &name, const std::string &shown);
// Whether a descriptor could not be had because the process or the system has none left: a
// failure that says so, never one that blames the file.
bool outOfDescriptors(int error);

// An open folder together with the folder holding it, so that the folder can be renamed or
// removed through its parent.
struct Folder
{
    Fd parent;
    Fd self;
    std::string name;
};

// Opens an absolute path one component at a time without following a link anywhere; check runs on
// every folder opened, "/" included, with the path up to it. The folders on the way need only be
// searchable (they are held as paths); the last one is opened for reading.
Folder openPath(const std::string &path,
                const std::function<void(const std::string &walked, const struct stat &)> &check);

using Account = std::pair<uid_t, gid_t>;

// Works with the file-system identity of an account while it lives, so that the kernel applies
// its permissions (root's rights to read, search, write and give away are dropped with it; the
// supplementary groups are the ones the helper took at its start); then takes back the identity it
// had.
class FileSystemIdentity
{
public:
    explicit FileSystemIdentity(const Account &account);
    ~FileSystemIdentity() { restore(); }
    FileSystemIdentity(const FileSystemIdentity &) = delete;
    FileSystemIdentity &operator=(const FileSystemIdentity &) = delete;

private:
    void restore();
    uid_t m_user;
    gid_t m_group;
};

// Runs work with the file-system identity of account, or with the current one without one.
template<typename Work> auto as(const std::optional<Account> &account, Work work)
{
    if (!account)
        return work();
    const FileSystemIdentity identity(*account);
    return work();
}

// What a walk over a tree allows and does.
struct TreeRules
{
    // Every entry must belong to this owner and be writable by it alone (a bundle to install or
    // remove).
    std::optional<uid_t> owner;
    // Links are refused (a bundle to install), or copied as links (an old copy going to the
    // Trash).
    bool linksAllowed = false;
    // Stay on the tree's file system.
    std::optional<dev_t> device;
    // Read the tree as this account, not as root (a tree the caller named).
    std::optional<Account> readAs = std::nullopt;
    // A tree of the helper's that it may have begun to give to this account: an entry may also be
    // the account's, a folder of the account's is walked with the account's file-system identity,
    // and everything below one must be the account's too, since the account may have changed it.
    // The helper's own parts (owner) are walked with its own rights only through folders that the
    // account cannot change.
    std::optional<Account> accountsOwn = std::nullopt;
};

// The rules of a tree that the helper made and may have begun to give to account (an older copy
// on its way to the Trash, a leftover beside the installed name), on the given file system. For the
// helper's own account, only the kinds of entries count.
TreeRules ownOrGivenTo(const Account &account, dev_t device);

// One folder of a walk, open on a descriptor of its own, with the folder it is copied to when the
// walk copies.
struct Level
{
    Fd self;
    Fd copy;
    std::string name; // in the folder above
    std::string path; // as the user knows it
    struct stat st;
    std::vector<std::string> names;
    size_t next = 0;
    // The file-system identity the folder is walked and changed with, when it is the account's
    // (see TreeRules::accountsOwn); else the walk's own.
    std::optional<Account> as = std::nullopt;
};

// What a walk does; each may be left empty.
struct Visit
{
    // A folder is entered, before its entries (it may open child.copy).
    std::function<void(Level &parent, Level &child)> enter;
    // An entry that is not a folder.
    std::function<void(Level &parent, const std::string &name, const std::string &path,
                       const struct stat &st)>
        other;
    // A folder's entries are done; parent is null for the top.
    std::function<void(Level *parent, Level &folder)> leave;
    // Given, an entry that breaks the rules is passed here and left alone while the walk goes on;
    // else the walk ends with the refusal.
    std::function<void(const std::string &why)> refused;
};

// The top of a walk: the folder open at fd, known to the user as path.
Level topLevel(int fd, const std::string &path);

// Walks the tree below top depth first, without recursion, never following a link: each entry is
// checked against the rules, each folder again on its own descriptor, so that one swapped in after
// the first look is caught. Every file operation on a tree goes through this walk.
void walk(Level top, const TreeRules &rules, const Visit &visit);

// Checks every entry below folder against the rules, changing nothing.
void checkTree(int folder, const TreeRules &rules, const std::string &shown);

// What a change that goes on past failures could not do, one item each.
struct Leftover
{
    std::string text;      // "“path”: cause"
    std::string immutable; // the item, when its immutable or append-only flag is the cause
};
using Left = std::vector<Leftover>;

// Runs change; its failure or refusal is thrown, or, given left, noted there while the rest
// goes on.
template<typename Change> void attempt(Left *left, Change change)
{
    try {
        change();
    } catch (const Failure &failure) {
        if (!left)
            throw;
        left->push_back({failure.text, failure.immutable});
    } catch (const Refusal &refusal) {
        if (!left)
            throw;
        left->push_back({refusal.why, {}});
    }
}

// Throws the failure of a change that did not happen.
void must(int result, const std::string &what);

// Copies every entry below from into the empty folder to, read by the rules, written on the disk
// before it returns. The copies are root's, writable by root alone; given writeAs, they are made
// with that account's file-system identity, so that they are the account's from the start and the
// kernel refuses what the account itself could not do where they go.
void copyTree(int from, int to, const TreeRules &rules, const std::optional<Account> &writeAs,
              const std::string &shown);

// Removes the tree open at folder, which is name in parent: every entry below it through the
// descriptors the walk checked, then each folder by name once it is empty and still that folder.
// What cannot be removed is thrown, or, given left, noted there once (the folders that hold it are
// not noted again) while the rest goes on; an entry that breaks the rules is then noted and kept.
// Given entriesAs, everything below folder is walked and removed with that account's file-system
// identity, and folder itself by name with the current one.
void removeTree(int parent, const std::string &name, int folder, const TreeRules &rules,
                const std::string &shown, Left *left,
                const std::optional<Account> &entriesAs = std::nullopt);

// Removes what a helper made and left in parent under name (a staging folder, an older copy
// taken out of the way), as far as it can, on its file system only; the rest waits for the next
// start. Given account, what is the account's (see ownOrGivenTo) is removed with the account's
// file-system identity.
void removeOwnLeftovers(int parent, const std::string &name, const std::string &shown,
                        const std::optional<Account> &account = std::nullopt);

// Gives the helper's own entries below folder, then folder itself, to the account, children first,
// so that the account can change nothing that is still to be walked; drops set-user-ID,
// set-group-ID and sticky bits on the way. A file with further hard links is replaced by a copy
// that is the account's. The tree is walked by ownOrGivenTo: what is the account's already (a
// give-away cut short) is left as it is, walked with the account's rights, and a folder keeps its
// owner while anything below it is left. Goes on past what cannot be given, which it returns.
Left giveTreeTo(int folder, const Account &account, const std::string &shown);

// Gives the owner read and write rights (and search rights on folders) in the tree. Files with
// further hard links are shared with files elsewhere and keep their modes.
void grantOwner(int folder, const std::string &shown);

// The rule a bundle copied with administrator rights keeps, for an entry that is not a link:
// "" or why the entry breaks it.
std::string whyNotBundleEntry(const struct stat &st, uid_t owner, const std::string &shown);

// A point where the helper's test build stops when a test asks (GLARVIN_HELPER_PAUSE_AT), the
// first time it comes there (or the n-th, given GLARVIN_HELPER_PAUSE_TIME: "copy" comes as each
// entry of a copy is made and again once a file is whole, "unlink" before each entry a removal
// takes), so that the test can change something or end the helper exactly there; or where it
// throws std::bad_alloc (GLARVIN_HELPER_THROW_AT), as a helper short of memory would. The
// installed helper has none.
#ifdef GLARVIN_INSTALL_HELPER_PAUSE_POINTS
void pauseAt(const char *step);
#else
inline void pauseAt(const char *) {}
#endif

// The CFBundleIdentifier of the bundle whose folder is open at bundle, read from its
// Contents/Info.plist through descriptors; "" when it has none that can be read. Throws a failure
// when no descriptor is left to read it with.
std::string bundleIdentifier(int bundle);
// The same, read from the Info.plist in the bundle's Contents folder open at contents.
std::string infoPlistIdentifier(int contents);

} // namespace installhelper
