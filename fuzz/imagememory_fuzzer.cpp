// A photo read from memory, then saved as the program saves its result: written back as JPEG
// and as TIFF with a copy of its properties. A write that reports success must give a file that
// reads again at the size written.
#include "fuzzsupport.h"

#include "imaging/cgimage.h"
#include "imaging/cgimagedestination.h"
#include "imaging/cgimagesource.h"
#include "metadata/cgimageproperties.h"
#include "metadata/cgiptiff.h"
#include "platform/cfdata.h"

#include "framework/date.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace {

// The first photo's properties as the saver prepares them for the result.
std::shared_ptr<CGImageProperties> savedProperties(const std::shared_ptr<CGImage> &photo)
{
    const std::shared_ptr<CGImageProperties> properties =
        CGImageProperties::ForNewPicture(photo->Properties);
    const std::shared_ptr<CGIPTiff> tiff = properties->Tiff(true);
    tiff->setSoftware(QStringLiteral("Glarvin fuzz"));
    tiff->setDateTimeModified(Date());
    tiff->setCompression(5);
    return properties;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto bytes =
        std::make_shared<CFData>(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    std::shared_ptr<CGImage> photo = fuzz::readPhoto(CGImageSource::CreateWithCFData(bytes));
    if (!photo)
        return 0;
    // The metadata is what is under test here; a large picture is written small to keep the
    // encoders' share of each run low.
    constexpr qint32 kSide = 96;
    if (photo->Width() > kSide || photo->Height() > kSide) {
        const double scale = double(kSide) / std::max(photo->Width(), photo->Height());
        try {
            photo = photo->setSize(std::max(1, int(photo->Width() * scale)),
                                   std::max(1, int(photo->Height() * scale)),
                                   8);
        } catch (const std::bad_alloc &) {
            return 0;
        }
        fuzz::require(photo != nullptr, "no smaller copy of a decoded photo");
    }
    const std::shared_ptr<CGImage> image = photo->Clone();
    image->Properties = savedProperties(photo);
    for (const char *type : {"public.jpeg", "public.tiff"}) {
        CGImageDestination destination;
        destination.Add(image);
        const std::shared_ptr<CFData> written =
            destination.GetCFData(QString::fromLatin1(type), 0.8f);
        if (!written) {
            fuzz::require(!destination.Error.isEmpty(), "a failed write names no cause");
            continue;
        }
        const auto again = CGImageSource::CreateWithCFData(written);
        fuzz::require(again != nullptr, "a written photo does not open again");
        const std::shared_ptr<CGImage> reread = again->Image(0);
        fuzz::require(reread != nullptr, "a written photo does not decode again");
        fuzz::require(reread->Width() == image->Width() && reread->Height() == image->Height(),
                      "a written photo reads at another size");
    }
    return 0;
}
