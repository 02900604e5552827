/*
 * Keeps one root folder of private work folders that is deleted when the program ends. Configure
 * picks or creates the root and a DestructionManager. Child hands out an item inside a new
 * subfolder whose name is random. When that fails, Child falls back to a private folder made with
 * mkdtemp and records it with the same manager. RootFolder and myDestructionManager are shared by
 * all threads and guarded by one recursive lock. release, registered at program end, drops both,
 * and the manager's destructor then deletes its folders.
 */
#include "cleanonquit.h"

#include "platform/cfbundle.h"
#include "platform/cfstring.h"

#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "framework/modulestate.h"
#include "framework/nilcheck.h"
#include "framework/specialfolder.h"
#include "framework/systemlog.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <sys/stat.h>

namespace CleanOnQuit {

// Replaced only when it is unset or no longer exists on disk, so every Child call in a run shares
// it.
std::shared_ptr<FolderItem> RootFolder;
// Created once, by Configure or by the fallback in Child, and registered with atProgramEnd at that
// moment; deletion happens when its last reference is released.
std::shared_ptr<DestructionManager> myDestructionManager;

namespace {

// The folder name that deletableRoot requires as the direct parent of any root it will delete.
const QString kCleanup = QStringLiteral("Cleanup At Startup");
const QString kFallbackMessage = QStringLiteral(
    "Something went wrong when creating the clean on quit item, so we're using the temporary "
    "items instead.");

// Recursive because Child holds it while calling Configure, which takes it again on the same
// thread.
std::recursive_mutex &lock()
{
    static std::recursive_mutex s_lock;
    return s_lock;
}

// The application's display name: the name of the bundle it runs from.
QString displayName()
{
    return checked(checked(CFBundle::MainBundle()).Name()).StringValue();
}

// mkdir fails with EEXIST instead of reusing an existing folder, so a true result means this call
// made the folder, readable only by its owner; on false, errno tells why.
bool makePrivateFolder(const QString &path)
{
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0;
}

} // namespace

bool DestructionManager::deletableRoot(const QString &path)
{
    // cleanPath collapses "." and ".." before the checks, e.g. "/c/Cleanup At Startup/App" gives
    // parent "/c/Cleanup At Startup" and name "App", so true; ".../Cleanup At Startup/" is cleaned
    // to a name of "Cleanup At Startup" under "/c", so false.
    const QString clean = QDir::cleanPath(path);
    const int at = clean.lastIndexOf(QLatin1Char('/'));
    // Rejects a path with no slash, a name directly below "/", and a path ending in a slash.
    if (at <= 0 || at == clean.size() - 1)
        return false;
    const QString parent = clean.left(at);
    const QString name = clean.mid(at + 1);
    return parent.endsWith(QLatin1Char('/') + kCleanup) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

void DestructionManager::Destructor()
{
    // Only the root is checked; fallback folders are deleted without the check because Child
    // created each one itself with mkdtemp.
    if (myRootFolder && deletableRoot(myRootFolder->NativePath()))
        DeleteFolder(myRootFolder);
    for (const QString &folder : std::as_const(fallbackFolders))
        DeleteFolder(FolderItem::Create(folder));
    // Emptied so a second call (explicit, then from the destructor) deletes nothing again.
    myRootFolder.reset();
    fallbackFolders.clear();
}

void DestructionManager::DeleteFolder(const std::shared_ptr<FolderItem> &folder)
{
    if (folder && folder->Exists())
        folder->DeleteAll();
}

void Configure(std::shared_ptr<FolderItem> root)
{
    std::lock_guard guard(lock());
    // A root that still exists wins, so a root passed in later is ignored.
    if (RootFolder && RootFolder->Exists())
        return;
    if (root) {
        RootFolder = std::move(root);
    } else {
        const std::shared_ptr<FolderItem> caches = SpecialFolder::Caches();
        // mkpath creates the caches folder and any missing parents before the cleanup folder is
        // made inside it.
        QDir().mkpath(checked(caches).NativePath());
        const std::shared_ptr<FolderItem> cleanup = caches->TrueChild(kCleanup);
        checked(cleanup).CreateAsFolder();
        RootFolder = cleanup->TrueChild(displayName());
    }
    // The result is ignored: an existing root (EEXIST) is accepted as is, and the 0700 mode
    // applies only when the root is created here.
    makePrivateFolder(checked(RootFolder).NativePath());
    if (!myDestructionManager) {
        myDestructionManager = std::make_shared<DestructionManager>();
        moduleState::atProgramEnd(QStringLiteral("CleanOnQuit"), &release);
    }
    // The manager may have been made for a fallback folder first, or for a root that is gone:
    // the root in use now is the one deleted at the end.
    myDestructionManager->myRootFolder = RootFolder;
}

QString GnerateUID()
{
    // One generator per thread, so concurrent callers never share its state; each is seeded once
    // from the system.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<int> byte(0, 255);
    QString uid;
    // Nine random bytes, each as two zero-padded hex digits, give 18 characters.
    for (int i = 0; i < 9; ++i)
        uid += QStringLiteral("%1").arg(byte(generator), 2, 16, QLatin1Char('0'));
    return uid.toLower();
}

std::shared_ptr<FolderItem> Child(const QString &name)
{
    std::lock_guard guard(lock());
    try {
        Configure(nullptr);
        // A name that already exists (EEXIST) is retried with a new one, up to 64 times; any other
        // failure throws at once.
        for (int attempt = 0; attempt < 64; ++attempt) {
            const std::shared_ptr<FolderItem> sub = checked(RootFolder).TrueChild(GnerateUID());
            if (makePrivateFolder(checked(sub).NativePath()))
                return checked(sub).TrueChild(name);
            if (errno != EEXIST)
                throw IOException(QStringLiteral("Cannot create \"%1\"").arg(sub->NativePath()),
                                  errno);
        }
        throw IOException(QStringLiteral("No free name for a work folder"));
    } catch (const std::exception &) {
        SystemLog(kFallbackMessage);
    }

    const std::shared_ptr<FolderItem> temporary = SpecialFolder::Temporary();
    QByteArray pattern =
        QFile::encodeName(checked(temporary).NativePath() + QStringLiteral("/glarvin-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        throw IOException(QStringLiteral("Cannot create a private temporary folder"), errno);
    const QString folder = QFile::decodeName(pattern);
    if (!myDestructionManager) {
        myDestructionManager = std::make_shared<DestructionManager>();
        moduleState::atProgramEnd(QStringLiteral("CleanOnQuit"), &release);
    }
    // Recorded so Destructor deletes this folder at program end as well.
    myDestructionManager->fallbackFolders << folder;
    return checked(FolderItem::Create(folder)).TrueChild(name);
}

void release()
{
    std::lock_guard guard(lock());
    // The manager's destructor, which deletes the folders, runs when its last shared reference
    // goes, normally on the next line.
    RootFolder.reset();
    myDestructionManager.reset();
}

} // namespace CleanOnQuit
