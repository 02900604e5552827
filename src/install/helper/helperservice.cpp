#include "helperservice.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace installhelper {

namespace {

const int kRefusedStatus = 125;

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
// every folder opened, "/" included, with the path up to it.
template<typename Check> Folder openPath(const std::string &path, Check check)
{
    const auto parts = components(path);
    if (!parts)
        throw Refusal{quoted(path) + " is no plain absolute path"};
    Folder folder;
    folder.self = Fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string walked = "/";
    check(walked, statOf(folder.self.get()));
    for (const std::string &part : *parts) {
        walked += (walked == "/" ? "" : "/") + part;
        Fd next = openFolderAt(folder.self.get(), part);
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

Folder openTrash(const Policy &policy)
{
    Folder trash = openPath(policy.trash, [](const std::string &, const struct stat &) {});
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

// What a walk over a tree allows and does.
struct TreeRules
{
    // Every entry must belong to this user (a bundle to install or remove).
    std::optional<uid_t> owner;
    // Links are refused (a bundle to install), or copied as links (an old copy going to the
    // Trash).
    bool linksAllowed = false;
    // Stay on the tree's file system.
    std::optional<dev_t> device;
};

void checkEntry(const TreeRules &rules, const struct stat &st, const std::string &shown)
{
    if (S_ISLNK(st.st_mode)) {
        if (!rules.linksAllowed)
            throw Refusal{quoted(shown) + " is a symbolic link"};
    } else if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        throw Refusal{quoted(shown) + " is not a regular file or folder"};
    }
    if (rules.owner && st.st_uid != *rules.owner)
        throw Refusal{quoted(shown) + " does not belong to you"};
    if (rules.owner && (st.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0)
        throw Refusal{quoted(shown) + " is set-user-ID, set-group-ID or sticky"};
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

// Walks the entries of folder that pass the rules. A sub-folder is opened and checked again on its
// own descriptor and handed to visitFolder(name, path, descriptor, stat), which decides whether to
// go down; any other entry goes to visitOther(name, path, stat).
template<typename VisitFolder, typename VisitOther>
void forEachCheckedEntry(int folder, const TreeRules &rules, const std::string &shown,
                         VisitFolder visitFolder, VisitOther visitOther)
{
    for (const std::string &name : entriesOf(folder)) {
        const std::string path = shown + "/" + name;
        const auto st = entryStat(folder, name);
        if (!st)
            continue;
        checkEntry(rules, *st, path);
        if (S_ISDIR(st->st_mode)) {
            struct stat real;
            Fd child = openCheckedFolder(folder, name, rules, path, &real);
            visitFolder(name, path, child.get(), real);
        } else {
            visitOther(name, path, *st);
        }
    }
}

// Checks every entry below folder against the rules, changing nothing.
void checkTree(int folder, const TreeRules &rules, const std::string &shown)
{
    forEachCheckedEntry(
        folder,
        rules,
        shown,
        [&rules](const std::string &, const std::string &path, int child, const struct stat &) {
            checkTree(child, rules, path);
        },
        [](const std::string &, const std::string &, const struct stat &) {});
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

void copyBytes(int from, int to, const std::string &shown)
{
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(from, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Failure{"cannot read " + quoted(shown) + ": " + systemError(errno)};
        if (n == 0)
            return;
        if (!writeAll(to, block, size_t(n)))
            throw Failure{"cannot write " + quoted(shown) + ": " + systemError(errno)};
    }
}

struct CopyTarget
{
    // The user the copies are given to, or none (they stay root's).
    std::optional<std::pair<uid_t, gid_t>> giveTo;
};

void giveAway(int fd, const CopyTarget &target)
{
    if (target.giveTo && ::fchown(fd, target.giveTo->first, target.giveTo->second) != 0)
        throw Failure{systemError(errno)};
}

// Copies every entry of from into the empty folder to, re-checking each entry on the descriptor it
// is copied from.
void copyTree(int from, int to, const TreeRules &rules, const CopyTarget &target,
              const std::string &shown)
{
    const auto copyFolder =
        [&](const std::string &name, const std::string &path, int source, const struct stat &real) {
            if (::mkdirat(to, name.c_str(), 0700) != 0)
                throw Failure{"cannot create " + quoted(path) + ": " + systemError(errno)};
            Fd copy = openFolderAt(to, name);
            if (!copy.valid())
                throw Failure{"cannot open " + quoted(path) + ": " + systemError(errno)};
            copyTree(source, copy.get(), rules, target, path);
            giveAway(copy.get(), target);
            ::fchmod(copy.get(), copyMode(real.st_mode, bool(target.giveTo)));
            setTimes(copy.get(), real);
        };
    const auto copyOther =
        [&](const std::string &name, const std::string &path, const struct stat &st) {
            if (S_ISLNK(st.st_mode)) {
                std::vector<char> text(size_t(st.st_size) + 1);
                const ssize_t n = ::readlinkat(from, name.c_str(), text.data(), text.size());
                if (n < 0 || size_t(n) >= text.size())
                    throw Failure{"cannot read the link " + quoted(path)};
                if (::symlinkat(std::string(text.data(), size_t(n)).c_str(), to, name.c_str()) != 0)
                    throw Failure{"cannot create " + quoted(path) + ": " + systemError(errno)};
                if (target.giveTo)
                    ::fchownat(to,
                               name.c_str(),
                               target.giveTo->first,
                               target.giveTo->second,
                               AT_SYMLINK_NOFOLLOW);
                return;
            }
            Fd source = openFileAt(from, name, path);
            const struct stat real = statOf(source.get());
            checkEntry(rules, real, path);
            Fd copy(::openat(
                to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!copy.valid())
                throw Failure{"cannot create " + quoted(path) + ": " + systemError(errno)};
            copyBytes(source.get(), copy.get(), path);
            giveAway(copy.get(), target);
            ::fchmod(copy.get(), copyMode(real.st_mode, bool(target.giveTo)));
            setTimes(copy.get(), real);
        };
    forEachCheckedEntry(from, rules, shown, copyFolder, copyOther);
}

// Removes every entry of folder, then the folder's entry name in parent; never follows a link.
void removeTree(int parent, const std::string &name)
{
    Fd folder = openFolderAt(parent, name);
    if (folder.valid()) {
        for (const std::string &entry : entriesOf(folder.get())) {
            const auto st = entryStat(folder.get(), entry);
            if (st && S_ISDIR(st->st_mode))
                removeTree(folder.get(), entry);
            else if (::unlinkat(folder.get(), entry.c_str(), 0) != 0 && errno != ENOENT)
                throw Failure{"cannot remove " + quoted(entry) + ": " + systemError(errno)};
        }
    }
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        throw Failure{"cannot remove " + quoted(name) + ": " + systemError(errno)};
}

// Gives every entry below folder, then folder itself, to the user, children first, so that the
// user can change nothing that is still to be walked; drops set-user-ID, set-group-ID and sticky
// bits on the way.
void giveTreeTo(int folder, uid_t user, gid_t group)
{
    for (const std::string &name : entriesOf(folder)) {
        const auto st = entryStat(folder, name);
        if (!st)
            continue;
        if (S_ISDIR(st->st_mode)) {
            Fd child = openFolderAt(folder, name);
            if (child.valid())
                giveTreeTo(child.get(), user, group);
        } else if (S_ISREG(st->st_mode)) {
            Fd file(::openat(
                folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (file.valid() && S_ISREG(statOf(file.get()).st_mode)) {
                ::fchown(file.get(), user, group);
                ::fchmod(file.get(), statOf(file.get()).st_mode & 0777);
            }
        } else if (S_ISLNK(st->st_mode)) {
            ::fchownat(folder, name.c_str(), user, group, AT_SYMLINK_NOFOLLOW);
        }
    }
    ::fchown(folder, user, group);
    ::fchmod(folder, statOf(folder).st_mode & 0777);
}

// A hidden, unpredictable name for a copy in the making.
std::string stagingName(const std::string &name)
{
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
        throw Failure{"no random numbers: " + systemError(errno)};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (const unsigned char byte : random)
        suffix.push_back(digits[byte % 36]);
    return "." + name.substr(0, NAME_MAX - 20) + ".partial-" + suffix;
}

class Service
{
public:
    explicit Service(const Policy &policy)
        : m_policy(policy)
    {}

    // The output of a request that ran; throws Refusal or Failure.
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

    // The application copy named by path inside the Applications folder: a real folder, never a
    // link.
    std::string applicationsCopy(const Folder &apps, const std::string &path)
    {
        const std::string name = childName(path, m_policy.applications, "the Applications folder");
        if (!endsWith(name, ".app"))
            throw Refusal{quoted(path) + " is no application"};
        const auto st = entryStat(apps.self.get(), name);
        if (!st)
            throw Failure{quoted(path) + ": " + systemError(ENOENT)};
        if (S_ISLNK(st->st_mode))
            throw Refusal{quoted(path) + " is a symbolic link"};
        if (!S_ISDIR(st->st_mode))
            throw Refusal{quoted(path) + " is not a folder"};
        return name;
    }

    void resetPermissions(const std::vector<std::string> &args)
    {
        expect(args, {"-R", "u+rwX", "--"}, 1, "chmod takes only -R u+rwX -- <path>");
        const Folder apps = openApplications(m_policy);
        const std::string name = applicationsCopy(apps, args[3]);
        Fd copy = openFolderAt(apps.self.get(), name);
        if (!copy.valid())
            throw Refusal{quoted(args[3]) + ": " + systemError(errno)};
        grantOwner(copy.get());
    }

    static void grantOwner(int folder)
    {
        ::fchmod(folder, (statOf(folder).st_mode & 07777) | S_IRWXU);
        for (const std::string &name : entriesOf(folder)) {
            const auto st = entryStat(folder, name);
            if (!st)
                continue;
            if (S_ISDIR(st->st_mode)) {
                Fd child = openFolderAt(folder, name);
                if (child.valid())
                    grantOwner(child.get());
            } else if (S_ISREG(st->st_mode)) {
                Fd file(::openat(folder,
                                 name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
                if (!file.valid())
                    continue;
                const mode_t mode = statOf(file.get()).st_mode;
                if (S_ISREG(mode))
                    ::fchmod(file.get(),
                             (mode & 07777) | S_IRUSR | S_IWUSR | ((mode & 0111) ? S_IXUSR : 0));
            }
        }
    }

    void moveToTrash(const std::vector<std::string> &args)
    {
        expect(args, {"-f", "--"}, 2, "mv takes only -f -- <path> <trash path>");
        const Folder apps = openApplications(m_policy);
        const std::string name = applicationsCopy(apps, args[2]);
        const Folder trash = openTrash(m_policy);
        const std::string target = childName(args[3], m_policy.trash, "your Trash");
        if (entryStat(trash.self.get(), target))
            throw Refusal{"the target " + quoted(args[3]) + " exists already"};
        Fd copy = openFolderAt(apps.self.get(), name);
        if (!copy.valid())
            throw Refusal{quoted(args[2]) + ": " + systemError(errno)};
        const TreeRules rules{std::nullopt, true, std::nullopt};
        checkTree(copy.get(), rules, args[2]);

        if (::renameat2(apps.self.get(),
                        name.c_str(),
                        trash.self.get(),
                        target.c_str(),
                        RENAME_NOREPLACE) == 0) {
            giveTreeTo(copy.get(), m_policy.user, m_policy.group);
            return;
        }
        if (errno != EXDEV)
            throw Failure{"cannot move " + quoted(args[2]) + ": " + systemError(errno)};
        // Another file system: a copy that is the user's, then the old copy goes.
        if (::mkdirat(trash.self.get(), target.c_str(), 0700) != 0)
            throw Failure{"cannot create " + quoted(args[3]) + ": " + systemError(errno)};
        Fd moved = openFolderAt(trash.self.get(), target);
        try {
            if (!moved.valid())
                throw Failure{"cannot open " + quoted(args[3]) + ": " + systemError(errno)};
            const CopyTarget user{std::make_pair(m_policy.user, m_policy.group)};
            copyTree(copy.get(), moved.get(), rules, user, args[2]);
            giveAway(moved.get(), user);
            ::fchmod(moved.get(), copyMode(statOf(copy.get()).st_mode, true));
        } catch (...) {
            removeTree(trash.self.get(), target);
            throw;
        }
        removeTree(apps.self.get(), name);
    }

    void install(const std::vector<std::string> &args)
    {
        expect(args,
               {"-R", "-P", "--preserve=mode,timestamps", "--"},
               2,
               "cp takes only -R -P --preserve=mode,timestamps -- <bundle> <target>");
        const Folder source = openBundle(args[4]);
        const Folder apps = openApplications(m_policy);
        if (childName(args[5], m_policy.applications, "the Applications folder") != source.name)
            throw Refusal{"the target " + quoted(args[5]) + " is not named as the bundle"};
        if (entryStat(apps.self.get(), source.name))
            throw Refusal{"the target " + quoted(args[5]) + " exists already"};
        const struct stat top = statOf(source.self.get());
        const TreeRules rules{m_policy.user, false, std::nullopt};
        checkTree(source.self.get(), rules, args[4]);

        const std::string staging = stagingName(source.name);
        if (::mkdirat(apps.self.get(), staging.c_str(), 0700) != 0)
            throw Failure{"cannot create a folder in " + quoted(m_policy.applications) + ": " +
                          systemError(errno)};
        try {
            Fd copy = openFolderAt(apps.self.get(), staging);
            if (!copy.valid())
                throw Failure{systemError(errno)};
            copyTree(source.self.get(), copy.get(), rules, CopyTarget{}, args[4]);
            ::fchmod(copy.get(), copyMode(top.st_mode, false));
            setTimes(copy.get(), top);
            if (::renameat2(apps.self.get(),
                            staging.c_str(),
                            apps.self.get(),
                            source.name.c_str(),
                            RENAME_NOREPLACE) != 0)
                throw Failure{"cannot move the copy into place: " + systemError(errno)};
        } catch (...) {
            removeTree(apps.self.get(), staging);
            throw;
        }
        m_installed = args[4];
        m_installedId = std::make_pair(top.st_dev, top.st_ino);
    }

    void removeInstalledBundle(const std::vector<std::string> &args)
    {
        expect(args,
               {"-r", "--one-file-system", "--preserve-root", "--"},
               1,
               "rm takes only -r --one-file-system --preserve-root -- <bundle>");
        if (!m_installed || args[4] != *m_installed)
            throw Refusal{"only the bundle installed by this run can be removed, not " +
                          quoted(args[4])};
        const Folder bundle = openBundle(args[4]);
        const struct stat top = statOf(bundle.self.get());
        if (std::make_pair(top.st_dev, top.st_ino) != *m_installedId)
            throw Refusal{quoted(args[4]) + " is no longer the bundle that was installed"};
        checkTree(bundle.self.get(), TreeRules{m_policy.user, true, top.st_dev}, args[4]);
        removeTree(bundle.parent.get(), bundle.name);
        m_installed.reset();
    }

    // The user's bundle at path: reached without links, a folder named *.app with an Info.plist,
    // theirs.
    Folder openBundle(const std::string &path)
    {
        Folder bundle = openPath(path, [](const std::string &, const struct stat &) {});
        if (!endsWith(bundle.name, ".app") || bundle.name == ".app")
            throw Refusal{quoted(path) + " is no application"};
        const struct stat st = statOf(bundle.self.get());
        if (st.st_uid != m_policy.user)
            throw Refusal{quoted(path) + " does not belong to you"};
        if ((st.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0)
            throw Refusal{quoted(path) + " is set-user-ID, set-group-ID or sticky"};
        Fd contents = openFolderAt(bundle.self.get(), "Contents");
        if (!contents.valid())
            throw Refusal{quoted(path) + " is no application: it has no Contents folder"};
        openFileAt(contents.get(), "Info.plist", path + "/Contents/Info.plist");
        return bundle;
    }

    const Policy &m_policy;
    std::optional<std::string> m_installed;
    std::optional<std::pair<dev_t, ino_t>> m_installedId;
};

// Reads one request; false at the end of the input.
bool readRequest(FILE *in, std::vector<std::string> &fields)
{
    fields.clear();
    std::string current;
    for (;;) {
        const int c = std::getc(in);
        if (c == EOF)
            return false;
        if (c != 0) {
            current.push_back(char(c));
            continue;
        }
        if (current.empty())
            return !fields.empty();
        fields.push_back(current);
        current.clear();
    }
}

} // namespace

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

void serve(const Policy &policy, int input, int output)
{
    FILE *in = ::fdopen(::dup(input), "rb");
    if (!in)
        return;
    Service service(policy);
    std::vector<std::string> fields;
    while (readRequest(in, fields)) {
        const std::string tool = fields.front();
        const std::vector<std::string> args(fields.begin() + 1, fields.end());
        try {
            service.run(tool, args);
            reply(output, {}, 0);
        } catch (const Refusal &refusal) {
            reply(output, "Refused: " + refusal.why + "\n", kRefusedStatus);
        } catch (const Failure &failure) {
            reply(output, failure.text + "\n", 1);
        }
    }
    std::fclose(in);
}

} // namespace installhelper
