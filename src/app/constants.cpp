/*
 * Defines the shared interface texts declared in the header. Every entry but toneMapping comes
 * from one macro that hands its name and English wording to the localised-text lookup. toneMapping
 * takes its text from the photo fusion engine instead, so both places show the same words.
 */
#include "constants.h"

#include "engine/photofusionengine.h"

#include "framework/localized.h"

namespace constants {

QString urlTag;

QString toneMapping(const QString &language)
{
    // Passes the language through unchanged, an empty one included, so the wording and its
    // translation are whatever the engine's own text gives.
    return PhotoFusionEngine::kToneMapping(language);
}

} // namespace constants

// Fixes the namespace and the "constants" group once, so each entry below names only its function
// and English text; the #undef at the end keeps it out of later code.
#define GLARVIN_CONSTANTS_TEXT(name, english)                                                      \
    GLARVIN_LOCALIZED_TEXT(constants, "constants", name, english)

GLARVIN_CONSTANTS_TEXT(addPhotos, QStringLiteral("Add Photos..."))
GLARVIN_CONSTANTS_TEXT(removePhotos, QStringLiteral("Remove"))
GLARVIN_CONSTANTS_TEXT(savePhotos, QStringLiteral("Save HDR..."))
GLARVIN_CONSTANTS_TEXT(addPhotosHelpTag,
                       QStringLiteral("Display a standard open file dialog, where you can choose "
                                      "which photos to use in the current HDR."))
GLARVIN_CONSTANTS_TEXT(
    removePhotosHelpTag,
    QStringLiteral("Removes the selected photos from the list and the current HDR."))
GLARVIN_CONSTANTS_TEXT(
    savePhotosHelpTag,
    QStringLiteral(
        "Displays a standard Save Dialog, allowing the HDR to be saved as a JPEG image."))
GLARVIN_CONSTANTS_TEXT(editInJolliveraPhotos, QStringLiteral("Edit In Jollivera Photos"))
GLARVIN_CONSTANTS_TEXT(strength, QStringLiteral("Strength:"))
GLARVIN_CONSTANTS_TEXT(openingImageAtIndex, QStringLiteral("Opening X of Y..."))
GLARVIN_CONSTANTS_TEXT(openingImages, QStringLiteral("Opening Images..."))
GLARVIN_CONSTANTS_TEXT(pseudoHdrfromASingleImage,
                       QStringLiteral("Pseudo HDR (from a single image), "))
GLARVIN_CONSTANTS_TEXT(alignImages, QStringLiteral("Align Photos"))
GLARVIN_CONSTANTS_TEXT(aligningImages, QStringLiteral("Aligning Photos..."))
GLARVIN_CONSTANTS_TEXT(kCancel, QStringLiteral("Cancel"))

#undef GLARVIN_CONSTANTS_TEXT
