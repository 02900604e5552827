#include "constants.h"

#include "app/shellbridge.h"

#include "engine/photofusionengine.h"

namespace constants {

QString urlTag;

QString addPhotos(const QString &language)
{
    return shell::localized(
        QStringLiteral("constants.addPhotos"), QStringLiteral("Add Photos..."), language);
}

QString removePhotos(const QString &language)
{
    return shell::localized(
        QStringLiteral("constants.removePhotos"), QStringLiteral("Remove"), language);
}

QString savePhotos(const QString &language)
{
    return shell::localized(
        QStringLiteral("constants.savePhotos"), QStringLiteral("Save HDR..."), language);
}

QString addPhotosHelpTag(const QString &language)
{
    return shell::localized(
        QStringLiteral("constants.addPhotosHelpTag"),
        QStringLiteral("Display a standard open file dialog, where you can choose which "
                       "photos to use in the current HDR."),
        language);
}

QString removePhotosHelpTag(const QString &language)
{
    return shell::localized(
        QStringLiteral("constants.removePhotosHelpTag"),
        QStringLiteral("Removes the selected photos from the list and the current HDR."),
        language);
}

QString savePhotosHelpTag(const QString &language)
{
    return shell::localized(
        QStringLiteral("constants.savePhotosHelpTag"),
        QStringLiteral("Displays a standard Save Dialog, allowing the HDR to be saved as a "
                       "JPEG image."),
        language);
}

QString editInJolliveraPhotos(const QString &language)
{
    return shell::localized(QStringLiteral("constants.editInJolliveraPhotos"),
                            QStringLiteral("Edit In Jollivera Photos"),
                            language);
}

QString strength(const QString &language)
{
    return shell::localized(
        QStringLiteral("constants.strength"), QStringLiteral("Strength:"), language);
}

QString openingImageAtIndex(const QString &language)
{
    return shell::localized(QStringLiteral("constants.openingImageAtIndex"),
                            QStringLiteral("Opening X of Y..."),
                            language);
}

QString openingImages(const QString &language)
{
    return shell::localized(
        QStringLiteral("constants.openingImages"), QStringLiteral("Opening Images..."), language);
}

QString pseudoHdrfromASingleImage(const QString &language)
{
    return shell::localized(QStringLiteral("constants.pseudoHdrfromASingleImage"),
                            QStringLiteral("Pseudo HDR (from a single image), "),
                            language);
}

QString toneMapping(const QString &language)
{
    return PhotoFusionEngine::kToneMapping(language);
}

QString alignImages(const QString &language)
{
    return shell::localized(
        QStringLiteral("constants.alignImages"), QStringLiteral("Align Photos"), language);
}

QString aligningImages(const QString &language)
{
    return shell::localized(
        QStringLiteral("constants.aligningImages"), QStringLiteral("Aligning Photos..."), language);
}

QString kCancel(const QString &language)
{
    return shell::localized(
        QStringLiteral("constants.kCancel"), QStringLiteral("Cancel"), language);
}

} // namespace constants
