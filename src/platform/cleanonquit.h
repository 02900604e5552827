#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class FolderItem;

// Scratch folders that disappear when the program ends. Every Child lives in a fresh folder with
// an unpredictable name (created exclusively, mode 0700) inside one root, by default
// $XDG_CACHE_HOME/Cleanup At Startup/<display name>/; the root with everything in it is deleted
// when the module state is released after the event loop has ended. Links inside are removed,
// never followed. Safe to call from worker threads.
namespace CleanOnQuit {

// Deletes its folder when destroyed; refuses a folder that is not strictly inside a
// "Cleanup At Startup" folder. Private fallback folders it made itself are deleted too.
class DestructionManager
{
public:
    DestructionManager() = default;
    DestructionManager(const DestructionManager &) = delete;
    DestructionManager &operator=(const DestructionManager &) = delete;
    ~DestructionManager() { Destructor(); }

    void Destructor();

    std::shared_ptr<FolderItem> myRootFolder;
    // Fresh private folders handed out when the root could not be used.
    QStringList fallbackFolders;

    // True when the folder may be deleted as a root: a folder strictly below ".../Cleanup At
    // Startup/".
    static bool deletableRoot(const QString &path);

private:
    void DeleteFolder(const std::shared_ptr<FolderItem> &folder);
};

extern std::shared_ptr<FolderItem> RootFolder;
extern std::shared_ptr<DestructionManager> myDestructionManager;

// Sets up the root when there is none or it no longer exists; nullptr asks for the default root.
void Configure(std::shared_ptr<FolderItem> root);

// The item called name inside a newly created subfolder of the root (the item itself is not
// created). When that fails, the message goes to the system log and the item lies in a fresh
// private folder of the temporary folder instead, deleted at the end too; when even that cannot be
// made, IOException.
std::shared_ptr<FolderItem> Child(const QString &name);

// 18 random lower-case hexadecimal digits from a generator seeded by the system.
QString GnerateUID();

// Releases the module's state: the root is deleted (program end).
void release();

} // namespace CleanOnQuit
