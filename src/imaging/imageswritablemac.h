#pragma once

#include "imaging/filetype.h"

#include <memory>
#include <vector>

// The image file types the program can name when it writes. The save dialog offers the JPEG and
// TIFF rows.
//
// _Initialize builds every row in table order, releasing an earlier value, and registers it once;
// start-up calls it before the application object exists. The rows live until the program ends.
namespace ImagesWritableMac {

extern std::shared_ptr<FileType> pJpeg;
extern std::shared_ptr<FileType> pJPEG2000;
extern std::shared_ptr<FileType> pWindowsBitmap;
extern std::shared_ptr<FileType> pPNG;
extern std::shared_ptr<FileType> pPDF;
extern std::shared_ptr<FileType> pPhotoshop;
extern std::shared_ptr<FileType> pGIF;
extern std::shared_ptr<FileType> pTIFF;
extern std::shared_ptr<FileType> pPICT;
extern std::shared_ptr<FileType> pSGI;
extern std::shared_ptr<FileType> pTGA;
extern std::shared_ptr<FileType> pEXR;

void _Initialize();
// The rows in table order (nil before _Initialize).
std::vector<std::shared_ptr<FileType>> rows();

// The "JPEG image" and "TIFF image" rows themselves, not copies.
std::shared_ptr<FileType> Jpeg();
std::shared_ptr<FileType> TIFF();

} // namespace ImagesWritableMac
