/*
 * Holds the program's supported image file types as globals filled from one constant table. Each
 * row of kRows points at the global it fills. _Initialize hands the whole table to
 * FileTypeRegistry::buildRows, and rows() reads the same table back in order through rowTypes.
 * Adding a type takes a global here, its extern in the header, and a row pointing at it.
 */
#include "zorezudazusupportedfiles.h"

namespace zoreZudazuSupportedFiles {

// Each global stays nil until _Initialize fills it through the address held in its row.
std::shared_ptr<FileType> pJpeg;
std::shared_ptr<FileType> pPng;
std::shared_ptr<FileType> pPdf;
std::shared_ptr<FileType> pImageGif;
std::shared_ptr<FileType> pImageJpeg2000;
std::shared_ptr<FileType> pImagePict;
std::shared_ptr<FileType> pImageTiff;
std::shared_ptr<FileType> pImageXBmp;
std::shared_ptr<FileType> pImageXFits;
std::shared_ptr<FileType> pImageXMacpaint;
std::shared_ptr<FileType> pImageXPbm;
std::shared_ptr<FileType> pImageXPgm;
std::shared_ptr<FileType> pImageXPpm;
std::shared_ptr<FileType> pImageXQuicktime;
std::shared_ptr<FileType> pImageXSgi;
std::shared_ptr<FileType> pImageXTarga;
std::shared_ptr<FileType> pOpenEXR;
std::shared_ptr<FileType> pAdobeDigitalNegative;
std::shared_ptr<FileType> pNikonRAWFormat;
std::shared_ptr<FileType> pOlympusRAWFormat;
std::shared_ptr<FileType> pPanasonicRaw2Image;
std::shared_ptr<FileType> pPentaxRawImage;
std::shared_ptr<FileType> pSamsungRawImage;
std::shared_ptr<FileType> pSonyARWRawImage;
std::shared_ptr<FileType> pSonySR2RawImage;
std::shared_ptr<FileType> pAppleIconImage;
std::shared_ptr<FileType> pWindowsIconImage;
std::shared_ptr<FileType> pAdobePhotoshopDocument;
std::shared_ptr<FileType> pRadiance;

namespace {

// Fields in order: the global to fill; the MIME type, or a description where no MIME type is
// written; the extensions separated by ";"; then two four-character codes, both empty in rows that
// have none. The pbm, pgm and ppm rows share one code, so that code alone does not tell those
// three apart.
const FileTypeRegistry::Row kRows[] = {
    {&pJpeg, "image/jpeg", ".jfif;.jpe;.jpeg;.jpg", "JPEG", "prvw"},
    {&pPng, "image/png", ".png", "PNGf", "ogle"},
    {&pPdf, "application/pdf", ".pdf", "PDF ", "prvw"},
    {&pImageGif, "image/gif", ".gif", "GIFf", "prvw"},
    {&pImageJpeg2000, "image/jpeg2000", ".jp2", "jp2 ", "ogle"},
    {&pImagePict, "image/pict", ".pict;.pic;.pct", "PICT", "ttxt"},
    {&pImageTiff, "image/tiff", ".jfx;.tif;.tiff", "TIFF", "????"},
    {&pImageXBmp, "image/x-bmp", ".bmp;.dib", "BMPf", "ogle"},
    {&pImageXFits, "image/x-fits", ".fit", "FITS", "GKON"},
    {&pImageXMacpaint, "image/x-macpaint", ".pntg;.pnt;.mac", "PNTG", "ogle"},
    {&pImageXPbm, "image/x-pbm", ".pbm", "PPGM", "GKON"},
    {&pImageXPgm, "image/x-pgm", ".pgm", "PPGM", "GKON"},
    {&pImageXPpm, "image/x-ppm", ".ppm", "PPGM", "GKON"},
    {&pImageXQuicktime, "image/x-quicktime", ".qtif;.qti", "qtif", "ogle"},
    {&pImageXSgi, "image/x-sgi", ".sgi;.rgb", ".SGI", "ogle"},
    {&pImageXTarga, "image/x-targa", ".targa;.tga", "TPIC", "ogle"},
    {&pOpenEXR, "OpenEXR image", ".exr", "", ""},
    {&pAdobeDigitalNegative, "Adobe Digital Negative", ".dng", "", ""},
    {&pNikonRAWFormat, "Nikon RAW Format", ".nef;.nrw", "", ""},
    {&pOlympusRAWFormat, "Olympus raw image", ".orf", "", ""},
    {&pPanasonicRaw2Image, "Panasonic raw 2 image", ".rw2", "", ""},
    {&pPentaxRawImage, "Pentax raw image", ".pef", "", ""},
    {&pSamsungRawImage, "Samsung raw image", ".srw", "", ""},
    {&pSonyARWRawImage, "Sony ARW raw image", ".arw", "", ""},
    {&pSonySR2RawImage, "Sony SR2 raw image", ".sr2", "", ""},
    {&pAppleIconImage, "Apple icon image", ".icns", "", ""},
    {&pWindowsIconImage, "Windows icon image", ".ico", "", ""},
    {&pAdobePhotoshopDocument, "Adobe Photoshop document", ".psd", "", ""},
    {&pRadiance, "Radiance", ".hdr;.pic", "RHDR", "8BIM"},
};

} // namespace

void _Initialize()
{
    // Must run before any global here or rows() is used, since both read what it builds.
    FileTypeRegistry::buildRows(kRows);
}

std::vector<std::shared_ptr<FileType>> rows()
{
    // Built from the table on each call, so the order always follows kRows and each caller gets
    // its own vector.
    return FileTypeRegistry::rowTypes(kRows);
}

} // namespace zoreZudazuSupportedFiles
