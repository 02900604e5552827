/*
 * Defines the main window's user-facing English texts, each one registered through a local macro
 * that fixes the MainWindow class and the "MainWindow" context, so every entry names only its key
 * and its English wording. Other code reads them as calls such as MainWindow::kUpdatingPreview().
 * Some texts hold a placeholder that callers fill in: "<filename>" is swapped for a display name
 * with shell::replaceFirst, and "%1" is filled with QString::arg. The macro is undefined at the
 * end so its short name does not spread past this file.
 */
#include "mainwindow.h"

#include "framework/localized.h"

// Each use supplies only the key and the English text; the class and context arguments are the
// same for every entry here.
#define GLARVIN_MAINWINDOW_TEXT(name, english)                                                     \
    GLARVIN_LOCALIZED_TEXT(MainWindow, "MainWindow", name, english)

GLARVIN_MAINWINDOW_TEXT(kMakeFit, QStringLiteral("Make Fit"))
GLARVIN_MAINWINDOW_TEXT(kNew, QStringLiteral("New"))
GLARVIN_MAINWINDOW_TEXT(
    kTheHdrGeneratorRequiresAllTheImagesToBeTheSameDimensions,
    QStringLiteral("The HDR generator requires all the images to be the same dimensions. Making "
                   "this image fit will allow it to be added to the existing images. Alternatively "
                   "you can start a new HDR using this image as a base."))
GLARVIN_MAINWINDOW_TEXT(
    kUnableToOpenImageMessage,
    QStringLiteral("Glarvin reads JPEG, TIFF, PNG, WebP and camera RAW photos, among others; the "
                   "file may be damaged, or in a format that is not supported yet."))
GLARVIN_MAINWINDOW_TEXT(kUnableToOpenImage,
                        QStringLiteral("The image \"<filename>\" could not be opened, it may be in "
                                       "a format that Glarvin doesn't understand."))
GLARVIN_MAINWINDOW_TEXT(
    kDontExistMessage,
    QStringLiteral(
        "Either the file is in a location that you are not allowed to read, or you simply don't "
        "have read access to the file, or it has been deleted before Glarvin could read it. If "
        "it's there check to make sure that you have the correct permissions to read this file."))
GLARVIN_MAINWINDOW_TEXT(
    kDontExist,
    QStringLiteral(
        "The Image \"<filename>\" couldn't be opened, it may not exist or is unreadable."))
GLARVIN_MAINWINDOW_TEXT(kStrengthHelpTag,
                        QStringLiteral("Choose which technique to use for tone mapping the image "
                                       "and the strength of that technique."))
GLARVIN_MAINWINDOW_TEXT(kHelpButtonHelpTag,
                        QStringLiteral("Opens the help, providing a quick access to Tutorials."))
GLARVIN_MAINWINDOW_TEXT(
    kBrokenReference,
    QStringLiteral(
        "Unable to open the file, because the reference is broken, can't even get the name."))
GLARVIN_MAINWINDOW_TEXT(kUpdatingPreview, QStringLiteral("Updating Preview..."))
GLARVIN_MAINWINDOW_TEXT(
    kDoesntMatch,
    QStringLiteral("This photo \"<filename>\" doesn't match the existing image dimensions, it can "
                   "either be scaled to fit or used to create a new HDR."))
GLARVIN_MAINWINDOW_TEXT(kAddToThisHdr, QStringLiteral("Add to this HDR"))
GLARVIN_MAINWINDOW_TEXT(kReplaceThisHdr, QStringLiteral("Replace this HDR"))
GLARVIN_MAINWINDOW_TEXT(kPleaseWait,
                        QStringLiteral("Please wait until the current work is finished."))
GLARVIN_MAINWINDOW_TEXT(
    kPleaseWaitExplanation,
    QStringLiteral("The HDR can be saved once the photos are read, aligned or saved."))
// %1: the file name.
GLARVIN_MAINWINDOW_TEXT(kCouldNotSave,
                        QStringLiteral("The HDR could not be saved as \u201c%1\u201d."))
GLARVIN_MAINWINDOW_TEXT(kCouldNotRender, QStringLiteral("The HDR could not be rendered."))

#undef GLARVIN_MAINWINDOW_TEXT
