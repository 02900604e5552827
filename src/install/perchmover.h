#pragma once

#include "install/bundlecopy.h"
#include "install/installstate.h"

#include "framework/buildfacts.h"
#include "framework/result.h"

#include <QDialog>
#include <QIcon>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace install {

class SyncAuth;

// The 64 x 64 application icon of the offer; a press on it shows the credit line.
class AppIconCanvas : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    QIcon icon;
    std::function<void()> pressed;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

// The self-install offer: at every start from outside the Applications folder it compares the
// running copy with the copy of the same name there and offers to install, update or replace it,
// to use a newer copy found there, or to open the software centre for a store copy. Its default
// button does the work (copy into the Applications folder, launcher entry, favourites pin, the
// running copy to the Trash, the installed copy launched once this process has quit).
// Main thread only; made anew for each launch and hidden until Check shows it.
class Perchmover : public QDialog
{
    Q_OBJECT
public:
    // runningExecutable: the file of the running program; empty: this process's own.
    explicit Perchmover(const QString &runningExecutable = QString(), QWidget *parent = nullptr);
    ~Perchmover() override;

    // True when this process must quit because another copy (or the software centre) was opened
    // in its place. Shows the offer modally when one is due.
    bool Check();
    // The install state of the running copy against the Applications folder.
    int InAppsFolder();

    // The Applications folder: the preference "ApplicationsFolder" when set, else ~/Applications.
    static QString ApplicationsFolder();
    // The item of the running bundle's file name in the Applications folder (it need not exist);
    // "" without a running bundle.
    QString AppInAppsFolder() const;
    // "YES", "NO" or "Not a valid application (<reason>)" for an item.
    static QString isMASVersion(const QString &item);
    // The refusal key: bundle identifier and short version, every character as two hex digits.
    QString CreateVersionKey() const;
    // True when the launcher entry names the copy in the Applications folder (and, where the
    // desktop keeps favourites, the entry is one of them).
    bool isInDock() const;
    // True when the Applications folder, or the copy in it, cannot be changed by this user.
    bool needsAdministrator() const;

    // The validated running bundle; nullopt when this program does not run from its own bundle.
    const std::optional<QString> &runningBundle() const { return thisApp; }

    // Controls.
    QProgressBar *pbar1() const { return m_pbar1; }
    AppIconCanvas *AppIcon() const { return m_appIcon; }
    QLabel *Message() const { return m_message; }
    QLabel *Explanation() const { return m_explanation; }
    QCheckBox *AddToDockCheck() const { return m_addToDock; }
    QPushButton *AlternateActionButton() const { return m_alternate; }
    QPushButton *CancelButton() const { return m_cancel; }
    QPushButton *ActionButton() const { return m_action; }
    QLabel *PerchmoverInfo() const { return m_info; }

    void AppIcon_MouseDown();
    void AlternateActionButton_Action();
    void CancelButton_Action();
    void ActionButton_Action();

    bool rValue = false;
    QString AppName;
    bool Logging = false;

    // Where the elevation program and our helper are (tests give a fake elevation program, and a
    // helper that trustedOwner may own below trustedBase; see rootOnlyProgram).
    void setElevationProgram(const QString &program) { m_elevation = program; }
    void setHelperProgram(const QString &program, uint trustedOwner = 0,
                          const QString &trustedBase = QStringLiteral("/"))
    {
        m_helper = program;
        m_systemHelper.clear();
        m_trustedOwner = trustedOwner;
        m_trustedBase = trustedBase;
    }
    // The Applications folder the helper installs into (fixed when it was built).
    void setAdministratorApplicationsFolder(const QString &folder)
    {
        m_systemApplications = folder;
    }
    // Lets trustedOwner stand in for root below trustedBase when the helper to elevate is checked,
    // keeping the window's own choice of helper (see rootOnlyProgram).
    void setTrustedFolders(uint trustedOwner, const QString &trustedBase)
    {
        m_trustedOwner = trustedOwner;
        m_trustedBase = trustedBase;
    }
    // The home folder whose Trash the helper moves an older copy to: the account's own from the
    // user database, as the helper finds it (tests whose helper has another Trash give its home).
    void setAccountHome(const QString &home) { m_accountHome = home; }
    void setSettingsProgram(const QString &program) { m_gsettings = program; }
    // Starts an installed copy's executable; the default starts it once this process has quit.
    using Launcher = std::function<bool(const QString &executable)>;
    static Launcher setLauncher(Launcher launcher);

    // Texts.
    static QString kCaptionInstall(const QString &language = QString());
    static QString kCaptionNotNow(const QString &language = QString());
    static QString kCaptionNotThisVersion(const QString &language = QString());
    static QString kCaptionUpdate(const QString &language = QString());
    static QString kCaptionUseNewer(const QString &language = QString());
    static QString kDowngradeExplaination(const QString &language = QString());
    static QString kDowngradeMessage(const QString &language = QString());
    static QString kInstallExplaination(const QString &language = QString());
    static QString kInstallMessage(const QString &language = QString());
    static QString kReplace(const QString &language = QString());
    static QString kUpdateExplaination(const QString &language = QString());
    static QString kUpdateMessage(const QString &language = QString());
    static QString kCaptionAddToDock(const QString &language = QString());
    static QString kInstallFailed(const QString &language = QString());
    static QString kReplaceMessage(const QString &language = QString());
    static QString kReplaceExplaination(const QString &language = QString());
    static QString kInstallingMessage(const QString &language = QString());
    static QString kUpgradingMessage(const QString &language = QString());
    static QString kLaunching(const QString &language = QString());
    static QString
    kInstalledAppDoesntExistInTheApplicationsFolder(const QString &language = QString());
    static QString kFileSizesDontMatch(const QString &language = QString());
    static QString kUnableToCorrectlyRemoveThePreviousVersionOverwritingCouldLeadToErrors(
        const QString &language = QString());
    static QString kMASUpdateExplaination(const QString &language = QString());
    static QString kMASUpdateMessage(const QString &language = QString());

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    void CreateControls();
    // The message, explanation and action caption for an install state (kState...), with this
    // copy's version and the installed one.
    void setOfferTexts(int state, const QString &version);
    void fitLayout();
    void debug(const QString &line) const;
    void showProgress();
    QString versionText() const;
    QString bundleDisplayName(const QString &bundle) const;
    bool launchInstalledCopy();
    bool quitCopyInApplications();
    void installAsUser();
    void installWithAdministratorRights();
    // The running bundle copied into a hidden staging folder in apps, which lock marks as in use:
    // the folder, or the reason.
    framework::Result<QString> copyIntoStaging(const QString &apps, BundleCopy::FolderLock &lock);
    // Takes the older copy, at old since the swap, to trashed in the Trash (whose info file is
    // written): "" when all of it went, a note for the user when it is in the Trash but some of it
    // stays at old, or the cause when it is not in the Trash (a partial copy there is removed).
    framework::Result<QString> takeOldCopyToTrash(const QString &old, const QString &trashed);
    // Takes a copy that an update cut short left set aside as aside to the Trash, listed there as
    // coming from target, as an update takes the older copy; what cannot go stays where it is,
    // for the next update, and is noted in the log.
    void trashSetAside(const QString &aside, const QString &target);
    // Swaps the copy staged for name in for the older copy at target and takes the older one to
    // the Trash: the note on what is left of it ("" for nothing), or nullopt when the update
    // failed, which the user has been told.
    std::optional<QString> replaceOlderCopy(const QString &staging, const QString &target,
                                            const QString &name);
    // Has the helper move the older copy to the Trash, which puts the copy it staged in its place.
    // Returns "" when all of it went, a note for the user when the new copy is in place but some
    // of the older one was left behind (the helper's, or the window's when the helper ended after
    // the swap without saying so), or the first refusal or failure (the older copy is then still
    // installed).
    framework::Result<QString> trashOldCopyWithRights(SyncAuth &runner, const QString &copy);
    // The note for the user when the helper ended in the middle of the move of the older copy
    // after it had put the new copy at copy: how it ended (how) and where the older copy is, in
    // the Trash as trashed (whose info file goes when nothing is there) or beside the new copy.
    QString noteOnUnfinishedMove(const QString &copy, const QString &trashed, const QString &how);
    // Tells the user what the helper left of the older copy and how to remove it.
    void showNoteOnOldCopy(const QString &note);
    // Has the helper copy source to copy (into a staging folder while an older copy is at copy);
    // a failure names what is wrong.
    framework::Status copyWithRights(SyncAuth &runner, const QString &source, const QString &copy);
    // Checks an installed copy against the running one; a failure names what differs.
    framework::Status verify(const QString &installed) const;
    // The helper to elevate, or a failure with the reason the administrator branch stops, said
    // to the user in plain words (nothing has changed yet).
    framework::Result<QString> helperToElevate() const;
    void finishInstall(const QString &installed);
    // The running copy goes (to the Trash, or through the helper), and so does the link it was
    // started through.
    void trashLinkStartedFrom();
    void fail(const QString &appName, const QString &reason);

    std::optional<QString> thisApp;
    QIcon IconRef;
    QString installedVersion;
    QString m_identifier;
    QString m_shortVersion;
    QString m_bundleVersion;
    double m_build = 0;
    QString m_executable;
    QString m_elevation = QStringLiteral("/usr/bin/pkexec");
    QString m_helper;
    QString m_systemHelper = QStringLiteral(GLARVIN_SYSTEM_INSTALL_HELPER);
    QString m_systemApplications = QStringLiteral(GLARVIN_SYSTEM_APPLICATIONS_FOLDER);
    uint m_trustedOwner = 0;
    QString m_trustedBase = QStringLiteral("/");
    QString m_accountHome;
    // The bundle path this copy was started through when that is a link to thisApp.
    QString m_startedThroughLink;
    QString m_gsettings = QStringLiteral("gsettings");

    QProgressBar *m_pbar1 = nullptr;
    AppIconCanvas *m_appIcon = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_explanation = nullptr;
    QCheckBox *m_addToDock = nullptr;
    QPushButton *m_alternate = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_action = nullptr;
    QLabel *m_info = nullptr;
};

} // namespace install
