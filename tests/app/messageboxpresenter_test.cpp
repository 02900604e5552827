#include "support/testenv.h"

#include "app/messageboxpresenter.h"

#include <QAbstractButton>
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
        const char *name;
        std::function<void(QWidget *)> meanwhile;
        DialogButton expected;
    } cases[] = {
        {"Replace pressed",
         [](QWidget *window) {
             for (QAbstractButton *button : window->findChild<QMessageBox *>()->buttons())
                 if (button->text() == QLatin1String("Replace"))
                     button->click();
         },
         DialogButton::Action},
        {"window destroyed", [](QWidget *window) { delete window; }, DialogButton::Cancel},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *window = new QWidget;
        window->show();
        MessageDialog dialog;
        dialog.message = QStringLiteral("Replace the file?");
        dialog.actionCaption = QStringLiteral("Replace");
        dialog.cancelVisible = true;
        dialog.parent = window;
        const auto meanwhile = c.meanwhile;
        QTimer::singleShot(0, [window, meanwhile] { meanwhile(window); });
        MessageBoxPresenter presenter;
        EXPECT_EQ(presenter.show(dialog), c.expected);
        if (c.expected == DialogButton::Action)
            delete window;
    }
}
