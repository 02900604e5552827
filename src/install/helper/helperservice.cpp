#include "helperservice.h"

#include "helperfiles.h"
#include "helpertrash.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

namespace installhelper {

namespace {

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

// Whether the folder open at fd is the user's and writable by the user alone. Whoever else may
// write a folder may rename what is in it, or swap a folder there for one of their own: the helper
// makes and removes things only in a folder of the Trash that passes.
bool usersAlone(int fd, uid_t user)
{
    const struct stat st = statOf(fd);
    return st.st_uid == user && (st.st_mode & 022) == 0;
}

// The account's Trash, reached and opened with its file-system identity.
Folder openTrash(const Policy &policy)
{
    const Account account(policy.user, policy.group);
    const std::string path =
        policy.home.empty() ? policy.trash : resolvedHome(policy.home, account) + kTrashInHome;
    const FileSystemIdentity identity(account);
    Folder trash = openPath(path, [](const std::string &, const struct stat &) {});
    if (!usersAlone(trash.self.get(), policy.user))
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

// The hidden names a helper gives folders beside the installed name (see kStagingTag): named after
// the bundle, with an unpredictable end.
const size_t kHiddenRandom = 6;

std::string hiddenName(const std::string &name, const char *tag)
{
    unsigned char random[kHiddenRandom];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
        throw Failure{"no random numbers: " + systemError(errno)};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (const unsigned char byte : random)
        suffix.push_back(digits[byte % 36]);
    return "." + name.substr(0, NAME_MAX - 20) + tag + suffix;
}

// The installed name a hidden name of the given tag was made for; nullopt when it is none.
std::optional<std::string> hiddenFor(const std::string &name, const char *tag)
{
    const size_t at = name.rfind(tag);
    if (name.size() < 2 || name[0] != '.' || at == std::string::npos ||
        name.size() != at + std::strlen(tag) + kHiddenRandom ||
        !endsWith(name.substr(0, at), ".app"))
        return std::nullopt;
    if (!std::all_of(name.begin() + long(at + std::strlen(tag)), name.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        }))
        return std::nullopt;
    return name.substr(1, at - 1);
}

// Renames from in folder to to in folder toFolder when nothing has that name. A file system that
// cannot be asked for that (EINVAL) gets a plain rename after a look: the helper's folders are
// written by root alone.
int moveNoReplace(int folder, const std::string &from, int toFolder, const std::string &to)
{
    if (::renameat2(folder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return -1;
    struct stat st;
    if (::fstatat(toFolder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(folder, from.c_str(), toFolder, to.c_str());
}

// The path quoted for a shell, for a command the user is told to run.
std::string shellQuoted(const std::string &path)
{
    std::string out = "'";
    for (const char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The note for the user when some of an older copy is left behind: what, one line for each item
// left, and a command that removes it. An item whose immutable or append-only flag kept it resists
// even root until the flag is cleared, so the command clears those flags first.
std::string leftBehind(const std::string &what, const Left &left, const std::string &removable)
{
    std::string text = what;
    const size_t shown = std::min<size_t>(left.size(), 10);
    for (size_t i = 0; i < shown; ++i)
        text += "\n" + left[i].text;
    if (left.size() > shown)
        text += "\nand " + std::to_string(left.size() - shown) + " more";
    std::vector<std::string> flagged;
    for (const Leftover &item : left) {
        if (!item.immutable.empty() &&
            std::find(flagged.begin(), flagged.end(), item.immutable) == flagged.end())
            flagged.push_back(item.immutable);
    }
    if (flagged.empty())
        return text + "\nAn administrator can remove it with: sudo rm -rf -- " +
               shellQuoted(removable);
    text += "\nAn administrator can remove it by clearing the immutable and append-only flags "
            "first: sudo chattr -ia --";
    for (const std::string &item : flagged)
        text += " " + shellQuoted(item);
    return text + " && sudo rm -rf -- " + shellQuoted(removable);
}

// Runs work, which answers a note for the user; whatever ends it instead becomes the note that
// unfinished makes of its cause.
template<typename Work, typename Unfinished> std::string noteOf(Work work, Unfinished unfinished)
{
    try {
        return work();
    } catch (const Failure &failure) {
        return unfinished(failure.text);
    } catch (const Refusal &refusal) {
        return unfinished(refusal.why);
    } catch (const std::exception &error) {
        return unfinished(error.what());
    } catch (...) {
        return unfinished("the install helper stopped");
    }
}

// Swaps the two names of folder in one rename. The helper's test build answers EINVAL, as a file
// system without the exchange does, when a test asks (GLARVIN_HELPER_NO_EXCHANGE), or the error
// GLARVIN_HELPER_EXCHANGE_FAILS gives.
int exchange(int folder, const std::string &a, const std::string &b)
{
#ifdef GLARVIN_INSTALL_HELPER_PAUSE_POINTS
    if (std::getenv("GLARVIN_HELPER_NO_EXCHANGE")) {
        errno = EINVAL;
        return -1;
    }
    if (const char *error = std::getenv("GLARVIN_HELPER_EXCHANGE_FAILS")) {
        errno = std::atoi(error);
        return -1;
    }
#endif
    return ::renameat2(folder, a.c_str(), folder, b.c_str(), RENAME_EXCHANGE);
}

// The steps of one install, in the only order they may come: the bundle is copied into a staging
// folder; when an older copy is in the way it is made the owner's (chmod), swapped with the staged
// copy and taken to the Trash (mv); then the installed bundle may be removed (rm).
enum class Step { Start, Staged, Installed, Done };

class Service
{
public:
    // earlier: what this helper's start could not take to the Trash, told with the move's answer.
    explicit Service(const Policy &policy, const std::string &earlier = {})
        : m_policy(policy)
        , m_user(policy.user, policy.group)
        , m_earlier(earlier)
    {}
    ~Service() { dropStaging(); }
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    bool done() const { return m_step == Step::Done; }

    // Runs a request; "" when it is done, else a note for the user (the new copy is installed;
    // what is left of the older one where). Throws Refusal or Failure.
    std::string run(const std::string &tool, const std::vector<std::string> &args)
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

    // A staged copy that is no longer needed goes (a refused or failed update). One that has a
    // set-aside name takes a staging name before anything of it goes, so that a helper ended while
    // it is removed leaves the rest under a name that the next start removes, never one it takes
    // for a whole copy; when it cannot be renamed it stays whole, set aside.
    void dropStaging()
    {
        if (m_step != Step::Staged)
            return;
        try {
            const Folder apps = openApplications(m_policy);
            const int folder = apps.self.get();
            if (hiddenFor(m_staging, kSetAsideTag)) {
                const std::string going = hiddenName(m_target, kStagingTag);
                if (moveNoReplace(folder, m_staging, folder, going) != 0)
                    throw Failure{systemError(errno)};
                m_staging = going;
                ::fsync(folder);
            }
            removeOwnLeftovers(folder, m_staging, m_policy.applications + "/" + m_staging);
        } catch (...) {
            // Found at the next start: removed, or taken to the Trash when it is whole.
        }
        m_stagingLock.reset();
        m_step = Step::Done;
    }

    // Takes an older copy that an update ended after its new copy took the name left set aside
    // under hidden in the Applications folder (open and locked at old) to the account's Trash, as
    // the move does, its info file first. "" when it is there, else a note on what is left where:
    // what cannot go stays beside the name for a later start.
    std::string trashSetAside(const Folder &apps, const std::string &hidden, int old)
    {
        m_target = *hiddenFor(hidden, kSetAsideTag);
        m_older = hidden;
        const std::string stem = m_target.substr(0, m_target.size() - 4);
        const std::string note = noteOf(
            [&] {
                const Folder trash = openTrash(m_policy);
                const TrashEntry entry = reserveInTrash(trash,
                                                        stem.empty() ? m_target : stem,
                                                        m_policy.applications + "/" + m_target,
                                                        m_user);
                const std::string shown = m_policy.trash + "/" + entry.name;
                const std::string said = noteOf(
                    [&] { return takeToTrash(apps, old, trash, entry.name, shown); },
                    [&](const std::string &cause) { return unfinished(apps, shown, cause); });
                if (!entryStat(trash.self.get(), entry.name))
                    as(m_user, [&] {
                        ::unlinkat(entry.info.get(), (entry.name + ".trashinfo").c_str(), 0);
                    });
                return said;
            },
            [&](const std::string &cause) { return unfinished(apps, {}, cause); });
        return note.empty() ? note : "Left by an earlier update: " + note;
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
        if (!copy.valid()) {
            if (outOfDescriptors(errno))
                throw Failure{"cannot open " + quoted(path) + ": " + systemError(errno)};
            throw Refusal{quoted(path) + ": " + systemError(errno)};
        }
        if (bundleIdentifier(copy.get()) != m_policy.identifier)
            throw Refusal{quoted(path) + " is not a copy of this program"};
        return copy;
    }

    std::string resetPermissions(const std::vector<std::string> &args)
    {
        expect(args, {"-R", "u+rwX", "--"}, 1, "chmod takes only -R u+rwX -- <path>");
        const Folder apps = openApplications(m_policy);
        Fd copy = olderCopy(apps, args[3]);
        grantOwner(copy.get(), args[3]);
        return {};
    }

    std::string moveToTrash(const std::vector<std::string> &args)
    {
        expect(args, {"-f", "--"}, 2, "mv takes only -f -- <path> <trash path>");
        pauseAt("moving");
        const Folder apps = openApplications(m_policy);
        Fd old = olderCopy(apps, args[2]);
        const Folder trash = openTrash(m_policy);
        const std::string target = childName(args[3], m_policy.trash, "your Trash");
        if (entryStat(trash.self.get(), target))
            throw Refusal{"the target " + quoted(args[3]) + " exists already"};
        checkTree(old.get(), ownOrGivenTo(m_user, statOf(old.get()).st_dev), args[2]);
        // Held while the older copy waits under a hidden name, so that another helper's start
        // leaves it be. Only a lock that would block is another install's.
        if (::flock(old.get(), LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            throw Failure{"cannot move " + quoted(args[2]) + ": " +
                          (error == EWOULDBLOCK ? std::string("another install is using it")
                                                : systemError(error))};
        }

        pauseAt("swapping");
        swapIntoPlace(apps);
        installed(apps);
        // The new copy is installed: whatever ends the rest, the answer says so, with what is
        // left of the older copy where.
        std::string note = noteOf(
            [&] {
                pauseAt("swapped");
                return takeToTrash(apps, old.get(), trash, target, args[3]);
            },
            [&](const std::string &cause) { return unfinished(apps, args[3], cause); });
        pauseAt("moved");
        if (!m_earlier.empty())
            note += (note.empty() ? "" : "\n\n") + m_earlier;
        return note.empty() ? note : "The new version is installed. " + note;
    }

    // The note on an older copy whose way to shownTarget in the Trash ended on cause: where it is.
    std::string unfinished(const Folder &apps, const std::string &shownTarget,
                           const std::string &cause)
    {
        const std::string hidden = m_policy.applications + "/" + m_older;
        struct stat st;
        const bool moved =
            !shownTarget.empty() &&
            ::fstatat(apps.self.get(), m_older.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT;
        return leftBehind(moved ? "The older copy went to your Trash as " + quoted(shownTarget) +
                                      ", but it could not be finished there:"
                                : "The older copy could not be taken to your Trash and is left "
                                  "as " +
                                      quoted(hidden) + ":",
                          {{cause, {}}},
                          moved ? shownTarget : hidden);
    }

    // Puts the staged copy at the installed name and the older copy under a set-aside name, so
    // that the name holds a copy that starts at every moment, also when the helper is ended, and
    // the older copy never waits under a staging name, which the next start would remove. The
    // staged copy takes the set-aside name first and the exchange then swaps the two names in one
    // rename: a helper ended between the two leaves the older copy at its name and the new copy
    // set aside, which the next start takes to the Trash as it would an older one; nothing whole
    // is removed. Where the file system has no exchange, the staged copy takes its staging name
    // back, the older copy is set aside, and the next start puts it back should the helper end
    // before the new copy takes its name.
    void swapIntoPlace(const Folder &apps)
    {
        const int folder = apps.self.get();
        const std::string aside = hiddenName(m_target, kSetAsideTag);
        must(moveNoReplace(folder, m_staging, folder, aside), "name the new copy");
        const std::string staging = std::exchange(m_staging, aside);
        pauseAt("namedaside");
        if (exchange(folder, aside, m_target) == 0) {
            m_older = aside;
            pauseAt("exchanged");
            return;
        }
        // The staged copy takes its staging name back whatever the exchange failed on: a copy that
        // is dropped is never removed under a set-aside name.
        const int error = errno;
        must(::renameat(folder, aside.c_str(), folder, staging.c_str()), "name the new copy");
        m_staging = staging;
        if (error != EINVAL)
            throw Failure{"cannot move the new copy into place: " + systemError(error)};
        setAsideThenMove(folder);
    }

    // The older copy takes a set-aside name and the staged copy the installed name, in two renames.
    void setAsideThenMove(int folder)
    {
        // The name is empty between the two renames, so nothing comes between them: in this
        // folder, which root alone writes, the hidden name is new and the installed one was just
        // freed, so neither needs a look first.
        const std::string aside = hiddenName(m_target, kSetAsideTag);
        if (::renameat(folder, m_target.c_str(), folder, aside.c_str()) != 0)
            throw Failure{"cannot set the older copy aside: " + systemError(errno)};
        m_older = aside;
        pauseAt("setaside");
        if (::renameat(folder, m_staging.c_str(), folder, m_target.c_str()) != 0) {
            const std::string why = "cannot move the new copy into place: " + systemError(errno);
            if (::renameat(folder, aside.c_str(), folder, m_target.c_str()) != 0) {
                const int error = errno;
                throw Failure{why + "; nothing is at " +
                              quoted(m_policy.applications + "/" + m_target) +
                              " now, and the older copy is left as " +
                              quoted(m_policy.applications + "/" + aside) + " (" +
                              systemError(error) + "); the next update puts it back"};
            }
            m_older.clear();
            throw Failure{why};
        }
    }

    // Takes the older copy, open at old and set aside under m_older, to target in the Trash
    // as the user's: the whole tree is checked first, the helper's own parts are given to the user
    // (never what the user may have changed, see ownOrGivenTo), and only a copy of which nothing is
    // left the helper's moves, or, with the Trash on another file system, is copied there with the
    // user's rights and then removed. "" when all of it is there, else the note that says what is
    // left where; a copy that cannot go stays beside the name.
    std::string takeToTrash(const Folder &apps, int old, const Folder &trash,
                            const std::string &target, const std::string &shownTarget)
    {
        const std::string hidden = m_policy.applications + "/" + m_older;
        const auto kept = [&](const char *how, const Left &left) {
            return leftBehind("The older copy could not be " + std::string(how) +
                                  " your Trash and is left as " + quoted(hidden) + ":",
                              left,
                              hidden);
        };
        const TreeRules rules = ownOrGivenTo(m_user, statOf(old).st_dev);
        Left left;
        attempt(&left, [&] {
            checkTree(old, rules, hidden);
            left = giveTreeTo(old, m_user, hidden);
        });
        pauseAt("given");
        if (!left.empty())
            return kept("taken to", left);
        if (moveNoReplace(apps.self.get(), m_older, trash.self.get(), target) == 0) {
            pauseAt("trashed");
            return {};
        }
        if (const int error = errno; error != EXDEV)
            return kept("moved to",
                        {{"cannot move " + quoted(hidden) + " to " + quoted(shownTarget) + ": " +
                              systemError(error),
                          {}}});
        // The Trash is on another file system: a copy there, made and read with the user's rights,
        // then the older copy goes.
        attempt(&left, [&] { copyToTrash(old, trash, target, shownTarget); });
        if (!left.empty())
            return kept("copied to", left);
        // An older copy set aside takes a staging name once its copy in the Trash is whole, so that
        // the next start neither takes it to the Trash again nor mistakes what a removal cut short
        // leaves for a whole copy (see removeStaleStaging).
        std::string removing = hidden;
        const std::string going = hiddenName(m_target, kStagingTag);
        if (::renameat(apps.self.get(), m_older.c_str(), apps.self.get(), going.c_str()) == 0) {
            m_older = going;
            removing = m_policy.applications + "/" + m_older;
        }
        pauseAt("copied");
        attempt(&left, [&] { removeTree(apps.self.get(), m_older, old, rules, removing, &left); });
        if (left.empty())
            return {};
        return leftBehind("The older copy is in your Trash, but some of it could not be removed "
                          "from the Applications folder and is left in " +
                              quoted(removing) + ":",
                          left,
                          removing);
    }

    // Copies the older copy open at old, the user's now, to target in the Trash with the user's
    // file-system identity, read with it too, written to the disk. The copy is made under a hidden
    // staging name where the Trash lists nothing, and takes its name in the Trash only once it is
    // whole, so that a helper ended at any moment leaves no half copy listed in the Trash (the
    // next start removes it, see removeStaleTrashCopies). A copy that fails is removed as the
    // user, through the descriptor of the folder it made and on the Trash's file system only;
    // that folder goes by name only while it is still the one that was made.
    void copyToTrash(int old, const Folder &trash, const std::string &target,
                     const std::string &shown)
    {
        const std::string making = hiddenName(m_target, kStagingTag);
        // Beside the files folder, unless that folder is a mount of its own or the folder above it
        // is not the user's alone (another account could swap the half copy there for a folder of
        // its own, which would then take the older copy's name in the Trash): then in it, hidden,
        // where no Trash lists it without its info file.
        const bool beside = sameMount(trash.parent.get(), trash.self.get()) &&
                            usersAlone(trash.parent.get(), m_user.first);
        const int above = beside ? trash.parent.get() : trash.self.get();
        const std::string shownMaking =
            (beside ? m_policy.trash.substr(0, m_policy.trash.rfind('/')) : m_policy.trash) + "/" +
            making;
        as(m_user,
           [&] { must(::mkdirat(above, making.c_str(), 0700), "create " + quoted(shownMaking)); });
        pauseAt("trashfolder");
        Fd made = as(m_user, [&] { return openFolderAt(above, making); });
        if (!made.valid())
            throw Failure{"cannot open " + quoted(shownMaking) + ": " + systemError(errno)};
        try {
            // Held while the copy is made, so that another helper's start leaves it be.
            if (::flock(made.get(), LOCK_EX | LOCK_NB) != 0)
                throw Failure{"cannot lock " + quoted(shownMaking) + ": " + systemError(errno)};
            const TreeRules theirs{m_user.first, true, statOf(old).st_dev, m_user};
            copyTree(old, made.get(), theirs, m_user, shownMaking);
            as(m_user, [&] {
                must(moveNoReplace(above, making, trash.self.get(), target),
                     "name the copy " + quoted(shown));
            });
            ::fsync(trash.self.get());
            // The folder above is held for its path only.
            if (const Fd flushed = openFolderAt(above, "."); flushed.valid())
                ::fsync(flushed.get());
        } catch (...) {
            Left kept;
            try {
                const TreeRules own{std::nullopt, true, statOf(made.get()).st_dev};
                as(m_user, [&] { removeTree(above, making, made.get(), own, shownMaking, &kept); });
            } catch (...) {
                // What is left is the user's, unlisted, and removed at the next start.
            }
            throw;
        }
    }

    // The staged copy is at the installed name now: written to the disk with the folder's entry.
    void installed(const Folder &apps)
    {
        m_stagingLock.reset();
        pauseAt("unlocked");
        m_step = Step::Installed;
        ::fsync(apps.self.get());
    }

    std::string install(const std::vector<std::string> &args)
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

        const std::string staging = hiddenName(source.name, kStagingTag);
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
            return {};
        must(moveNoReplace(apps.self.get(), m_staging, apps.self.get(), m_target),
             "move the copy into place");
        installed(apps);
        return {};
    }

    std::string removeInstalledBundle(const std::vector<std::string> &args)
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
        return {};
    }

    // A bundle of this program at path, reached with the user's rights and without links: a
    // folder named *.app with an Info.plist carrying our identifier.
    Folder openBundle(const std::string &path)
    {
        const FileSystemIdentity identity(m_user);
        Folder bundle = openPath(path, [](const std::string &, const struct stat &) {});
        if (!endsWith(bundle.name, ".app") || bundle.name == ".app")
            throw Refusal{quoted(path) + " is no application"};
        Fd contents = openFolderAt(bundle.self.get(), "Contents");
        if (!contents.valid()) {
            if (outOfDescriptors(errno))
                throw Failure{"cannot open " + quoted(path) + ": " + systemError(errno)};
            throw Refusal{quoted(path) + " is no application: it has no Contents folder"};
        }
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
    // The hidden name the older copy waits under once the new copy is in place.
    std::string m_older;
    const std::string m_earlier;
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

// Whether the older copy set aside under hidden (open at old) may go back to the installed name
// it left empty: whole, this program, and all of it the helper's own, so that no part of what is
// installed is another account's.
bool mayGoBack(const Policy &policy, const std::string &hidden, int old)
{
    try {
        checkTree(old, TreeRules{::geteuid(), true, statOf(old).st_dev}, hidden);
        return bundleIdentifier(old) == policy.identifier;
    } catch (...) {
        return false;
    }
}

// The identifier of the copy set aside open at hidden, read through descriptors held from there
// down, without following links or blocking; with the account's rights where the copy or its
// Contents folder is one the account can change (a give-away cut short), since what the account
// puts there is read only as it could read it. "" when it has none that can be read.
std::string setAsideIdentifier(int hidden, const Account &account)
{
    const auto changeable = [&](int fd) {
        const struct stat st = statOf(fd);
        return st.st_uid == account.first || (st.st_mode & 022) != 0;
    };
    if (changeable(hidden))
        return as(account, [&] { return bundleIdentifier(hidden); });
    const Fd contents = openFolderAt(hidden, "Contents");
    if (!contents.valid())
        return {};
    const std::optional<Account> reader =
        changeable(contents.get()) ? std::optional<Account>(account) : std::nullopt;
    return as(reader, [&] { return infoPlistIdentifier(contents.get()); });
}

// Removes the copies into the account's Trash that a helper ended before they were whole left
// under a staging name beside the Trash's files folder or hidden in it (see copyToTrash), where the
// Trash lists nothing: with the account's rights, those of the account that no running helper
// holds. The folder above the files folder is swept only while it is the account's alone: where
// another account may write it, that account could give the account's own files folder such a
// name, and its items would be removed for good.
void removeStaleTrashCopies(const Policy &policy)
{
    const Account account(policy.user, policy.group);
    const Folder trash = openTrash(policy);
    const std::string shownAbove = policy.trash.substr(0, policy.trash.rfind('/'));
    const FileSystemIdentity identity(account);
    // The folder above the files folder is held for its path only; it is checked and listed
    // through a descriptor of its own.
    const Fd above = openFolderAt(trash.parent.get(), ".");
    if (!above.valid())
        throw Failure{systemError(errno)};
    std::vector<std::pair<int, std::string>> folders = {{trash.self.get(), policy.trash}};
    if (usersAlone(above.get(), policy.user))
        folders.emplace_back(above.get(), shownAbove);
    for (const auto &[folder, shown] : folders) {
        for (const std::string &name : entriesOf(folder)) {
            if (!hiddenFor(name, kStagingTag))
                continue;
            Fd made = openFolderAt(folder, name);
            if (!made.valid() || ::flock(made.get(), LOCK_EX | LOCK_NB) != 0)
                continue;
            const struct stat st = statOf(made.get());
            if (st.st_uid != policy.user)
                continue;
            Left ignored;
            try {
                removeTree(folder,
                           name,
                           made.get(),
                           TreeRules{std::nullopt, true, st.st_dev},
                           shown + "/" + name,
                           &ignored);
            } catch (...) {
                // Tried again at the next start.
            }
        }
    }
}

// Clears what a helper cut short has left in the Applications folder, among the hidden folders a
// helper names (see hiddenName) that no running helper holds: a copy set aside (the older copy, or
// the new one of a helper ended just before the swap) whose name is empty goes back to it when it
// may (see mayGoBack), and any other goes to the account's Trash as the move would have taken an
// older copy, or, when it cannot, stays for a later start; only a copy that carries this
// program's identifier is either (see setAsideIdentifier): another application's folder stays as
// it is, whoever's it is; what has a staging name is removed, the helper's parts with its own
// rights and the account's (a give-away cut short) with the account's, as far as the rules allow
// (see ownOrGivenTo). A copy at an installed name is never
// touched. Returns the note on what the Trash could not take, for the next move's answer.
std::string removeStaleStaging(const Policy &policy)
{
    const Folder apps = openApplications(policy);
    const int folder = apps.self.get();
    const uid_t owner = statOf(folder).st_uid;
    const Account account(policy.user, policy.group);
    std::string left;
    for (const std::string &name : entriesOf(folder)) {
        const auto setAsideFor = hiddenFor(name, kSetAsideTag);
        if (!setAsideFor && !hiddenFor(name, kStagingTag))
            continue;
        Fd hidden = openFolderAt(folder, name);
        if (!hidden.valid() || ::flock(hidden.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        const uid_t by = statOf(hidden.get()).st_uid;
        if (by != owner && by != policy.user)
            continue;
        const std::string shown = policy.applications + "/" + name;
        if (!setAsideFor) {
            removeOwnLeftovers(folder, name, shown, account);
            continue;
        }
        // Another application's folder under such a name is none of this helper's business.
        if (setAsideIdentifier(hidden.get(), account) != policy.identifier)
            continue;
        if (by == owner && !entryStat(folder, *setAsideFor) &&
            mayGoBack(policy, shown, hidden.get()) &&
            moveNoReplace(folder, name, folder, *setAsideFor) == 0) {
            ::fsync(folder);
            continue;
        }
        const std::string note = Service(policy).trashSetAside(apps, name, hidden.get());
        if (!note.empty())
            left += (left.empty() ? "" : "\n\n") + note;
    }
    return left;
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
    std::string earlier;
    try {
        earlier = removeStaleStaging(policy);
    } catch (...) {
        // What cannot be removed now is tried again at the next start.
    }
    try {
        removeStaleTrashCopies(policy);
    } catch (...) {
        // Unlisted in the Trash, it is tried again at the next start.
    }
    static const char ready[] = "READY\n";
    if (!writeAll(1, ready, sizeof ready - 1))
        return 2;
    serve(policy, 0, 1, earlier);
    return 0;
}

void serve(const Policy &policy, int input, int output, const std::string &earlier)
{
    FILE *in = ::fdopen(::dup(input), "rb");
    if (!in)
        return;
    Service service(policy, earlier);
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
            const std::string note = service.run(tool, args);
            if (note.empty())
                reply(output, {}, 0);
            else
                reply(output, note + "\n", kInstalledWithNoteStatus);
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
        } catch (...) {
            reply(output, "The install helper stopped on an unknown error\n", 1);
            break;
        }
        // One install per run: once its bundle is removed, the helper ends.
        if (service.done())
            break;
    }
    std::fclose(in);
}

} // namespace installhelper
