/*
 * Declares the shell fixture. Each fake and RecordingApp keep a reference to one CallLog owned by
 * ShellTest, so the order of calls across all of them can be checked. The fakes' public fields are
 * the state tests set beforehand and read afterwards, and ShellTest's SetUp and TearDown install
 * and restore them around each test. The PrintTo overloads let gtest print QString and QStringList
 * values in failure messages.
 */
#pragma once

// A fresh application object with fake neighbours that record what the shell asks of them.

#include "support/testenv.h"

#include "app/app.h"
#include "app/application.h"
#include "app/services.h"

#include "framework/dialogs.h"
#include "framework/linkopener.h"

#include <QStringList>
#include <QWidget>

#include <memory>

// Every call the fakes and the recording application receive, in order.
struct CallLog
{
    QStringList calls;
    void add(const QString &call) { calls << call; }
    // Number of times exactly this call was logged.
    int count(const QString &call) const { return calls.count(call); }
    // Position of the first such call, or -1 when it was not logged.
    int indexOf(const QString &call) const { return calls.indexOf(call); }
};

// The same object answers as the main window and as its engine, since myEngine returns itself.
class FakeMainWindow : public MainWindowServices, public FusionEngineServices
{
public:
    explicit FakeMainWindow(CallLog &log)
        : m_log(log)
    {}
    QWidget *window() override { return &widget; }
    void AddPhotos(const shell::FileItemList &files, bool updatePreview) override;
    // Backed by the public field, so tests can check whether the dialog is still attached.
    std::shared_ptr<MyOpenDialog> AttachedOpenDialog() const override { return attached; }
    void setAttachedOpenDialog(std::shared_ptr<MyOpenDialog> dialog) override { attached = dialog; }
    // The fake has no list box or canvas; both return nullptr.
    QAbstractItemView *Listbox1() override { return nullptr; }
    FusionEngineServices &myEngine() override { return *this; }
    QWidget *Canvas1() override { return nullptr; }
    void DeleteAllImages() override { m_log.add(QStringLiteral("DeleteAllImages")); }

    QWidget widget;
    std::shared_ptr<MyOpenDialog> attached;
    // One list of names for each AddPhotos call.
    QList<QStringList> batches;
    // What the services report for whether the main window is open.
    bool open = false;

private:
    // A reference: the log must outlive the fake.
    CallLog &m_log;
};

class FakeWelcomeWindow : public WelcomeWindowServices
{
public:
    explicit FakeWelcomeWindow(CallLog &log)
        : m_log(log)
    {}
    QWidget *window() override { return &widget; }
    void ModeAction(const QString &action) override
    {
        m_log.add(QStringLiteral("ModeAction ") + action);
    }
    QWidget widget;
    bool open = false;

private:
    CallLog &m_log;
};

class FakeReporter : public ErrorReporterServices
{
public:
    explicit FakeReporter(CallLog &log)
        : m_log(log)
    {}
    void init(const QString &name) override { m_log.add(QStringLiteral("init ") + name); }
    void CrashDetectorInstall() override { m_log.add(QStringLiteral("CrashDetectorInstall")); }
    void CrashDetectorRemove() override { m_log.add(QStringLiteral("CrashDetectorRemove")); }
    void HandleError(const RuntimeException &error) override;
    void SendFeedback(const QString &text) override
    {
        m_log.add(QStringLiteral("SendFeedback ") + text);
    }

private:
    CallLog &m_log;
};

// App with its events recorded before they run.
class RecordingApp : public App
{
public:
    explicit RecordingApp(CallLog &log)
        : m_log(log)
    {}
    // Makes Open throw after logging it.
    bool openRaises = false;

protected:
    void Open() override;
    void BuildMenuBar() override { m_log.add(QStringLiteral("BuildMenuBar")); }
    void Activate(bool reopen) override;
    void OpenDocuments(shell::FileItemList &files) override;
    bool CancelClose() override;
    void WillQuit() override;
    // Records the exit code in place of App's handling.
    void exitEventLoop(int exitCode) override
    {
        m_log.add(QStringLiteral("exit %1").arg(exitCode));
    }

private:
    CallLog &m_log;
};

class ShellTest : public testenv::TempHomeTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the application object with the menu bar and bindings of start-up.
    RecordingApp &makeApp();
    // The application object after its Open has run.
    RecordingApp &openApp();

    // Declared before the fakes that hold references to it, so it is built first and destroyed
    // last.
    CallLog log;
    FakeMainWindow main{log};
    FakeWelcomeWindow welcome{log};
    FakeReporter reporter{log};
    // What each perchmover's Check returns.
    bool checkAnswer = false;
    std::shared_ptr<ScriptedDialogAnswerer> dialogs = std::make_shared<ScriptedDialogAnswerer>();
    std::shared_ptr<LinkRecorder> links = std::make_shared<LinkRecorder>();
    // Empty until makeApp; TearDown resets it first.
    std::unique_ptr<RecordingApp> app;

private:
    shell::Services m_savedServices;
    std::shared_ptr<DialogPresenter> m_savedPresenter;
    std::shared_ptr<LinkOpener> m_savedOpener;
};

// Names of the files in a batch.
QStringList names(const shell::FileItemList &files);

// Declared in Qt's namespace so gtest finds them by argument-dependent lookup for Qt types.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
// Items joined with "|" inside brackets.
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}
QT_END_NAMESPACE
