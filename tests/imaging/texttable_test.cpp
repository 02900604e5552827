/*
 * Checks that each error text of the image writer keeps its lookup key and its English wording. It
 * hands testenv::expectTextTable one row for each constant, holding the constant's address, its
 * key string and its expected text.
 */
#include "support/texttable.h"

#include "imaging/cgimagedestination.h"

TEST(Texts, TheImageWriterKeepsItsKeysAndEnglish)
{
    testenv::expectTextTable({
        {&CGImageDestination::kErrorNone, "CGImageDestination.kErrorNone", QStringLiteral("None")},
        {&CGImageDestination::kErrorNoImages,
         "CGImageDestination.kErrorNoImages",
         QStringLiteral("No valid images to save")},
        {&CGImageDestination::kErrorCFURLisNil,
         "CGImageDestination.kErrorCFURLisNil",
         QStringLiteral("Unable to get the path to the file")},
        {&CGImageDestination::kErrorCFDataIsNil,
         "CGImageDestination.kErrorCFDataIsNil",
         QStringLiteral("Unable to allocate the memory to save to")},
        {&CGImageDestination::kErrorCGImageDestinationIsNil,
         "CGImageDestination.kErrorCGImageDestinationIsNil",
         QStringLiteral("Location to save to is invalid")},
        {&CGImageDestination::kErrorFinalizeFailed,
         "CGImageDestination.kErrorFinalizeFailed",
         QStringLiteral("Saving failed at finalization stage")},
    });
}
