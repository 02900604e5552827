/*
 * Resolves the invoking account's home folder one component at a time, following only symbolic
 * links that the account or root owns, and reserves a free name in its Trash by writing the
 * entry's info file first. Both functions keep a FileSystemIdentity for the account alive for
 * their whole run, so every lstat, readlink, mkdirat and openat below is made under it.
 */
#include "helpertrash.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

namespace installhelper {

namespace {

// Who owns something, for a message: the account's name and number.
std::string ownerName(uid_t owner)
{
    // When the user database has no entry for the number, the message gives the number alone.
    const struct passwd *account = ::getpwuid(owner);
    return "user " + (account && account->pw_name ? quoted(account->pw_name) + " (" : "(") +
           std::to_string(owner) + ")";
}

} // namespace

std::string resolvedHome(const std::string &home, const Account &account)
{
    const uid_t user = account.first;
    const FileSystemIdentity identity(account);
    const auto parts = components(home);
    if (!parts)
        throw Refusal{"your home folder " + quoted(home) + " is no plain absolute path"};
    // pending is a stack with the next component at its back; a link's target is pushed onto it
    // the same way, ahead of the components still left.
    std::vector<std::string> pending(parts->rbegin(), parts->rend());
    std::vector<std::string> followed;
    std::string resolved;
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part.empty() || part == ".")
            continue;
        // resolved never holds a link, so .. just cuts its last component: /a/b becomes /a, and /a
        // becomes "", which stands for the root.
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
        // A buffer that comes back full may hold a cut-off target, so a full result is refused
        // like an error; the n > 0 check also keeps target[0] valid.
        if (n <= 0 || size_t(n) >= text.size())
            throw Refusal{"your home folder " + quoted(home) + ": the link " + quoted(path) +
                          " cannot be read"};
        const std::string target(text.data(), size_t(n));
        if (target[0] == '/')
            resolved.clear();
        // Pushes the target's components last first: ../b/c pushes c, then b, then .., so .. is
        // taken next; an absolute target's leading slash ends the loop at end 0.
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

TrashEntry reserveInTrash(const Folder &trash, const std::string &stem, const std::string &original,
                          const Account &account)
{
    const FileSystemIdentity identity(account);
    if (::mkdirat(trash.parent.get(), "info", 0700) != 0 && errno != EEXIST)
        throw Failure{"cannot create the Trash's info folder: " + systemError(errno)};
    TrashEntry entry{{}, openFolderAt(trash.parent.get(), "info")};
    if (!entry.info.valid())
        throw Failure{"cannot open the Trash's info folder: " + systemError(errno)};
    std::string path;
    // Percent-encodes every byte except letters, digits and -._~/, one byte at a time, so a space
    // becomes %20 and each byte of a multi-byte character is encoded on its own.
    for (const unsigned char c : original) {
        static const char hex[] = "0123456789ABCDEF";
        if (std::isalnum(c) || std::strchr("-._~/", c))
            path.push_back(char(c));
        else
            path += std::string{'%', hex[c >> 4], hex[c & 15]};
    }
    char date[32];
    const time_t now = ::time(nullptr);
    struct tm local;
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", ::localtime_r(&now, &local));
    const std::string text = "[Trash Info]\nPath=" + path + "\nDeletionDate=" + date + "\n";
    // Names run stem, stem 2, … stem 999; a name the files folder already has is skipped, and
    // O_EXCL claims the info file atomically, so a file another process created in between leads
    // to the next name rather than an overwrite.
    for (int n = 1; n < 1000; ++n) {
        entry.name = n == 1 ? stem : stem + " " + std::to_string(n);
        if (entryStat(trash.self.get(), entry.name))
            continue;
        const Fd file(::openat(entry.info.get(),
                               (entry.name + ".trashinfo").c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0600));
        if (!file.valid() && errno == EEXIST)
            continue;
        if (!file.valid() || !writeAll(file.get(), text.data(), text.size()) ||
            ::fsync(file.get()) != 0)
            throw Failure{"cannot write the Trash's info file: " + systemError(errno)};
        ::fsync(entry.info.get());
        // Returned only after the info file and then its folder have been flushed, so the
        // reservation is on disk before the item moves.
        return entry;
    }
    throw Failure{"the Trash has no free name for " + quoted(stem)};
}

} // namespace installhelper
