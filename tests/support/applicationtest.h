#pragma once

// The fixture of the window tests (document, welcome): a window over the application shell, with
// everything process-wide it touches under the test's control and put back afterwards.

#include "support/testenv.h"

#include "app/app.h"
#include "app/services.h"

#include "framework/dialogs.h"
#include "framework/guard.h"
#include "framework/linkopener.h"

#include <QStringList>

#include <memory>

namespace testenv {

// Every test gets its own TempHome, fresh preferences, the built bundle as the main bundle, an
// application object with its menu bar, the stand-in windows and reporter of placeholders.h as the
// services (a test installs its own over them), dialogs answered by `dialogs` and links recorded in
// `links`. An exception that escapes into the unhandled-exception report is kept in `unhandled`
// and fails the test.
class ApplicationTest : public TempHomeTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<ScriptedDialogAnswerer> dialogs = std::make_shared<ScriptedDialogAnswerer>();
    std::shared_ptr<LinkRecorder> links = std::make_shared<LinkRecorder>();
    QStringList unhandled;

private:
    std::unique_ptr<class App> m_app;
    shell::Services m_savedServices;
    std::shared_ptr<DialogPresenter> m_savedPresenter;
    std::shared_ptr<LinkOpener> m_savedOpener;
    framework::UnhandledExceptionHook m_savedHook;
};

} // namespace testenv
