#pragma once

#include "app/appkit2011.h"
#include "app/services.h"

// The program's application class: its start-up work, the activation rule, the hand-over of
// documents to the main window, the crash flag at quit, the report of unhandled exceptions and
// seven menu commands.
class App : public AppKit2011
{
    Q_OBJECT
public:
    App();

    virtual bool _HelpGlarvinWebPage_Action();
    virtual bool _FileNew_Action();
    virtual bool _FileShowBackupFolder_Action();
    virtual bool _HelpGlarvinSupportPage_Action();
    virtual bool _HelpEmailSupport_Action();
    virtual bool _HelpWelcomeWindow_Action();
    virtual bool _HelpGettingStartedTutorial_Action();

    static QString kEditClear(const QString &language = QString());
    static QString kReadTutMessage(const QString &language = QString());
    static QString kReadTutExpl(const QString &language = QString());
    static QString kReadTutDefaultButton(const QString &language = QString());
    static QString kCancel(const QString &language = QString());

protected:
    void Open() override;
    bool UnhandledException(const RuntimeException &error) override;
    void OpenDocuments(shell::FileItemList &files) override;
    bool CancelClose() override;
    void WillQuit() override;
    void Activate(bool reopen) override;
    void EnableMenuItems() override;

private:
    // The self-install offer that asked this process to quit stays open until the quit.
    std::unique_ptr<PerchmoverServices> m_installOffer;
};

using AppObject = App;

// The application object; raises NilObjectException before start-up has made it.
// The accessor has the class's name on purpose: callers write App().DisplayName().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
App &App();
#pragma GCC diagnostic pop
