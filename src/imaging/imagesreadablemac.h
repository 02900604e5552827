#pragma once

#include "imaging/filetype.h"

#include <memory>
#include <vector>

// Further image file types the program reads. The Radiance row is spelled "Radience" on purpose:
// registered names are matched as they stand.
//
// _Initialize builds every row in table order, releasing an earlier value, and registers it once;
// start-up calls it before the application object exists. The rows live until the program ends.
namespace ImagesReadableMac {

extern std::shared_ptr<FileType> pRawImages;
extern std::shared_ptr<FileType> pRadience;
extern std::shared_ptr<FileType> pFlashPix;
extern std::shared_ptr<FileType> pEncapsulatedPostScript;
extern std::shared_ptr<FileType> pMacPaint;
extern std::shared_ptr<FileType> pXBitmapImage;
extern std::shared_ptr<FileType> picns;
extern std::shared_ptr<FileType> pico;

void _Initialize();
// The rows in table order (nil before _Initialize).
std::vector<std::shared_ptr<FileType>> rows();

} // namespace ImagesReadableMac
