/*
 * Checks the menu model that the menu tables build, and how Open completes it. expectMenu compares
 * each item of a MenuItem menu with a Row, including the keys that the item's QAction answers to.
 * Tests use the ShellTest fixture. openApp yields a RecordingApp whose bar has already been
 * completed. makeApp plus setMenuBar and handleOpen let a test supply its own bar first.
 * MenuBarView renders one shared model into a widget per window, and the last test checks the
 * shortcut-text translation on its own.
 */
#include "shellfixture.h"

#include "app/appkitmenubar.h"
#include "app/menubarview.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QTest>

namespace {

// One expected menu item, compared field by field by expectMenu against the model.
struct Row
{
    const char *name;
    // Expected Index(): -1 for most rows, while the rows named uSep carry 0, 1 and 2 in table
    // order across the File and Edit menus.
    int index;
    const char *caption;
    const char *shortcut;  // as the menu tables write it
    const char *linuxKeys; // what the item answers on Linux
    // Compared with AutoEnable(); rows set false here are the ones the enabling pass leaves off
    // unless a window turns them on.
    bool autoEnable;
};

// Asserts the count first, so a mismatch returns before rows[i] can be indexed past its end; an
// empty rows vector therefore demands an empty menu.
void expectMenu(const MenuItem &menu, const std::vector<Row> &rows)
{
    ASSERT_EQ(menu.Count(), int(rows.size())) << menu.Text().toStdString();
    for (int i = 0; i < menu.Count(); ++i) {
        const MenuItem &item = *menu.Item(i);
        const Row &row = rows[size_t(i)];
        // Adds the menu caption, row number and row name to every failure raised inside this
        // iteration.
        SCOPED_TRACE(testing::Message()
                     << menu.Text().toStdString() << " row " << i << " " << row.name);
        EXPECT_EQ(item.Name(), QString::fromLatin1(row.name));
        EXPECT_EQ(item.Index(), row.index);
        EXPECT_EQ(item.Text(), QString::fromUtf8(row.caption));
        EXPECT_EQ(item.KeyboardShortcut(), QString::fromLatin1(row.shortcut));
        QStringList keys;
        // PortableText spells the modifier as Ctrl on every platform, and joining with commas
        // turns an item without shortcuts into an empty string that matches "".
        for (const QKeySequence &k : item.action()->shortcuts())
            keys << k.toString(QKeySequence::PortableText);
        EXPECT_EQ(keys.join(QLatin1Char(',')), QString::fromLatin1(row.linuxKeys));
        EXPECT_EQ(item.AutoEnable(), row.autoEnable);
    }
}

// File menu as the tables define it before Open; Open keeps these rows and keys but hides two of
// them, which the open test checks separately.
const std::vector<Row> kFile = {
    {"FileNew", -1, "New", "Cmd+N", "Ctrl+N", true},
    {"FileOpen", -1, "Open...", "Cmd+O", "Ctrl+O", true},
    {"uSep", 0, "-", "", "", true},
    {"FileClose", -1, "Close", "Cmd+W", "Ctrl+W", false},
    {"FileSave", -1, "Save HDR...", "Cmd+S", "Ctrl+S", false},
    {"uSep", 1, "-", "", "", true},
    {"FileAlignImages", -1, "Align Photos", "Cmd+Option+A", "Ctrl+Alt+A", false},
    {"UntitledSeparator4", -1, "-", "", "", true},
    {"FileEditInJolliveraPhotos", -1, "Edit In Jollivera Photos", "Cmd+E", "Ctrl+E", false},
    {"UntitledSeparator5", -1, "-", "", "", true},
    {"FileGetInfo", -1, "Get Info", "Cmd+I", "Ctrl+I", false},
    {"FileShowInFinder", -1, "Show In Finder", "", "", false},
    {"UntitledSeparator3", -1, "-", "", "", true},
    {"FileShowBackupFolder", -1, "Show Backup Folder", "", "", true},
    {"FileQuit", -1, "&Quit", "Cmd+Q", "Ctrl+Q", true},
};

// Edit menu before Open; after Open only row 6 (EditClear) gains a key, and two rows are appended.
const std::vector<Row> kEdit = {
    {"EditUndo", -1, "&Undo", "Cmd+Z", "Ctrl+Z", true},
    {"EditREdo", -1, "Redo", "Cmd+Shift+Z", "Ctrl+Shift+Z", true},
    {"uSep", 2, "-", "", "", true},
    {"EditCut", -1, "Cu&t", "Cmd+X", "Ctrl+X", true},
    {"EditCopy", -1, "&Copy", "Cmd+C", "Ctrl+C", false},
    {"EditPaste", -1, "&Paste", "Cmd+V", "Ctrl+V", true},
    {"EditClear", -1, "&Remove", "", "", false},
    {"EditSelectAll", -1, "Select &All", "Cmd+A", "Ctrl+A", true},
};

// Help menu before Open; Open inserts one item ahead of these rows and appends five after them.
const std::vector<Row> kHelp = {
    {"HelpWelcomeWindow", -1, "Welcome Window", "", "", true},
    {"HelpGettingStartedTutorial", -1, "Getting Started Tutorial", "", "", true},
    {"UntitledSeparator", -1, "-", "", "", true},
    {"HelpGlarvinWebPage", -1, "Glarvin Web Page", "", "", true},
    {"HelpGlarvinSupportPage", -1, "Glarvin Support Page...", "", "", true},
};

// Takes the first vector by value and appends to that copy, so the shared tables stay untouched;
// kEdit's 8 rows plus 2 gives 10.
std::vector<Row> plus(std::vector<Row> rows, const std::vector<Row> &more)
{
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

} // namespace

// The bar built directly, without Open, has four menus and an empty View menu, checked by passing
// no rows.
TEST_F(ShellTest, MenuBarHasTheFourMenusOfTheTables)
{
    class AppKitMenuBar bar;
    ASSERT_EQ(bar.Count(), 4);
    // Name and caption pairs; captions keep their '&' mnemonic markers, and View has none.
    const char *menus[][2] = {
        {"FileMenu", "&File"}, {"EditMenu", "&Edit"}, {"ViewMenu", "View"}, {"HelpMenu", "&Help"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bar.Item(i)->Name(), QString::fromLatin1(menus[i][0]));
        EXPECT_EQ(bar.Item(i)->Text(), QString::fromLatin1(menus[i][1]));
        EXPECT_TRUE(bar.Item(i)->AutoEnable());
    }
    expectMenu(*bar.Item(0), kFile);
    expectMenu(*bar.Item(1), kEdit);
    expectMenu(*bar.Item(2), {});
    expectMenu(*bar.Item(3), kHelp);
}

// After Open the bar has five menus, because Window is inserted at index 3 and Help moves to index
// 4.
TEST_F(ShellTest, OpenCompletesTheMenuBarAsTheTablesSay)
{
    RecordingApp &a = openApp();
    const MenuItem &bar = *a.MenuBar();
    ASSERT_EQ(bar.Count(), 5);
    EXPECT_EQ(bar.Item(3)->Text(), QStringLiteral("Window"));

    // Open hides the photo-editor command and its separator and gives Remove its key.
    auto file = kFile;
    expectMenu(*bar.Item(0), file);
    EXPECT_FALSE(bar.Item(0)->Child(QStringLiteral("FileEditInJolliveraPhotos"))->Visible());
    EXPECT_FALSE(bar.Item(0)->Child(QStringLiteral("UntitledSeparator5"))->Visible());

    auto edit = kEdit;
    // Row 6 is EditClear, whose empty table shortcut still answers Ctrl+Backspace after Open.
    edit[6].linuxKeys = "Ctrl+Backspace";
    expectMenu(*bar.Item(1),
               plus(edit,
                    {{"", -1, "-", "", "", true},
                     {"EditSpecialCharacters", -1, "Special Characters...", "", "", true}}));
    // The View menu starts with a separator, and the table text "Alt-Command-T" answers
    // Ctrl+Shift+T, as the shortcut test below also requires.
    expectMenu(*bar.Item(2),
               {{"", -1, "-", "", "", true},
                {"ViewShowToolbar", -1, "Show Toolbar", "Alt-Command-T", "Ctrl+Shift+T", false},
                {"ViewCustomizeToolbar", -1, "Customize Toolbar...", "", "", false}});
    // Minimize's table text is the bare letter "M", yet it answers Ctrl+M.
    expectMenu(*bar.Item(3),
               {{"WindowMinimize", -1, "Minimize", "M", "Ctrl+M", false},
                {"WindowZoom", -1, "Zoom", "", "", false},
                {"", -1, "-", "", "", true},
                {"WindowBringAllToFront", -1, "Bring All to Front", "", "", true},
                {"", -1, "-", "", "", true}});
    expectMenu(*bar.Item(4),
               plus(plus({{"HelpApplicationHelp", -1, "Glarvin Help", "", "", true}}, kHelp),
                    {{"HelpAboutApplication", -1, "About Glarvin", "", "", true},
                     {"", -1, "-", "", "", true},
                     {"HelpSendFeedback", -1, "E-mail Support...", "", "", true},
                     {"", -1, "-", "", "", true},
                     {"OtherProducts", -1, "Visit www.quorvenix.com", "", "", true}}));
    // The app's pointer must be the very child in the View menu, so the enabling pass relabels the
    // item the bar shows.
    EXPECT_EQ(a.ViewHideShowToolbar, bar.Item(2)->Child(QStringLiteral("ViewShowToolbar")));
    EXPECT_EQ(a.windowMenu, bar.Item(3));
}

// Open must find the Help and View menus by caption rather than by position, ignoring case and
// '&', as the "&HELP" and "view" cases require.
TEST_F(ShellTest, OpenFindsHelpAndViewMenusByCaption)
{
    struct Case
    {
        QStringList captions; // the bar before Open
        QStringList after;    // captions after Open
        // Index in the bar after Open of the menu that receives the Help additions.
        int helpAdditionsAt;  // menu that gets About and the Help additions
        // Whether a View menu exists, so the toolbar items are expected.
        bool toolbarItems;
    };
    // For example, in the second case "Tools" is not a Help menu, so Window and a new Help menu
    // are appended, and the additions land at index 5.
    const Case cases[] = {
        {{"&File", "&Edit", "View", "&Help"},
         {"&File", "&Edit", "View", "Window", "&Help"},
         4,
         true},
        // Last menu not the Help menu: a Help menu is appended, Window goes before it.
        {{"&File", "&Edit", "View", "Tools"},
         {"&File", "&Edit", "View", "Tools", "Window", "&Help"},
         5,
         true},
        // No View menu: no toolbar items.
        {{"&File", "&Edit", "&HELP"}, {"&File", "&Edit", "Window", "&HELP"}, 3, false},
        // Two View menus: only the first gets the items.
        {{"&File", "&Edit", "view", "View", "&Help"},
         {"&File", "&Edit", "view", "View", "Window", "&Help"},
         5,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.captions.join(QLatin1Char(' ')).toStdString());
        RecordingApp &a = makeApp();
        // A hand-built bar; each menu passes its caption as both arguments of make and has no
        // items of its own.
        auto bar = std::make_shared<MenuItem>();
        for (const QString &caption : c.captions)
            bar->Append(MenuItem::make(caption, caption));
        a.setMenuBar(bar);
        // Completes the same shared bar in place, so the loop below reads the result from bar.
        a.handleOpen();
        QStringList after;
        for (int i = 0; i < bar->Count(); ++i)
            after << bar->Item(i)->Text();
        EXPECT_EQ(after, c.after);
        EXPECT_TRUE(bar->Item(c.helpAdditionsAt)->Child(QStringLiteral("HelpAboutApplication")));
        EXPECT_TRUE(bar->Item(c.helpAdditionsAt)->Child(QStringLiteral("OtherProducts")));
        EXPECT_EQ(bool(a.ViewHideShowToolbar), c.toolbarItems);
        if (c.toolbarItems) {
            // In every case with toolbar items the View menu sits at index 2 and holds a separator
            // plus the two toolbar items, so 3.
            EXPECT_EQ(bar->Item(2)->Count(), 3);
        }
        // The Edit menu at index 1 receives Special Characters in every case.
        EXPECT_TRUE(bar->Item(1)->Child(QStringLiteral("EditSpecialCharacters")));
    }
}

// Two views of one model must show the same titles and share their command QActions.
TEST_F(ShellTest, EveryWindowRendersTheSameModelWithAboutAtTheEndOfHelp)
{
    RecordingApp &a = openApp();
    MenuBarView first(a.MenuBar());
    MenuBarView second(a.MenuBar());
    QStringList titles;
    for (QAction *menu : first.actions())
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "View", "Window", "&Help"}));

    // One QAction per command, shared: a change shows in both windows.
    QMenu *help1 = first.menuFor(a.MenuBar()->Item(4).get());
    QMenu *help2 = second.menuFor(a.MenuBar()->Item(4).get());
    // menuFor must find the QMenu that each view built for the model's Help menu.
    ASSERT_TRUE(help1 && help2);
    // Separators are left out, so the comparison is between the command actions themselves; equal
    // pointer lists mean both views hold the same QAction objects.
    const auto commands = [](QMenu *menu) {
        QList<QAction *> result;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                result << action;
        }
        return result;
    };
    EXPECT_EQ(commands(help1), commands(help2));
    QStringList visible;
    for (QAction *action : help1->actions())
        visible << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // The model order is Help, the five table rows, About, separator, feedback, separator, other
    // products; the view moves About to the end behind a separator, drops the separator that
    // followed it, and still shows 11 entries.
    EXPECT_EQ(visible,
              (QStringList{"Glarvin Help",
                           "Welcome Window",
                           "Getting Started Tutorial",
                           "-",
                           "Glarvin Web Page",
                           "Glarvin Support Page...",
                           "E-mail Support...",
                           "-",
                           "Visit www.quorvenix.com",
                           "-",
                           "About Glarvin"}))
        << "About's closing separator would end the menu";

    // A Window-menu entry added later appears in both renderings.
    QWidget window;
    // A title containing an ampersand; only the count of entries is checked here.
    window.setWindowTitle(QStringLiteral("Tom & Jerry"));
    a.AddToWindowMenu(&window);
    // 6 means the five fixed Window items plus the new entry, seen in both views.
    EXPECT_EQ(first.menuFor(a.windowMenu.get())->actions().size(), 6);
    EXPECT_EQ(second.menuFor(a.windowMenu.get())->actions().size(), 6);
    // Removes the entry before the stack widget is destroyed at the end of the scope.
    a.RemoveFromMenu(&window);
}

// Opened from its title in a window's menu bar, the View menu shows the separator it starts with.
TEST_F(ShellTest, TheViewMenuShowsItsSeparator)
{
    RecordingApp &a = openApp();
    QMainWindow window;
    auto *bar = new MenuBarView(a.MenuBar(), &window);
    window.setMenuBar(bar);
    window.resize(500, 300);
    window.show();
    window.activateWindow();
    // The click below reaches the bar only once its window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QMenu *view = bar->menuFor(a.MenuBar()->Item(2).get());
    ASSERT_NE(view, nullptr);
    // Clicks the middle of the View title inside the bar to open the menu as a user would.
    QTest::mouseClick(
        bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(view->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }));
    const QList<QAction *> entries = view->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[0]->isSeparator());
    EXPECT_EQ(entries[1]->text(), QStringLiteral("Show Toolbar"));
    EXPECT_EQ(entries[2]->text(), QStringLiteral("Customize Toolbar..."));
    // Its line stands in a band of its own above the first item, apart from the menu's frame.
    const QRect band = view->actionGeometry(entries[0]);
    EXPECT_GE(band.height(), 5);
    EXPECT_LE(band.bottom(), view->actionGeometry(entries[1]).top());
    // Saves a picture of the open menu in the test's artefact folder for inspection.
    const QImage picture = view->grab().toImage();
    picture.save(testenv::artefactFolder(QStringLiteral("app")) + QStringLiteral("/view-menu.png"));
    const int x = band.center().x();
    // Samples two pixels below the band's top as background and the band's middle as the line; a
    // lightness gap above 8 counts as a drawn line.
    const QColor background = picture.pixelColor(x, band.top() + 2);
    const QColor line = picture.pixelColor(x, band.center().y());
    EXPECT_GT(std::abs(line.lightness() - background.lightness()), 8) << "a line is drawn there";
    view->close();
}

// parseShortcut maps Cmd or Command to Ctrl and Option to Alt, turns "Alt-Command-T" into
// Ctrl+Shift+T, gives a bare letter Ctrl, and returns no sequence for empty text.
TEST(MenuShortcut, LinuxKeysOfTheShortcutTexts)
{
    const char *cases[][2] = {{"Cmd+N", "Ctrl+N"},
                              {"Cmd+Option+A", "Ctrl+Alt+A"},
                              {"Cmd+Shift+Z", "Ctrl+Shift+Z"},
                              {"Alt-Command-T", "Ctrl+Shift+T"},
                              {"M", "Ctrl+M"},
                              {"Command-,", "Ctrl+,"},
                              {"", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        QStringList keys;
        for (const QKeySequence &k : MenuItem::parseShortcut(QString::fromLatin1(c[0])))
            keys << k.toString(QKeySequence::PortableText);
        EXPECT_EQ(keys.join(QLatin1Char(',')), QString::fromLatin1(c[1]));
    }
}
