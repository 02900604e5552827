#include "support/texttable.h"

#include "document/fileinforows.h"
#include "document/mainwindow.h"

TEST(Texts, TheMainWindowKeepsItsKeysAndEnglish)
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
    });
}

TEST(Texts, TheFileInfoWindowKeepsItsKeysAndEnglish)
{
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
    });
}
