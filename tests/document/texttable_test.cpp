/*
 * Checks the user-visible text constants of the main window, its toolbar, its copy list box and
 * the file-info rows against a table. Each row holds three things: the address of a constant, the
 * translation key it must carry, and the English text expected for it. Every row goes to
 * testenv::expectTextTable, which does the comparing. The two tests differ only in which constants
 * they list and which key prefix those keys use. A change to any listed key or wording has to be
 * made both in the owning class and in the matching row here.
 */
#include "support/texttable.h"

#include "document/copylistbox.h"
#include "document/fileinforows.h"
#include "document/maintoolbar.h"
#include "document/mainwindow.h"

// One table covers three owners, MainWindow, MainToolbar and CopyListBox. Each key starts with the
// name of the class that declares the constant, followed by a dot and the constant's own name, for
// example "MainWindow.kNew" for MainWindow::kNew. Constants of these classes that are not listed
// here are not checked by this test.
TEST(Texts, TheMainWindowAndItsPartsKeepTheirKeysAndEnglish)
{
    testenv::expectTextTable({
        {&MainWindow::kMakeFit, "MainWindow.kMakeFit", QStringLiteral("Make Fit")},
        {&MainWindow::kNew, "MainWindow.kNew", QStringLiteral("New")},
        {&MainWindow::kTheHdrGeneratorRequiresAllTheImagesToBeTheSameDimensions,
         "MainWindow.kTheHdrGeneratorRequiresAllTheImagesToBeTheSameDimensions",
         QStringLiteral("The HDR generator requires all the images to be the same dimensions. "
                        "Making this image fit will allow it to be added to the existing images. "
                        "Alternatively you can start a new HDR using this image as a base.")},
        {&MainWindow::kUnableToOpenImageMessage,
         "MainWindow.kUnableToOpenImageMessage",
         QStringLiteral("Glarvin reads JPEG, TIFF, PNG, WebP and camera RAW photos, among others; "
                        "the file may be damaged, or in a format that is not supported yet.")},
        {&MainWindow::kUnableToOpenImage,
         "MainWindow.kUnableToOpenImage",
         QStringLiteral("The image \"<filename>\" could not be opened, it may be in a format that "
                        "Glarvin doesn't understand.")},
        {&MainWindow::kDontExistMessage,
         "MainWindow.kDontExistMessage",
         QStringLiteral("Either the file is in a location that you are not allowed to read, or you "
                        "simply don't have read access to the file, or it has been deleted before "
                        "Glarvin could read it. If it's there check to make sure that you have the "
                        "correct permissions to read this file.")},
        {&MainWindow::kDontExist,
         "MainWindow.kDontExist",
         QStringLiteral(
             "The Image \"<filename>\" couldn't be opened, it may not exist or is unreadable.")},
        {&MainWindow::kStrengthHelpTag,
         "MainWindow.kStrengthHelpTag",
         QStringLiteral("Choose which technique to use for tone mapping the image and the strength "
                        "of that technique.")},
        {&MainWindow::kHelpButtonHelpTag,
         "MainWindow.kHelpButtonHelpTag",
         QStringLiteral("Opens the help, providing a quick access to Tutorials.")},
        {&MainWindow::kBrokenReference,
         "MainWindow.kBrokenReference",
         QStringLiteral(
             "Unable to open the file, because the reference is broken, can't even get the name.")},
        {&MainWindow::kUpdatingPreview,
         "MainWindow.kUpdatingPreview",
         QStringLiteral("Updating Preview...")},
        {&MainWindow::kDoesntMatch,
         "MainWindow.kDoesntMatch",
         QStringLiteral("This photo \"<filename>\" doesn't match the existing image dimensions, it "
                        "can either be scaled to fit or used to create a new HDR.")},
        {&MainWindow::kAddToThisHdr, "MainWindow.kAddToThisHdr", QStringLiteral("Add to this HDR")},
        {&MainWindow::kReplaceThisHdr,
         "MainWindow.kReplaceThisHdr",
         QStringLiteral("Replace this HDR")},
        {&MainWindow::kPleaseWait,
         "MainWindow.kPleaseWait",
         QStringLiteral("Please wait until the current work is finished.")},
        {&MainWindow::kPleaseWaitExplanation,
         "MainWindow.kPleaseWaitExplanation",
         QStringLiteral("The HDR can be saved once the photos are read, aligned or saved.")},
        {&MainWindow::kCouldNotSave,
         "MainWindow.kCouldNotSave",
         QStringLiteral("The HDR could not be saved as \u201c%1\u201d.")},
        {&MainWindow::kCouldNotRender,
         "MainWindow.kCouldNotRender",
         QStringLiteral("The HDR could not be rendered.")},
        {&MainToolbar::kUpgradeToProCaption,
         "MainToolbar.kUpgradeToProCaption",
         QStringLiteral("Upgrade to Glarvin Pro")},
        {&MainToolbar::kUpgradeToProHelpTag,
         "MainToolbar.kUpgradeToProHelpTag",
         QStringLiteral("Information on Quorvenix's Glarvin Pro")},
        {&CopyListBox::kHelpTag,
         "CopyListBox.kHelpTag",
         QStringLiteral("Displays which photos are used in the current HDR. Hold down the option "
                        "key while dragging in images to add them to the list.")},
    });
}

// The constants of this test live in the fileinforows namespace, but their keys begin with
// "FileInfoWindow." rather than the namespace name. The key prefix therefore follows the window
// that shows these rows. Renaming or moving the namespace must leave the key strings as they are,
// or this test fails.
TEST(Texts, TheFileInfoWindowKeepsItsKeysAndEnglish)
{
    // Most rows are field labels whose English ends with a colon. kWindowTitle and kDepthValue
    // instead carry the placeholders "<name>" and "<value>", which the expected text keeps
    // unfilled. The section headings, kToolsImageInfo, kCameraInfo and kFileInformation, have no
    // colon.
    testenv::expectTextTable({
        {&fileinforows::kWindowTitle, "FileInfoWindow.kWindowTitle", QStringLiteral("<name> info")},
        {&fileinforows::kFrom, "FileInfoWindow.kFrom", QStringLiteral("From:")},
        {&fileinforows::kToolsImageInfo,
         "FileInfoWindow.kToolsImageInfo",
         QStringLiteral("Image Info")},
        {&fileinforows::kDimensions, "FileInfoWindow.kDimensions", QStringLiteral("Dimensions:")},
        {&fileinforows::kAspectRatio,
         "FileInfoWindow.kAspectRatio",
         QStringLiteral("Aspect ratio:")},
        {&fileinforows::kDepth, "FileInfoWindow.kDepth", QStringLiteral("Depth:")},
        {&fileinforows::kDepthValue,
         "FileInfoWindow.kDepthValue",
         QStringLiteral("<value> Bits Per Pixel")},
        {&fileinforows::kColorProfile,
         "FileInfoWindow.kColorProfile",
         QStringLiteral("Color profile:")},
        {&fileinforows::kTaken, "FileInfoWindow.kTaken", QStringLiteral("Taken:")},
        {&fileinforows::kCameraInfo, "FileInfoWindow.kCameraInfo", QStringLiteral("Camera Info")},
        {&fileinforows::kDevice, "FileInfoWindow.kDevice", QStringLiteral("Device:")},
        {&fileinforows::kExpTime, "FileInfoWindow.kExpTime", QStringLiteral("Exp. Time:")},
        {&fileinforows::kExpProgram, "FileInfoWindow.kExpProgram", QStringLiteral("Exp. Program:")},
        {&fileinforows::kExpBias, "FileInfoWindow.kExpBias", QStringLiteral("Exp. Bias:")},
        {&fileinforows::kExpMode, "FileInfoWindow.kExpMode", QStringLiteral("Exp. Mode:")},
        {&fileinforows::kFNumber, "FileInfoWindow.kFNumber", QStringLiteral("F number:")},
        {&fileinforows::kIso, "FileInfoWindow.kIso", QStringLiteral("ISO:")},
        {&fileinforows::kFocalLength,
         "FileInfoWindow.kFocalLength",
         QStringLiteral("Focal Length:")},
        {&fileinforows::kLightSource,
         "FileInfoWindow.kLightSource",
         QStringLiteral("Light Source:")},
        {&fileinforows::kWhiteBalance,
         "FileInfoWindow.kWhiteBalance",
         QStringLiteral("White Balance:")},
        {&fileinforows::kFileInformation,
         "FileInfoWindow.kFileInformation",
         QStringLiteral("File Information")},
        {&fileinforows::kName, "FileInfoWindow.kName", QStringLiteral("Name:")},
        {&fileinforows::kKind, "FileInfoWindow.kKind", QStringLiteral("Kind:")},
        {&fileinforows::kSize, "FileInfoWindow.kSize", QStringLiteral("Size:")},
        {&fileinforows::kWhere, "FileInfoWindow.kWhere", QStringLiteral("Where:")},
        {&fileinforows::kModified, "FileInfoWindow.kModified", QStringLiteral("Modified")},
        {&fileinforows::kArtist, "FileInfoWindow.kArtist", QStringLiteral("Artist:")},
        {&fileinforows::kDescription,
         "FileInfoWindow.kDescription",
         QStringLiteral("Description:")},
        {&fileinforows::kComputer, "FileInfoWindow.kComputer", QStringLiteral("Computer:")},
        {&fileinforows::kSoftware, "FileInfoWindow.kSoftware", QStringLiteral("Software:")},
        {&fileinforows::kRating, "FileInfoWindow.kRating", QStringLiteral("Rating:")},
    });
}
