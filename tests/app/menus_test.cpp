/*
 * Checks how the enabling pass, the Window menu and menu dispatch follow the document windows
 * known to windowlist. documentWindow builds a shown QMainWindow marked as a document frame. Tests
 * that depend on the front window call windowlist::install, then openApp, then enableMenus, which
 * sets captions, enabled and checked states. Window menu entries are WindowMenuItem objects tagged
 * with their widget; AddToWindowMenu adds them, and RemoveFromMenu or the widget's destruction
 * drops them. Tests that trigger actions route choices through MenuItem::setChooser into
 * dispatchMenuChoice and clear the chooser at the end.
 */
#include "shellfixture.h"

#include "app/menubarview.h"
#include "app/windowlist.h"
#include "app/windowmenuitem.h"

#include "framework/exceptions.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>

namespace {

// A document window with or without a toolbar and title-bar buttons.
std::unique_ptr<QMainWindow> documentWindow(const QString &title, bool toolbar, bool toolbarVisible,
                                            Qt::WindowFlags buttons)
{
    // CustomizeWindowHint makes the given button flags decide which title-bar buttons exist, and
    // the enabling pass reads them to enable Minimize and Zoom.
    auto window = std::make_unique<QMainWindow>(
        nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | buttons);
    window->setWindowTitle(title);
    // Marks the window as a document frame; a widget without this mark, like notDocument below, is
    // not treated as the front document.
    windowlist::setFrameType(window.get(), windowlist::kDocumentFrame);
    if (toolbar)
        window->addToolBar(QStringLiteral("tools"))->setVisible(toolbarVisible);
    // Showing and activating makes this the front document window for the next enabling pass.
    window->show();
    window->activateWindow();
    return window;
}

} // namespace

TEST_F(ShellTest, EnablingFollowsTheFrontDocumentWindow)
{
    windowlist::install();
    const struct
    {
        const char *what;
        bool window, toolbar, toolbarVisible;
        Qt::WindowFlags buttons;
        const char *toolbarCaption;
        // Expected results: the toolbar item's caption, whether both toolbar items are enabled,
        // and whether Minimize and Zoom are enabled.
        bool toolbarItemsEnabled, minimize, zoom;
    } cases[] = {
        {"no document window", false, false, false, {}, "Show Toolbar", false, false, false},
        {"visible toolbar",
         true,
         true,
         true,
         Qt::WindowMinMaxButtonsHint,
         "Hide Toolbar",
         true,
         true,
         true},
        {"hidden toolbar",
         true,
         true,
         false,
         Qt::WindowMinMaxButtonsHint,
         "Show Toolbar",
         true,
         true,
         true},
        {"no toolbar",
         true,
         false,
         false,
         Qt::WindowMinMaxButtonsHint,
         "Show Toolbar",
         false,
         true,
         true},
        {"no minimize button",
         true,
         false,
         false,
         Qt::WindowMaximizeButtonHint,
         "Show Toolbar",
         false,
         false,
         true},
        {"no zoom button",
         true,
         false,
         false,
         Qt::WindowMinimizeButtonHint,
         "Show Toolbar",
         false,
         true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh app, and the previous case's window was destroyed at the end of
        // its iteration, so cases do not see each other's windows.
        RecordingApp &a = openApp();
        std::unique_ptr<QMainWindow> window;
        if (c.window)
            window =
                documentWindow(QStringLiteral("Photo"), c.toolbar, c.toolbarVisible, c.buttons);
        a.enableMenus();
        // The caption reads Hide Toolbar only while the front window's toolbar is visible, and
        // Show Toolbar otherwise, including with no window.
        EXPECT_EQ(a.ViewHideShowToolbar->Text(), QString::fromLatin1(c.toolbarCaption));
        EXPECT_EQ(a.ViewHideShowToolbar->Enabled(), c.toolbarItemsEnabled);
        EXPECT_EQ(a.ViewCustomizeToolbarMenuItem->Enabled(), c.toolbarItemsEnabled);
        // Items 0 and 1 are Minimize and Zoom; a window with only the maximize hint disables
        // Minimize, and one with only the minimize hint disables Zoom.
        EXPECT_EQ(a.windowMenu->Item(0)->Enabled(), c.minimize);
        EXPECT_EQ(a.windowMenu->Item(1)->Enabled(), c.zoom);
        // Items with automatic enabling are on; the others stay off unless a window enables them.
        EXPECT_TRUE(a.MenuBar()->FindItem(QStringLiteral("FileNew"))->Enabled());
        // Item 3 is Bring All to Front, which enables itself automatically.
        EXPECT_TRUE(a.windowMenu->Item(3)->Enabled());
        // These items have automatic enabling off in the tables, and no window here turns them on.
        for (const char *manual : {"FileClose",
                                   "FileSave",
                                   "FileAlignImages",
                                   "FileGetInfo",
                                   "FileShowInFinder",
                                   "EditCopy",
                                   "EditClear"})
            EXPECT_FALSE(a.MenuBar()->FindItem(QLatin1String(manual))->Enabled()) << manual;
    }
}

TEST_F(ShellTest, WindowMenuChecksOnlyTheFrontDocumentWindow)
{
    windowlist::install();
    RecordingApp &a = openApp();
    auto back = documentWindow(QStringLiteral("Back"), false, false, {});
    auto front = documentWindow(QStringLiteral("Tom & Jerry"), false, false, {});
    QWidget notDocument;
    notDocument.show();
    a.AddToWindowMenu(back.get());
    a.AddToWindowMenu(front.get());
    a.enableMenus();
    // 7 is the five fixed items plus two entries appended in call order, so Back is at 5 and the
    // front window at 6.
    ASSERT_EQ(a.windowMenu->Count(), 7);
    const MenuItem &backEntry = *a.windowMenu->Item(5);
    const MenuItem &frontEntry = *a.windowMenu->Item(6);
    EXPECT_EQ(backEntry.Text(), QStringLiteral("Back"));
    // The ampersand is doubled so the menu shows it literally instead of as a mnemonic marker.
    EXPECT_EQ(frontEntry.Text(), QStringLiteral("Tom && Jerry"));
    EXPECT_FALSE(backEntry.Checked());
    // Only the entry of the last shown document window is checked; the non-document widget shown
    // after it does not take that role.
    EXPECT_TRUE(frontEntry.Checked());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(a.windowMenu->Item(i)->Checked());

    // Without a document window no entry is checked.
    back->hide();
    front->hide();
    a.enableMenus();
    EXPECT_FALSE(frontEntry.Checked());
    EXPECT_FALSE(backEntry.Checked());
}

// Adding a widget twice gives two entries: 5 + 3 = 8. Removing an unknown widget changes nothing,
// and removing one takes both of its entries, leaving 6 with the other window's entry at index 5.
TEST_F(ShellTest, RemoveFromMenuTakesEveryEntryOfTheWindow)
{
    RecordingApp &a = openApp();
    QWidget one, two;
    a.AddToWindowMenu(&one);
    a.AddToWindowMenu(&two);
    a.AddToWindowMenu(&one);
    QWidget never;
    a.RemoveFromMenu(&never);
    EXPECT_EQ(a.windowMenu->Count(), 8);
    a.RemoveFromMenu(&one);
    ASSERT_EQ(a.windowMenu->Count(), 6);
    EXPECT_EQ(a.windowMenu->Item(5)->Tag(), &two);
}

TEST_F(ShellTest, ChoosingAWindowEntryShowsTheWindowAndIsNotHandled)
{
    RecordingApp &a = openApp();
    QWidget window;
    a.AddToWindowMenu(&window);
    // Index 5 is the first entry after the five fixed Window items.
    auto entry = std::dynamic_pointer_cast<WindowMenuItem>(a.windowMenu->Item(5));
    ASSERT_TRUE(entry);
    // Choosing the entry shows its window but reports the choice as not handled; with a null tag,
    // Action throws NilObjectException.
    EXPECT_FALSE(entry->Action());
    EXPECT_TRUE(window.isVisible());
    entry->setTag(nullptr);
    EXPECT_THROW(entry->Action(), NilObjectException);
}

TEST_F(ShellTest, AWindowDestroyedWithoutRemovalTakesItsEntryAlong)
{
    RecordingApp &a = openApp();
    auto kept = std::make_unique<QWidget>();
    auto gone = std::make_unique<QWidget>();
    a.AddToWindowMenu(kept.get());
    a.AddToWindowMenu(gone.get());
    ASSERT_EQ(a.windowMenu->Count(), 7);
    const auto staleEntry = std::dynamic_pointer_cast<WindowMenuItem>(a.windowMenu->Item(6));
    ASSERT_TRUE(staleEntry);

    // Destroying the widget removes its entry without a RemoveFromMenu call: the count drops from
    // 7 to 6, and the kept window's entry moves to index 5.
    gone.reset();
    ASSERT_EQ(a.windowMenu->Count(), 6);
    EXPECT_EQ(a.windowMenu->Item(5)->Tag(), kept.get());
    // An entry still held somewhere (an open menu) does nothing when chosen.
    EXPECT_NO_THROW(EXPECT_FALSE(staleEntry->Action()));
    a.enableMenus();
    // The enabling pass and a later removal still work on the shortened menu, leaving the five
    // fixed items.
    EXPECT_NO_THROW(a.RemoveFromMenu(kept.get()));
    EXPECT_EQ(a.windowMenu->Count(), 5);
}

TEST_F(ShellTest, ShowToolbarTogglesTheFrontWindowsToolbar)
{
    windowlist::install();
    RecordingApp &a = openApp();
    auto window = documentWindow(QStringLiteral("Photo"), true, true, Qt::WindowMinMaxButtonsHint);
    QToolBar *toolbar = window->findChild<QToolBar *>();
    // Dispatching returns true when handled; the first call hides the visible toolbar, and after
    // the next pass the caption reads Show Toolbar.
    EXPECT_TRUE(a.dispatchMenuChoice(QStringLiteral("ViewShowToolbar")));
    EXPECT_TRUE(toolbar->isHidden());
    a.enableMenus();
    EXPECT_EQ(a.ViewHideShowToolbar->Text(), QStringLiteral("Show Toolbar"));
    EXPECT_TRUE(a.dispatchMenuChoice(QStringLiteral("ViewShowToolbar")));
    EXPECT_FALSE(toolbar->isHidden());
}

TEST_F(ShellTest, ShortcutOfAnItemOnlyTheEnablingPassEnablesReachesItsHandler)
{
    windowlist::install();
    RecordingApp &a = openApp();
    // Routes every triggered item to dispatchMenuChoice by its name.
    MenuItem::setChooser([&a](MenuItem &item) { a.dispatchMenuChoice(item.Name()); });
    auto window =
        documentWindow(QStringLiteral("Photo"), false, false, Qt::WindowMinMaxButtonsHint);
    // Installs a view of the shared bar so that the bar's shortcuts work in this window.
    window->setMenuBar(new MenuBarView(a.MenuBar(), window.get()));
    int saves = 0;
    windowlist::addMenuHandler(window.get(), QStringLiteral("FileSave"), [&saves] {
        ++saves;
        return true;
    });
    // The window's part of the enabling pass is the only thing here that turns FileSave on.
    windowlist::setEnableMenuItems(window.get(), [&a] {
        a.MenuBar()->FindItem(QStringLiteral("FileSave"))->setEnabled(true);
    });
    a.enableMenus();
    // As after a menu has closed: only the pass run for the key press enables it again.
    a.MenuBar()->FindItem(QStringLiteral("FileSave"))->setEnabled(false);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    // One save shows that the pass ran before the key press was dispatched, because FileSave was
    // off when the key was pressed.
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(a.MenuBar()->FindItem(QStringLiteral("FileSave"))->Enabled());
    EXPECT_EQ(QApplication::activeWindow(), window.get());
    // Triggering the action directly reaches the same handler, so the count reaches 2.
    a.MenuBar()->FindItem(QStringLiteral("FileSave"))->action()->trigger();
    EXPECT_EQ(saves, 2);
    // Clears the chooser so later tests do not dispatch into this app.
    MenuItem::setChooser({});
}

TEST_F(ShellTest, HelpMenusGlarvinHelpOpensTheBookOrSaysWhichPageAndWhyNot)
{
    RecordingApp &a = openApp();
    MenuItem::setChooser([&a](MenuItem &item) { a.dispatchMenuChoice(item.Name()); });
    const std::shared_ptr<MenuItem> help =
        a.MenuBar()->FindItem(QStringLiteral("HelpApplicationHelp"));
    ASSERT_TRUE(help);
    EXPECT_EQ(help->Text(), QStringLiteral("Glarvin Help"));

    // The fixture's links object records each URL, and by default reports success, so no dialog
    // appears.
    help->action()->trigger();
    ASSERT_EQ(links->opened().size(), 1);
    EXPECT_TRUE(
        links->opened().first().toString().endsWith(QStringLiteral("/GlarvinHelp/index.html")));
    EXPECT_TRUE(dialogs->shown().isEmpty());

    // Where no browser takes the link, the message names the page and the reason.
    links->setResult(false);
    help->action()->trigger();
    ASSERT_EQ(dialogs->shown().size(), 1);
    const MessageDialog &said = dialogs->shown().first();
    EXPECT_EQ(said.message, QStringLiteral("Unable to open the help."));
    // The explanation must name the fully encoded URL that was tried, and either mention xdg-open
    // or say the link was not opened.
    EXPECT_TRUE(said.explanation.contains(links->opened().last().toString(QUrl::FullyEncoded)))
        << said.explanation.toStdString();
    EXPECT_TRUE(said.explanation.contains(QStringLiteral("xdg-open")) ||
                said.explanation.contains(QStringLiteral("did not open it")))
        << said.explanation.toStdString();
    MenuItem::setChooser({});
}

TEST_F(ShellTest, EveryMenuCommandTheHelpBookNamesIsInTheMenuBar)
{
    RecordingApp &a = openApp();
    // Takes the caption by value so that removing the '&' mnemonic markers changes only the copy.
    const auto plain = [](QString caption) {
        return caption.remove(QLatin1Char('&'));
    };
    const QDir book(testenv::bundleDir() + QStringLiteral("/Contents/Resources/GlarvinHelp"));
    const QStringList pages = book.entryList({QStringLiteral("*.html")});
    ASSERT_FALSE(pages.isEmpty());
    // Matches bold "Menu &gt; Item" references; group 1 is the menu caption, which cannot contain
    // '<' or '&', and group 2 is the item caption. For example, "<b>File &gt; Get Info</b>" gives
    // File and Get Info.
    const QRegularExpression command(QStringLiteral("<b>([^<&]+) &gt; ([^<]+)</b>"));
    int named = 0;
    for (const QString &page : pages) {
        QFile file(book.filePath(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        for (auto it = command.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            SCOPED_TRACE((page + QStringLiteral(": ") + m.captured(0)).toStdString());
            ++named;
            bool found = false;
            for (int i = 0; i < a.MenuBar()->Count(); ++i) {
                const MenuItem &menu = *a.MenuBar()->Item(i);
                if (plain(menu.Text()) != m.captured(1))
                    continue;
                // A match counts only if the item is visible, so a command hidden by Open counts
                // as missing.
                for (int j = 0; j < menu.Count(); ++j)
                    found = found || (plain(menu.Item(j)->Text()) == m.captured(2) &&
                                      menu.Item(j)->Visible());
            }
            EXPECT_TRUE(found);
        }
    }
    // Fails if no page matched at all, which would otherwise let the loop pass without checking
    // anything.
    EXPECT_GT(named, 0) << "the book names no menu command: the pattern no longer fits";
}
