#pragma once

// A main window test with an application object over the built bundle, dialogs answered by a
// script, the drop-choice menu answered by the test and links recorded.

#include "support/testenv.h"

#include "app/app.h"

#include "framework/dialogs.h"
#include "framework/linkopener.h"

#include "document/dropchoice.h"

#include <QStringList>

#include <memory>

class MainWindow;

namespace documenttest {

// The photos of a folder of the shared test data, as file items in name order.
shell::FileItemList photos(const QString &folder, const QStringList &names = {});

class WindowTest : public testenv::TempHomeTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The main window (made on first use) and its document after a batch.
    class MainWindow &window();
    // Shows the window in front (once the progress sheet of a batch has closed) with the menu bar
    // wired as the program wires it at start: menu choices and shortcuts reach the window's and
    // the application's handlers, and Remove has the command key the application gives it.
    class MainWindow &windowInFront();
    // Chooses a menu item as a click in its menu does: the enabling pass, then the item.
    void choose(const char *itemName);

    std::shared_ptr<ScriptedDialogAnswerer> dialogs = std::make_shared<ScriptedDialogAnswerer>();
    std::shared_ptr<LinkRecorder> links = std::make_shared<LinkRecorder>();
    // What the drop-choice menu answers, and the entries it was shown with.
    int dropAnswer = -1;
    QList<QStringList> dropMenus;
    // Exceptions that escaped into the unhandled-exception report.
    QStringList unhandled;

private:
    std::unique_ptr<class App> m_app;
    std::shared_ptr<DialogPresenter> m_savedPresenter;
    std::shared_ptr<LinkOpener> m_savedOpener;
    dropchoice::Menu m_savedMenu;
};

} // namespace documenttest
