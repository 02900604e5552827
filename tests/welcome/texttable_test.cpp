/*
 * Checks that the static text getters of the welcome window and the upgrade pop-over keep their
 * keys and their English texts. Each row gives testenv::expectTextTable a getter, its key written
 * as class and member name, and the English it should give. Texts with a <host>, <price> or
 * <saving> mark keep the mark here; the other tests see the marks filled in.
 */
#include "support/texttable.h"

#include "welcome/upgradewindow.h"
#include "welcome/welcomewindow.h"

TEST(Texts, TheWelcomeWindowKeepsItsKeysAndEnglish)
{
    // The action list's last caption starts with "Visit " followed by the site's host, which is
    // where kVisitSite's <host> mark ends up.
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
        {&WelcomeWindow::kSocialHelpTag,
         "WelcomeWindow.kSocialHelpTag",
         QStringLiteral("Facebook - Click the 'Like' button if you like Glarvin")},
        {&WelcomeWindow::kLikeUsOnFacebook,
         "WelcomeWindow.kLikeUsOnFacebook",
         QStringLiteral("Like us on Facebook")},
        {&WelcomeWindow::kWriteAReview,
         "WelcomeWindow.kWriteAReview",
         QStringLiteral("Write a Review")},
        {&WelcomeWindow::kReviewHelpTag,
         "WelcomeWindow.kReviewHelpTag",
         QStringLiteral(
             "Write a review about Glarvin, click to choose where you'd like to write a review")},
        {&WelcomeWindow::kTwitterHelpTag,
         "WelcomeWindow.kTwitterHelpTag",
         QStringLiteral("Twitter - Tweet button, click to tweet about Glarvin")},
        {&WelcomeWindow::kClose, "WelcomeWindow.kClose", QStringLiteral("Close")},
        {&WelcomeWindow::kTweet, "WelcomeWindow.kTweet", QStringLiteral("Tweet")},
        {&WelcomeWindow::kVisitSite, "WelcomeWindow.kVisitSite", QStringLiteral("Visit <host>")},
    });
}

TEST(Texts, TheUpgradeOfferKeepsItsKeysAndEnglish)
{
    // The special-offer test sees these marks filled in, as "Buy Now for $19.99" and as "only
    // 19.99! Save 33%".
    testenv::expectTextTable({
        {&UpgradeWindow::kChecking,
         "UpgradeWindow.kChecking",
         QStringLiteral("Checking for latest deals...")},
        {&UpgradeWindow::kTrialInvitation,
         "UpgradeWindow.kTrialInvitation",
         QStringLiteral("Try before you Buy, Glarvin Pro FREE for 15 days.")},
        {&UpgradeWindow::kBuyNow, "UpgradeWindow.kBuyNow", QStringLiteral("Buy Now for $<price>")},
        {&UpgradeWindow::kMoreInfo, "UpgradeWindow.kMoreInfo", QStringLiteral("More Info")},
        {&UpgradeWindow::kDownloadFreeTrial,
         "UpgradeWindow.kDownloadFreeTrial",
         QStringLiteral("Download FREE Trial")},
        {&UpgradeWindow::kOnSpecial,
         "UpgradeWindow.kOnSpecial",
         QStringLiteral("Glarvin Pro is on special, only <price>! Save <saving>")},
    });
}
