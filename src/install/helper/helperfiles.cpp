#include "helperfiles.h"

#include "plistidentifier.h"

#include <dirent.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace installhelper {

void Fd::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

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

bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool plainName(const std::string &name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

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

bool sameMount(int a, int b)
{
    struct statx one, other;
    if (::statx(a, "", AT_EMPTY_PATH, STATX_MNT_ID, &one) != 0 ||
        ::statx(b, "", AT_EMPTY_PATH, STATX_MNT_ID, &other) != 0 ||
        (one.stx_mask & other.stx_mask & STATX_MNT_ID) == 0)
        return false;
    return one.stx_mnt_id == other.stx_mnt_id;
}

bool outOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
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

namespace {

#ifdef GLARVIN_INSTALL_HELPER_PAUSE_POINTS
// The test build's listing ends with an I/O error, as a failing disk's does, where it comes to the
// entry a test names (GLARVIN_HELPER_LISTING_FAILS_AT).
dirent *nextEntry(DIR *dir)
{
    dirent *entry = ::readdir(dir);
    const char *failsAt = std::getenv("GLARVIN_HELPER_LISTING_FAILS_AT");
    if (entry && failsAt && std::strcmp(entry->d_name, failsAt) == 0) {
        errno = EIO;
        return nullptr;
    }
    return entry;
}
#else
dirent *nextEntry(DIR *dir)
{
    return ::readdir(dir);
}
#endif

} // namespace

int listFolder(int folder, std::vector<std::string> &names)
{
    names.clear();
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return errno;
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    ::rewinddir(dir);
    int error = 0;
    for (;;) {
        // readdir answers null both at the end and on an error, which only errno tells apart.
        errno = 0;
        const dirent *entry = nextEntry(dir);
        if (!entry) {
            error = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return error;
}

std::vector<std::string> entriesOf(int folder, const std::string &shown)
{
    std::vector<std::string> names;
    if (const int error = listFolder(folder, names); error != 0)
        throw Failure{"cannot read " + (shown.empty() ? std::string("a folder") : quoted(shown)) +
                      ": " + systemError(error)};
    return names;
}

Fd openFileAt(int folder, const std::string &name, const std::string &shown)
{
    Fd fd(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (outOfDescriptors(errno))
            throw Failure{"cannot read " + quoted(shown) + ": " + systemError(errno)};
        throw Refusal{quoted(shown) + ": " + systemError(errno)};
    }
    if (!S_ISREG(statOf(fd.get()).st_mode))
        throw Refusal{quoted(shown) + " is not a regular file or folder"};
    return fd;
}

Folder openPath(const std::string &path,
                const std::function<void(const std::string &walked, const struct stat &)> &check)
{
    const auto parts = components(path);
    if (!parts)
        throw Refusal{quoted(path) + " is no plain absolute path"};
    Folder folder;
    folder.self = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.self.valid())
        throw Failure{"cannot open " + quoted("/") + ": " + systemError(errno)};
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
            if (outOfDescriptors(errno))
                throw Failure{"cannot open " + quoted(walked) + ": " + systemError(errno)};
            throw Refusal{quoted(walked) + ": " + systemError(errno)};
        }
        check(walked, statOf(next.get()));
        folder.parent = std::move(folder.self);
        folder.self = std::move(next);
        folder.name = part;
    }
    return folder;
}

FileSystemIdentity::FileSystemIdentity(const Account &account)
    : m_user(uid_t(::setfsuid(account.first)))
    , m_group(gid_t(::setfsgid(account.second)))
{
    if (uid_t(::setfsuid(uid_t(-1))) != account.first ||
        gid_t(::setfsgid(gid_t(-1))) != account.second) {
        restore();
        throw Failure{"cannot take on the file-system identity of user " +
                      std::to_string(account.first)};
    }
}

void FileSystemIdentity::restore()
{
    ::setfsuid(m_user);
    ::setfsgid(m_group);
}

namespace {

// Deeper than any application's folders go; a walk refuses a tree that goes further, so that the
// descriptors it holds, one per level, stay few.
const size_t kMostLevels = 128;

// Whether the entry name of folder (the folder itself for "") carries the immutable or append-only
// flag, which not even root can change it past.
bool isImmutable(int folder, const std::string &name)
{
    struct statx sx;
    const int flags = AT_SYMLINK_NOFOLLOW | (name.empty() ? AT_EMPTY_PATH : 0);
    if (::statx(folder, name.c_str(), flags, STATX_BASIC_STATS, &sx) != 0)
        return false;
    return (sx.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
}

// The failure of a change to the entry name of folder ("" for the folder itself), known to the
// user as shown, with errno as the change left it; it names the item whose flag caused it.
Failure changeFailed(const std::string &what, int folder, const std::string &name,
                     const std::string &shown, const std::string &folderShown)
{
    const int error = errno;
    Failure failure{"cannot " + what + " " + quoted(shown) + ": " + systemError(error)};
    if (error == EPERM) {
        if (isImmutable(folder, name))
            failure.immutable = shown;
        else if (!name.empty() && isImmutable(folder, {}))
            failure.immutable = folderShown;
    }
    return failure;
}

// Checks an entry against the rules; inAccounts tells that it lies below a folder of the
// account's (see TreeRules::accountsOwn), where every entry must be the account's.
void checkEntry(const TreeRules &rules, const struct stat &st, const std::string &shown,
                bool inAccounts)
{
    std::optional<uid_t> owner = rules.owner;
    if (rules.accountsOwn && (inAccounts || st.st_uid == rules.accountsOwn->first))
        owner = rules.accountsOwn->first;
    if (S_ISLNK(st.st_mode)) {
        if (!rules.linksAllowed)
            throw Refusal{quoted(shown) + " is a symbolic link"};
    } else if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        throw Refusal{quoted(shown) + " is not a regular file or folder"};
    } else if (owner) {
        if (std::string why = whyNotBundleEntry(st, *owner, shown); !why.empty())
            throw Refusal{why};
    }
    if (owner && S_ISLNK(st.st_mode) && st.st_uid != *owner)
        throw Refusal{quoted(shown) + " does not belong to the bundle's owner"};
    if (rules.device && st.st_dev != *rules.device)
        throw Refusal{quoted(shown) + " lies on another file system"};
}

// Opens the sub-folder name of folder and checks it again on its own descriptor, so that a folder
// swapped in after the first check is caught.
Fd openCheckedFolder(int folder, const std::string &name, const TreeRules &rules,
                     const std::string &shown, struct stat *st, bool inAccounts)
{
    Fd child = openFolderAt(folder, name);
    if (!child.valid()) {
        if (outOfDescriptors(errno))
            throw Failure{"cannot open " + quoted(shown) + ": " + systemError(errno)};
        throw Refusal{quoted(shown) + ": " + systemError(errno)};
    }
    *st = statOf(child.get());
    checkEntry(rules, *st, shown, inAccounts);
    return child;
}

Fd duplicate(int fd)
{
    Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.valid())
        throw Failure{"cannot open a folder again: " + systemError(errno)};
    return copy;
}

void setTimes(int fd, const struct stat &st)
{
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
}

// The mode an account's copy or given item gets: the item's, less any set-user-ID, set-group-ID
// and sticky bits, with full rights for the owner (read and write, search on folders), so that the
// account can empty the Trash of it.
mode_t theirMode(mode_t mode)
{
    const mode_t owner =
        S_ISDIR(mode) ? S_IRWXU : S_IRUSR | S_IWUSR | ((mode & 0111) != 0 ? S_IXUSR : 0);
    return (mode & 0777) | owner;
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

// Gives the file or folder open at fd to the account with theirMode; shown names it.
void makeTheirs(int fd, mode_t mode, const Account &account, const std::string &shown)
{
    if (::fchown(fd, account.first, account.second) != 0)
        throw changeFailed("give away", fd, {}, shown, shown);
    if (::fchmod(fd, theirMode(mode)) != 0)
        throw changeFailed("change the mode of", fd, {}, shown, shown);
}

// Opens the regular file name of folder for reading; an invalid descriptor, with errno set, when
// it cannot be opened, or (errno 0) when it is something else now.
Fd openRegularAt(int folder, const std::string &name)
{
    Fd file(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.valid() && !S_ISREG(statOf(file.get()).st_mode)) {
        file.reset();
        errno = 0;
    }
    return file;
}

// Gives the regular file name of folder to the account. A file with further hard links is shared
// with files elsewhere (another application's, or root's alone), so it is replaced by a copy that
// is the account's, and the other names keep the file as it was. A file that is gone needs
// nothing; one that cannot be opened is a failure, never passed over.
void giveFileTo(int folder, const std::string &name, const Account &account,
                const std::string &shown)
{
    pauseAt("giving");
    Fd file = openRegularAt(folder, name);
    if (!file.valid()) {
        if (errno == ENOENT)
            return;
        throw Failure{
            "cannot give away " + quoted(shown) + ": " +
            (errno == 0 ? std::string("it was replaced by another item") : systemError(errno))};
    }
    const struct stat st = statOf(file.get());
    if (st.st_nlink <= 1) {
        makeTheirs(file.get(), st.st_mode, account, shown);
        return;
    }
    const std::string copyName = "." + name.substr(0, NAME_MAX - 20) + ".unlinked";
    Fd copy(::openat(
        folder, copyName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy.valid())
        throw Failure{"cannot copy " + quoted(shown) + ": " + systemError(errno)};
    try {
        copyBytes(file.get(), copy.get(), shown);
        makeTheirs(copy.get(), st.st_mode, account, shown);
        setTimes(copy.get(), st);
        must(::renameat(folder, copyName.c_str(), folder, name.c_str()),
             "replace " + quoted(shown));
    } catch (...) {
        ::unlinkat(folder, copyName.c_str(), 0);
        throw;
    }
}

// Removes the folder name of parent, once it is empty, when it is still the folder that was walked.
void removeFolderNamed(int parent, const std::string &name, const struct stat &walked,
                       const std::string &shown, const std::string &parentShown)
{
    const auto now = entryStat(parent, name);
    if (!now)
        return;
    if (!S_ISDIR(now->st_mode) || now->st_dev != walked.st_dev || now->st_ino != walked.st_ino)
        throw Failure{"cannot remove " + quoted(shown) + ": it was replaced by another item"};
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        throw changeFailed("remove", parent, name, shown, parentShown);
}

// The account whose folder st is, when the rules walk such folders with its identity.
std::optional<Account> accountOf(const TreeRules &rules, const struct stat &st)
{
    if (rules.accountsOwn && st.st_uid == rules.accountsOwn->first)
        return rules.accountsOwn;
    return std::nullopt;
}

// The identity the entries of level are read with.
const std::optional<Account> &readerOf(const Level &level, const TreeRules &rules)
{
    return level.as ? level.as : rules.readAs;
}

} // namespace

Level topLevel(int fd, const std::string &path)
{
    Level top;
    top.self = duplicate(fd);
    top.path = path;
    top.st = statOf(fd);
    return top;
}

void walk(Level top, const TreeRules &rules, const Visit &visit)
{
    std::vector<Level> stack;
    if (rules.accountsOwn) {
        checkEntry(rules, top.st, top.path, false);
        top.as = accountOf(rules, top.st);
    }
    top.names = entriesOf(top.self.get(), top.path);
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
        try {
            const auto st =
                as(readerOf(level, rules), [&] { return entryStat(level.self.get(), name); });
            if (!st)
                continue;
            checkEntry(rules, *st, path, level.as.has_value());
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
            child.as = level.as ? level.as : accountOf(rules, *st);
            child.self = as(readerOf(child, rules), [&] {
                return openCheckedFolder(
                    level.self.get(), name, rules, path, &child.st, child.as.has_value());
            });
            if (visit.enter)
                visit.enter(level, child);
            child.names = entriesOf(child.self.get(), child.path);
            stack.push_back(std::move(child));
        } catch (const Refusal &refusal) {
            if (!visit.refused)
                throw;
            visit.refused(refusal.why);
        }
    }
}

void checkTree(int folder, const TreeRules &rules, const std::string &shown)
{
    walk(topLevel(folder, shown), rules, {});
}

void must(int result, const std::string &what)
{
    if (result != 0)
        throw Failure{"cannot " + what + ": " + systemError(errno)};
}

void copyTree(int from, int to, const TreeRules &rules, const std::optional<Account> &writeAs,
              const std::string &shown)
{
    Level top = topLevel(from, shown);
    top.copy = duplicate(to);
    const auto finish = [&](int copy, const struct stat &real, const std::string &path) {
        as(writeAs, [&] {
            must(::fchmod(copy, writeAs ? theirMode(real.st_mode) : real.st_mode & 0755),
                 "change the mode of " + quoted(path));
            setTimes(copy, real);
        });
        flush(copy, path);
    };
    Visit visit;
    visit.enter = [&](Level &parent, Level &child) {
        as(writeAs, [&] {
            must(::mkdirat(parent.copy.get(), child.name.c_str(), 0700),
                 "create " + quoted(child.path));
            child.copy = openFolderAt(parent.copy.get(), child.name);
        });
        if (!child.copy.valid())
            throw Failure{"cannot open " + quoted(child.path) + ": " + systemError(errno)};
        pauseAt("copy");
    };
    visit.other = [&](Level &parent,
                      const std::string &name,
                      const std::string &path,
                      const struct stat &st) {
        if (S_ISLNK(st.st_mode)) {
            std::vector<char> text(size_t(st.st_size) + 1);
            const ssize_t n = as(readerOf(parent, rules), [&] {
                return ::readlinkat(parent.self.get(), name.c_str(), text.data(), text.size());
            });
            if (n < 0 || size_t(n) >= text.size())
                throw Failure{"cannot read the link " + quoted(path)};
            as(writeAs, [&] {
                must(::symlinkat(std::string(text.data(), size_t(n)).c_str(),
                                 parent.copy.get(),
                                 name.c_str()),
                     "create " + quoted(path));
            });
            return;
        }
        Fd source =
            as(readerOf(parent, rules), [&] { return openFileAt(parent.self.get(), name, path); });
        const struct stat real = statOf(source.get());
        checkEntry(rules, real, path, parent.as.has_value());
        Fd copy = as(writeAs, [&] {
            return Fd(::openat(parent.copy.get(),
                               name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0600));
        });
        if (!copy.valid())
            throw Failure{"cannot create " + quoted(path) + ": " + systemError(errno)};
        pauseAt("copy");
        copyBytes(source.get(), copy.get(), path);
        finish(copy.get(), real, path);
        pauseAt("copy");
    };
    visit.leave = [&](Level *, Level &folder) {
        finish(folder.copy.get(), folder.st, folder.path);
    };
    walk(std::move(top), rules, visit);
}

void removeTree(int parent, const std::string &name, int folder, const TreeRules &rules,
                const std::string &shown, Left *left, const std::optional<Account> &entriesAs)
{
    // How much was noted when each open folder was entered: a folder below which something is
    // left cannot be empty, and is not noted again.
    std::vector<size_t> noted{left ? left->size() : 0};
    const auto parentOf = [](const std::string &path) {
        return path.substr(0, path.rfind('/'));
    };
    // The identity the folder itself is removed with, when the walk takes on another.
    const std::optional<Account> ownIdentity =
        entriesAs ? std::optional<Account>(
                        Account(uid_t(::setfsuid(uid_t(-1))), gid_t(::setfsgid(gid_t(-1)))))
                  : std::nullopt;
    Visit visit;
    visit.enter = [&](Level &, Level &) {
        noted.push_back(left ? left->size() : 0);
    };
    visit.other =
        [&](Level &level, const std::string &entry, const std::string &path, const struct stat &) {
            attempt(left, [&] {
                pauseAt("unlink");
                as(level.as ? level.as : entriesAs, [&] {
                    if (::unlinkat(level.self.get(), entry.c_str(), 0) != 0 && errno != ENOENT)
                        throw changeFailed("remove", level.self.get(), entry, path, level.path);
                });
            });
        };
    visit.leave = [&](Level *above, Level &done) {
        const bool keptBelow = left && left->size() > noted.back();
        noted.pop_back();
        if (keptBelow)
            return;
        attempt(left, [&] {
            pauseAt("unlink");
            if (above)
                as(above->as ? above->as : entriesAs, [&] {
                    removeFolderNamed(
                        above->self.get(), done.name, done.st, done.path, above->path);
                });
            else
                as(ownIdentity, [&] {
                    removeFolderNamed(parent, name, done.st, done.path, parentOf(done.path));
                });
        });
    };
    if (left)
        visit.refused = [&](const std::string &why) {
            left->push_back({why, {}});
        };
    as(entriesAs, [&] { walk(topLevel(folder, shown), rules, visit); });
}

TreeRules ownOrGivenTo(const Account &account, dev_t device)
{
    // What goes to the helper's own account gives it nothing it has not: any owner may stay.
    if (account.first == ::geteuid())
        return TreeRules{std::nullopt, true, device};
    TreeRules rules{::geteuid(), true, device};
    rules.accountsOwn = account;
    return rules;
}

void removeOwnLeftovers(int parent, const std::string &name, const std::string &shown,
                        const std::optional<Account> &account)
{
    Fd folder = openFolderAt(parent, name);
    if (!folder.valid())
        return;
    Left ignored;
    try {
        const struct stat top = statOf(folder.get());
        TreeRules rules{std::nullopt, true, top.st_dev};
        if (account)
            rules = ownOrGivenTo(*account, top.st_dev);
        removeTree(parent, name, folder.get(), rules, shown, &ignored);
    } catch (...) {
    }
}

Left giveTreeTo(int folder, const Account &account, const std::string &shown)
{
    Left left;
    // How much was left when each open folder was entered: a folder below which something is
    // left stays the helper's, so that the account never owns a folder holding the helper's files.
    std::vector<size_t> noted{0};
    const auto ours = [&](const struct stat &st) {
        return st.st_uid != account.first;
    };
    Visit visit;
    visit.enter = [&](Level &, Level &) {
        noted.push_back(left.size());
    };
    visit.other =
        [&](Level &level, const std::string &name, const std::string &path, const struct stat &st) {
            if (!ours(st))
                return;
            attempt(&left, [&] {
                if (S_ISREG(st.st_mode))
                    giveFileTo(level.self.get(), name, account, path);
                else if (::fchownat(level.self.get(),
                                    name.c_str(),
                                    account.first,
                                    account.second,
                                    AT_SYMLINK_NOFOLLOW) != 0)
                    throw changeFailed("give away", level.self.get(), name, path, level.path);
            });
        };
    visit.leave = [&](Level *, Level &done) {
        const bool keptBelow = left.size() > noted.back();
        noted.pop_back();
        if (!keptBelow && ours(done.st))
            attempt(&left,
                    [&] { makeTheirs(done.self.get(), done.st.st_mode, account, done.path); });
    };
    visit.refused = [&](const std::string &why) {
        left.push_back({why, {}});
    };
    walk(topLevel(folder, shown), ownOrGivenTo(account, statOf(folder).st_dev), visit);
    return left;
}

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
            if (!file.valid()) {
                if (outOfDescriptors(errno))
                    throw Failure{"cannot open " + quoted(path) + ": " + systemError(errno)};
                return;
            }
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

#ifdef GLARVIN_INSTALL_HELPER_PAUSE_POINTS
void pauseAt(const char *step)
{
    if (const char *thrown = std::getenv("GLARVIN_HELPER_THROW_AT");
        thrown && std::strcmp(thrown, step) == 0)
        throw std::bad_alloc();
    const char *wanted = std::getenv("GLARVIN_HELPER_PAUSE_AT");
    const char *note = std::getenv("GLARVIN_HELPER_PAUSED");
    static bool stopped = false;
    if (stopped || !wanted || !note || std::strcmp(wanted, step) != 0)
        return;
    // A step that comes once for each entry of a tree stops the n-th time it comes, given
    // GLARVIN_HELPER_PAUSE_TIME.
    static long s_came = 0;
    const char *time = std::getenv("GLARVIN_HELPER_PAUSE_TIME");
    if (time && ++s_came < std::atol(time))
        return;
    stopped = true;
    // Noted with the helper's own rights, whatever identity the step is taken with.
    const uid_t user = uid_t(::setfsuid(::geteuid()));
    const gid_t group = gid_t(::setfsgid(::getegid()));
    if (FILE *f = std::fopen(note, "w")) {
        std::fprintf(f, "%d\n", int(::getpid()));
        std::fclose(f);
    }
    ::setfsuid(user);
    ::setfsgid(group);
    ::raise(SIGSTOP);
}
#endif

namespace {

void noDescriptor()
{
    if (outOfDescriptors(errno))
        throw Failure{"cannot read the bundle's Info.plist: " + systemError(errno)};
}

} // namespace

std::string bundleIdentifier(int bundle)
{
    Fd contents = openFolderAt(bundle, "Contents");
    if (!contents.valid()) {
        noDescriptor();
        return {};
    }
    return infoPlistIdentifier(contents.get());
}

std::string infoPlistIdentifier(int contents)
{
    Fd info = openRegularAt(contents, "Info.plist");
    if (!info.valid()) {
        noDescriptor();
        return {};
    }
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

} // namespace installhelper
