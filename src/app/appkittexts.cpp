// The localisable texts of AppKit2011, each read afresh through the localised-text lookup.
#include "appkit2011.h"

#include "framework/buildfacts.h"

#include <QUrl>

QString AppKit2011::siteUrl()
{
    return QStringLiteral(GLARVIN_SITE_URL);
}

QString AppKit2011::kAboutAppName(const QString &language)
{
    return shell::localized(
        QStringLiteral("AppKit2011.kAboutAppName"), QStringLiteral("About <appName>"), language);
}

QString AppKit2011::kApplicationHelp(const QString &language)
{
    return shell::localized(
        QStringLiteral("AppKit2011.kApplicationHelp"), QStringLiteral("<appName> Help"), language);
}

QString AppKit2011::kApplicationCheckForUpdate(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kApplicationCheckForUpdate"),
                            QStringLiteral("Check for Update..."),
                            language);
}

QString AppKit2011::kAskReviewChangesDescard(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kAskReviewChangesDescard"),
                            QStringLiteral("&Discard Changes"),
                            language);
}

QString AppKit2011::kAskReviewChangesExplaination(const QString &language)
{
    return shell::localized(
        QStringLiteral("AppKit2011.kAskReviewChangesExplaination"),
        QStringLiteral("If you don't review your documents, all of your changes will be lost."),
        language);
}

QString AppKit2011::kAskReviewChangesMessage(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kAskReviewChangesMessage"),
                            QStringLiteral("You have <x> <appName> documents with unsaved changes. "
                                           "Do you want to review these changes before quitting?"),
                            language);
}

QString AppKit2011::kAskReviewChangesReviewCaption(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kAskReviewChangesReviewCaption"),
                            QStringLiteral("Review Changes..."),
                            language);
}

QString AppKit2011::kCancel(const QString &language)
{
    return shell::localized(
        QStringLiteral("AppKit2011.kCancel"), QStringLiteral("Cancel"), language);
}

QString AppKit2011::kEditMenuCaption(const QString &language)
{
    return shell::localized(
        QStringLiteral("AppKit2011.kEditMenuCaption"), QStringLiteral("&Edit"), language);
}

QString AppKit2011::kEditSpecialCharacters(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kEditSpecialCharacters"),
                            QStringLiteral("Special Characters..."),
                            language);
}

QString AppKit2011::kFileMenuCaption(const QString &language)
{
    return shell::localized(
        QStringLiteral("AppKit2011.kFileMenuCaption"), QStringLiteral("&File"), language);
}

QString AppKit2011::kHelpFlickrGroup(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kHelpFlickrGroup"),
                            QStringLiteral("<appName> at flickr..."),
                            language);
}

QString AppKit2011::kHelpLikeProduct(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kHelpLikeProduct"),
                            QStringLiteral("Like <appName> on Facebook"),
                            language);
}

QString AppKit2011::kHelpMenuCaption(const QString &language)
{
    return shell::localized(
        QStringLiteral("AppKit2011.kHelpMenuCaption"), QStringLiteral("&Help"), language);
}

QString AppKit2011::kHelpProductSupport(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kHelpProductSupport"),
                            QStringLiteral("<appName> Support Page"),
                            language);
}

QString AppKit2011::kHelpProductWebPage(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kHelpProductWebPage"),
                            QStringLiteral("<appName> Web Page"),
                            language);
}

QString AppKit2011::kHelpReadQuorvenixBlog(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kHelpReadQuorvenixBlog"),
                            QStringLiteral("Read the Quorvenix Blog"),
                            language);
}

QString AppKit2011::kHelpStayUptoDate(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kHelpStayUptoDate"),
                            QStringLiteral("Stay upto date..."),
                            language);
}

QString AppKit2011::kHelpTweetAbout(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kHelpTweetAbout"),
                            QStringLiteral("Tweet about <appName>..."),
                            language);
}

QString AppKit2011::kHideToolbar(const QString &language)
{
    return shell::localized(
        QStringLiteral("AppKit2011.kHideToolbar"), QStringLiteral("Hide Toolbar"), language);
}

QString AppKit2011::kPreferencesCaption(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kPreferencesCaption"),
                            QStringLiteral("Preferences..."),
                            language);
}

QString AppKit2011::kVersion(const QString &language)
{
    return shell::localized(
        QStringLiteral("AppKit2011.kVersion"), QStringLiteral("Version "), language);
}

QString AppKit2011::kViewCustomizeToolbar(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kViewCustomizeToolbar"),
                            QStringLiteral("Customize Toolbar..."),
                            language);
}

QString AppKit2011::kWindow(const QString &language)
{
    return shell::localized(
        QStringLiteral("AppKit2011.kWindow"), QStringLiteral("Window"), language);
}

QString AppKit2011::kBringAllToFront(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kBringAllToFront"),
                            QStringLiteral("Bring All to Front"),
                            language);
}

QString AppKit2011::kSeeOtherQuorvenixSoftware(const QString &language)
{
    return shell::localized(QStringLiteral("AppKit2011.kSeeOtherQuorvenixSoftware"),
                            QStringLiteral("Visit ") + QUrl(siteUrl()).host(),
                            language);
}

QString AppKit2011::kEmailSupport(const QString &language)
{
    return shell::localized(
        QStringLiteral("AppKit2011.kEmailSupport"), QStringLiteral("E-mail Support..."), language);
}

QString AppKit2011::kViewMenuCaption(const QString &language)
{
    return shell::localized(
        QStringLiteral("AppKit2011.kViewMenuCaption"), QStringLiteral("View"), language);
}

QString AppKit2011::kViewShowToolbar(const QString &language)
{
    return shell::localized(
        QStringLiteral("AppKit2011.kViewShowToolbar"), QStringLiteral("Show Toolbar"), language);
}
