/*
 * Checks that each aligner progress text, and the engine's tone-mapping text, is registered under
 * its listed key with its listed English wording. Each row gives the constant's address, its key
 * and the expected value.
 */
#include "support/texttable.h"

#include "engine/align_image_stack.h"
#include "engine/photofusionengine.h"

TEST(Texts, TheAlignerKeepsItsKeysAndEnglish)
{
    testenv::expectTextTable({
        {&align_image_stack::kPreparingToAlignImages,
         "align_image_stack.kPreparingToAlignImages",
         QStringLiteral("Preparing to Align Images...")},
        {&align_image_stack::kAligningImagesThisMayTakeAShortWhile,
         "align_image_stack.kAligningImagesThisMayTakeAShortWhile",
         QStringLiteral("Aligning Images, this may take a short while...")},
        {&align_image_stack::kCleaningUp,
         "align_image_stack.kCleaningUp",
         QStringLiteral("Cleaning up...")},
        {&align_image_stack::kErrorMessage,
         "align_image_stack.kErrorMessage",
         QStringLiteral("Image alignment failed, AIS died with the following error.") + QChar(13) +
             QStringLiteral("<error>")},
        {&PhotoFusionEngine::kToneMapping,
         "constants.toneMapping",
         QStringLiteral("Tone Mapping...")},
    });
}
