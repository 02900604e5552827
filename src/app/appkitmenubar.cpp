/*
 * Builds the one menu bar that the application's windows share. The constructor appends the File,
 * Edit, View and Help menus in that order and fills each one through add, which makes a MenuItem
 * with its name, caption, shortcut, automatic-enabling flag, index and kind. The free function
 * AppKitMenuBar() makes the instance on its first call and registers its release at program end,
 * so every call after that returns the same object.
 */
#include "appkitmenubar.h"

#include "app/app.h"
#include "app/constants.h"

#include "framework/modulestate.h"
#include "framework/nilcheck.h"

namespace {

// The holder is a function-local static, made on first use rather than during static
// initialisation. The class keyword is needed because the function AppKitMenuBar hides the class
// name here.
std::shared_ptr<class AppKitMenuBar> &instance()
{
    static std::shared_ptr<class AppKitMenuBar> s_menuBar;
    return s_menuBar;
}

const QString kSeparator = QStringLiteral("-");

} // namespace

std::shared_ptr<class AppKitMenuBar> AppKitMenuBar()
{
    if (!instance()) {
        instance() = std::make_shared<class AppKitMenuBar>();
        // At program end the reset drops this holder's reference; until then every call returns
        // the same pointer.
        moduleState::atProgramEnd(QStringLiteral("AppKitMenuBar"), [] { instance().reset(); });
    }
    return instance();
}

AppKitMenuBar::AppKitMenuBar()
{
    Untitled0();
    Untitled1();
    Untitled2();
    Untitled3();
}

void AppKitMenuBar::add(const QString &menuName, const QString &name, const QString &text,
                        const QString &shortcut, bool autoEnable, int index, Kind kind)
{
    // The menu is looked up by name through Child, so each UntitledN must append its menu before
    // it adds items to it.
    auto item = std::make_shared<MenuItem>(QString(), kind);
    item->setName(name);
    item->setAutoEnable(autoEnable);
    // index stays -1 for most items. The uSep separators share one name and are told apart by the
    // indexes 0, 1 and 2, which run across both File and Edit.
    item->setIndex(index);
    item->setText(text);
    item->setKeyboardShortcut(shortcut);
    checked(Child(menuName)).Append(item);
}

void AppKitMenuBar::Untitled0()
{
    Append(MenuItem::make(QStringLiteral("FileMenu"), QStringLiteral("&File")));
    const QString m = QStringLiteral("FileMenu");
    add(m, QStringLiteral("FileNew"), QStringLiteral("New"), QStringLiteral("Cmd+N"), true);
    add(m, QStringLiteral("FileOpen"), QStringLiteral("Open..."), QStringLiteral("Cmd+O"), true);
    add(m, QStringLiteral("uSep"), kSeparator, QString(), true, 0);
    // Items passed autoEnable false, such as Close, Save and Align, are set back to disabled at
    // every enabling pass and need the window's enabling code to turn them on. Items passed true
    // are enabled automatically.
    add(m, QStringLiteral("FileClose"), QStringLiteral("Close"), QStringLiteral("Cmd+W"), false);
    add(m, QStringLiteral("FileSave"), constants::savePhotos(), QStringLiteral("Cmd+S"), false);
    add(m, QStringLiteral("uSep"), kSeparator, QString(), true, 1);
    add(m,
        QStringLiteral("FileAlignImages"),
        constants::alignImages(),
        QStringLiteral("Cmd+Option+A"),
        false);
    add(m, QStringLiteral("UntitledSeparator4"), kSeparator, QString(), true);
    add(m,
        QStringLiteral("FileEditInJolliveraPhotos"),
        constants::editInJolliveraPhotos(),
        QStringLiteral("Cmd+E"),
        false);
    add(m, QStringLiteral("UntitledSeparator5"), kSeparator, QString(), true);
    add(m,
        QStringLiteral("FileGetInfo"),
        QStringLiteral("Get Info"),
        QStringLiteral("Cmd+I"),
        false);
    add(m, QStringLiteral("FileShowInFinder"), QStringLiteral("Show In Finder"), QString(), false);
    add(m, QStringLiteral("UntitledSeparator3"), kSeparator, QString(), true);
    add(m,
        QStringLiteral("FileShowBackupFolder"),
        QStringLiteral("Show Backup Folder"),
        QString(),
        true);
    // Quit passes index -1 explicitly only so that it can reach the kind parameter.
    add(m,
        QStringLiteral("FileQuit"),
        QStringLiteral("&Quit"),
        QStringLiteral("Cmd+Q"),
        true,
        -1,
        Kind::Quit);
}

void AppKitMenuBar::Untitled1()
{
    Append(MenuItem::make(QStringLiteral("EditMenu"), QStringLiteral("&Edit")));
    const QString m = QStringLiteral("EditMenu");
    add(m, QStringLiteral("EditUndo"), QStringLiteral("&Undo"), QStringLiteral("Cmd+Z"), true);
    add(m, QStringLiteral("EditREdo"), QStringLiteral("Redo"), QStringLiteral("Cmd+Shift+Z"), true);
    add(m, QStringLiteral("uSep"), kSeparator, QString(), true, 2);
    add(m, QStringLiteral("EditCut"), QStringLiteral("Cu&t"), QStringLiteral("Cmd+X"), true);
    add(m, QStringLiteral("EditCopy"), QStringLiteral("&Copy"), QStringLiteral("Cmd+C"), false);
    add(m, QStringLiteral("EditPaste"), QStringLiteral("&Paste"), QStringLiteral("Cmd+V"), true);
    add(m, QStringLiteral("EditClear"), App::kEditClear(), QString(), false);
    add(m,
        QStringLiteral("EditSelectAll"),
        QStringLiteral("Select &All"),
        QStringLiteral("Cmd+A"),
        true);
}

void AppKitMenuBar::Untitled2()
{
    Append(MenuItem::make(QStringLiteral("ViewMenu"), QStringLiteral("View")));
}

void AppKitMenuBar::Untitled3()
{
    // Help is appended last. AddPreferencesMenuItem and AddCheckForUpdate append to the bar's last
    // menu, so they add to Help when this is the installed menu bar.
    Append(MenuItem::make(QStringLiteral("HelpMenu"), QStringLiteral("&Help")));
    const QString m = QStringLiteral("HelpMenu");
    add(m, QStringLiteral("HelpWelcomeWindow"), QStringLiteral("Welcome Window"), QString(), true);
    add(m,
        QStringLiteral("HelpGettingStartedTutorial"),
        QStringLiteral("Getting Started Tutorial"),
        QString(),
        true);
    add(m, QStringLiteral("UntitledSeparator"), kSeparator, QString(), true);
    add(m,
        QStringLiteral("HelpGlarvinWebPage"),
        QStringLiteral("Glarvin Web Page"),
        QString(),
        true);
    add(m,
        QStringLiteral("HelpGlarvinSupportPage"),
        QStringLiteral("Glarvin Support Page..."),
        QString(),
        true);
}
