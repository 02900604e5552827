/*
 * Pins every translatable text of the application to its lookup key and its English wording, with
 * one table per class or namespace. Each row gives a pointer to the text's accessor, the key as a
 * string and the expected English, and testenv::expectTextTable is handed the whole table. The
 * keys are the names a Localizable.strings file uses, as the translation test in texts_test.cpp
 * shows with constants.savePhotos and AppKit2011.kWindow. The English here is also what the
 * accessors return when no translation is loaded, as the defaults test there checks for a sample
 * of them.
 */
#include "support/texttable.h"

#include "app/app.h"
#include "app/appkit2011.h"
#include "app/backupkit.h"
#include "app/constants.h"
#include "app/myopendialog.h"
#include "app/windowmenuitem.h"

// Each key is the owner's name, a dot and the member's name. It is written out beside the accessor
// it belongs to, so renaming a member or editing a key means updating the other to match, along
// with any translation file that names it.
TEST(Texts, TheApplicationKeepsItsKeysAndEnglish)
{
    // Long texts are compared as one string. The adjacent literal pieces join with no separator,
    // so each piece must keep the space at its end for the words to stay apart.
    testenv::expectTextTable({
        {&App::kEditClear, "App.kEditClear", QStringLiteral("&Remove")},
        {&App::kReadTutMessage,
         "App.kReadTutMessage",
         QStringLiteral(
             "Welcome to Glarvin, would you like to see some tutorials before you start?")},
        {&App::kReadTutExpl,
         "App.kReadTutExpl",
         QStringLiteral("Glarvin is a fairly straightforward program, but we've prepared some "
                        "tutorials just in case you would like to see some. This dialog will only "
                        "show once, but you can get to the tutorials any time by clicking on the "
                        "help button in the bottom right hand corner of the Glarvin window.")},
        {&App::kReadTutDefaultButton, "App.kReadTutDefaultButton", QStringLiteral("See Tutorials")},
        {&App::kCancel, "App.kCancel", QStringLiteral("Cancel")},
    });
}

// The Window caption appears twice among the tables: as AppKit2011.kWindow here and as
// WindowMenuItem.kWindow further down. The translation test shows that the window menu follows the
// AppKit2011 key.
TEST(Texts, TheMenusAndAboutKeepsItsKeysAndEnglish)
{
    // <appName> and <x> are kept in the English as literal tokens. The accessors return them
    // unfilled, as kAboutAppName's "About <appName>" shows in texts_test.cpp.
    testenv::expectTextTable({
        {&AppKit2011::kAboutAppName, "AppKit2011.kAboutAppName", QStringLiteral("About <appName>")},
        {&AppKit2011::kApplicationHelp,
         "AppKit2011.kApplicationHelp",
         QStringLiteral("<appName> Help")},
        {&AppKit2011::kApplicationCheckForUpdate,
         "AppKit2011.kApplicationCheckForUpdate",
         QStringLiteral("Check for Update...")},
        {&AppKit2011::kAskReviewChangesDescard,
         "AppKit2011.kAskReviewChangesDescard",
         QStringLiteral("&Discard Changes")},
        {&AppKit2011::kAskReviewChangesExplaination,
         "AppKit2011.kAskReviewChangesExplaination",
         QStringLiteral("If you don't review your documents, all of your changes will be lost.")},
        {&AppKit2011::kAskReviewChangesMessage,
         "AppKit2011.kAskReviewChangesMessage",
         QStringLiteral("You have <x> <appName> documents with unsaved changes. Do you want to "
                        "review these changes before quitting?")},
        {&AppKit2011::kAskReviewChangesReviewCaption,
         "AppKit2011.kAskReviewChangesReviewCaption",
         QStringLiteral("Review Changes...")},
        {&AppKit2011::kCancel, "AppKit2011.kCancel", QStringLiteral("Cancel")},
        {&AppKit2011::kEditMenuCaption, "AppKit2011.kEditMenuCaption", QStringLiteral("&Edit")},
        {&AppKit2011::kEditSpecialCharacters,
         "AppKit2011.kEditSpecialCharacters",
         QStringLiteral("Special Characters...")},
        {&AppKit2011::kFileMenuCaption, "AppKit2011.kFileMenuCaption", QStringLiteral("&File")},
        {&AppKit2011::kHelpFlickrGroup,
         "AppKit2011.kHelpFlickrGroup",
         QStringLiteral("<appName> at flickr...")},
        {&AppKit2011::kHelpLikeProduct,
         "AppKit2011.kHelpLikeProduct",
         QStringLiteral("Like <appName> on Facebook")},
        {&AppKit2011::kHelpMenuCaption, "AppKit2011.kHelpMenuCaption", QStringLiteral("&Help")},
        {&AppKit2011::kHelpProductSupport,
         "AppKit2011.kHelpProductSupport",
         QStringLiteral("<appName> Support Page")},
        {&AppKit2011::kHelpProductWebPage,
         "AppKit2011.kHelpProductWebPage",
         QStringLiteral("<appName> Web Page")},
        {&AppKit2011::kHelpReadQuorvenixBlog,
         "AppKit2011.kHelpReadQuorvenixBlog",
         QStringLiteral("Read the Quorvenix Blog")},
        {&AppKit2011::kHelpStayUptoDate,
         "AppKit2011.kHelpStayUptoDate",
         QStringLiteral("Stay upto date...")},
        {&AppKit2011::kHelpTweetAbout,
         "AppKit2011.kHelpTweetAbout",
         QStringLiteral("Tweet about <appName>...")},
        {&AppKit2011::kHideToolbar, "AppKit2011.kHideToolbar", QStringLiteral("Hide Toolbar")},
        {&AppKit2011::kPreferencesCaption,
         "AppKit2011.kPreferencesCaption",
         QStringLiteral("Preferences...")},
        {&AppKit2011::kVersion, "AppKit2011.kVersion", QStringLiteral("Version ")},
        {&AppKit2011::kViewCustomizeToolbar,
         "AppKit2011.kViewCustomizeToolbar",
         QStringLiteral("Customize Toolbar...")},
        {&AppKit2011::kWindow, "AppKit2011.kWindow", QStringLiteral("Window")},
        {&AppKit2011::kBringAllToFront,
         "AppKit2011.kBringAllToFront",
         QStringLiteral("Bring All to Front")},
        {&AppKit2011::kSeeOtherQuorvenixSoftware,
         "AppKit2011.kSeeOtherQuorvenixSoftware",
         QStringLiteral("Visit www.quorvenix.com")},
        {&AppKit2011::kEmailSupport,
         "AppKit2011.kEmailSupport",
         QStringLiteral("E-mail Support...")},
        {&AppKit2011::kViewMenuCaption, "AppKit2011.kViewMenuCaption", QStringLiteral("View")},
        {&AppKit2011::kViewShowToolbar,
         "AppKit2011.kViewShowToolbar",
         QStringLiteral("Show Toolbar")},
    });
}

// Both long texts hold <filename>, and the message holds <type> twice. These tokens are compared
// as literal characters, like every other text in the tables.
TEST(Texts, TheBackupOfferKeepsItsKeysAndEnglish)
{
    testenv::expectTextTable({
        {&backupKit::BackupMessage,
         "backupKit.BackupMessage",
         QStringLiteral("You're about to replace the <type> \"<filename>\", would you like to take "
                        "a backup incase you want the original <type> back at some point?")},
        {&backupKit::BackupExplaination,
         "backupKit.BackupExplaination",
         QStringLiteral(
             "Taking a backup of \"<filename>\" is the safest bet as it means you'll be able to "
             "retreive the original when you need it. If you don't backup and decide that you "
             "don't like the new version, you may not be able to go back to the older version.")},
        {&backupKit::kBackup, "backupKit.kBackup", QStringLiteral("&Backup <type>")},
        {&backupKit::kDontBackup, "backupKit.kDontBackup", QStringLiteral("&Don't Backup")},
    });
}

// "Opening X of Y..." keeps the letters X and Y as literal text, and "Pseudo HDR (from a single
// image), " ends in a comma and a space. The comparison is exact, so that trailing text is part of
// what is pinned.
TEST(Texts, TheWindowCommandsKeepsItsKeysAndEnglish)
{
    // constants.savePhotos is the key the translation test overrides to put German on the File
    // menu's FileSave item.
    testenv::expectTextTable({
        {&constants::addPhotos, "constants.addPhotos", QStringLiteral("Add Photos...")},
        {&constants::removePhotos, "constants.removePhotos", QStringLiteral("Remove")},
        {&constants::savePhotos, "constants.savePhotos", QStringLiteral("Save HDR...")},
        {&constants::addPhotosHelpTag,
         "constants.addPhotosHelpTag",
         QStringLiteral("Display a standard open file dialog, where you can choose which photos to "
                        "use in the current HDR.")},
        {&constants::removePhotosHelpTag,
         "constants.removePhotosHelpTag",
         QStringLiteral("Removes the selected photos from the list and the current HDR.")},
        {&constants::savePhotosHelpTag,
         "constants.savePhotosHelpTag",
         QStringLiteral(
             "Displays a standard Save Dialog, allowing the HDR to be saved as a JPEG image.")},
        {&constants::editInJolliveraPhotos,
         "constants.editInJolliveraPhotos",
         QStringLiteral("Edit In Jollivera Photos")},
        {&constants::strength, "constants.strength", QStringLiteral("Strength:")},
        {&constants::openingImageAtIndex,
         "constants.openingImageAtIndex",
         QStringLiteral("Opening X of Y...")},
        {&constants::openingImages, "constants.openingImages", QStringLiteral("Opening Images...")},
        {&constants::pseudoHdrfromASingleImage,
         "constants.pseudoHdrfromASingleImage",
         QStringLiteral("Pseudo HDR (from a single image), ")},
        {&constants::alignImages, "constants.alignImages", QStringLiteral("Align Photos")},
        {&constants::aligningImages,
         "constants.aligningImages",
         QStringLiteral("Aligning Photos...")},
        {&constants::kCancel, "constants.kCancel", QStringLiteral("Cancel")},
    });
}

TEST(Texts, TheOpenDialogKeepsItsKeysAndEnglish)
{
    // kMyMessage is also checked by its English in texts_test.cpp; this table adds its key and the
    // window title's.
    testenv::expectTextTable({
        {&MyOpenDialog::kMyMessage,
         "MyOpenDialog.kMyMessage",
         QStringLiteral("Select multiple exposures or a single photo to add to this HDR.")},
        {&MyOpenDialog::kmyWindowTitle,
         "MyOpenDialog.kmyWindowTitle",
         QStringLiteral("Add images to HDR")},
    });
}

TEST(Texts, TheWindowMenuKeepsItsKeysAndEnglish)
{
    // WindowMenuItem has its own kWindow key beside AppKit2011.kWindow with the same English, so a
    // translation file names them as two separate entries.
    testenv::expectTextTable({
        {&WindowMenuItem::kWindow, "WindowMenuItem.kWindow", QStringLiteral("Window")},
    });
}
