/*
 * Holds the extra readable image types: _Initialize fills each pointer from its row in kRows, and
 * rows() returns them in table order.
 */
#include "imagesreadablemac.h"

namespace ImagesReadableMac {

std::shared_ptr<FileType> pRawImages;
std::shared_ptr<FileType> pRadience;
std::shared_ptr<FileType> pFlashPix;
std::shared_ptr<FileType> pEncapsulatedPostScript;
std::shared_ptr<FileType> pMacPaint;
std::shared_ptr<FileType> pXBitmapImage;
std::shared_ptr<FileType> picns;
std::shared_ptr<FileType> pico;

namespace {

// Each row ties a pointer to a name, semicolon-separated extensions and two further strings, the
// first set only for MacPaint and the second empty in every row.
const FileTypeRegistry::Row kRows[] = {
    {&pRawImages, "Raw Images", "dng;cr2;crw;orf;nef;srf;mrw;raf;dcr", "", ""},
    {&pRadience, "Radience", "hdr", "", ""},
    {&pFlashPix, "FlashPix", "fpx;fpix", "", ""},
    {&pEncapsulatedPostScript, "Encapsulated PostScript", "eps", "", ""},
    {&pMacPaint, "MacPaint", "pnt;pntg;mac", "PNTG", ""},
    {&pXBitmapImage, "xBitmap Image", "xbm", "", ""},
    {&picns, "Mac OS X Icon", "icns", "", ""},
    {&pico, "Windows Icon", "ico", "", ""},
};

} // namespace

void _Initialize()
{
    FileTypeRegistry::buildRows(kRows);
}

std::vector<std::shared_ptr<FileType>> rows()
{
    return FileTypeRegistry::rowTypes(kRows);
}

} // namespace ImagesReadableMac
