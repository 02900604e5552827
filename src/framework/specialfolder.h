#pragma once

#include "framework/folderitem.h"

#include <QString>

#include <memory>

// The user's standard places, read from the environment at every call (so that tests can point them
// at temporary folders). XDG variables holding a relative path are ignored, as the XDG rules say.
// The folders are not created here.
class SpecialFolder
{
public:
    // $HOME.
    static std::shared_ptr<FolderItem> Home();
    // $TMPDIR, else /tmp.
    static std::shared_ptr<FolderItem> Temporary();
    // $XDG_DESKTOP_DIR, else XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Desktop.
    static std::shared_ptr<FolderItem> Desktop();
    // $XDG_DATA_HOME, else ~/.local/share (the application-data base).
    static std::shared_ptr<FolderItem> ApplicationData();
    // $XDG_CACHE_HOME, else ~/.cache.
    static std::shared_ptr<FolderItem> Caches();
    // $XDG_CONFIG_HOME, else ~/.config.
    static std::shared_ptr<FolderItem> Preferences();
    // $XDG_STATE_HOME, else ~/.local/state.
    static std::shared_ptr<FolderItem> State();
    // $XDG_RUNTIME_DIR; nullptr when unset.
    static std::shared_ptr<FolderItem> Runtime();
    // The Applications folder: setApplicationsFolder()'s path when set, else
    // $GLARVIN_APPLICATIONS_DIR, else ~/Applications.
    static std::shared_ptr<FolderItem> Applications();
    static void setApplicationsFolder(const QString &path);
    // Base of the backups: <ApplicationData>/Backups.
    static std::shared_ptr<FolderItem> Backups();
    // The freedesktop home trash: <ApplicationData>/Trash.
    static std::shared_ptr<FolderItem> Trash();
};
