#include "helperservice.h"

#include "plistidentifier.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace installhelper {

namespace {

// A request that may not run; nothing has been changed when it is raised.
struct Refusal
{
    std::string why;
};

// A request that ran and failed, with the text a tool would have printed.
struct Failure
{
    std::string text;
};

// A request that did its work, with something the user should know: the new copy is installed,
// and the text says what of the older one is left where.
struct Note
{
    std::string text;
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
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

std::string quoted(const std::string &path)
{
    return "“" + path + "”";
}

std::string systemError(int error)
{
    return std::strerror(error);
}

bool writeAll(int fd, const char *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool plainName(const std::string &name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

// The components of an absolute path without empty, "." or ".." parts; nullopt for any other.
std::optional<std::vector<std::string>> components(const std::string &path)
{
    if (path.size() < 2 || path[0] != '/' || path.back() == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 1;
    for (;;) {
        const size_t end = path.find('/', start);
        const std::string part = path.substr(start, end == std::string::npos ? end : end - start);
        if (!plainName(part))
            return std::nullopt;
        parts.push_back(part);
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool underOrAt(const std::string &path, const std::string &base)
{
    if (base == "/")
        return true;
    return path == base || (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                            path[base.size()] == '/');
}

Fd openFolderAt(int at, const std::string &name)
{
    return Fd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

struct stat statOf(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw Failure{systemError(errno)};
    return st;
}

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
template<typename Check> Folder openPath(const std::string &path, Check check)
{
    const auto parts = components(path);
    if (!parts)
        throw Refusal{quoted(path) + " is no plain absolute path"};
    Folder folder;
    folder.self = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string walked = "/";
    check(walked, statOf(folder.self.get()));
    for (const std::string &part : *parts) {
        walked += (walked == "/" ? "" : "/") + part;
        const int access = &part == &parts->back() ? O_RDONLY : O_PATH;
        Fd next(::openat(
            folder.self.get(), part.c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            if (errno == ELOOP || errno == ENOTDIR) {
                struct stat st;
                if (::fstatat(folder.self.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode))
                    throw Refusal{quoted(walked) + " is a symbolic link"};
                throw Refusal{quoted(walked) + " is not a folder"};
            }
            throw Refusal{quoted(walked) + ": " + systemError(errno)};
        }
        check(walked, statOf(next.get()));
        folder.parent = std::move(folder.self);
        folder.self = std::move(next);
        folder.name = part;
    }
    return folder;
}

Folder openApplications(const Policy &policy)
{
    return openPath(policy.applications, [&](const std::string &walked, const struct stat &st) {
        if (!underOrAt(walked, policy.trustedBase))
            return; // above the trusted base (tests only)
        if ((st.st_uid != 0 && st.st_uid != policy.trustedOwner) || (st.st_mode & 022) != 0)
            throw Refusal{"the Applications folder " + quoted(policy.applications) +
                          " can be changed by others than the administrator (at " + quoted(walked) +
                          ")"};
    });
}

const char kTrashInHome[] = "/.local/share/Trash/files";

// Who owns something, for a message: the account's name and number.
std::string ownerName(uid_t owner)
{
    const struct passwd *account = ::getpwuid(owner);
    return "user " + (account && account->pw_name ? quoted(account->pw_name) + " (" : "(") +
           std::to_string(owner) + ")";
}

// The home folder as its account reaches it: a symbolic link on the way is followed when the
// account or root owns it, each link once; a link another user controls is not, and the refusal
// says which and whose. The folders are opened again without links when they are used.
std::string resolvedHome(const std::string &home, uid_t user)
{
    const auto parts = components(home);
    if (!parts)
        throw Refusal{"your home folder " + quoted(home) + " is no plain absolute path"};
    std::vector<std::string> pending(parts->rbegin(), parts->rend());
    std::vector<std::string> followed;
    std::string resolved;
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            resolved = resolved.substr(0, resolved.rfind('/'));
            continue;
        }
        const std::string path = resolved + "/" + part;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            throw Refusal{"your home folder " + quoted(home) + ": " + quoted(path) + ": " +
                          systemError(errno)};
        if (!S_ISLNK(st.st_mode)) {
            resolved = path;
            continue;
        }
        if (st.st_uid != user && st.st_uid != 0)
            throw Refusal{"your home folder " + quoted(home) + " runs through the symbolic link " +
                          quoted(path) + " of " + ownerName(st.st_uid) +
                          ", which is not followed: only your own links and the administrator's "
                          "are"};
        // As many links as a path may run through (SYMLOOP_MAX), each once.
        if (followed.size() == 40 ||
            std::find(followed.begin(), followed.end(), path) != followed.end())
            throw Refusal{"your home folder " + quoted(home) + " runs through a loop of links at " +
                          quoted(path)};
        followed.push_back(path);
        std::vector<char> text(PATH_MAX + 1);
        const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
        if (n <= 0 || size_t(n) >= text.size())
            throw Refusal{"your home folder " + quoted(home) + ": the link " + quoted(path) +
                          " cannot be read"};
        const std::string target(text.data(), size_t(n));
        if (target[0] == '/')
            resolved.clear();
        size_t end = target.size();
        while (end != std::string::npos && end > 0) {
            const size_t slash = target.rfind('/', end - 1);
            const size_t start = slash == std::string::npos ? 0 : slash + 1;
            pending.push_back(target.substr(start, end - start));
            end = slash == std::string::npos ? std::string::npos : slash;
        }
    }
    return resolved.empty() ? "/" : resolved;
}

Folder openTrash(const Policy &policy)
{
    const std::string path =
        policy.home.empty() ? policy.trash : resolvedHome(policy.home, policy.user) + kTrashInHome;
    Folder trash = openPath(path, [](const std::string &, const struct stat &) {});
    const struct stat st = statOf(trash.self.get());
    if (st.st_uid != policy.user || (st.st_mode & 022) != 0)
        throw Refusal{"the Trash " + quoted(policy.trash) + " is not yours alone"};
    return trash;
}

// The plain name of path inside folder, or a refusal.
std::string childName(const std::string &path, const std::string &folder, const char *what)
{
    const std::string prefix = folder + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
        !plainName(path.substr(prefix.size())))
        throw Refusal{quoted(path) + " is no item directly inside " + what + " " + quoted(folder)};
    return path.substr(prefix.size());
}

std::optional<struct stat> entryStat(int folder, const std::string &name)
{
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw Failure{name + ": " + systemError(errno)};
    }
    return st;
}

std::vector<std::string> entriesOf(int folder)
{
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        throw Failure{systemError(errno)};
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Opens an entry of a folder that must be a regular file, without following a link and without
// blocking on a FIFO.
Fd openFileAt(int folder, const std::string &name, const std::string &shown)
{
    Fd fd(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        throw Refusal{quoted(shown) + ": " + systemError(errno)};
    if (!S_ISREG(statOf(fd.get()).st_mode))
        throw Refusal{quoted(shown) + " is not a regular file or folder"};
    return fd;
}

// Works with the file-system identity of user and group while it lives, so that the kernel applies
// their permissions (root's rights to read and search are dropped with it); then takes back the
// helper's own.
class FileSystemIdentity
{
public:
    FileSystemIdentity(uid_t user, gid_t group)
        : m_user(uid_t(::setfsuid(user)))
        , m_group(gid_t(::setfsgid(group)))
    {
        if (uid_t(::setfsuid(uid_t(-1))) != user || gid_t(::setfsgid(gid_t(-1))) != group) {
            restore();
            throw Failure{"cannot take on the file-system identity of user " +
                          std::to_string(user)};
        }
    }
    ~FileSystemIdentity() { restore(); }
    FileSystemIdentity(const FileSystemIdentity &) = delete;
    FileSystemIdentity &operator=(const FileSystemIdentity &) = delete;

private:
    void restore()
    {
        ::setfsuid(m_user);
        ::setfsgid(m_group);
    }
    uid_t m_user;
    gid_t m_group;
};

using Account = std::pair<uid_t, gid_t>;

// Runs work with the file-system identity of account, or with the helper's own without one.
template<typename Work> auto as(const std::optional<Account> &account, Work work)
{
    if (!account)
        return work();
    const FileSystemIdentity identity(account->first, account->second);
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
    // Read the tree as this user, not as root (a tree the caller named).
    std::optional<Account> readAs = std::nullopt;
};
// Deeper than any application's folders go; a walk refuses a tree that goes further, so that the
// descriptors it holds, one per level, stay few.
const size_t kMostLevels = 128;

// The rule a bundle copied with administrator rights keeps, for an entry that is not a link:
// "" or why the entry breaks it.
std::string whyNotBundleEntry(const struct stat &st, uid_t owner, const std::string &shown)
{
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return quoted(shown) + " is not a regular file or folder";
    if (st.st_uid != owner)
        return quoted(shown) + " does not belong to the bundle's owner";
    if ((st.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0)
        return quoted(shown) + " is set-user-ID, set-group-ID or sticky";
    if ((st.st_mode & 022) != 0)
        return quoted(shown) + " can be changed by others than its owner";
    return {};
}

void checkEntry(const TreeRules &rules, const struct stat &st, const std::string &shown)
{
    if (S_ISLNK(st.st_mode)) {
        if (!rules.linksAllowed)
            throw Refusal{quoted(shown) + " is a symbolic link"};
    } else if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        throw Refusal{quoted(shown) + " is not a regular file or folder"};
    } else if (rules.owner) {
        if (std::string why = whyNotBundleEntry(st, *rules.owner, shown); !why.empty())
            throw Refusal{why};
    }
    if (rules.owner && S_ISLNK(st.st_mode) && st.st_uid != *rules.owner)
        throw Refusal{quoted(shown) + " does not belong to the bundle's owner"};
    if (rules.device && st.st_dev != *rules.device)
        throw Refusal{quoted(shown) + " lies on another file system"};
}

// Opens the sub-folder name of folder and checks it again on its own descriptor, so that a folder
// swapped in after the first check is caught.
Fd openCheckedFolder(int folder, const std::string &name, const TreeRules &rules,
                     const std::string &shown, struct stat *st)
{
    Fd child = openFolderAt(folder, name);
    if (!child.valid())
        throw Refusal{quoted(shown) + ": " + systemError(errno)};
    *st = statOf(child.get());
    checkEntry(rules, *st, shown);
    return child;
}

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
};

Fd duplicate(int fd)
{
    Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.valid())
        throw Failure{systemError(errno)};
    return copy;
}

// The top of a walk: the folder open at fd, known to the user as path.
Level topLevel(int fd, const std::string &path)
{
    Level top;
    top.self = duplicate(fd);
    top.path = path;
    top.st = statOf(fd);
    return top;
}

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
};

// Walks the tree below top depth first, without recursion, never following a link: each entry is
// checked against the rules, each folder again on its own descriptor, so that one swapped in after
// the first look is caught. Every file operation on the tree goes through this walk.
void walk(Level top, const TreeRules &rules, const Visit &visit)
{
    std::vector<Level> stack;
    top.names = entriesOf(top.self.get());
    stack.push_back(std::move(top));
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next == level.names.size()) {
            Level done = std::move(stack.back());
            stack.pop_back();
            if (visit.leave)
                visit.leave(stack.empty() ? nullptr : &stack.back(), done);
            continue;
        }
        const std::string name = level.names[level.next++];
        const std::string path = level.path + "/" + name;
        const auto st = as(rules.readAs, [&] { return entryStat(level.self.get(), name); });
        if (!st)
            continue;
        checkEntry(rules, *st, path);
        if (!S_ISDIR(st->st_mode)) {
            if (visit.other)
                visit.other(level, name, path, *st);
            continue;
        }
        if (stack.size() >= kMostLevels)
            throw Refusal{quoted(path) +
                          " lies deeper than any application's folders go (more than " +
                          std::to_string(kMostLevels) + " levels)"};
        Level child;
        child.name = name;
        child.path = path;
        child.self = as(rules.readAs, [&] {
            return openCheckedFolder(level.self.get(), name, rules, path, &child.st);
        });
        if (visit.enter)
            visit.enter(level, child);
        child.names = entriesOf(child.self.get());
        stack.push_back(std::move(child));
    }
}

// Checks every entry below folder against the rules, changing nothing.
void checkTree(int folder, const TreeRules &rules, const std::string &shown)
{
    walk(topLevel(folder, shown), rules, {});
}

// What a change that goes on past failures could not do, one "“path”: cause" each.
using Left = std::vector<std::string>;

// Runs change; its failure or refusal is thrown, or, given left, noted there while the rest
// goes on.
template<typename Change> void attempt(Left *left, Change change)
{
    try {
        change();
    } catch (const Failure &failure) {
        if (!left)
            throw;
        left->push_back(failure.text);
    } catch (const Refusal &refusal) {
        if (!left)
            throw;
        left->push_back(refusal.why);
    }
}

void setTimes(int fd, const struct stat &st)
{
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
}

// The mode a copy gets: never set-user-ID, set-group-ID or sticky; when it is root's, writable
// by root alone.
mode_t copyMode(mode_t mode, bool givenToUser)
{
    return mode & (givenToUser ? 0777 : 0755);
}

// Throws the failure of a change that did not happen.
void must(int result, const std::string &what)
{
    if (result != 0)
        throw Failure{"cannot " + what + ": " + systemError(errno)};
}

// Writes what is written to fd to the disk, so that a power cut after the rename that follows
// leaves whole files, not empty ones.
void flush(int fd, const std::string &shown)
{
    must(::fsync(fd), "write " + quoted(shown) + " to the disk");
}

void copyBytes(int from, int to, const std::string &shown)
{
    // On the heap: a caller's small stack limit must not end the helper mid-copy.
    static std::vector<char> block(65536);
    for (;;) {
        const ssize_t n = ::read(from, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Failure{"cannot read " + quoted(shown) + ": " + systemError(errno)};
        if (n == 0)
            return;
        if (!writeAll(to, block.data(), size_t(n)))
            throw Failure{"cannot write " + quoted(shown) + ": " + systemError(errno)};
    }
}

// Gives the file or folder open at fd to the user with mode, less any set-user-ID, set-group-ID and
// sticky bits, and with full rights for its new owner (read and write, search on folders), so that
// the user can empty the Trash of what was given; `what` names it in a failure.
void makeTheirs(int fd, mode_t mode, const Account &user, const std::string &what)
{
    const mode_t owner =
        S_ISDIR(mode) ? S_IRWXU : S_IRUSR | S_IWUSR | ((mode & 0111) != 0 ? S_IXUSR : 0);
    must(::fchown(fd, user.first, user.second), "give away " + what);
    must(::fchmod(fd, (mode & 0777) | owner), "change the mode of " + what);
}

// Copies every entry below from into the empty folder to, read by the rules, written on the disk
// before it returns; the copies are root's, or the user's given giveTo.
void copyTree(int from, int to, const TreeRules &rules, const std::optional<Account> &giveTo,
              const std::string &shown)
{
    Level top = topLevel(from, shown);
    top.copy = duplicate(to);
    const auto finish = [&](int copy, const struct stat &real, const std::string &path) {
        if (giveTo)
            makeTheirs(copy, real.st_mode, *giveTo, quoted(path));
        else
            must(::fchmod(copy, copyMode(real.st_mode, false)),
                 "change the mode of " + quoted(path));
        setTimes(copy, real);
        flush(copy, path);
    };
    Visit visit;
    visit.enter = [&](Level &parent, Level &child) {
        must(::mkdirat(parent.copy.get(), child.name.c_str(), 0700),
             "create " + quoted(child.path));
        child.copy = openFolderAt(parent.copy.get(), child.name);
        if (!child.copy.valid())
            throw Failure{"cannot open " + quoted(child.path) + ": " + systemError(errno)};
    };
    visit.other = [&](Level &parent,
                      const std::string &name,
                      const std::string &path,
                      const struct stat &st) {
        if (S_ISLNK(st.st_mode)) {
            std::vector<char> text(size_t(st.st_size) + 1);
            const ssize_t n = as(rules.readAs, [&] {
                return ::readlinkat(parent.self.get(), name.c_str(), text.data(), text.size());
            });
            if (n < 0 || size_t(n) >= text.size())
                throw Failure{"cannot read the link " + quoted(path)};
            must(::symlinkat(
                     std::string(text.data(), size_t(n)).c_str(), parent.copy.get(), name.c_str()),
                 "create " + quoted(path));
            if (giveTo)
                must(::fchownat(parent.copy.get(),
                                name.c_str(),
                                giveTo->first,
                                giveTo->second,
                                AT_SYMLINK_NOFOLLOW),
                     "give away " + quoted(path));
            return;
        }
        Fd source = as(rules.readAs, [&] { return openFileAt(parent.self.get(), name, path); });
        const struct stat real = statOf(source.get());
        checkEntry(rules, real, path);
        Fd copy(::openat(parent.copy.get(),
                         name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600));
        if (!copy.valid())
            throw Failure{"cannot create " + quoted(path) + ": " + systemError(errno)};
        copyBytes(source.get(), copy.get(), path);
        finish(copy.get(), real, path);
    };
    visit.leave = [&](Level *, Level &folder) {
        finish(folder.copy.get(), folder.st, folder.path);
    };
    walk(std::move(top), rules, visit);
}

// Removes the folder name of parent, once it is empty, when it is still the folder that was walked.
void removeFolderNamed(int parent, const std::string &name, const struct stat &walked,
                       const std::string &shown)
{
    const auto now = entryStat(parent, name);
    if (!now)
        return;
    if (!S_ISDIR(now->st_mode) || now->st_dev != walked.st_dev || now->st_ino != walked.st_ino)
        throw Failure{"cannot remove " + quoted(shown) + ": it was replaced by another item"};
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        throw Failure{"cannot remove " + quoted(shown) + ": " + systemError(errno)};
}

// Removes the tree open at folder, which is name in parent: every entry below it through the
// descriptors the walk checked, then each folder by name once it is empty and still that folder.
// What cannot be removed is thrown, or, given left, noted there while the rest goes on.
void removeTree(int parent, const std::string &name, int folder, const TreeRules &rules,
                const std::string &shown, Left *left)
{
    Visit visit;
    visit.other =
        [&](Level &level, const std::string &entry, const std::string &path, const struct stat &) {
            attempt(left, [&] {
                if (::unlinkat(level.self.get(), entry.c_str(), 0) != 0 && errno != ENOENT)
                    throw Failure{"cannot remove " + quoted(path) + ": " + systemError(errno)};
            });
        };
    visit.leave = [&](Level *above, Level &done) {
        attempt(left, [&] {
            if (above)
                removeFolderNamed(above->self.get(), done.name, done.st, done.path);
            else
                removeFolderNamed(parent, name, done.st, done.path);
        });
    };
    walk(topLevel(folder, shown), rules, visit);
}

// Removes what a helper made and left in parent under name (a staging folder, an older copy
// taken out of the way), as far as it can; the rest waits for the next start.
void removeOwnLeftovers(int parent, const std::string &name, const std::string &shown)
{
    Fd folder = openFolderAt(parent, name);
    if (!folder.valid())
        return;
    Left ignored;
    try {
        removeTree(parent,
                   name,
                   folder.get(),
                   TreeRules{std::nullopt, true, std::nullopt},
                   shown,
                   &ignored);
    } catch (...) {
    }
}

// Opens the regular file name of folder for reading, or an invalid descriptor when it is something
// else now.
Fd openRegularAt(int folder, const std::string &name)
{
    Fd file(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.valid() && !S_ISREG(statOf(file.get()).st_mode))
        file.reset();
    return file;
}

// Gives the regular file name of folder to the user. A file with further hard links is shared with
// files elsewhere (another application's, or root's alone), so it is replaced by a copy that is
// the user's, and the other names keep the file as it was.
void giveFileTo(int folder, const std::string &name, const Account &user, const std::string &shown)
{
    Fd file = openRegularAt(folder, name);
    if (!file.valid())
        return;
    const struct stat st = statOf(file.get());
    if (st.st_nlink <= 1) {
        makeTheirs(file.get(), st.st_mode, user, quoted(shown));
        return;
    }
    const std::string copyName = "." + name.substr(0, NAME_MAX - 20) + ".unlinked";
    Fd copy(::openat(
        folder, copyName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy.valid())
        throw Failure{"cannot copy " + quoted(shown) + ": " + systemError(errno)};
    try {
        copyBytes(file.get(), copy.get(), shown);
        makeTheirs(copy.get(), st.st_mode, user, quoted(shown));
        setTimes(copy.get(), st);
        must(::renameat(folder, copyName.c_str(), folder, name.c_str()),
             "replace " + quoted(shown));
    } catch (...) {
        ::unlinkat(folder, copyName.c_str(), 0);
        throw;
    }
}

// Gives every entry below folder, then folder itself, to the user, children first, so that the
// user can change nothing that is still to be walked; drops set-user-ID, set-group-ID and sticky
// bits on the way. Goes on past what cannot be given, which it returns.
Left giveTreeTo(int folder, const Account &user, const std::string &shown)
{
    Left left;
    Visit visit;
    visit.other =
        [&](Level &level, const std::string &name, const std::string &path, const struct stat &st) {
            attempt(&left, [&] {
                if (S_ISREG(st.st_mode))
                    giveFileTo(level.self.get(), name, user, path);
                else
                    must(::fchownat(level.self.get(),
                                    name.c_str(),
                                    user.first,
                                    user.second,
                                    AT_SYMLINK_NOFOLLOW),
                         "give away " + quoted(path));
            });
        };
    visit.leave = [&](Level *, Level &done) {
        attempt(&left,
                [&] { makeTheirs(done.self.get(), done.st.st_mode, user, quoted(done.path)); });
    };
    walk(topLevel(folder, shown), TreeRules{std::nullopt, true, std::nullopt}, visit);
    return left;
}

// Gives the owner read and write rights (and search rights on folders) in the tree. Files with
// further hard links are shared with files elsewhere and keep their modes.
void grantOwner(int folder, const std::string &shown)
{
    const auto grantFolder = [](int fd, const struct stat &st, const std::string &path) {
        must(::fchmod(fd, (st.st_mode & 07777) | S_IRWXU), "change the mode of " + quoted(path));
    };
    grantFolder(folder, statOf(folder), shown);
    Visit visit;
    visit.enter = [&](Level &, Level &child) {
        grantFolder(child.self.get(), child.st, child.path);
    };
    visit.other =
        [](Level &level, const std::string &name, const std::string &path, const struct stat &) {
            Fd file = openRegularAt(level.self.get(), name);
            if (!file.valid())
                return;
            const struct stat real = statOf(file.get());
            if (real.st_nlink > 1)
                return;
            must(::fchmod(file.get(),
                          (real.st_mode & 07777) | S_IRUSR | S_IWUSR |
                              ((real.st_mode & 0111) ? S_IXUSR : 0)),
                 "change the mode of " + quoted(path));
        };
    walk(topLevel(folder, shown), TreeRules{std::nullopt, true, std::nullopt}, visit);
}

// "" when the bundle open at fd, known to the user as shown, may be copied with administrator
// rights for user: all its entries user's or all the administrator's, only folders and regular
// files, none writable by others than the owner, none set-user-ID, set-group-ID or sticky. Read
// with the rights of readAs.
std::string whyNotCopyableAt(int fd, const std::string &shown, uid_t user, uid_t administrator,
                             const std::optional<Account> &readAs)
{
    try {
        const struct stat st = statOf(fd);
        if (st.st_uid != user && st.st_uid != 0 && st.st_uid != administrator)
            return quoted(shown) + " belongs neither to you nor to the administrator";
        if (std::string why = whyNotBundleEntry(st, st.st_uid, shown); !why.empty())
            return why;
        checkTree(fd, TreeRules{st.st_uid, false, std::nullopt, readAs}, shown);
    } catch (const Refusal &refusal) {
        return refusal.why;
    } catch (const Failure &failure) {
        return failure.text;
    }
    return {};
}

// Staging folders: hidden, named after the bundle they will become, with an unpredictable end. An
// older copy that a new one replaced waits under its staging name until it has gone to the Trash.
const char kStagingTag[] = ".partial-";
const size_t kStagingRandom = 6;

std::string stagingName(const std::string &name)
{
    unsigned char random[kStagingRandom];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
        throw Failure{"no random numbers: " + systemError(errno)};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (const unsigned char byte : random)
        suffix.push_back(digits[byte % 36]);
    return "." + name.substr(0, NAME_MAX - 20) + kStagingTag + suffix;
}

bool isStagingName(const std::string &name)
{
    const size_t tag = name.rfind(kStagingTag);
    if (name.size() < 2 || name[0] != '.' || tag == std::string::npos ||
        name.size() != tag + std::strlen(kStagingTag) + kStagingRandom ||
        !endsWith(name.substr(0, tag), ".app"))
        return false;
    return std::all_of(name.begin() + long(tag + std::strlen(kStagingTag)), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    });
}

// The CFBundleIdentifier of the bundle whose folder is open at bundle, read from its
// Contents/Info.plist through descriptors; "" when it has none that can be read.
std::string bundleIdentifier(int bundle)
{
    Fd contents = openFolderAt(bundle, "Contents");
    if (!contents.valid())
        return {};
    Fd info = openRegularAt(contents.get(), "Info.plist");
    if (!info.valid())
        return {};
    // An Info.plist is a few kilobytes; a larger one is no bundle of ours.
    std::string text(256 * 1024, '\0');
    size_t size = 0;
    for (;;) {
        const ssize_t n = ::read(info.get(), text.data() + size, text.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        size += size_t(n);
        if (size == text.size())
            return {};
    }
    text.resize(size);
    return bundleIdentifierIn(text);
}

// The path quoted for a shell, for a command the user is told to run.
std::string shellQuoted(const std::string &path)
{
    std::string out = "'";
    for (const char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The note for the user when the new copy is installed but some of the older one is left
// behind: what, and how an administrator removes it.
std::string leftBehind(const std::string &what, const Left &left, const std::string &removable)
{
    std::string text = "The new version is installed. " + what;
    const size_t shown = std::min<size_t>(left.size(), 10);
    for (size_t i = 0; i < shown; ++i)
        text += (i == 0 ? " " : "; ") + left[i];
    if (left.size() > shown)
        text += "; and " + std::to_string(left.size() - shown) + " more";
    return text + ". An administrator can remove it with: sudo rm -rf -- " + shellQuoted(removable);
}

// A point where the helper's test build stops when a test asks, so that the test can change
// something or end the helper exactly there. The installed helper has none.
void pauseAt([[maybe_unused]] const char *step)
{
#ifdef GLARVIN_INSTALL_HELPER_PAUSE_POINTS
    const char *wanted = std::getenv("GLARVIN_HELPER_PAUSE_AT");
    const char *note = std::getenv("GLARVIN_HELPER_PAUSED");
    if (!wanted || !note || std::strcmp(wanted, step) != 0)
        return;
    if (FILE *f = std::fopen(note, "w")) {
        std::fprintf(f, "%d\n", int(::getpid()));
        std::fclose(f);
    }
    ::raise(SIGSTOP);
#endif
}

// The steps of one install, in the only order they may come: the bundle is copied into a staging
// folder; when an older copy is in the way it is made the owner's (chmod), swapped with the staged
// copy and taken to the Trash (mv); then the installed bundle may be removed (rm).
enum class Step { Start, Staged, Installed, Done };

class Service
{
public:
    explicit Service(const Policy &policy)
        : m_policy(policy)
        , m_user(policy.user, policy.group)
    {}
    ~Service() { dropStaging(); }
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    bool done() const { return m_step == Step::Done; }

    // Runs a request; throws Refusal, Failure or Note.
    void run(const std::string &tool, const std::vector<std::string> &args)
    {
        if (tool == "/bin/chmod")
            return resetPermissions(args);
        if (tool == "/bin/mv")
            return moveToTrash(args);
        if (tool == "/bin/cp")
            return install(args);
        if (tool == "/bin/rm")
            return removeInstalledBundle(args);
        throw Refusal{"the tool is not allowed: " + tool};
    }

    // A staging folder that is no longer needed goes (a refused or failed update).
    void dropStaging()
    {
        if (m_step != Step::Staged)
            return;
        try {
            const Folder apps = openApplications(m_policy);
            removeOwnLeftovers(apps.self.get(), m_staging, m_policy.applications + "/" + m_staging);
        } catch (...) {
            // Found and removed at the next start.
        }
        m_stagingLock.reset();
        m_step = Step::Done;
    }

private:
    static void expect(const std::vector<std::string> &args,
                       std::initializer_list<const char *> options, size_t paths, const char *usage)
    {
        bool ok = args.size() == options.size() + paths;
        size_t i = 0;
        for (const char *option : options) {
            if (!ok)
                break;
            ok = args[i++] == option;
        }
        if (!ok)
            throw Refusal{usage};
    }

    // The older copy that the staged install replaces, named by path inside the Applications
    // folder: a real folder, never a link, and this program.
    Fd olderCopy(const Folder &apps, const std::string &path)
    {
        const std::string name = childName(path, m_policy.applications, "the Applications folder");
        if (m_step != Step::Staged)
            throw Refusal{"only an older copy that this install replaces can be changed, not " +
                          quoted(path)};
        if (name != m_target)
            throw Refusal{quoted(path) + " is not the copy this install replaces"};
        const auto st = entryStat(apps.self.get(), name);
        if (!st)
            throw Failure{quoted(path) + ": " + systemError(ENOENT)};
        if (S_ISLNK(st->st_mode))
            throw Refusal{quoted(path) + " is a symbolic link"};
        if (!S_ISDIR(st->st_mode))
            throw Refusal{quoted(path) + " is not a folder"};
        Fd copy = openFolderAt(apps.self.get(), name);
        if (!copy.valid())
            throw Refusal{quoted(path) + ": " + systemError(errno)};
        if (bundleIdentifier(copy.get()) != m_policy.identifier)
            throw Refusal{quoted(path) + " is not a copy of this program"};
        return copy;
    }

    void resetPermissions(const std::vector<std::string> &args)
    {
        expect(args, {"-R", "u+rwX", "--"}, 1, "chmod takes only -R u+rwX -- <path>");
        const Folder apps = openApplications(m_policy);
        Fd copy = olderCopy(apps, args[3]);
        grantOwner(copy.get(), args[3]);
    }

    void moveToTrash(const std::vector<std::string> &args)
    {
        expect(args, {"-f", "--"}, 2, "mv takes only -f -- <path> <trash path>");
        const Folder apps = openApplications(m_policy);
        Fd old = olderCopy(apps, args[2]);
        const Folder trash = openTrash(m_policy);
        const std::string target = childName(args[3], m_policy.trash, "your Trash");
        if (entryStat(trash.self.get(), target))
            throw Refusal{"the target " + quoted(args[3]) + " exists already"};
        const TreeRules rules{std::nullopt, true, std::nullopt};
        checkTree(old.get(), rules, args[2]);
        // Held while the older copy waits under a hidden name, so that another helper's start
        // leaves it be.
        if (::flock(old.get(), LOCK_EX | LOCK_NB) != 0)
            throw Failure{"cannot move " + quoted(args[2]) + ": another install is using it"};

        pauseAt("swapping");
        // One rename puts the new copy in place and the older one under the staging name, so that
        // the name holds a copy that starts at every moment, also when the helper is ended here.
        if (::renameat2(apps.self.get(),
                        m_staging.c_str(),
                        apps.self.get(),
                        m_target.c_str(),
                        RENAME_EXCHANGE) != 0)
            throw Failure{"cannot move the new copy into place: " + systemError(errno)};
        installed(apps);
        pauseAt("swapped");
        if (std::string note = takeToTrash(apps, old.get(), trash, target, args[3]); !note.empty())
            throw Note{note};
    }

    // Takes the older copy, open at old and waiting under the staging name, to target in the Trash
    // and gives it to the user, last. "" when all of it is there and the user's, else the note
    // that says what is left where.
    std::string takeToTrash(const Folder &apps, int old, const Folder &trash,
                            const std::string &target, const std::string &shownTarget)
    {
        const std::string hidden = m_policy.applications + "/" + m_staging;
        if (::renameat2(apps.self.get(),
                        m_staging.c_str(),
                        trash.self.get(),
                        target.c_str(),
                        RENAME_NOREPLACE) == 0) {
            pauseAt("trashed");
            Left left;
            attempt(&left, [&] { left = giveTreeTo(old, m_user, shownTarget); });
            if (left.empty())
                return {};
            return leftBehind("The older copy is in your Trash, but not all of it could be made "
                              "yours, so you cannot remove it:",
                              left,
                              shownTarget);
        }
        const int error = errno;
        const TreeRules rules{std::nullopt, true, std::nullopt};
        if (error != EXDEV)
            return leftBehind("The older copy could not be moved to your Trash and is left as " +
                                  quoted(hidden) + ":",
                              {systemError(error)},
                              hidden);
        // The Trash is on another file system: a copy there that is the user's, then the older
        // copy goes.
        Left left;
        attempt(&left, [&] {
            must(::mkdirat(trash.self.get(), target.c_str(), 0700),
                 "create " + quoted(shownTarget));
            Fd moved = openFolderAt(trash.self.get(), target);
            if (!moved.valid())
                throw Failure{"cannot open " + quoted(shownTarget) + ": " + systemError(errno)};
            try {
                copyTree(old, moved.get(), rules, m_user, shownTarget);
            } catch (...) {
                removeOwnLeftovers(trash.self.get(), target, shownTarget);
                throw;
            }
        });
        if (!left.empty())
            return leftBehind("The older copy could not be copied to your Trash and is left as " +
                                  quoted(hidden) + ":",
                              left,
                              hidden);
        pauseAt("copied");
        attempt(&left, [&] { removeTree(apps.self.get(), m_staging, old, rules, hidden, &left); });
        if (left.empty())
            return {};
        return leftBehind("The older copy is in your Trash, but some of it could not be removed "
                          "from the Applications folder and is left in " +
                              quoted(hidden) + ":",
                          left,
                          hidden);
    }

    // The staged copy is at the installed name now: written to the disk with the folder's entry.
    void installed(const Folder &apps)
    {
        m_stagingLock.reset();
        m_step = Step::Installed;
        ::fsync(apps.self.get());
    }

    void install(const std::vector<std::string> &args)
    {
        expect(args,
               {"-R", "-P", "--preserve=mode,timestamps", "--"},
               2,
               "cp takes only -R -P --preserve=mode,timestamps -- <bundle> <target>");
        if (m_step != Step::Start)
            throw Refusal{"this run has installed once already"};
        const Folder source = openBundle(args[4]);
        const struct stat top = statOf(source.self.get());
        const Folder apps = openApplications(m_policy);
        if (childName(args[5], m_policy.applications, "the Applications folder") != source.name)
            throw Refusal{"the target " + quoted(args[5]) + " is not named as the bundle"};
        if (std::string why = whyNotCopyableAt(
                source.self.get(), args[4], m_user.first, m_policy.trustedOwner, m_user);
            !why.empty())
            throw Refusal{why};
        const TreeRules rules{top.st_uid, false, std::nullopt, m_user};

        const std::string staging = stagingName(source.name);
        must(::mkdirat(apps.self.get(), staging.c_str(), 0700),
             "create a folder in " + quoted(m_policy.applications));
        Fd copy = openFolderAt(apps.self.get(), staging);
        try {
            // Held while the staging folder is in use, so another helper's start leaves it be.
            if (!copy.valid() || ::flock(copy.get(), LOCK_EX | LOCK_NB) != 0)
                throw Failure{systemError(errno)};
            pauseAt("copying");
            copyTree(source.self.get(), copy.get(), rules, std::nullopt, args[4]);
            // What is installed is the copy, which only root can change: its identifier counts,
            // whatever the bundle's files became after they were checked.
            if (bundleIdentifier(copy.get()) != m_policy.identifier)
                throw Refusal{quoted(args[4]) + " is not a copy of this program"};
        } catch (...) {
            removeOwnLeftovers(apps.self.get(), staging, m_policy.applications + "/" + staging);
            m_step = Step::Done;
            throw;
        }
        m_staging = staging;
        m_stagingLock = std::move(copy);
        m_target = source.name;
        m_step = Step::Staged;
        m_installed = args[4];
        m_installedId = std::make_pair(top.st_dev, top.st_ino);
        // Nothing in the way: the copy goes into place now; else the mv of the older copy puts it
        // there.
        if (entryStat(apps.self.get(), m_target))
            return;
        must(::renameat2(apps.self.get(),
                         m_staging.c_str(),
                         apps.self.get(),
                         m_target.c_str(),
                         RENAME_NOREPLACE),
             "move the copy into place");
        installed(apps);
    }

    void removeInstalledBundle(const std::vector<std::string> &args)
    {
        expect(args,
               {"-r", "--one-file-system", "--preserve-root", "--"},
               1,
               "rm takes only -r --one-file-system --preserve-root -- <bundle>");
        if (m_step != Step::Installed || args[4] != m_installed)
            throw Refusal{"only the bundle installed by this run can be removed, not " +
                          quoted(args[4])};
        m_step = Step::Done;
        const Folder bundle = openBundle(args[4]);
        const struct stat top = statOf(bundle.self.get());
        if (std::make_pair(top.st_dev, top.st_ino) != m_installedId)
            throw Refusal{quoted(args[4]) + " is no longer the bundle that was installed"};
        const TreeRules rules{top.st_uid, true, top.st_dev, m_user};
        checkTree(bundle.self.get(), rules, args[4]);
        pauseAt("removing");
        // Removed through the descriptors just checked, and with the user's rights when the bundle
        // is the user's: a name swapped meanwhile leads nowhere the user could not go.
        const bool users = top.st_uid == m_user.first;
        as(users ? std::optional<Account>(m_user) : std::nullopt, [&] {
            removeTree(
                bundle.parent.get(), bundle.name, bundle.self.get(), rules, args[4], nullptr);
        });
    }

    // A bundle of this program at path, reached with the user's rights and without links: a
    // folder named *.app with an Info.plist carrying our identifier.
    Folder openBundle(const std::string &path)
    {
        const FileSystemIdentity identity(m_user.first, m_user.second);
        Folder bundle = openPath(path, [](const std::string &, const struct stat &) {});
        if (!endsWith(bundle.name, ".app") || bundle.name == ".app")
            throw Refusal{quoted(path) + " is no application"};
        Fd contents = openFolderAt(bundle.self.get(), "Contents");
        if (!contents.valid())
            throw Refusal{quoted(path) + " is no application: it has no Contents folder"};
        openFileAt(contents.get(), "Info.plist", path + "/Contents/Info.plist");
        if (bundleIdentifier(bundle.self.get()) != m_policy.identifier)
            throw Refusal{quoted(path) + " is not a copy of this program"};
        return bundle;
    }

    const Policy &m_policy;
    const Account m_user;
    Step m_step = Step::Start;
    std::string m_staging;
    Fd m_stagingLock;
    std::string m_target;
    std::string m_installed;
    std::pair<dev_t, ino_t> m_installedId;
};
// The longest request: cp with its four options and two paths.
const size_t kMostFields = 7;

enum class Read { Request, End, TooLong };

// Reads one request; a field longer than a path may be, or more fields than any request has, ends
// the reading.
Read readRequest(FILE *in, std::vector<std::string> &fields)
{
    fields.clear();
    std::string current;
    for (;;) {
        const int c = std::getc(in);
        if (c == EOF)
            return Read::End;
        if (c != 0) {
            if (current.size() >= PATH_MAX)
                return Read::TooLong;
            current.push_back(char(c));
            continue;
        }
        if (current.empty()) {
            if (fields.empty())
                return Read::End;
            return Read::Request;
        }
        if (fields.size() == kMostFields)
            return Read::TooLong;
        fields.push_back(current);
        current.clear();
    }
}

// Lifts the limits that could end the helper in the middle of a copy, as far as it may, clears the
// interval timers it may have inherited and ignores the signals that would end it: a file size
// limit that stays then fails a write ("File too large"), and the copy is removed.
void liftLimits()
{
    for (const int signal : {SIGXFSZ,
                             SIGXCPU,
                             SIGPIPE,
                             SIGHUP,
                             SIGINT,
                             SIGQUIT,
                             SIGTSTP,
                             SIGTTIN,
                             SIGTTOU,
                             SIGALRM,
                             SIGVTALRM,
                             SIGPROF})
        ::signal(signal, SIG_IGN);
    const struct itimerval off = {};
    for (const int timer : {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF})
        ::setitimer(timer, &off, nullptr);
    for (const int limit :
         {RLIMIT_FSIZE, RLIMIT_CPU, RLIMIT_AS, RLIMIT_DATA, RLIMIT_NOFILE, RLIMIT_STACK}) {
        struct rlimit current;
        if (::getrlimit(limit, &current) != 0)
            continue;
        // Each folder level of a walk holds a descriptor; the kernel caps how many a process has.
        const rlim_t wanted =
            limit == RLIMIT_NOFILE ? std::max<rlim_t>(current.rlim_max, 4096) : RLIM_INFINITY;
        const struct rlimit lifted = {wanted, wanted};
        if (::setrlimit(limit, &lifted) != 0) {
            // Without the right to raise the hard limit, the soft one goes up to it.
            const struct rlimit soft = {current.rlim_max, current.rlim_max};
            ::setrlimit(limit, &soft);
        }
    }
}

// Removes what a helper cut short has left in the Applications folder: hidden folders named as
// staging folders are (a copy not yet in place, or an older copy taken out of the way), of the
// Applications folder's owner, that no running helper holds. A copy at an installed name is never
// touched.
void removeStaleStaging(const Policy &policy)
{
    const Folder apps = openApplications(policy);
    const uid_t owner = statOf(apps.self.get()).st_uid;
    for (const std::string &name : entriesOf(apps.self.get())) {
        if (!isStagingName(name))
            continue;
        Fd folder = openFolderAt(apps.self.get(), name);
        if (!folder.valid() || statOf(folder.get()).st_uid != owner ||
            ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        removeOwnLeftovers(apps.self.get(), name, policy.applications + "/" + name);
    }
}

} // namespace

std::string whyNotCopyable(const std::string &bundle, uid_t user)
{
    struct stat st;
    if (::lstat(bundle.c_str(), &st) != 0)
        return quoted(bundle) + ": " + systemError(errno);
    if (S_ISLNK(st.st_mode))
        return quoted(bundle) + " is a symbolic link";
    const Fd folder(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return quoted(bundle) + ": " + systemError(errno);
    return whyNotCopyableAt(folder.get(), bundle, user, 0, std::nullopt);
}

void reply(int output, const std::string &text, int status)
{
    std::string frames;
    if (!text.empty())
        frames = "D " + std::to_string(text.size()) + "\n" + text;
    frames += "E " + std::to_string(status) + "\n";
    writeAll(output, frames.data(), frames.size());
}

std::string checkPolicy(const Policy &policy)
{
    try {
        openApplications(policy);
        return {};
    } catch (const Refusal &refusal) {
        return refusal.why;
    } catch (const Failure &failure) {
        return failure.text;
    }
}

std::string takeInvokingUser(Policy &policy)
{
    // Only a helper that runs as root on the elevation program's behalf takes the user from it.
    uid_t user = ::getuid();
    if (::geteuid() == 0 && user == 0) {
        if (const char *text = std::getenv("PKEXEC_UID")) {
            char *end = nullptr;
            errno = 0;
            const unsigned long value = std::strtoul(text, &end, 10);
            if (errno != 0 || end == text || *end != 0 || value > 0xfffffffeUL)
                return "the invoking user is unknown";
            user = uid_t(value);
        }
    }
    const struct passwd *account = ::getpwuid(user);
    if (!account || !account->pw_dir || account->pw_dir[0] != '/')
        return "the invoking user has no home folder";
    policy.user = user;
    policy.group = account->pw_gid;
    if (policy.trash.empty()) {
        policy.home = account->pw_dir;
        policy.trash = policy.home + kTrashInHome;
    }
    // The user's own groups, for reading what the user names with the user's rights.
    if (::geteuid() == 0 && user != 0) {
        std::vector<gid_t> groups(64);
        int count = int(groups.size());
        if (::getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count) < 0) {
            groups.resize(size_t(count));
            if (::getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count) < 0)
                return "the groups of the invoking user cannot be read";
        }
        if (::setgroups(size_t(count), groups.data()) != 0)
            return "cannot take on the groups of the invoking user: " + systemError(errno);
    }
    return {};
}

int run(Policy policy)
{
    liftLimits();
    std::string problem = takeInvokingUser(policy);
    if (problem.empty())
        problem = checkPolicy(policy);
    if (!problem.empty()) {
        reply(1, "Refused: " + problem + "\n", kRefusedStatus);
        return 2;
    }
    try {
        removeStaleStaging(policy);
    } catch (...) {
        // What cannot be removed now is tried again at the next start.
    }
    static const char ready[] = "READY\n";
    if (!writeAll(1, ready, sizeof ready - 1))
        return 2;
    serve(policy, 0, 1);
    return 0;
}

void serve(const Policy &policy, int input, int output)
{
    FILE *in = ::fdopen(::dup(input), "rb");
    if (!in)
        return;
    Service service(policy);
    std::vector<std::string> fields;
    for (;;) {
        const Read read = readRequest(in, fields);
        if (read == Read::End)
            break;
        if (read == Read::TooLong) {
            reply(output,
                  "Refused: the request is longer than any this helper takes; it serves no more\n",
                  kRefusedStatus);
            break;
        }
        const std::string tool = fields.front();
        const std::vector<std::string> args(fields.begin() + 1, fields.end());
        try {
            service.run(tool, args);
            reply(output, {}, 0);
        } catch (const Note &note) {
            reply(output, note.text + "\n", kInstalledWithNoteStatus);
        } catch (const Refusal &refusal) {
            // A refused or failed request ends the run: a caller gets no second try at a race.
            reply(output, "Refused: " + refusal.why + "\n", kRefusedStatus);
            break;
        } catch (const Failure &failure) {
            reply(output, failure.text + "\n", 1);
            break;
        } catch (const std::exception &error) {
            reply(output, std::string("The install helper stopped: ") + error.what() + "\n", 1);
            break;
        }
        // One install per run: once its bundle is removed, the helper ends.
        if (service.done())
            break;
    }
    std::fclose(in);
}

} // namespace installhelper
