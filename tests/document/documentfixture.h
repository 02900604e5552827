#pragma once

// A main window test: the application fixture of the window tests, with the drop-choice menu
// answered by the test.

#include "support/applicationtest.h"

#include "document/dropchoice.h"

#include "app/shellbridge.h"

#include <QStringList>

#include <memory>

class MainWindow;

namespace documenttest {

// The photos of a folder of the shared test data, as file items in name order.
shell::FileItemList photos(const QString &folder, const QStringList &names = {});

class WindowTest : public testenv::ApplicationTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The main window (made on first use) and its document after a batch.
    MainWindow &window();
    // Shows the window in front (once the progress sheet of a batch has closed) with the menu bar
    // wired as the program wires it at start: menu choices and shortcuts reach the window's and
    // the application's handlers, a menu runs the enabling pass before it shows, and Remove has the
    // command key the application gives it.
    MainWindow &windowInFront();
    // Chooses a menu item as a click in its menu does: the enabling pass, then the item.
    void choose(const char *itemName);

    // What the drop-choice menu answers, and the entries it was shown with.
    int dropAnswer = -1;
    QList<QStringList> dropMenus;

private:
    dropchoice::Menu m_savedMenu;
};

} // namespace documenttest
