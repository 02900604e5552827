// The localisable texts of AppKit2011, each read afresh through the localised-text lookup.
#include "appkit2011.h"

#include "framework/buildfacts.h"
#include "framework/localized.h"

#include <QUrl>

// Returns the build setting GLARVIN_SITE_URL as text; QStringLiteral requires that setting to be a
// string literal.
QString AppKit2011::siteUrl()
{
    return QStringLiteral(GLARVIN_SITE_URL);
}

// Each use defines the static AppKit2011 text of that name in the AppKit2011 group, with the given
// English words.
#define GLARVIN_APPKIT_TEXT(name, english)                                                         \
    GLARVIN_LOCALIZED_TEXT(AppKit2011, "AppKit2011", name, english)

// Placeholders such as <appName> and <x> stay in the returned text for the caller to replace. An
// ampersand, as in &Edit, marks the next letter as the Qt mnemonic. The English of
// kSeeOtherQuorvenixSoftware is built from siteUrl() on each call: "Visit " followed by the URL's
// host, so the caption follows the build setting.
GLARVIN_APPKIT_TEXT(kAboutAppName, QStringLiteral("About <appName>"))
GLARVIN_APPKIT_TEXT(kApplicationHelp, QStringLiteral("<appName> Help"))
GLARVIN_APPKIT_TEXT(kApplicationCheckForUpdate, QStringLiteral("Check for Update..."))
GLARVIN_APPKIT_TEXT(kAskReviewChangesDescard, QStringLiteral("&Discard Changes"))
GLARVIN_APPKIT_TEXT(
    kAskReviewChangesExplaination,
    QStringLiteral("If you don't review your documents, all of your changes will be lost."))
GLARVIN_APPKIT_TEXT(kAskReviewChangesMessage,
                    QStringLiteral("You have <x> <appName> documents with unsaved changes. Do you "
                                   "want to review these changes before quitting?"))
GLARVIN_APPKIT_TEXT(kAskReviewChangesReviewCaption, QStringLiteral("Review Changes..."))
GLARVIN_APPKIT_TEXT(kCancel, QStringLiteral("Cancel"))
GLARVIN_APPKIT_TEXT(kEditMenuCaption, QStringLiteral("&Edit"))
GLARVIN_APPKIT_TEXT(kEditSpecialCharacters, QStringLiteral("Special Characters..."))
GLARVIN_APPKIT_TEXT(kFileMenuCaption, QStringLiteral("&File"))
GLARVIN_APPKIT_TEXT(kHelpFlickrGroup, QStringLiteral("<appName> at flickr..."))
GLARVIN_APPKIT_TEXT(kHelpLikeProduct, QStringLiteral("Like <appName> on Facebook"))
GLARVIN_APPKIT_TEXT(kHelpMenuCaption, QStringLiteral("&Help"))
GLARVIN_APPKIT_TEXT(kHelpProductSupport, QStringLiteral("<appName> Support Page"))
GLARVIN_APPKIT_TEXT(kHelpProductWebPage, QStringLiteral("<appName> Web Page"))
GLARVIN_APPKIT_TEXT(kHelpReadQuorvenixBlog, QStringLiteral("Read the Quorvenix Blog"))
GLARVIN_APPKIT_TEXT(kHelpStayUptoDate, QStringLiteral("Stay upto date..."))
GLARVIN_APPKIT_TEXT(kHelpTweetAbout, QStringLiteral("Tweet about <appName>..."))
GLARVIN_APPKIT_TEXT(kHideToolbar, QStringLiteral("Hide Toolbar"))
GLARVIN_APPKIT_TEXT(kPreferencesCaption, QStringLiteral("Preferences..."))
GLARVIN_APPKIT_TEXT(kVersion, QStringLiteral("Version "))
GLARVIN_APPKIT_TEXT(kViewCustomizeToolbar, QStringLiteral("Customize Toolbar..."))
GLARVIN_APPKIT_TEXT(kWindow, QStringLiteral("Window"))
GLARVIN_APPKIT_TEXT(kBringAllToFront, QStringLiteral("Bring All to Front"))
GLARVIN_APPKIT_TEXT(kSeeOtherQuorvenixSoftware, QStringLiteral("Visit ") + QUrl(siteUrl()).host())
GLARVIN_APPKIT_TEXT(kEmailSupport, QStringLiteral("E-mail Support..."))
GLARVIN_APPKIT_TEXT(kViewMenuCaption, QStringLiteral("View"))
GLARVIN_APPKIT_TEXT(kViewShowToolbar, QStringLiteral("Show Toolbar"))

#undef GLARVIN_APPKIT_TEXT
