/*
 * Checks each localized text of the error reporter against its localization key and its English
 * text, through testenv::expectTextTable, so a renamed key or a changed wording fails here. Each
 * row pairs a member pointer of StreamlinedErrorReporter with the key that translations look it up
 * under and the English text expected from it.
 */
#include "support/texttable.h"

#include "reporter/streamlinederrorreporter.h"

#include "framework/buildfacts.h"

TEST(Texts, TheErrorReporterKeepsItsKeysAndEnglish)
{
    // The form address is built at compile time from GLARVIN_SITE_URL of the build facts.
    // Placeholders such as <appname> stay literal, the carriage returns of DisplayMessage are
    // compared as they stand, and each key must match its strings-file entry character for
    // character.
    testenv::expectTextTable({
        {&StreamlinedErrorReporter::formURL,
         "StreamlinedErrorReporter.formURL",
         QStringLiteral(GLARVIN_SITE_URL "/contact/reportForm.php")},
        {&StreamlinedErrorReporter::CloseDialog,
         "StreamlinedErrorReporter.CloseDialog",
         QStringLiteral("Ignore")},
        {&StreamlinedErrorReporter::QuitCaption,
         "StreamlinedErrorReporter.QuitCaption",
         QStringLiteral("Quit <appname>")},
        {&StreamlinedErrorReporter::SendReport,
         "StreamlinedErrorReporter.SendReport",
         QStringLiteral("Send Report")},
        {&StreamlinedErrorReporter::DisplayMessage,
         "StreamlinedErrorReporter.DisplayMessage",
         QStringLiteral(
             "<errMessage>Please send this error report to Quorvenix along with an explanation of "
             "what you were doing at the time the error occurred.\r\rSending an Error Report "
             "requires an active internet connection.")},
        {&StreamlinedErrorReporter::CrashMessageTextWithAPE,
         "StreamlinedErrorReporter.CrashMessageTextWithAPE",
         QStringLiteral("WARNING unsanity haxies have been detcted on this computer, if <appName> "
                        "continues to crash then un-install all unsanity haxies.")},
        {&StreamlinedErrorReporter::CrashMessageText,
         "StreamlinedErrorReporter.CrashMessageText",
         QStringLiteral("<appName> crashed or was force quite last time it was used.")},
        {&StreamlinedErrorReporter::CrashexplainationWithAPE,
         "StreamlinedErrorReporter.CrashexplainationWithAPE",
         QStringLiteral(
             "<AppName> has detected that it crashed or was force quit last time it was used. "
             "<appName> has detected the presence of \"unsanity haxies\", which have been proven "
             "to compromise the stability of other applications. Should problems continue to occur "
             "on this computer we advise all unsanity haxies be removed from this computer.")},
        {&StreamlinedErrorReporter::CrashExplaination,
         "StreamlinedErrorReporter.CrashExplaination",
         QStringLiteral(
             "<appName> has detected that it crashed or was force quit last time it was used.")},
        {&StreamlinedErrorReporter::SendReportAvailable,
         "StreamlinedErrorReporter.SendReportAvailable",
         QStringLiteral("If the application crashed please click on \"Send Report\" to send the "
                        "crash report to Quorvenix.")},
    });
}
