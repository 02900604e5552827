#pragma once

#include "framework/dialogs.h"

#include <QString>

#include <functional>
#include <memory>

class FolderItem;

// Where the alignment tool is delivered from and to, and what its dialogs say and open.
struct AISPlaces
{
    // The tool lives in this folder's child "AIS".
    std::shared_ptr<FolderItem> dataFolder;
    // Holds the archive "aispackage.zip".
    std::shared_ptr<FolderItem> resourcesFolder;
    // The application's name in the dialogs.
    QString displayName;
    // The maker's home page, opened by the missing-archive dialog's action button.
    QString homePage;

    using Provider = std::function<AISPlaces()>;

    // The running application's data folder (created when missing), Resources folder, display name
    // and site address, as told by the provider the application installs at start-up.
    // NilObjectException before one is installed. Safe from any thread.
    static AISPlaces ofApplication();
    static void setApplicationPlaces(Provider provider);
};

// Delivers the alignment tool: the archive "aispackage.zip" of the Resources folder is unpacked
// into the data folder's "AIS" folder the first time an alignment needs it.
//
// A delivery unpacks into a fresh folder beside "AIS", checks that the tool is there and
// executable and that every file matches the archive's manifest, writes a stamp (the archive's
// size and SHA-256, and the size and SHA-256 of every file unpacked) and only then renames the
// folder into place. The tool counts as present only with a stamp that matches the archive in the
// Resources folder and files of the stamped sizes, so a half-unpacked, truncated or outdated tool
// is delivered again. Check also compares the files' contents with the stamp (once per change of
// the files).
//
// unzip runs with an argument list and no standard input; nothing goes through a shell.
//
// Nothing is kept between calls except a cache of checksums keyed by file size and time. Safe to
// use from any thread; deliveries are serialised within the process. Dialogs go through `dialog`,
// which by default shows them on the GUI thread and waits for the answer. `stopped`, when given,
// is asked (from the delivering thread) while unzip runs: once it answers true, unzip is killed,
// nothing is put in place and no dialog is shown.
class AISDelivery
{
public:
    using DialogFunction = std::function<DialogButton(const MessageDialog &)>;
    using StopTest = std::function<bool()>;

    explicit AISDelivery(AISPlaces places, DialogFunction dialog = {}, StopTest stopped = {});

    // What Path returns when the tool is not in place (compare without regard to case).
    static QString notFound() { return QStringLiteral("AISNotFoundOnThisComputer"); }
    static QString archiveName() { return QStringLiteral("aispackage.zip"); }
    static QString toolFolderName() { return QStringLiteral("AIS"); }
    static QString toolName() { return QStringLiteral("align_image_stack"); }

    // The tool's path, or notFound(). Looks at the file system on every call.
    QString Path() const;
    // True when the tool is in place with the contents it was delivered with, delivering it first
    // when it is not.
    bool Check();
    // Unpacks the archive. False, after a dialog, when the archive is missing or the tool is not in
    // place afterwards; the failure's dialog quotes its cause (with unzip's words when unzip
    // failed, and the signal that ended it when it crashed), and nothing is put in place. False
    // without a dialog when stopped.
    bool Deliver();
    // Moves the "AIS" folder with the tool to the Trash (a few tries; a folder that cannot be moved
    // is left and logged).
    void Uninstall();

    // The two dialogs, built for a name; their texts are fixed.
    static MessageDialog missingArchiveDialog(const QString &name,
                                              const QString &archiveDisplayName);
    static MessageDialog deliveryFailureDialog(const QString &name, const QString &cause);

    // Shows a dialog through the presenter on the GUI thread, waiting for the answer when called
    // from another thread.
    static DialogButton showOnGuiThread(const MessageDialog &dialog);

private:
    std::shared_ptr<FolderItem> toolFolder() const;
    std::shared_ptr<FolderItem> archive() const;

    AISPlaces m_places;
    DialogFunction m_dialog;
    StopTest m_stopped;
};
