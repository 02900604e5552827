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
