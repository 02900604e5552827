#pragma once

#include "support/testenv.h"

#include "install/perchmover.h"

#include "framework/buildfacts.h"
#include "framework/dialogs.h"

#include <QStringList>

#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <vector>

// A throw-away account whose home folder is home (not created or removed with it), for tests
// that let the invoking user, root and a bundle's owner be different accounts. Removed at the end.
// valid() is false, with why(), when it cannot be made (not root, no useradd). It is named
// glarvintest<pid> after the test process that made it, so that the next test process to start
// removes it should this one be killed before its end (see InstallTest).
class ThrowAwayAccount
{
public:
    explicit ThrowAwayAccount(const QString &home, int pid = ::getpid());
    ~ThrowAwayAccount();
    ThrowAwayAccount(const ThrowAwayAccount &) = delete;
    ThrowAwayAccount &operator=(const ThrowAwayAccount &) = delete;

    bool valid() const { return m_valid; }
    QString why() const { return m_why; }
    uint uid() const { return m_uid; }
    uint gid() const { return m_gid; }

private:
    QString m_name;
    QString m_why;
    bool m_valid = false;
    uint m_uid = 0;
    uint m_gid = 0;
};

// This process (a root test) acts as the account while the object lives: real and effective
// user and group are the account's, root stays saved so the destructor can take it back.
// valid() is false when that did not work.
class ActingAs
{
public:
    ActingAs(uint uid, uint gid);
    ~ActingAs();
    ActingAs(const ActingAs &) = delete;
    ActingAs &operator=(const ActingAs &) = delete;
    bool valid() const { return m_valid; }

private:
    bool m_valid = false;
    std::vector<gid_t> m_groups;
};

// Held while the leftovers of killed test runs are swept, and by a test while it makes such
// leftovers itself, so that a test process starting beside it never sweeps them half made.
class SweepLock
{
public:
    SweepLock();
    ~SweepLock();
    SweepLock(const SweepLock &) = delete;
    SweepLock &operator=(const SweepLock &) = delete;

private:
    int m_fd = -1;
};

// A fresh tmpfs on folder while the object lives (options as mount -o takes them), so that it lies
// on another file system than the Applications folder; why() says why not where root may not mount
// one.
class TmpfsOn
{
public:
    explicit TmpfsOn(const QString &folder,
                     const QByteArray &options = QByteArrayLiteral("size=64m,mode=0700"));
    ~TmpfsOn();
    TmpfsOn(const TmpfsOn &) = delete;
    TmpfsOn &operator=(const TmpfsOn &) = delete;
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }

private:
    QString m_folder;
    QString m_why;
    bool m_mounted = false;
};

// A temporary home with a running copy of a small fake bundle in ~/Downloads, that bundle as the
// main bundle, ~/Applications as the Applications folder, recorded dialogs and launches. At the
// start of each test it removes what test processes killed before their end left behind: their
// throw-away accounts and the temporary folders that held those accounts' homes.
class InstallTest : public testenv::TempHomeTest
{
public:
    testenv::TempHome &sandbox() { return home(); }

    struct Bundle
    {
        QString identifier = QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER);
        QString version = QStringLiteral("1234");
        QString shortVersion = QStringLiteral("2.0.1");
        QString executable = QStringLiteral("Glarvin");
        bool receipt = false;
        QByteArray payload = "pixels";
    };

protected:
    void SetUp() override;
    void TearDown() override;

public:
    // Makes a bundle folder at path; returns the path of its executable.
    static QString makeBundle(const QString &path, const Bundle &bundle);
    // The running copy (made in SetUp unless a test makes its own with makeRunning), in
    // ~/Downloads unless another folder is given.
    QString makeRunning(const Bundle &bundle, const QString &folder = QString());
    std::unique_ptr<install::Perchmover> newWindow() const;

    // Where the fake elevation program notes each start, one line of its arguments each.
    QString elevationLog() const;
    int elevations() const;
    // A fake elevation program: notes its arguments, then runs body, a shell script in which "$@"
    // is the helper it was asked to start.
    QString fakeElevation(const QByteArray &body = "exec \"$@\"\n");
    // A body that starts the helper's service on this test's Applications folder and Trash for the
    // given invoking user, standing in for the installed helper (whose folders are fixed).
    QByteArray serveHelper(uint user) const;
    QByteArray serveHelper() const;
    // A copy of the helper that the window accepts to elevate in this test (its folders belong to
    // the running user, who stands in for root here).
    QString trustedHelper();
    // Points the window's administrator branch at this test's folders, fake elevation and helper.
    void useTestAdministrator(install::Perchmover &window, const QByteArray &elevationBody);

    // Lets other accounts search every folder from / down to path (others' x bit) until the test
    // ends, when the modes are put back.
    void letOthersReach(const QString &path);

    QString apps() const;
    QString downloads() const;
    QString trashFiles() const;

    QString running; // the running bundle
    QString runningExecutable;
    std::shared_ptr<ScriptedDialogAnswerer> dialogs = std::make_shared<ScriptedDialogAnswerer>();
    QStringList launched;

private:
    std::shared_ptr<DialogPresenter> m_savedPresenter;
    std::vector<std::pair<QByteArray, uint>> m_savedModes;
    install::Perchmover::Launcher m_savedLauncher;
};
