/*
 * Declares the English default texts for the Perchmover dialogs: button captions, questions with
 * longer explanations for the install, update, replace, downgrade and App Store cases, progress
 * and launch notices, and failure reasons. Each entry hands a key name and its English text to
 * GLARVIN_LOCALIZED_TEXT under the shared "Perchmover" context, through a file-local helper macro.
 * Angle-bracket tokens such as <applicationName>, <appName>, <newVersion> and <oldVersion> stay
 * literal in these strings. Any code that fills them in must match each spelling exactly, and both
 * <applicationName> and <appName> are in use.
 */
#include "perchmover.h"

#include "framework/localized.h"

namespace install {

// The helper fixes the class argument to Perchmover and the context string to "Perchmover", so
// every entry below differs only in its key name and English text. The key names need to match
// whatever the Perchmover header expects. Changing the context string would move every entry into
// a different translation context at once.
#define GLARVIN_PERCHMOVER_TEXT(name, english)                                                     \
    GLARVIN_LOCALIZED_TEXT(Perchmover, "Perchmover", name, english)

// The ampersand in each caption marks the following letter as the Qt keyboard mnemonic, so
// captions shown together need distinct marked letters. The explanation texts refer to these
// buttons by their visible words without the ampersand, such as "Install", "Not Now" and "Don't
// Ask Again". Renaming a caption therefore means editing the explanations too. In kInstallFailed,
// the pair of \r characters separates its two sentences into paragraphs.
GLARVIN_PERCHMOVER_TEXT(kCaptionInstall, QStringLiteral("&Install"))
GLARVIN_PERCHMOVER_TEXT(kCaptionNotNow, QStringLiteral("&Not Now"))
GLARVIN_PERCHMOVER_TEXT(kCaptionNotThisVersion, QStringLiteral("&Don't Ask Again"))
GLARVIN_PERCHMOVER_TEXT(kCaptionUpdate, QStringLiteral("&Update"))
GLARVIN_PERCHMOVER_TEXT(kCaptionUseNewer, QStringLiteral("&Use Newer"))
GLARVIN_PERCHMOVER_TEXT(
    kDowngradeExplaination,
    QStringLiteral("Version <newVersion> is already installed in your applications folder. You can "
                   "continue to use version <oldVersion>, but it may lead to problems with the "
                   "newer version. Click \"Use Newer\" to use the newer version, \"Not Now\" and "
                   "you'll use this older version, or \"Don't Ask Again\" and you'll wont be asked "
                   "again."))
GLARVIN_PERCHMOVER_TEXT(kDowngradeMessage,
                        QStringLiteral("There is already a newer copy of \"<applicationName>\" in "
                                       "your Applications folder, would you prefer to use the "
                                       "newer version?"))
GLARVIN_PERCHMOVER_TEXT(
    kInstallExplaination,
    QStringLiteral("Installing \"<applicationName>\" into your Applications folder makes it easier "
                   "to manage your software. Click \"Install\" to Install. Click \"Not Now\" to be "
                   "asked next time, or click \"Don't Ask Again\" and you'll never be asked again "
                   "for this version."))
GLARVIN_PERCHMOVER_TEXT(kInstallMessage,
                        QStringLiteral("Would you like to Install \"<applicationName>\" into your "
                                       "applications folder?"))
GLARVIN_PERCHMOVER_TEXT(kReplace, QStringLiteral("&Replace"))
GLARVIN_PERCHMOVER_TEXT(
    kUpdateExplaination,
    QStringLiteral("Click \"Update\" to move version <newVersion> into the Applications folder, "
                   "replacing version <oldVersion>. Staying upto date can solve problems and add "
                   "new functionality. Click \"Not Now\" to be asked next time or click \"Don't "
                   "Ask Again\" and you'll never be asked again for this version."))
GLARVIN_PERCHMOVER_TEXT(
    kUpdateMessage, QStringLiteral("This version of \"<applicationName>\" is newer than the one "
                                   "in the Applications folder, would you like to update?"))
GLARVIN_PERCHMOVER_TEXT(kCaptionAddToDock,
                        QStringLiteral("&Add \"<applicationName>\" icon to the Dock?"))
GLARVIN_PERCHMOVER_TEXT(
    kInstallFailed,
    QStringLiteral(
        "Sorry, couldn't install \"<appName>\" into your Applications folder.\r\rYou can "
        "continue to use \"<appName>\" from where it currently is, but if you want it "
        "in your applications folder, you'll need to move it there by yourself. Sorry I "
        "could't do it for you."))
GLARVIN_PERCHMOVER_TEXT(
    kReplaceMessage, QStringLiteral("There's a copy of \"<applicationName>\" in the Applications "
                                    "folder already, Would you like to Replace it?"))
GLARVIN_PERCHMOVER_TEXT(
    kReplaceExplaination,
    QStringLiteral("Replacing the version in the Applications folder, will help to reduce to the "
                   "amount of copies of this application on your computer. Sometimes replacing "
                   "can be helpful if \"<applicationName>\" is misbehaving. Click \"Replace\" to "
                   "update now, click \"Not Now\" to be asked next time or click \"Don't Ask "
                   "Again\" and you'll never be asked again for this version."))
GLARVIN_PERCHMOVER_TEXT(kInstallingMessage,
                        QStringLiteral("Installing \"<appName>\", Please wait a moment..."))
GLARVIN_PERCHMOVER_TEXT(kUpgradingMessage,
                        QStringLiteral("Updating \"<appName>\", Please wait a moment..."))
GLARVIN_PERCHMOVER_TEXT(kLaunching, QStringLiteral("Launching \"<appName>\"..."))
GLARVIN_PERCHMOVER_TEXT(kInstalledAppDoesntExistInTheApplicationsFolder,
                        QStringLiteral("Installed App doesn't exist in the applications folder."))
GLARVIN_PERCHMOVER_TEXT(kFileSizesDontMatch, QStringLiteral("File sizes don't match"))
GLARVIN_PERCHMOVER_TEXT(kUnableToCorrectlyRemoveThePreviousVersionOverwritingCouldLeadToErrors,
                        QStringLiteral("Unable to correctly remove the previous version, "
                                       "overwriting could lead to errors."))
GLARVIN_PERCHMOVER_TEXT(
    kMASUpdateExplaination,
    QStringLiteral("The copy of \"<appName>\" in your applications folder was downloaded from the "
                   "Mac App Store. Please open the \"App Store\" application and click on the "
                   "\"Updates\" icon and then click on the button to the right of \"<appName>\" "
                   "in the list."))
GLARVIN_PERCHMOVER_TEXT(kMASUpdateMessage,
                        QStringLiteral("Please use the App Store application to update your copy "
                                       "of \"<appName>\"."))

#undef GLARVIN_PERCHMOVER_TEXT

} // namespace install
