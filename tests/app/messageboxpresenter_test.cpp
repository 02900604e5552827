/*
 * Checks that MessageBoxPresenter::show runs a blocking message box and reports which button ended
 * it, or Cancel when its window is destroyed under it. Since show only returns once the box is
 * answered, each test schedules its actions before calling show, with a zero-delay single shot or
 * a polling timer, and those actions run inside the box's own event loop.
 */
#include "support/testenv.h"

#include "app/messageboxpresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

TEST(MessageBoxPresenter, ASheetAnswersOrSurvivesTheLossOfItsWindow)
{
    // What happens while the sheet waits: a button pressed, or its window destroyed (a quit
    // closing the window under it), which takes the sheet with it.
    const struct
    {
        // Shown by SCOPED_TRACE so a failure names its case.
        const char *name;
        // Runs while show is waiting, given the window the sheet is attached to.
        std::function<void(QWidget *)> meanwhile;
        DialogButton expected;
    } cases[] = {
        {"Replace pressed",
         [](QWidget *window) {
             // The box is found as a child of the window because the dialog's parent is that
             // window; pressing Replace, the action caption, must make show return Action.
             for (QAbstractButton *button : window->findChild<QMessageBox *>()->buttons())
                 if (button->text() == QLatin1String("Replace"))
                     button->click();
         },
         DialogButton::Action},
        {"window destroyed", [](QWidget *window) { delete window; }, DialogButton::Cancel},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made on the heap so the second case can delete it while the sheet is up.
        auto *window = new QWidget;
        window->show();
        MessageDialog dialog;
        dialog.message = QStringLiteral("Replace the file?");
        dialog.actionCaption = QStringLiteral("Replace");
        dialog.cancelVisible = true;
        dialog.parent = window;
        const auto meanwhile = c.meanwhile;
        // With a delay of zero this fires on the first pass of the modal loop that show starts;
        // the lambda holds its own copies of the window pointer and the action.
        QTimer::singleShot(0, [window, meanwhile] { meanwhile(window); });
        MessageBoxPresenter presenter;
        EXPECT_EQ(presenter.show(dialog), c.expected);
        // Only the Action case still has its window; in the other case the timer already deleted
        // it.
        if (c.expected == DialogButton::Action)
            delete window;
    }
}

TEST(MessageBoxPresenter, ALongListGoesIntoTheDetailsAndTheBoxFitsTheScreen)
{
    // A failure after adding a folder of 150 other files: ten named, all of them in the details.
    MessageDialog dialog;
    // A caution box whose short explanation names ten failures and whose details carry all 150.
    dialog.icon = MessageDialog::Icon::Caution;
    dialog.message = QStringLiteral("150 items could not be added to the HDR:");
    QStringList all;
    for (int i = 0; i < 150; ++i)
        all << QStringLiteral("Could not read “note%1.txt”: it is not an image").arg(i);
    // The first ten lines, then "and 140 more", which is 150 minus the ten named.
    dialog.explanation = all.mid(0, 10).join(QLatin1Char('\n')) + QStringLiteral("\nand 140 more");
    dialog.details = all.join(QLatin1Char('\n'));
    int height = 0;
    QString details;
    bool unfolds = false;
    // Looks at the box once it is up, then answers it.
    QTimer poll;
    // Checks every 10 ms until the box is up.
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Nothing to do until the presenter's box is the active modal widget and visible.
        if (!box || !box->isVisible())
            return;
        // Stopped first so the checks, the screenshot and the click happen once only.
        poll.stop();
        height = box->sizeHint().height();
        details = box->detailedText();
        for (QAbstractButton *button : box->buttons())
            unfolds = unfolds || box->buttonRole(button) == QMessageBox::ActionRole;
        // The rendered box is saved to the test's artefact folder for a person to look at.
        box->grab().save(testenv::artefactFolder(QStringLiteral("app")) +
                         QStringLiteral("/failure-box-150-files.png"));
        for (QAbstractButton *button : box->buttons()) {
            // The AcceptRole button is the action button, so clicking it makes show return Action.
            if (box->buttonRole(button) == QMessageBox::AcceptRole) {
                button->click();
                break;
            }
        }
    });
    poll.start();
    MessageBoxPresenter presenter;
    EXPECT_EQ(presenter.show(dialog), DialogButton::Action);
    EXPECT_EQ(details, dialog.details);
    EXPECT_TRUE(unfolds) << "no button shows the details";
    EXPECT_GT(height, 0);
    // A box under 700 pixels still fits a small screen, even with 150 lines in the details.
    EXPECT_LT(height, 700) << "taller than a small screen";
}
