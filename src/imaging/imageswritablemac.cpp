/*
 * Holds the image types the program can name when writing: _Initialize fills each pointer from its
 * row in kRows, rows() returns them in table order, and Jpeg() and TIFF() hand out the two rows
 * the save dialog offers.
 */
#include "imageswritablemac.h"

namespace ImagesWritableMac {

std::shared_ptr<FileType> pJpeg;
std::shared_ptr<FileType> pJPEG2000;
std::shared_ptr<FileType> pWindowsBitmap;
std::shared_ptr<FileType> pPNG;
std::shared_ptr<FileType> pPDF;
std::shared_ptr<FileType> pPhotoshop;
std::shared_ptr<FileType> pGIF;
std::shared_ptr<FileType> pTIFF;
std::shared_ptr<FileType> pPICT;
std::shared_ptr<FileType> pSGI;
std::shared_ptr<FileType> pTGA;
std::shared_ptr<FileType> pEXR;

namespace {

// Extensions are semicolon-separated; the fourth field is set for JPEG, PNG, TIFF, PICT, SGI and
// TGA only, and the last is empty in every row.
const FileTypeRegistry::Row kRows[] = {
    {&pJpeg, "JPEG image", "jpg;jpe;jpeg", "JPEG", ""},
    {&pJPEG2000, "JPEG 2000 image", "jp2", "", ""},
    {&pWindowsBitmap, "Windows bitmap image", "bmp", "", ""},
    {&pPNG, "PNG image", "png", "PNGf", ""},
    {&pPDF, "PDF document", "pdf", "", ""},
    {&pPhotoshop, "Adobe Photoshop document", "psd", "", ""},
    {&pGIF, "GIF Image", "gif", "", ""},
    {&pTIFF, "TIFF image", "tif;tiff", "TIFF", ""},
    {&pPICT, "PICT image", "pct;pict;pic", "PICT", ""},
    {&pSGI, "Silicon Graphics image", "sgi", ".SGI", ""},
    {&pTGA, "TGA image", "tga;targa", "TPIC", ""},
    {&pEXR, "ILM OpenEXR", "exr", "", ""},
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

// Returns the global pointer itself, so it is null before _Initialize and saveFilters then returns
// an empty list.
std::shared_ptr<FileType> Jpeg()
{
    return pJpeg;
}

std::shared_ptr<FileType> TIFF()
{
    return pTIFF;
}

} // namespace ImagesWritableMac
