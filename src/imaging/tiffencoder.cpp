#include "tiffencoder.h"

#include "tiffdevice.h"

#include <tiffio.h>

#include <QFile>

#include <algorithm>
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

toff_t sizeProc(thandle_t h)
{
    return toff_t(static_cast<MemoryFile *>(h)->bytes.size());
}

void silentHandler(const char *, const char *, va_list) {}

} // namespace

namespace {

// The stored layout of a picture: 16 bits a channel for the 64-bit formats, 8 for the rest; an
// alpha channel only when the picture has one.
struct Layout
{
    bool deep;
    bool alpha;
    QImage::Format rowFormat; // the QImage format whose rows hold the stored samples (4 for deep)
    int samples() const { return alpha ? 4 : 3; }
    int bits() const { return deep ? 16 : 8; }
};

Layout layoutOf(const QImage &image, const Options &options)
{
    const bool deep =
        options.bitsPerSample == 16 || (options.bitsPerSample != 8 && image.depth() == 64);
    Layout layout{deep, image.hasAlphaChannel(), QImage::Format_Invalid};
    layout.rowFormat = layout.deep
                           ? (layout.alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                           : (layout.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    return layout;
}

// The picture's tags: size, samples, compression (with the horizontal predictor for LZW and
// Deflate), strips, resolution when the options give one, and unassociated alpha.
void setTags(TIFF *tif, const QImage &image, const Options &options, const Layout &layout)
{
    const int samples = layout.samples();
    const int bits = layout.bits();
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
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(kRowsPerStrip));
    if (options.xResolution > 0 && options.yResolution > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(options.xResolution));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(options.yResolution));
        uint16_t unit = RESUNIT_INCH;
        if (options.resolutionUnit == kUnitCentimetre)
            unit = RESUNIT_CENTIMETER;
        else if (options.resolutionUnit == kUnitNone)
            unit = RESUNIT_NONE;
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit);
    }
    if (layout.alpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
}

// Writes the picture into an open TIFF; the rows are converted a band at a time, so no full-size
// copy of a large picture is made.
bool writePicture(TIFF *tif, const QImage &image, const Options &options)
{
    const Layout layout = layoutOf(image, options);
    const int samples = layout.samples();
    const int bits = layout.bits();
    setTags(tif, image, options, layout);

    // The 64-bit formats hold four samples a pixel; without alpha the fourth is dropped per row.
    QByteArray row(image.width() * samples * (bits / 8), Qt::Uninitialized);
    bool ok = true;
    for (int y0 = 0; y0 < image.height() && ok; y0 += kRowsPerStrip) {
        const int rows = std::min(kRowsPerStrip, image.height() - y0);
        const QImage band =
            QImage(
                image.constScanLine(y0), image.width(), rows, image.bytesPerLine(), image.format())
                .convertToFormat(layout.rowFormat);
        if (band.isNull())
            return false;
        for (int y = 0; y < rows && ok; ++y) {
            const uchar *line = band.constScanLine(y);
            if (layout.deep && !layout.alpha) {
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
            ok = TIFFWriteScanline(tif, row.data(), uint32_t(y0 + y), 0) == 1;
        }
    }
    return ok && TIFFWriteDirectory(tif) == 1;
}

TIFF *openClient(void *handle, TIFFReadWriteProc read, TIFFReadWriteProc write, TIFFSeekProc seek,
                 TIFFSizeProc size)
{
    TIFFSetErrorHandler(silentHandler);
    TIFFSetWarningHandler(silentHandler);
    return TIFFClientOpen("picture",
                          "w",
                          handle,
                          read,
                          write,
                          seek,
                          tiffdevice::keepOpen,
                          size,
                          tiffdevice::noMap,
                          tiffdevice::noUnmap);
}

} // namespace

QByteArray encode(const QImage &image, const Options &options)
{
    if (image.isNull())
        return {};
    MemoryFile file;
    // A file without compression is the size of its pixels plus a small header.
    if (options.compression == kNone) {
        const Layout layout = layoutOf(image, options);
        file.bytes.reserve(qsizetype(image.width()) * image.height() * layout.samples() *
                               (layout.bits() / 8) +
                           4096);
    }
    TIFF *tif = openClient(&file, readProc, writeProc, seekProc, sizeProc);
    if (!tif)
        return {};
    const bool ok = writePicture(tif, image, options);
    TIFFClose(tif);
    return ok ? file.bytes : QByteArray();
}

namespace {

// Writes the picture into the file open in `file` at its start; the file's own error (a full disk,
// a refused permission) is the cause where the disk refused.
std::optional<WriteFailure> writeIntoFile(const QImage &image, QFile &file, const Options &options)
{
    TIFF *tif = openClient(static_cast<QIODevice *>(&file),
                           tiffdevice::read,
                           tiffdevice::write,
                           tiffdevice::seek,
                           tiffdevice::size);
    if (!tif)
        return WriteFailure{false, QStringLiteral("the TIFF encoder failed")};
    const bool ok = writePicture(tif, image, options);
    TIFFClose(tif);
    if (file.error() != QFileDevice::NoError)
        return WriteFailure{true, file.errorString()};
    if (!ok)
        return WriteFailure{false, QStringLiteral("the TIFF encoder failed")};
    return std::nullopt;
}

} // namespace

framework::Status writeFile(const QImage &image, const QString &path, const Options &options)
{
    if (image.isNull())
        return framework::Failure(QStringLiteral("no image"));
    QFile file(path);
    // Unbuffered: libtiff hands over whole strips, and a refused write fails the call that made it.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered))
        return framework::Failure(file.errorString());
    if (const std::optional<WriteFailure> failed = writeIntoFile(image, file, options)) {
        file.remove();
        return framework::Failure(failed->cause);
    }
    return {};
}

std::optional<WriteFailure> writeInto(const QImage &image, int fd, const Options &options)
{
    if (image.isNull())
        return WriteFailure{false, QStringLiteral("no image")};
    QFile file;
    if (!file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return WriteFailure{true, file.errorString()};
    return writeIntoFile(image, file, options);
}

qint64 maxFileBytes(qint64 width, qint64 height, int samples, int bits, int compression)
{
    if (width <= 0 || height <= 0)
        return 0;
    const qint64 rowBytes = width * samples * (bits / 8);
    const qint64 strips = (height + kRowsPerStrip - 1) / kRowsPerStrip;
    const qint64 stripBytes = qint64(kRowsPerStrip) * rowBytes;
    qint64 most = stripBytes; // a strip written as it is
    if (compression == kLzw)
        // 12 bits for each byte, and for the clear codes (at most one in 2,700 codes: on a full
        // table and at the ratio checks every 10,000 bytes), the first and the end code.
        most = stripBytes + (stripBytes + 1) / 2 + stripBytes / 1024 + 8;
    else if (compression == kAdobeDeflate || compression == COMPRESSION_DEFLATE)
        most = stripBytes + 5 * (stripBytes / 16383 + 1) + 16;
    else if (compression == kPackBits)
        most = stripBytes + stripBytes / 128 + 1;
    // The offset and the byte count of each strip, and the header with its tags.
    return strips * (most + 16) + 64 * 1024;
}

} // namespace tiffencoder
