#pragma once

#include "app/menuitem.h"
#include "app/shellbridge.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class CFString;
class OpenDocTimer;
class QWidget;
class RuntimeException;

// An event handed over by the desktop: its class, its ID and its direct parameter (the URL text of
// a get-URL event).
struct AppleEvent
{
    QString eventClass;
    QString eventID;
    QString directParameter;
};

// The reusable application base: completes the menu bar when the application opens, holds
// documents and activation back until the application's own Open has returned, batches opened
// documents, reviews changed windows at quit, enables the menus, keeps the Window menu and answers
// questions about the running application. Its events reach the application class as virtual
// functions; one that the subclass does not override does nothing, a Boolean result counts as
// False and a text as empty.
//
// There is one object (the application object of App()); main thread only.
class AppKit2011 : public QObject
{
    Q_OBJECT
public:
    AppKit2011();
    ~AppKit2011() override;

    // --- properties
    QString Publisher;
    bool CloseAllDocsWithoutSaving = false;
    std::shared_ptr<MenuItem> windowMenu;
    QString urlTag;
    std::shared_ptr<MenuItem> ViewHideShowToolbar;
    std::shared_ptr<MenuItem> ViewCustomizeToolbarMenuItem;
    bool isOpen = false;
    std::shared_ptr<OpenDocTimer> myODTimer;
    bool blockFirstNewDoc = false;

    // The application's menu bar; nullptr until start-up installs one.
    const std::shared_ptr<MenuItem> &MenuBar() const { return m_menuBar; }
    void setMenuBar(std::shared_ptr<MenuItem> menuBar) { m_menuBar = std::move(menuBar); }

    // Binds a handler to every item of that name, also items made later. The handler answers True
    // when it handled the choice.
    void AddMenuHandler(const QString &itemName, std::function<bool()> handler);
    // What choosing an item does after its own Action: the active window's handler of that name,
    // then the application's. True when one handled it.
    bool dispatchMenuChoice(const QString &itemName);

    // --- handlers of the desktop's application events (the framework glue calls these)
    void handleOpen();
    bool handleCancelClose();
    void handleEnableMenuItems();
    void handleActivate();
    void handleDeactivate();
    bool handleAppleEvent(const AppleEvent &event, const QString &eventClass,
                          const QString &eventID);
    void handleOpenDocument(const shell::FileItem &file);
    void handleNewDocument();

    // The whole enabling pass run before a menu shows and before a shortcut is dispatched: every
    // item back to its automatic state, the items' EnableMenu events, this class's enabling (which
    // raises EnableMenuItems), then the active window's enabling code.
    void enableMenus();

    // The quit path of the program (File > Quit, a polite quit signal, the last window closed):
    // the cancel-close review, then every window is closed (each may refuse), every menu and modal
    // dialog still open is cancelled, then WillQuit and the event loop ends with exitCode. False
    // when the quit was cancelled. From the review on, framework::quitRequested() is true.
    bool requestQuit(int exitCode = 0);
    bool isQuitting() const { return m_quitting; }

    // --- the document batch
    void _OpenTheseDocuments(shell::FileItemList &files);

    // --- Window menu and menu helpers
    QWidget *GetFirstDocWindow() const;
    void AddToWindowMenu(QWidget *window);
    void RemoveFromMenu(QWidget *window);
    void AddPreferencesMenuItem();
    void AddCheckForUpdate();

    // --- facts about the running application
    std::shared_ptr<FolderItem> ResourcesFolder();
    QString ResourcesPath();
    QString DisplayName();
    std::shared_ptr<CFString> Identifier();
    QString ExtraAppInfo();
    // The application's icon (the bundle's CFBundleIconFile); a null icon on failure.
    QIcon CopyIconRef();
    float Build();
    QString Version();
    std::shared_ptr<FolderItem> DataFolder();
    QImage Icon(int size);
    QImage SystemImage(const QString &name);

    // --- standard menu handlers (bound by name at start-up)
    virtual bool _EditSpecialCharacters_Action();
    virtual bool _HelpAboutApplication_Action();
    virtual bool _WindowBringAllToFront_Action();
    virtual bool _WindowMinimize_Action();
    virtual bool _WindowZoom_Action();
    virtual bool _OtherProducts_Action();
    virtual bool _HelpSendFeedback_Action();
    virtual bool _ViewShowToolbar_Action();
    virtual bool _ViewCustomizeToolbar_Action();
    virtual bool _HelpApplicationHelp_Action();

    // --- texts (see appkittexts.cpp for their words)
    static QString kAboutAppName(const QString &language = QString());
    // The Help menu's first item, which opens the help book (the desktop's own on other systems).
    static QString kApplicationHelp(const QString &language = QString());
    static QString kApplicationCheckForUpdate(const QString &language = QString());
    static QString kAskReviewChangesDescard(const QString &language = QString());
    static QString kAskReviewChangesExplaination(const QString &language = QString());
    static QString kAskReviewChangesMessage(const QString &language = QString());
    static QString kAskReviewChangesReviewCaption(const QString &language = QString());
    static QString kCancel(const QString &language = QString());
    static QString kEditMenuCaption(const QString &language = QString());
    static QString kEditSpecialCharacters(const QString &language = QString());
    static QString kFileMenuCaption(const QString &language = QString());
    static QString kHelpFlickrGroup(const QString &language = QString());
    static QString kHelpLikeProduct(const QString &language = QString());
    static QString kHelpMenuCaption(const QString &language = QString());
    static QString kHelpProductSupport(const QString &language = QString());
    static QString kHelpProductWebPage(const QString &language = QString());
    static QString kHelpReadQuorvenixBlog(const QString &language = QString());
    static QString kHelpStayUptoDate(const QString &language = QString());
    static QString kHelpTweetAbout(const QString &language = QString());
    static QString kHideToolbar(const QString &language = QString());
    static QString kPreferencesCaption(const QString &language = QString());
    static QString kVersion(const QString &language = QString());
    static QString kViewCustomizeToolbar(const QString &language = QString());
    static QString kWindow(const QString &language = QString());
    static QString kBringAllToFront(const QString &language = QString());
    static QString kSeeOtherQuorvenixSoftware(const QString &language = QString());
    static QString kEmailSupport(const QString &language = QString());
    static QString kViewMenuCaption(const QString &language = QString());
    static QString kViewShowToolbar(const QString &language = QString());

    // The maker's home page (a build setting).
    static QString siteUrl();

protected:
    // --- events for the application class
    virtual void Open() {}
    virtual void BuildMenuBar() {}
    virtual void Activate(bool /*reopen*/) {}
    virtual void Deactivate() {}
    virtual void OpenDocuments(shell::FileItemList & /*files*/) {}
    virtual void NewDocument() {}
    virtual bool HandleAppleEvent(const AppleEvent &, const QString &, const QString &)
    {
        return false;
    }
    virtual bool HandleURL(const QList<QPair<QString, QString>> & /*pairs*/) { return false; }
    virtual bool CancelClose() { return false; }
    virtual void PrepareToCloseAllWindowsWithoutSaving() {}
    virtual void EnableMenuItems() {}
    virtual QString GetExtraAppInfo() { return QString(); }
    // Raised when a quit is certain (review passed, every window closed), just before the event
    // loop ends.
    virtual void WillQuit() {}
    // Ends the event loop once a quit is certain.
    virtual void exitEventLoop(int exitCode);
    // The framework's unhandled-exception event: True when the exception was handled.
    virtual bool UnhandledException(const RuntimeException & /*error*/) { return false; }

public:
    // Hands an exception that escaped an event handler to UnhandledException; True when handled.
    bool reportUnhandledException(const RuntimeException &error);

    // The name/value pairs of a get-URL text: the part after the first "://" up to the next one,
    // split at "&" into fields, each split at "=" and then percent-decoded.
    static QList<QPair<QString, QString>> urlPairs(const QString &url);

private:
    // The steps of handleOpen.
    void appendToolbarItems(MenuItem &view);
    void runOpenEvent();
    void openParkedDocuments();

    // Reacts to the last window closing: quits when neither main nor welcome window is open.
    void scheduleWindowlessCheck();
    bool eventFilter(QObject *object, QEvent *event) override;

    QString iName;
    std::shared_ptr<CFString> iIdentifier;
    shell::FileItemList docsToOpen;
    std::shared_ptr<MenuItem> m_menuBar;
    QHash<QString, std::function<bool()>> m_menuHandlers;
    bool m_quitting = false;
    bool m_active = false;
    bool m_activationPending = false;
    bool m_windowlessCheckPending = false;

    friend class OpenDocTimer;
};
