/*
 * Checks that each install-offer text the Perchmover class exposes still has its expected key and
 * its English wording. One table pairs the address of every text member with the key string the
 * checker expects for it and the exact English it should hold. Wording that contains placeholders
 * in angle brackets is pinned with those placeholders as written, so a message that uses <appName>
 * cannot quietly switch to <applicationName> or the reverse. Any edit to a key or to the English,
 * even one character, makes this test fail until the table is changed to match.
 */
#include "support/texttable.h"

#include "install/perchmover.h"

// The English is compared character for character, so punctuation, capitals and the spelling as it
// stands are all part of what is checked.
TEST(Texts, TheInstallOfferKeepsItsKeysAndEnglish)
{
    // Each entry is {member address, key, English}; the key is always "Perchmover." plus the
    // member's own name. Captions put '&' before a letter, which Qt reads as that button's
    // keyboard shortcut. The kInstallFailed text holds two carriage returns between its
    // paragraphs, and both are compared.
    testenv::expectTextTable({
        {&install::Perchmover::kCaptionInstall,
         "Perchmover.kCaptionInstall",
         QStringLiteral("&Install")},
        {&install::Perchmover::kCaptionNotNow,
         "Perchmover.kCaptionNotNow",
         QStringLiteral("&Not Now")},
        {&install::Perchmover::kCaptionNotThisVersion,
         "Perchmover.kCaptionNotThisVersion",
         QStringLiteral("&Don't Ask Again")},
        {&install::Perchmover::kCaptionUpdate,
         "Perchmover.kCaptionUpdate",
         QStringLiteral("&Update")},
        {&install::Perchmover::kCaptionUseNewer,
         "Perchmover.kCaptionUseNewer",
         QStringLiteral("&Use Newer")},
        {&install::Perchmover::kDowngradeExplaination,
         "Perchmover.kDowngradeExplaination",
         QStringLiteral(
             "Version <newVersion> is already installed in your applications folder. You can "
             "continue to use version <oldVersion>, but it may lead to problems with the newer "
             "version. Click \"Use Newer\" to use the newer version, \"Not Now\" and you'll use "
             "this older version, or \"Don't Ask Again\" and you'll wont be asked again.")},
        {&install::Perchmover::kDowngradeMessage,
         "Perchmover.kDowngradeMessage",
         QStringLiteral("There is already a newer copy of \"<applicationName>\" in your "
                        "Applications folder, would you prefer to use the newer version?")},
        {&install::Perchmover::kInstallExplaination,
         "Perchmover.kInstallExplaination",
         QStringLiteral("Installing \"<applicationName>\" into your Applications folder makes it "
                        "easier to manage your software. Click \"Install\" to Install. Click \"Not "
                        "Now\" to be asked next time, or click \"Don't Ask Again\" and you'll "
                        "never be asked again for this version.")},
        {&install::Perchmover::kInstallMessage,
         "Perchmover.kInstallMessage",
         QStringLiteral(
             "Would you like to Install \"<applicationName>\" into your applications folder?")},
        {&install::Perchmover::kReplace, "Perchmover.kReplace", QStringLiteral("&Replace")},
        {&install::Perchmover::kUpdateExplaination,
         "Perchmover.kUpdateExplaination",
         QStringLiteral(
             "Click \"Update\" to move version <newVersion> into the Applications folder, "
             "replacing version <oldVersion>. Staying upto date can solve problems and add new "
             "functionality. Click \"Not Now\" to be asked next time or click \"Don't Ask Again\" "
             "and you'll never be asked again for this version.")},
        {&install::Perchmover::kUpdateMessage,
         "Perchmover.kUpdateMessage",
         QStringLiteral("This version of \"<applicationName>\" is newer than the one in the "
                        "Applications folder, would you like to update?")},
        {&install::Perchmover::kCaptionAddToDock,
         "Perchmover.kCaptionAddToDock",
         QStringLiteral("&Add \"<applicationName>\" icon to the Dock?")},
        {&install::Perchmover::kInstallFailed,
         "Perchmover.kInstallFailed",
         QStringLiteral("Sorry, couldn't install \"<appName>\" into your Applications "
                        "folder.\r\rYou can continue to use \"<appName>\" from where it currently "
                        "is, but if you want it in your applications folder, you'll need to move "
                        "it there by yourself. Sorry I could't do it for you.")},
        {&install::Perchmover::kReplaceMessage,
         "Perchmover.kReplaceMessage",
         QStringLiteral("There's a copy of \"<applicationName>\" in the Applications folder "
                        "already, Would you like to Replace it?")},
        {&install::Perchmover::kReplaceExplaination,
         "Perchmover.kReplaceExplaination",
         QStringLiteral(
             "Replacing the version in the Applications folder, will help to reduce to the amount "
             "of copies of this application on your computer. Sometimes replacing can be helpful "
             "if \"<applicationName>\" is misbehaving. Click \"Replace\" to update now, click "
             "\"Not Now\" to be asked next time or click \"Don't Ask Again\" and you'll never be "
             "asked again for this version.")},
        {&install::Perchmover::kInstallingMessage,
         "Perchmover.kInstallingMessage",
         QStringLiteral("Installing \"<appName>\", Please wait a moment...")},
        {&install::Perchmover::kUpgradingMessage,
         "Perchmover.kUpgradingMessage",
         QStringLiteral("Updating \"<appName>\", Please wait a moment...")},
        {&install::Perchmover::kLaunching,
         "Perchmover.kLaunching",
         QStringLiteral("Launching \"<appName>\"...")},
        {&install::Perchmover::kInstalledAppDoesntExistInTheApplicationsFolder,
         "Perchmover.kInstalledAppDoesntExistInTheApplicationsFolder",
         QStringLiteral("Installed App doesn't exist in the applications folder.")},
        {&install::Perchmover::kFileSizesDontMatch,
         "Perchmover.kFileSizesDontMatch",
         QStringLiteral("File sizes don't match")},
        {&install::Perchmover::
             kUnableToCorrectlyRemoveThePreviousVersionOverwritingCouldLeadToErrors,
         "Perchmover.kUnableToCorrectlyRemoveThePreviousVersionOverwritingCouldLeadToErrors",
         QStringLiteral(
             "Unable to correctly remove the previous version, overwriting could lead to errors.")},
        {&install::Perchmover::kMASUpdateExplaination,
         "Perchmover.kMASUpdateExplaination",
         QStringLiteral(
             "The copy of \"<appName>\" in your applications folder was downloaded from the Mac "
             "App Store. Please open the \"App Store\" application and click on the \"Updates\" "
             "icon and then click on the button to the right of \"<appName>\" in the list.")},
        {&install::Perchmover::kMASUpdateMessage,
         "Perchmover.kMASUpdateMessage",
         QStringLiteral(
             "Please use the App Store application to update your copy of \"<appName>\".")},
    });
}
