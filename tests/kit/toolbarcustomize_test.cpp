/*
 * Drives the toolbar's customise sheet on a test window and toolbar from the fixture: opening it
 * by command or by its item, refusing it while the toolbar is disabled, editing the arrangement
 * through simulated drops and the Delete key, and applying show and size choices. The drop helper
 * sends a drag enter and then a drop carrying either an item identifier (the palette's format) or
 * a strip index, and each step compares the toolbar's identifiers with the sheet's strip. The
 * restart test starts this same executable twice per case, first to save an arrangement and then
 * to check it is read back, passing a shared temporary folder through environment variables.
 */
#include "kit/hitoolbar.h"
#include "kit/toolbarcustomizedialog.h"
#include "kit/toolbarservice.h"
#include "kit/toolbarview.h"

#include "kittestutil.h"
#include "toolbarfixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace kittest;
namespace TS = ToolbarService;

// Each test gets a temporary home, with a preference domain on its path made after it and reset
// before it is torn down.
class ToolbarCustomizeTest : public testenv::TempHomeTest
{
protected:
    void SetUp() override
    {
        testenv::TempHomeTest::SetUp();
        m_domain = std::make_unique<PreferenceDomain>(home().path());
    }
    void TearDown() override
    {
        // Sheets still open are top-level windows; deleting them here means none outlives the
        // preference domain reset just below.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<ToolbarCustomizeDialog *>(w))
                delete w;
        }
        m_domain.reset();
        testenv::TempHomeTest::TearDown();
    }

private:
    std::unique_ptr<PreferenceDomain> m_domain;
};

// Polls until a visible sheet is a child of the window; if the wait runs out it returns whatever
// was last found, possibly null, so callers assert on the result.
ToolbarCustomizeDialog *openDialog(QWidget *window)
{
    ToolbarCustomizeDialog *found = nullptr;
    waitUntil([&] {
        found = window->findChild<ToolbarCustomizeDialog *>();
        return found && found->isVisible();
    });
    return found;
}

// Reads the identifier each row stores under Qt::UserRole, not its visible text, so lists compare
// directly with toolbar identifiers.
QStringList entries(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->data(Qt::UserRole).toString();
    return out;
}

// Drops mime data on the list at the middle of the entry at index (the end for -1), a little to
// its left or right.
bool drop(QListWidget *list, const char *format, const QByteArray &payload, int index, bool right)
{
    QMimeData data;
    data.setData(QString::fromLatin1(format), payload);
    // Index -1 or past the end aims 2 pixels inside the viewport's right edge at height 20;
    // otherwise a point 5 pixels left or right of the entry's centre picks the side of that entry.
    QPoint at;
    if (index < 0 || index >= list->count()) {
        at = QPoint(list->viewport()->width() - 2, 20);
    } else {
        const QRect r = list->visualItemRect(list->item(index));
        at = r.center() + QPoint(right ? 5 : -5, 0);
    }
    // The drag enter goes to the same viewport before the drop, in the order a real drag delivers
    // them.
    QDragEnterEvent enter(
        at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDropEvent dropped(
        QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &dropped);
    // True only when the list accepted the drop, so a refused payload makes the helper return
    // false.
    return dropped.isAccepted();
}

TEST_F(ToolbarCustomizeTest, ViewMenuCommandAndCustomizeItemOpenTheSheet)
{
    ToolbarWindow w;
    w.owner->defaults << HIToolbarItem::kCustomizeIdentifier();
    w.window.show();
    auto *view = w.window.findChild<ToolbarView *>();
    ASSERT_NE(view, nullptr);

    // The shell asks the window first, then its first toolbar.
    EXPECT_FALSE(QMetaObject::invokeMethod(&w.window, "customizeToolbar"));
    // The window has no invokable customizeToolbar, so the call on it fails, while the view's
    // succeeds and opens the sheet.
    ASSERT_TRUE(QMetaObject::invokeMethod(view, "customizeToolbar"));
    ToolbarCustomizeDialog *dialog = openDialog(&w.window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal) << "a sheet on its window";
    // The strip lists the toolbar's current items, and the palette every item the toolbar reports
    // through Count and Item, with the window's caption as row text.
    EXPECT_EQ(entries(dialog->strip()), identifiersOf(w.toolbar));
    QStringList allowed;
    for (int i = 0; i < w.toolbar.Count(); ++i)
        allowed << w.toolbar.Item(i);
    EXPECT_EQ(entries(dialog->palette()), allowed);
    EXPECT_EQ(dialog->palette()->item(0)->text(), QStringLiteral("Add")) << "the window's caption";
    dialog->doneButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !w.window.findChild<ToolbarCustomizeDialog *>(); }));

    const auto customize = w.toolbar.Item(HIToolbarItem::kCustomizeIdentifier());
    ASSERT_TRUE(customize);
    // Triggering the customise item's action is the second way in, and the owner records no click
    // for it.
    view->actionOf(customize->Handle())->trigger();
    ASSERT_NE(openDialog(&w.window), nullptr) << "the customise item opens it too";
    EXPECT_TRUE(w.owner->clicks.isEmpty()) << "the service handles that click itself";
}

TEST_F(ToolbarCustomizeTest, SheetIsRefusedWhileTheToolbarIsNotCustomizable)
{
    ToolbarWindow w;
    w.window.show();
    // While disabled, the request makes no sheet and the owner records kNotHandled; once enabled,
    // the same call opens the sheet.
    w.toolbar.setEnabled(false);
    w.toolbar.ShowCustomizationSheet();
    QApplication::processEvents();
    EXPECT_EQ(w.window.findChild<ToolbarCustomizeDialog *>(), nullptr);
    EXPECT_EQ(w.owner->errors, QList<int32_t>({TS::kNotHandled}));
    w.toolbar.setEnabled(true);
    w.toolbar.ShowCustomizationSheet();
    EXPECT_NE(openDialog(&w.window), nullptr);
}

TEST_F(ToolbarCustomizeTest, DragsAddReorderAndRemoveItems)
{
    ToolbarWindow w;
    w.window.show();
    w.toolbar.ShowCustomizationSheet();
    ToolbarCustomizeDialog *dialog = openDialog(&w.window);
    ASSERT_NE(dialog, nullptr);
    const QString flexible = HIToolbarItem::kFlexibleSpaceIdentifier();
    const QString separator = HIToolbarItem::kSeparatorIdentifier();
    ASSERT_EQ(identifiersOf(w.toolbar), QStringList({kAdd, kRemove, flexible, kAlign, kSave}));

    struct Step
    {
        const char *what;
        bool fromPalette;
        QByteArray payload;
        int at;
        bool right;
        bool onPalette;
        QStringList expected;
    };
    // Index payloads are strip positions at the time of the drop: in {kAdd, separator, kRemove,
    // flexible, kAlign, kSave, separator}, "5" is kSave, and dropping it right of entry 0 puts it
    // after kAdd. Identifier payloads name an item, and one already on the strip is moved, not
    // added twice.
    const Step steps[] = {
        {"separator dropped left of Remove",
         true,
         separator.toUtf8(),
         1,
         false,
         false,
         {kAdd, separator, kRemove, flexible, kAlign, kSave}},
        {"a second separator at the end",
         true,
         separator.toUtf8(),
         -1,
         false,
         false,
         {kAdd, separator, kRemove, flexible, kAlign, kSave, separator}},
        {"Save moved right of Add",
         false,
         "5",
         0,
         true,
         false,
         {kAdd, kSave, separator, kRemove, flexible, kAlign, separator}},
        {"Add moved to the end",
         false,
         "0",
         -1,
         false,
         false,
         {kSave, separator, kRemove, flexible, kAlign, separator, kAdd}},
        {"Remove dragged onto the palette",
         false,
         "2",
         0,
         false,
         true,
         {kSave, separator, flexible, kAlign, separator, kAdd}},
        {"Align from the palette: moved, not doubled",
         true,
         kAlign.toUtf8(),
         0,
         false,
         false,
         {kAlign, kSave, separator, flexible, separator, kAdd}},
    };
    int layoutChanges = 0;
    QObject::connect(&w.toolbar, &HIToolbar::LayoutChanged, [&] { ++layoutChanges; });
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        const char *format = s.fromPalette ? ToolbarCustomizeDialog::kIdentifierMime
                                           : ToolbarCustomizeDialog::kIndexMime;
        // Dropping a strip index on the palette removes that item: "2" in the fourth step's list
        // is kRemove.
        QListWidget *target = s.onPalette ? dialog->palette() : dialog->strip();
        EXPECT_TRUE(drop(target, format, s.payload, s.at, s.right));
        EXPECT_EQ(identifiersOf(w.toolbar), s.expected);
        EXPECT_EQ(entries(dialog->strip()), s.expected) << "the strip follows";
    }
    // Six accepted drops must raise LayoutChanged at least three times; the exact count is left
    // open.
    EXPECT_GE(layoutChanges, 3);
    // The palette accepts only index payloads, so an identifier payload is refused.
    EXPECT_FALSE(drop(dialog->palette(), ToolbarCustomizeDialog::kIdentifierMime, "x", 0, false))
        << "the palette takes only strip entries";

    dialog->strip()->setCurrentRow(0);
    // Row 0 holds kAlign after the last step, so Delete removes it and kSave becomes first.
    kittest::sendKey(dialog->strip(), Qt::Key_Delete);
    EXPECT_EQ(identifiersOf(w.toolbar).first(), kSave) << "Delete removes the selected item";

    // The default set button restores the starting five items.
    dialog->defaultSetButton()->click();
    EXPECT_EQ(identifiersOf(w.toolbar), QStringList({kAdd, kRemove, flexible, kAlign, kSave}));
}

TEST_F(ToolbarCustomizeTest, ShowAndSizeChoicesApplyAtOnce)
{
    ToolbarWindow w;
    w.window.show();
    w.toolbar.ShowCustomizationSheet();
    ToolbarCustomizeDialog *dialog = openDialog(&w.window);
    ASSERT_NE(dialog, nullptr);
    auto *view = w.window.findChild<ToolbarView *>();
    // The combo stores each mode as item data; choosing a mode or ticking small size changes the
    // toolbar and the view's button style without Done, and the default set button resets both
    // controls.
    EXPECT_EQ(dialog->showMode()->currentData().toInt(), int(TS::kModeIconAndLabel));
    dialog->showMode()->setCurrentIndex(dialog->showMode()->findData(int(TS::kModeLabelOnly)));
    EXPECT_EQ(w.toolbar.DisplayMode(), TS::kModeLabelOnly);
    EXPECT_EQ(view->toolButtonStyle(), Qt::ToolButtonTextOnly);
    dialog->smallSize()->setChecked(true);
    EXPECT_EQ(w.toolbar.DisplaySize(), TS::kSizeSmall);
    dialog->defaultSetButton()->click();
    EXPECT_EQ(dialog->showMode()->currentData().toInt(), int(TS::kModeIconAndLabel));
    EXPECT_FALSE(dialog->smallSize()->isChecked());
}

// Both halves of the restart test run as separate processes sharing one configuration folder; the
// case and the step are chosen by the environment, and without them this test has nothing to do.
// Case "reorder" only moves an item (a move alone must be saved); case "mixed" removes one, moves
// one and picks icons only.
TEST(ToolbarRestart, Step)
{
    // The three values come from ArrangementSurvivesARestartOfTheProcess; if any is empty the test
    // skips.
    const QByteArray kind = qgetenv("GLARVIN_TOOLBAR_RESTART_CASE");
    const QByteArray step = qgetenv("GLARVIN_TOOLBAR_RESTART_STEP");
    const QString folder = qEnvironmentVariable("GLARVIN_TOOLBAR_RESTART_HOME");
    if (kind.isEmpty() || step.isEmpty() || folder.isEmpty())
        GTEST_SKIP() << "run by ToolbarRestart.ArrangementSurvivesARestartOfTheProcess";
    // Pointing XDG_CONFIG_HOME at folder/config before the preference domain is made puts the
    // saved files where the parent process later rewrites them.
    qputenv("XDG_CONFIG_HOME", (folder + QStringLiteral("/config")).toUtf8());
    PreferenceDomain domain(folder);
    const QString identifier = QStringLiteral("org.example.Glarvin2.MainToolbar");
    const QString flexible = HIToolbarItem::kFlexibleSpaceIdentifier();
    // "earlier": a mixed arrangement whose file an earlier build wrote (see below).
    const bool reorderOnly = kind == "reorder";
    // Traced from the default {kAdd, kRemove, flexible, kAlign, kSave}: reorder drops strip index
    // 4 (kSave) left of entry 0; mixed drops index 1 (kRemove) on the palette, leaving {kAdd,
    // flexible, kAlign, kSave}, then index 3 (kSave) left of entry 0.
    const QStringList customised = reorderOnly ? QStringList{kSave, kAdd, kRemove, flexible, kAlign}
                                               : QStringList{kSave, kAdd, flexible, kAlign};
    // Reorder keeps the default mode, shown as text under the icon, while mixed picks icons only,
    // so the check step also confirms the mode read back.
    const int32_t mode = reorderOnly ? TS::kModeDefault : TS::kModeIconOnly;
    {
        // A fixed toolbar identifier lets both processes find the same saved arrangement.
        ToolbarWindow w(identifier);
        w.window.show();
        if (step == "save") {
            ASSERT_EQ(identifiersOf(w.toolbar),
                      QStringList({kAdd, kRemove, flexible, kAlign, kSave}));
            w.toolbar.ShowCustomizationSheet();
            ToolbarCustomizeDialog *dialog = openDialog(&w.window);
            ASSERT_NE(dialog, nullptr);
            if (reorderOnly) {
                ASSERT_TRUE(
                    drop(dialog->strip(), ToolbarCustomizeDialog::kIndexMime, "4", 0, false));
            } else {
                ASSERT_TRUE(
                    drop(dialog->palette(), ToolbarCustomizeDialog::kIndexMime, "1", 0, false));
                ASSERT_TRUE(
                    drop(dialog->strip(), ToolbarCustomizeDialog::kIndexMime, "3", 0, false));
                dialog->showMode()->setCurrentIndex(
                    dialog->showMode()->findData(int(TS::kModeIconOnly)));
            }
            dialog->doneButton()->click();
            EXPECT_EQ(identifiersOf(w.toolbar), customised);
        } else {
            EXPECT_EQ(identifiersOf(w.toolbar), customised);
            EXPECT_EQ(w.toolbar.DisplayMode(), mode);
            EXPECT_EQ(w.window.findChild<ToolbarView *>()->toolButtonStyle(),
                      reorderOnly ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        }
    }
}

TEST(ToolbarRestart, ArrangementSurvivesARestartOfTheProcess)
{
    // Each case has its own temporary home, shared by its save and check runs so the check reads
    // what the save wrote.
    for (const char *kind : {"reorder", "mixed", "earlier"}) {
        testenv::TempHome home;
        for (const char *step : {"save", "check"}) {
            SCOPED_TRACE(testing::Message() << kind << ", " << step);
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("GLARVIN_TOOLBAR_RESTART_CASE"), QLatin1String(kind));
            environment.insert(QStringLiteral("GLARVIN_TOOLBAR_RESTART_STEP"), QLatin1String(step));
            environment.insert(QStringLiteral("GLARVIN_TOOLBAR_RESTART_HOME"), home.path());
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            // The child runs only ToolbarRestart.Step of this same executable; both a zero exit
            // code and one passed test are required, so a skipped run fails the check.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=ToolbarRestart.Step")});
            ASSERT_TRUE(child.waitForFinished(120000));
            const QString output = QString::fromUtf8(child.readAll());
            EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
            EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test")))
                << output.toStdString();
            // Only the save step of case "earlier" goes on to change the saved files.
            if (QByteArray(kind) != "earlier" || QByteArray(step) != "save")
                continue;
            // Earlier builds named the system's items "org.glarvin.toolbar.*".
            const QString config = home.path() + QStringLiteral("/config");
            int rewritten = 0;
            // Every plist in the config folder has the system items' prefix swapped for the other
            // prefix named above, and the count must be above zero so the check step really reads
            // rewritten names.
            for (const QString &name : QDir(config).entryList({QStringLiteral("*.plist")})) {
                QFile file(config + QLatin1Char('/') + name);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                QByteArray text = file.readAll();
                file.close();
                rewritten += text.count("com.apple.hitoolbox.toolbar.");
                text.replace("com.apple.hitoolbox.toolbar.", "org.glarvin.toolbar.");
                // The text is read whole and written back with Truncate, so the file holds only
                // the rewritten text even when its length changed.
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(text);
            }
            EXPECT_GT(rewritten, 0);
        }
    }
}

} // namespace
