/*
 * Checks the quit review and the quit path. handleCancelClose asks only when at least two windows
 * have unsaved changes and answers by the button pressed; requestQuit goes on to WillQuit, the
 * crash detector's removal and the closing of windows only when nothing cancels it. A window that
 * refuses to close stops the quit, a sheet that refuses goes with its window, and closing the last
 * of our windows quits the same way. Windows makes the shown, possibly modified, widgets that the
 * shell counts.
 */
#include "shellfixture.h"

#include <QCloseEvent>
#include <QDialog>
#include <QCoreApplication>

namespace {

// Windows whose contents changed (or not), shown so that they are in the window list.
struct Windows
{
    // The first `changed` windows are marked modified: Windows(3) makes four windows, three of
    // them modified.
    explicit Windows(int changed, int unchanged = 1)
    {
        for (int i = 0; i < changed + unchanged; ++i) {
            auto w = std::make_unique<QWidget>();
            // "[*]" marks where the title shows the modified state.
            w->setWindowTitle(QStringLiteral("doc[*]"));
            w->setWindowModified(i < changed);
            w->show();
            list.push_back(std::move(w));
        }
    }
    std::vector<std::unique_ptr<QWidget>> list;
};

} // namespace

TEST_F(ShellTest, QuitReviewAnswersByTheButtonPressed)
{
    const struct
    {
        DialogButton answer;
        bool cancelled, discardAll;
    } cases[] = {
        {DialogButton::Action, false, false},   // Review Changes...
        {DialogButton::Cancel, true, false},    // Cancel
        {DialogButton::Alternate, false, true}, // Discard Changes
    };
    // Each case uses a new application and a fresh set of windows.
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.answer));
        RecordingApp &a = openApp();
        Windows windows(3);
        // Drops dialogs recorded before this case, so only the quit review is counted.
        dialogs->clear();
        dialogs->answer(c.answer);
        // Only Cancel cancels the close.
        EXPECT_EQ(a.handleCancelClose(), c.cancelled);
        ASSERT_EQ(dialogs->shown().size(), 1);
        const MessageDialog &d = dialogs->shown().first();
        // The message counts the three modified windows, not the unchanged one.
        EXPECT_EQ(d.message,
                  QStringLiteral("You have 3 Glarvin documents with unsaved changes. Do you "
                                 "want to review these changes before quitting?"));
        EXPECT_EQ(d.explanation,
                  QStringLiteral("If you don't review your documents, all of your "
                                 "changes will be lost."));
        EXPECT_EQ(d.actionCaption, QStringLiteral("Review Changes..."));
        EXPECT_EQ(d.cancelCaption, QStringLiteral("Cancel"));
        EXPECT_EQ(d.alternateCaption, QStringLiteral("&Discard Changes"));
        EXPECT_TRUE(d.cancelVisible && d.alternateVisible);
        // Only Discard Changes sets the flag to close every document without saving.
        EXPECT_EQ(a.CloseAllDocsWithoutSaving, c.discardAll);
        EXPECT_EQ(log.calls.first(), QStringLiteral("CancelClose"));
    }
}

TEST_F(ShellTest, NoDialogForNoneOrOneChangedWindow)
{
    for (int changed : {0, 1}) {
        RecordingApp &a = openApp();
        Windows windows(changed);
        dialogs->clear();
        // With one changed window or none, there is no question and nothing is cancelled.
        EXPECT_FALSE(a.handleCancelClose());
        EXPECT_TRUE(dialogs->shown().isEmpty());
    }
}

TEST_F(ShellTest, CrashFlagIsClearedOnlyWhenTheQuitHappens)
{
    RecordingApp &a = openApp();
    Windows windows(2);
    dialogs->answer(DialogButton::Cancel);
    // A cancelled quit leaves the crash flag and the windows untouched.
    EXPECT_FALSE(a.requestQuit(0));
    EXPECT_EQ(log.count(QStringLiteral("CrashDetectorRemove")), 0);
    EXPECT_TRUE(windows.list.front()->isVisible());

    dialogs->answer(DialogButton::Action);
    EXPECT_TRUE(a.requestQuit(0));
    EXPECT_EQ(log.count(QStringLiteral("CrashDetectorRemove")), 1);
    EXPECT_FALSE(windows.list.front()->isVisible());
    // WillQuit is logged before the crash detector is removed.
    EXPECT_LT(log.indexOf(QStringLiteral("WillQuit")),
              log.indexOf(QStringLiteral("CrashDetectorRemove")));
}

TEST_F(ShellTest, AWindowThatRefusesToCloseStopsTheQuit)
{
    struct Stubborn : QWidget
    {
        // Ignoring the close event keeps the window open.
        void closeEvent(QCloseEvent *event) override { event->ignore(); }
    } stubborn;
    stubborn.show();
    RecordingApp &a = openApp();
    // A window that stays open stops the quit, and the application is not left quitting.
    EXPECT_FALSE(a.requestQuit(0));
    EXPECT_EQ(log.count(QStringLiteral("CrashDetectorRemove")), 0);
    EXPECT_FALSE(a.isQuitting());
}

TEST_F(ShellTest, ASheetThatRefusesToCloseGoesWithItsWindow)
{
    struct Stubborn : QDialog
    {
        using QDialog::QDialog;
        void closeEvent(QCloseEvent *event) override { event->ignore(); }
    };
    QWidget window;
    window.show();
    // A window-modal dialog on the window that ignores its own close event.
    auto *sheet = new Stubborn(&window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    sheet->activateWindow();
    RecordingApp &a = openApp();
    // The quit still happens: closing the window takes the sheet with it.
    EXPECT_TRUE(a.requestQuit(0));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(log.count(QStringLiteral("CrashDetectorRemove")), 1);
}

TEST_F(ShellTest, ClosingTheLastWindowOfOursQuitsThroughTheQuitPath)
{
    RecordingApp &a = openApp();
    QWidget window;
    window.show();
    // While the main window counts as open, closing another window does not quit.
    main.open = true;
    window.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(log.count(QStringLiteral("exit 0")), 0) << "the main window is still open";

    main.open = false;
    window.show();
    window.close();
    QCoreApplication::processEvents();
    // With no main window open, closing the last window runs the whole quit path, ending with exit
    // code 0.
    EXPECT_EQ(log.calls, (QStringList{"CancelClose", "WillQuit", "CrashDetectorRemove", "exit 0"}));
    EXPECT_TRUE(a.isQuitting());
}
