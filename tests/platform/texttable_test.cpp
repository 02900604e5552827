/*
 * Checks, through testenv::expectTextTable, that each text constant of CoreFoundation and
 * FolderItemExtensions still has its key and its English. Each row pairs the constant's address
 * with its key, written as class name, a dot and member name, and with the English it should read.
 */
#include "support/texttable.h"

#include "platform/corefoundation.h"
#include "platform/folderitemextensions.h"

// The English of kDateAtTime is compared with its <date> and <time> markers as they stand.
TEST(Texts, FileFactsKeepsItsKeysAndEnglish)
{
    // After Today, Tomorrow and Yesterday, the weekdays follow from Sunday to Saturday, one row
    // for each FolderItemExtensions text, beside the single CoreFoundation row for the unknown
    // kind.
    testenv::expectTextTable({
        {&CoreFoundation::kKindUnknown, "CoreFoundation.kKindUnknown", QStringLiteral("Unknown")},
        {&FolderItemExtensions::kDateAtTime,
         "FolderItemExtensions.kDateAtTime",
         QStringLiteral("<date> at <time>")},
        {&FolderItemExtensions::kDayOfWeekToday,
         "FolderItemExtensions.kDayOfWeekToday",
         QStringLiteral("Today")},
        {&FolderItemExtensions::kDayOfWeekTomorrow,
         "FolderItemExtensions.kDayOfWeekTomorrow",
         QStringLiteral("Tomorrow")},
        {&FolderItemExtensions::kDayOfWeekYesterday,
         "FolderItemExtensions.kDayOfWeekYesterday",
         QStringLiteral("Yesterday")},
        {&FolderItemExtensions::kDayOfWeekSunday,
         "FolderItemExtensions.kDayOfWeekSunday",
         QStringLiteral("Sunday")},
        {&FolderItemExtensions::kDayOfWeekMonday,
         "FolderItemExtensions.kDayOfWeekMonday",
         QStringLiteral("Monday")},
        {&FolderItemExtensions::kDayOfWeekTuesday,
         "FolderItemExtensions.kDayOfWeekTuesday",
         QStringLiteral("Tuesday")},
        {&FolderItemExtensions::kDayOfWeekWednesday,
         "FolderItemExtensions.kDayOfWeekWednesday",
         QStringLiteral("Wednesday")},
        {&FolderItemExtensions::kDayOfWeekThursday,
         "FolderItemExtensions.kDayOfWeekThursday",
         QStringLiteral("Thursday")},
        {&FolderItemExtensions::kDayOfWeekFriday,
         "FolderItemExtensions.kDayOfWeekFriday",
         QStringLiteral("Friday")},
        {&FolderItemExtensions::kDayOfWeekSaturday,
         "FolderItemExtensions.kDayOfWeekSaturday",
         QStringLiteral("Saturday")},
    });
}
