/*
 * Checks the shared progress window that progress() returns: how Update moves its value and
 * message, how the bar shows values above the maximum or a maximum below 1, that one instance
 * lives until Close and a fresh one follows, that the user cannot close it, and that calls from
 * another thread reach the window on the GUI thread. Each test compares the instance's own Value
 * and Maximum with the same numbers on the window's bar, running settle first because the window
 * only matches after pending events are processed. TearDown closes the instance so every test
 * starts from a fresh one.
 */
#include "kit/progress.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Two passes, so events posted by handlers during the first pass are delivered as well before the
// test reads the window.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class ProgressWindowTest : public ::testing::Test
{
protected:
    // Closing drops the shared instance, so the next test's progress() builds a new one with
    // maximum 100 and value 0 instead of inheriting this test's state.
    void TearDown() override
    {
        progress()->Close();
        settle();
    }
};

TEST_F(ProgressWindowTest, UpdateStepsAndSetsValues)
{
    struct Call
    {
        const char *text;
        int value;
        int expected;
    };
    // A value of -2 steps the current value by one and any other value is set as given: with
    // maximum 4 the rows give 0, 1, 2, 3, 4, then 7 past the maximum, then back down to 2.
    const Call calls[] = {
        {"Opening Images...", 0, 0},
        {"Opening 1 of 3...", -2, 1},
        {"Opening 2 of 3...", -2, 2},
        {"Opening 3 of 3...", -2, 3},
        {"Updating Preview...", -2, 4},
        {"Jump", 7, 7},
        {"Back", 2, 2},
    };
    const std::shared_ptr<ProgressWindow> sheet = progress();
    sheet->setMax(4);
    for (const Call &c : calls) {
        SCOPED_TRACE(c.text);
        sheet->Update(QString::fromLatin1(c.text), c.value);
        settle();
        EXPECT_EQ(sheet->Value(), c.expected);
        EXPECT_EQ(sheet->window()->bar()->Value(), c.expected);
        EXPECT_EQ(sheet->window()->Message()->text(), QString::fromLatin1(c.text));
    }
}

TEST_F(ProgressWindowTest, ValueAboveTheMaximumAndIndeterminateBar)
{
    const std::shared_ptr<ProgressWindow> sheet = progress();
    sheet->setMax(2);
    // Value 2 followed by one step gives 3, above the maximum of 2; the bar keeps 3 as its own
    // Value, while its Qt value equals its Qt maximum, drawn as full.
    sheet->Update(QStringLiteral("a"), 2);
    sheet->Update(QStringLiteral("b"), -2);
    settle();
    ProgressBar *bar = sheet->window()->bar();
    EXPECT_EQ(bar->Value(), 3) << "no bound against the maximum";
    EXPECT_EQ(bar->Maximum(), 2);
    EXPECT_EQ(bar->value(), bar->maximum()) << "shown as a full bar";

    // A maximum of -1 is kept as given, but the Qt range becomes 0 to 0, which Qt draws as a busy
    // bar.
    sheet->setMax(-1);
    sheet->Update(QStringLiteral("Aligning Photos..."), -2);
    settle();
    EXPECT_EQ(bar->Maximum(), -1);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0) << "a maximum below 1 shows a busy bar";
}

TEST_F(ProgressWindowTest, OneInstanceUntilClosedThenAFreshOne)
{
    const std::shared_ptr<ProgressWindow> first = progress();
    // Asking again returns the same pointer before anything is shown, and isOpen stays false until
    // ShowWithin.
    EXPECT_EQ(progress(), first);
    EXPECT_FALSE(ProgressWindow::isOpen());
    QWidget owner;
    owner.resize(700, 300);
    owner.show();
    first->setMax(9);
    first->Update(QStringLiteral("Working"), 5);
    first->ShowWithin(&owner);
    settle();
    EXPECT_TRUE(ProgressWindow::isOpen());
    EXPECT_EQ(progress(), first);
    ASSERT_NE(first->window(), nullptr);
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(first->window()->parentWidget(), &owner);
    // Showing within the owner makes the window a window-modal child of that owner.
    EXPECT_EQ(first->window()->windowModality(), Qt::WindowModal);

    first->Close();
    settle();
    EXPECT_FALSE(ProgressWindow::isOpen());
    // After Close the instance has no window, and progress() returns a different instance whose
    // window exists but is hidden, with maximum 100, value 0 and the message "Message:".
    EXPECT_EQ(first->window(), nullptr);
    const std::shared_ptr<ProgressWindow> second = progress();
    EXPECT_NE(second, first);
    settle();
    EXPECT_EQ(second->Maximum(), 100);
    EXPECT_EQ(second->Value(), 0);
    ASSERT_NE(second->window(), nullptr);
    EXPECT_FALSE(second->window()->isVisible());
    EXPECT_EQ(second->window()->Message()->text(), QStringLiteral("Message:"));
    EXPECT_EQ(second->window()->bar()->Maximum(), 100);
    // A closed instance ignores late calls (a worker that still holds it).
    first->Update(QStringLiteral("late"), 3);
    // The late Update on the closed first instance leaves the second instance's value at 0.
    EXPECT_EQ(second->Value(), 0);
}

TEST_F(ProgressWindowTest, TheUserCannotCloseIt)
{
    QWidget owner;
    owner.show();
    const std::shared_ptr<ProgressWindow> sheet = progress();
    sheet->ShowWithin(&owner);
    settle();
    ProgressSheet *window = sheet->window();
    ASSERT_NE(window, nullptr);
    // Neither a close button nor minimise and maximise buttons are offered, and both close() and
    // Escape leave the window shown and open.
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_FALSE(window->close()) << "a close request is refused";
    QTest::keyClick(window, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(ProgressWindow::isOpen());
    EXPECT_EQ(window->size(), QSize(600, 94));
}

TEST_F(ProgressWindowTest, CallsFromAWorkerArriveInOrderOnTheGuiThread)
{
    const std::shared_ptr<ProgressWindow> sheet = progress();
    sheet->setMax(6);
    // The worker calls progress() itself, so it gets the instance made on this thread above.
    std::thread worker([] {
        progress()->Update(QStringLiteral("Processing..."), 0);
        for (int i = 0; i < 6; ++i)
            progress()->Update(QStringLiteral("Tone Mapping..."), -2);
        progress()->ShowWithin(nullptr);
    });
    worker.join();
    // Value is already 6 right after join, before any events run, while the bar and message match
    // only after settle: the instance counts at once and the window follows on the GUI thread.
    EXPECT_EQ(sheet->Value(), 6);
    settle();
    EXPECT_EQ(sheet->window()->bar()->Value(), 6);
    EXPECT_EQ(sheet->window()->Message()->text(), QStringLiteral("Tone Mapping..."));
    EXPECT_TRUE(sheet->window()->isVisible());
}

TEST_F(ProgressWindowTest, FirstUseFromAWorkerMakesTheWindowOnTheGuiThread)
{
    // Closing first makes the worker's progress() call the one that creates the instance, so
    // creation from a non-GUI thread is what gets tested.
    progress()->Close();
    settle();
    std::shared_ptr<ProgressWindow> made;
    std::thread worker([&] {
        made = progress();
        made->Update(QStringLiteral("From a worker"), 1);
    });
    worker.join();
    settle();
    ASSERT_NE(made->window(), nullptr);
    // The window belongs to the application's main thread, not the worker's, and shows the
    // worker's message once events are processed.
    EXPECT_EQ(made->window()->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(made->window()->Message()->text(), QStringLiteral("From a worker"));
}

} // namespace
