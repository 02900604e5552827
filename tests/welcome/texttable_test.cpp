#include "support/texttable.h"

#include "welcome/welcomewindow.h"

TEST(Texts, TheWelcomeWindowKeepsItsKeysAndEnglish)
{
    testenv::expectTextTable({
        {&WelcomeWindow::kWelcomeTitle,
         "WelcomeWindow.kWelcomeTitle",
         QStringLiteral("Welcome to Glarvin")},
        {&WelcomeWindow::kCreateANewHdr,
         "WelcomeWindow.kCreateANewHdr",
         QStringLiteral("Create a new HDR")},
        {&WelcomeWindow::kOpenRecentHdr,
         "WelcomeWindow.kOpenRecentHdr",
         QStringLiteral("Open Last HDR")},
    });
}
