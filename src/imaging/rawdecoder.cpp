/*
 * Recognises camera RAW files and decodes them through LibRaw. identify matches the header against
 * container signatures. For TIFF-based files it then scans the TIFF directories for sensor images
 * before LibRaw opens the file, and it reports a problem when LibRaw finds no sensor data or
 * reaches only a smaller image. size and read open the file through the same openRaw checks. read
 * then unpacks and demosaics with fixed parameters, repacks the RGB output as RGBX64 and crops it
 * to the camera's inset area.
 */
#include "rawdecoder.h"

#include "containercheck.h"
#include "tiffstructure.h"

#include <libraw/libraw.h>

#include <QBuffer>
#include <QFile>

#include <memory>

namespace rawdecoder {

namespace {

// The header signatures of the RAW containers; everything else (JPEG, PNG, plain TIFF from other
// programs) is left to the ordinary image readers even when the raw library would open it.
bool looksLikeRaw(const QByteArray &head)
{
    // offset is a byte position in the header that identify reads, and the signature is compared
    // from there.
    struct Magic
    {
        int offset;
        QByteArray bytes;
    };
    // Every signature ends within the first 16 bytes (the furthest, 6 + 8, ends at byte 14), which
    // is all identify reads.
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
        // When the header is shorter than offset plus the signature, mid returns fewer bytes, so
        // the comparison fails instead of reading past the end.
        if (head.mid(magic.offset, magic.bytes.size()) == magic.bytes)
            return true;
    }
    return false;
}

// Ties recycle to the object's lifetime, so LibRaw's buffers for the opened file are freed on
// every return path of the functions below.
struct Processor
{
    LibRaw raw;
    ~Processor() { raw.recycle(); }
};

bool openRaw(LibRaw &raw, const QString &path, const QByteArray &bytes)
{
    // An empty path means the file's bytes are decoded from memory. open_buffer takes a non-const
    // pointer, hence the cast.
    const int opened = path.isEmpty() ? raw.open_buffer(const_cast<char *>(bytes.constData()),
                                                        size_t(bytes.size()))
                                      : raw.open_file(QFile::encodeName(path).constData());
    if (opened != LIBRAW_SUCCESS)
        return false;
    const auto &sizes = raw.imgdata.sizes;
    // A zero width, height or colour count, or an empty maker name, means LibRaw opened something
    // it cannot treat as a camera image.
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
    // The inset crop is given in sensor coordinates, so the margins are subtracted to place it in
    // the decoded image. With cleft 12 and left_margin 8, for example, the area starts at x 4.
    const QRect area(int(crop.cleft) - sizes.left_margin,
                     int(crop.ctop) - sizes.top_margin,
                     crop.cwidth,
                     crop.cheight);
    // Without a recorded crop, or with one that does not fit inside the image, the whole image is
    // kept.
    if (crop.cwidth == 0 || crop.cheight == 0 || !full.contains(area))
        return full;
    return area;
}

QImage cameraCrop(const LibRaw &raw, const QImage &image)
{
    const QRect area = cameraCropArea(raw, image.rect());
    // When the crop covers the whole image, the image is returned as it is instead of copied. A
    // failed copy is a null image, which read checks.
    return area == image.rect() ? image : image.copy(area);
}

} // namespace

Identity identify(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QBuffer buffer;
    QIODevice *device = &file;
    // When the path is empty, the QFile is never opened because the buffer replaces it as the
    // device.
    if (path.isEmpty()) {
        buffer.setData(bytes);
        device = &buffer;
    }
    if (!device->open(QIODevice::ReadOnly))
        return {};
    // Sixteen bytes hold every signature in the table.
    const QByteArray head = device->read(16);
    if (!looksLikeRaw(head))
        return {};
    // The largest sensor image the TIFF structure describes, for TIFF-based files.
    qint64 sensorPixels = 0;
    quint32 sensorCompression = 0;
    // A TIFF header alone does not make a RAW file; the TIFF structure must show sensor data.
    if (tiffstructure::isTiffHeader(head)) {
        const tiffstructure::Layout layout = tiffstructure::read(*device);
        bool sensor =
            head.mid(8, 2) == "CR" || (!layout.directories.empty() &&
                                       layout.directories.front().find(tiffstructure::kDngVersion));
        // Any CFA or linear-raw directory proves sensor data. The largest by pixel count is kept
        // with its compression, to compare against what LibRaw later decodes.
        for (const tiffstructure::Directory &dir : layout.directories) {
            const quint32 photometric = dir.value(tiffstructure::kPhotometric);
            if (photometric != tiffstructure::kPhotometricCfa &&
                photometric != tiffstructure::kPhotometricLinearRaw)
                continue;
            sensor = true;
            const qint64 pixels = qint64(dir.value(tiffstructure::kImageWidth)) *
                                  dir.value(tiffstructure::kImageLength);
            if (pixels > sensorPixels) {
                sensorPixels = pixels;
                sensorCompression = dir.value(tiffstructure::kCompression);
            }
        }
        // Without sensor data the file is a plain TIFF, and the default Identity (raw false) hands
        // it to the ordinary readers.
        if (!sensor)
            return {};
        // The structure check judges a plain TIFF by its first page; a camera RAW file is judged
        // by every directory, as its decoder may read any.
        if (!layout.problem.isEmpty())
            return {true, layout.problem};
    }
    // From here on the file counts as RAW, and only problem may still be set.
    Identity identity{true, {}};
    auto p = std::make_unique<Processor>();
    const auto &data = p->raw.imgdata;
    // No raw image, or neither a CFA pattern, a Foveon sensor nor a DNG version, means LibRaw
    // found no sensor data to demosaic.
    if (!openRaw(p->raw, path, bytes) || data.idata.raw_count == 0 ||
        !(data.idata.filters != 0 || data.idata.is_foveon || data.idata.dng_version != 0)) {
        identity.problem = QStringLiteral("it is a camera RAW file whose sensor data this program "
                                          "cannot decode");
    } else if (qint64(data.sizes.raw_width) * data.sizes.raw_height < sensorPixels) {
        // The library fell back to a smaller image of the file (its preview).
        identity.problem = QStringLiteral("it is a camera RAW file whose sensor data this program "
                                          "cannot decode (compression %1)")
                               .arg(sensorCompression);
    }
    return identity;
}

QSize size(const QString &path, const QByteArray &bytes)
{
    auto p = std::make_unique<Processor>();
    if (!openRaw(p->raw, path, bytes))
        return {};
    const auto &sizes = p->raw.imgdata.sizes;
    // The same crop as read() is applied to the same width and height, so the two sizes agree.
    return cameraCropArea(p->raw, QRect(0, 0, sizes.width, sizes.height)).size();
}

framework::Result<QImage> read(const QString &path, const QByteArray &bytes)
{
    using framework::Failure;
    auto p = std::make_unique<Processor>();
    LibRaw &raw = p->raw;
    if (!openRaw(raw, path, bytes))
        return Failure(QStringLiteral("it is no camera RAW file this program can decode"));
    const qint64 pixels = qint64(raw.imgdata.sizes.width) * raw.imgdata.sizes.height;
    // The pixel cap is checked on the header's size, before unpack allocates anything for the
    // sensor data.
    if (pixels > containercheck::kMaxPixels) {
        return Failure(QStringLiteral("it claims %1 x %2 pixels, more than any photo")
                           .arg(raw.imgdata.sizes.width)
                           .arg(raw.imgdata.sizes.height));
    }

    auto &params = raw.imgdata.params;
    // The parameters must be set before unpack and dcraw_process, which use them. With 16 output
    // bits, the bit check below passes.
    params.output_bps = 16;
    params.no_auto_bright = 1;
    params.use_camera_wb = 1;
    params.output_color = 1; // sRGB
    params.user_flip = 0;    // keep the sensor's orientation; the metadata carries it

    const QString undecodable = QStringLiteral("its sensor data cannot be decoded");
    if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS)
        return Failure(undecodable);
    int error = 0;
    libraw_processed_image_t *processed = raw.dcraw_make_mem_image(&error);
    if (!processed)
        return Failure(undecodable);
    // From here on, dcraw_clear_mem frees the processed image on every return.
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> guard(
        processed, LibRaw::dcraw_clear_mem);
    // Only a three-colour 16-bit bitmap matches the repacking loop below.
    if (processed->type != LIBRAW_IMAGE_BITMAP || processed->colors != 3 || processed->bits != 16)
        return Failure(undecodable);

    const auto outOfMemory = [&] {
        return Failure(QStringLiteral("there is not enough memory for its %1 x %2 pixels")
                           .arg(processed->width)
                           .arg(processed->height));
    };
    // RGBX64 holds four 16-bit channels per pixel; a null image means the allocation failed.
    QImage image(processed->width, processed->height, QImage::Format_RGBX64);
    if (image.isNull())
        return outOfMemory();
    const auto *src = reinterpret_cast<const quint16 *>(processed->data);
    for (int y = 0; y < image.height(); ++y) {
        auto *dst = reinterpret_cast<quint16 *>(image.scanLine(y));
        // Source rows are packed at width times 3 samples. The row offset is computed in qsizetype
        // so that large images do not overflow int.
        const quint16 *row = src + qsizetype(y) * processed->width * 3;
        for (int x = 0; x < image.width(); ++x) {
            dst[4 * x + 0] = row[3 * x + 0];
            dst[4 * x + 1] = row[3 * x + 1];
            dst[4 * x + 2] = row[3 * x + 2];
            // The fourth channel is set to full so that every pixel is opaque.
            dst[4 * x + 3] = 0xFFFF;
        }
    }
    // The crop is applied after decoding, so the returned size equals what size() reports.
    QImage cropped = cameraCrop(raw, image);
    if (cropped.isNull())
        return outOfMemory();
    return cropped;
}

} // namespace rawdecoder
