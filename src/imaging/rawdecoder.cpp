#include "rawdecoder.h"

#include <libraw/libraw.h>

#include <QFile>

#include <memory>

namespace rawdecoder {

namespace {

// The header signatures of the RAW containers; everything else (JPEG, PNG, plain TIFF from other
// programs) is left to the ordinary image readers even when the raw library would open it.
bool looksLikeRaw(const QByteArray &head)
{
    struct Magic
    {
        int offset;
        QByteArray bytes;
    };
    static const Magic kMagic[] = {
        {0, QByteArray("II*\0", 4)}, // TIFF-based: CR2, NEF, DNG, ARW, PEF, SRW, DCR...
        {0, QByteArray("MM\0*", 4)},
        {0, QByteArray("IIRO", 4)}, // Olympus
        {0, QByteArray("IIRS", 4)},
        {0, QByteArray("IIU\0", 4)}, // Panasonic
        {0, QByteArray("FUJIFILM", 8)},
        {0, QByteArray("\0MRM", 4)}, // Minolta
        {0, QByteArray("FOVb", 4)},
        {6, QByteArray("HEAPCCDR", 8)}, // Canon CRW
        {4, QByteArray("ftypcrx ", 8)}, // Canon CR3
    };
    for (const Magic &magic : kMagic) {
        if (head.mid(magic.offset, magic.bytes.size()) == magic.bytes)
            return true;
    }
    return false;
}

struct Processor
{
    LibRaw raw;
    ~Processor() { raw.recycle(); }
};

bool openRaw(LibRaw &raw, const QString &path)
{
    if (raw.open_file(QFile::encodeName(path).constData()) != LIBRAW_SUCCESS)
        return false;
    const auto &sizes = raw.imgdata.sizes;
    if (sizes.width == 0 || sizes.height == 0 || raw.imgdata.idata.colors == 0)
        return false;
    return raw.imgdata.idata.make[0] != 0;
}

// The area the camera itself shows and saves as JPEG: the decoded image still carries a few rows
// and columns of the sensor's border, which the maker notes describe.
QRect cameraCropArea(const LibRaw &raw, const QRect &full)
{
    const auto &sizes = raw.imgdata.sizes;
    const auto &crop = sizes.raw_inset_crop;
    const QRect area(int(crop.cleft) - sizes.left_margin, int(crop.ctop) - sizes.top_margin,
                     crop.cwidth, crop.cheight);
    if (crop.cwidth == 0 || crop.cheight == 0 || !full.contains(area))
        return full;
    return area;
}

QImage cameraCrop(const LibRaw &raw, const QImage &image)
{
    const QRect area = cameraCropArea(raw, image.rect());
    return area == image.rect() ? image : image.copy(area);
}

} // namespace

bool canRead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !looksLikeRaw(file.read(16)))
        return false;
    auto p = std::make_unique<Processor>();
    if (!openRaw(p->raw, path))
        return false;
    // A TIFF written by an image editor may open too, but it has no sensor pattern.
    return p->raw.imgdata.idata.raw_count > 0 && (p->raw.imgdata.idata.filters != 0
                                                  || p->raw.imgdata.idata.is_foveon
                                                  || p->raw.imgdata.idata.dng_version != 0);
}

QSize size(const QString &path)
{
    auto p = std::make_unique<Processor>();
    if (!openRaw(p->raw, path))
        return {};
    const auto &sizes = p->raw.imgdata.sizes;
    return cameraCropArea(p->raw, QRect(0, 0, sizes.width, sizes.height)).size();
}

QImage read(const QString &path)
{
    auto p = std::make_unique<Processor>();
    LibRaw &raw = p->raw;
    if (!openRaw(raw, path))
        return {};
    const qint64 pixels = qint64(raw.imgdata.sizes.width) * raw.imgdata.sizes.height;
    if (pixels > kMaxPixels)
        return {};

    auto &params = raw.imgdata.params;
    params.output_bps = 16;
    params.no_auto_bright = 1;
    params.use_camera_wb = 1;
    params.output_color = 1; // sRGB
    params.user_flip = 0;    // keep the sensor's orientation; the metadata carries it

    if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS)
        return {};
    int error = 0;
    libraw_processed_image_t *processed = raw.dcraw_make_mem_image(&error);
    if (!processed)
        return {};
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> guard(
        processed, LibRaw::dcraw_clear_mem);
    if (processed->type != LIBRAW_IMAGE_BITMAP || processed->colors != 3 || processed->bits != 16)
        return {};

    QImage image(processed->width, processed->height, QImage::Format_RGBX64);
    if (image.isNull())
        return {};
    const auto *src = reinterpret_cast<const quint16 *>(processed->data);
    for (int y = 0; y < image.height(); ++y) {
        auto *dst = reinterpret_cast<quint16 *>(image.scanLine(y));
        const quint16 *row = src + qsizetype(y) * processed->width * 3;
        for (int x = 0; x < image.width(); ++x) {
            dst[4 * x + 0] = row[3 * x + 0];
            dst[4 * x + 1] = row[3 * x + 1];
            dst[4 * x + 2] = row[3 * x + 2];
            dst[4 * x + 3] = 0xFFFF;
        }
    }
    return cameraCrop(raw, image);
}

} // namespace rawdecoder
