#include "tiffencoder.h"

#include <tiffio.h>

#include <cstring>

namespace tiffencoder {

namespace {

// A growable in-memory file for libtiff's client I/O.
struct MemoryFile
{
    QByteArray bytes;
    qint64 position = 0;
};

tsize_t readProc(thandle_t h, tdata_t data, tsize_t size)
{
    auto *f = static_cast<MemoryFile *>(h);
    const qint64 n = std::max<qint64>(0, std::min<qint64>(size, f->bytes.size() - f->position));
    memcpy(data, f->bytes.constData() + f->position, size_t(n));
    f->position += n;
    return tsize_t(n);
}

tsize_t writeProc(thandle_t h, tdata_t data, tsize_t size)
{
    auto *f = static_cast<MemoryFile *>(h);
    const qint64 end = f->position + size;
    if (end > f->bytes.size())
        f->bytes.resize(end);
    memcpy(f->bytes.data() + f->position, data, size_t(size));
    f->position = end;
    return size;
}

toff_t seekProc(thandle_t h, toff_t offset, int whence)
{
    auto *f = static_cast<MemoryFile *>(h);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = f->position;
    else if (whence == SEEK_END)
        base = f->bytes.size();
    const qint64 target = base + qint64(offset);
    if (target < 0)
        return toff_t(-1);
    f->position = target;
    return toff_t(target);
}

int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t h)
{
    return toff_t(static_cast<MemoryFile *>(h)->bytes.size());
}

int mapProc(thandle_t, tdata_t *, toff_t *)
{
    return 0;
}

void unmapProc(thandle_t, tdata_t, toff_t) {}

void silentHandler(const char *, const char *, va_list) {}

} // namespace

QByteArray encode(const QImage &source, const Options &options)
{
    if (source.isNull())
        return {};
    TIFFSetErrorHandler(silentHandler);
    TIFFSetWarningHandler(silentHandler);

    const bool deep = source.depth() == 64;
    const bool alpha = source.hasAlphaChannel();
    const QImage image =
        source.convertToFormat(deep ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                    : (alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888));
    if (image.isNull())
        return {};
    const int samples = alpha ? 4 : 3;
    const int bits = deep ? 16 : 8;

    MemoryFile file;
    TIFF *tif = TIFFClientOpen("memory",
                               "w",
                               &file,
                               readProc,
                               writeProc,
                               seekProc,
                               closeProc,
                               sizeProc,
                               mapProc,
                               unmapProc);
    if (!tif)
        return {};

    uint16_t codec = COMPRESSION_NONE;
    if (options.compression == kLzw)
        codec = COMPRESSION_LZW;
    else if (options.compression == kAdobeDeflate || options.compression == COMPRESSION_DEFLATE)
        codec = COMPRESSION_ADOBE_DEFLATE;
    else if (options.compression == kPackBits)
        codec = COMPRESSION_PACKBITS;

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, codec);
    if (codec == COMPRESSION_LZW || codec == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(64));
    if (options.xResolution > 0 && options.yResolution > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(options.xResolution));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(options.yResolution));
        TIFFSetField(tif,
                     TIFFTAG_RESOLUTIONUNIT,
                     uint16_t(options.resolutionUnit == kUnitCentimetre ? RESUNIT_CENTIMETER
                                                                        : RESUNIT_INCH));
    }
    if (alpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }

    // The 64-bit formats hold four samples a pixel; without alpha the fourth is dropped per row.
    QByteArray row(image.width() * samples * (bits / 8), Qt::Uninitialized);
    bool ok = true;
    for (int y = 0; y < image.height() && ok; ++y) {
        const uchar *line = image.constScanLine(y);
        if (deep && !alpha) {
            const auto *in = reinterpret_cast<const quint16 *>(line);
            auto *out = reinterpret_cast<quint16 *>(row.data());
            for (int x = 0; x < image.width(); ++x) {
                out[3 * x + 0] = in[4 * x + 0];
                out[3 * x + 1] = in[4 * x + 1];
                out[3 * x + 2] = in[4 * x + 2];
            }
        } else {
            memcpy(row.data(), line, size_t(row.size()));
        }
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    return ok ? file.bytes : QByteArray();
}

} // namespace tiffencoder
