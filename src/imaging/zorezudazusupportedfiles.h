#pragma once

#include "imaging/filetype.h"

#include <memory>
#include <vector>

// The image file types the program takes by drop and open, named by MIME type where one exists.
// Extensions are written with a leading "."; ".pic" belongs to both the PICT and the Radiance row.
//
// _Initialize builds every row in table order, releasing an earlier value, and registers it once;
// start-up calls it before the application object exists. The rows live until the program ends.
namespace zoreZudazuSupportedFiles {

extern std::shared_ptr<FileType> pJpeg;
extern std::shared_ptr<FileType> pPng;
extern std::shared_ptr<FileType> pPdf;
extern std::shared_ptr<FileType> pImageGif;
extern std::shared_ptr<FileType> pImageJpeg2000;
extern std::shared_ptr<FileType> pImagePict;
extern std::shared_ptr<FileType> pImageTiff;
extern std::shared_ptr<FileType> pImageXBmp;
extern std::shared_ptr<FileType> pImageXFits;
extern std::shared_ptr<FileType> pImageXMacpaint;
extern std::shared_ptr<FileType> pImageXPbm;
extern std::shared_ptr<FileType> pImageXPgm;
extern std::shared_ptr<FileType> pImageXPpm;
extern std::shared_ptr<FileType> pImageXQuicktime;
extern std::shared_ptr<FileType> pImageXSgi;
extern std::shared_ptr<FileType> pImageXTarga;
extern std::shared_ptr<FileType> pOpenEXR;
extern std::shared_ptr<FileType> pAdobeDigitalNegative;
extern std::shared_ptr<FileType> pNikonRAWFormat;
extern std::shared_ptr<FileType> pOlympusRAWFormat;
extern std::shared_ptr<FileType> pPanasonicRaw2Image;
extern std::shared_ptr<FileType> pPentaxRawImage;
extern std::shared_ptr<FileType> pSamsungRawImage;
extern std::shared_ptr<FileType> pSonyARWRawImage;
extern std::shared_ptr<FileType> pSonySR2RawImage;
extern std::shared_ptr<FileType> pAppleIconImage;
extern std::shared_ptr<FileType> pWindowsIconImage;
extern std::shared_ptr<FileType> pAdobePhotoshopDocument;
extern std::shared_ptr<FileType> pRadiance;

void _Initialize();
// The rows in table order (nil before _Initialize).
std::vector<std::shared_ptr<FileType>> rows();

} // namespace zoreZudazuSupportedFiles
