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

struct Row
{
    std::shared_ptr<FileType> *property;
    const char *name;
    const char *extensions;
    const char *macType;
    const char *macCreator;
};

const Row kRows[] = {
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
    for (const Row &row : kRows) {
        auto type = std::make_shared<FileType>();
        type->setName(QString::fromUtf8(row.name));
        type->setExtensions(QString::fromUtf8(row.extensions));
        type->setMacType(QString::fromUtf8(row.macType));
        type->setMacCreator(QString::fromUtf8(row.macCreator));
        *row.property = type;
        type->toString();
    }
}

std::vector<std::shared_ptr<FileType>> rows()
{
    std::vector<std::shared_ptr<FileType>> result;
    for (const Row &row : kRows)
        result.push_back(*row.property);
    return result;
}

} // namespace ImagesReadableMac
