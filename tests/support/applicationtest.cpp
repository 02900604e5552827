#include "applicationtest.h"

#include "support/placeholders.h"

#include "app/app.h"
#include "app/appkitmenubar.h"
#include "app/application.h"
#include "app/deletionhold.h"
#include "framework/exceptions.h"
#include "platform/cfbundleref.h"
#include "platform/cfpreferences.h"

namespace testenv {

void ApplicationTest::SetUp()
{
    TempHomeTest::SetUp();
    CFPreferences::resetForTesting();
    setMainBundleFolder(testenv::bundleDir());
    m_savedServices = shell::services();
    shell::setServices(placeholders::services());
    m_app = std::make_unique<class App>();
    m_app->setMenuBar(std::make_shared<class AppKitMenuBar>());
    shell::registerApplication(m_app.get());
    m_savedHook = framework::setUnhandledExceptionHook([this](RuntimeException &error) {
        unhandled << error.Message();
        return true;
    });
    m_savedPresenter = framework::setDialogPresenter(dialogs);
    m_savedOpener = framework::setLinkOpener(links);
}

void ApplicationTest::TearDown()
{
    // The windows a row let go while a loop or a modal window held their deletion go now, as at
    // the program's end, not at the next row's loop, nor never.
    deletionhold::releaseAll();
    shell::services() = m_savedServices;
    framework::setDialogPresenter(m_savedPresenter);
    framework::setLinkOpener(m_savedOpener);
    framework::setUnhandledExceptionHook(m_savedHook);
    m_app.reset();
    setMainBundleFolder(QString());
    CFPreferences::resetForTesting();
    EXPECT_TRUE(unhandled.isEmpty()) << unhandled.join(QLatin1Char('\n')).toStdString();
    TempHomeTest::TearDown();
}

} // namespace testenv
