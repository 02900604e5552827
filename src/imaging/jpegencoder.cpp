#include "jpegencoder.h"

#include "jpegsegments.h"

#include "effects/parallelrows.h"

#include <QColorSpace>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace jpegencoder {

namespace {

// Pixels per stripe: a 24 MP photo makes 16 stripes, two for each of eight cores. Each stripe's
// encoder allocates its row buffers afresh, and fresh memory is slow at its first touch (about a
// millisecond a stripe on a 6000-pixel-wide picture), so fewer, larger stripes win on two cores
// while eight cores are no slower.
constexpr qint64 kStripePixels = 1536 * 1024;
// Pictures of fewer stripes than this are encoded in one piece.
constexpr int kMinStripes = 3;
// A restart interval is a 16-bit count of MCUs.
constexpr qint64 kMaxRestartInterval = 65535;

// The layout every stripe shares.
struct Layout
{
    const QImage *pixels = nullptr; // RGB32, ARGB32, ARGB32_Premultiplied, RGB888 or Grayscale8
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    int components = 0;
    int quality = 75;
    UINT8 densityUnit = 0;
    UINT16 xDensity = 1;
    UINT16 yDensity = 1;
    const QByteArray *icc = nullptr; // written by the first stripe only; may be empty
    int stripeHeight = 0;            // pixel rows; the last stripe may have fewer
    unsigned int restartInterval = 0;
};

// One stripe's encoder state. It lives outside the function that calls setjmp, so nothing that
// libjpeg changes before a longjmp is lost.
struct Stripe
{
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    jpeg_destination_mgr destination{};
    unsigned char *data = nullptr; // malloc'd, grown by realloc
    size_t capacity = 0;
    size_t size = 0;
    bool failed = false;
    char message[JMSG_LENGTH_MAX] = {};
    int firstRow = 0;
    int rows = 0;
    bool first = false;

    Stripe() = default;
    Stripe(const Stripe &) = delete;
    Stripe &operator=(const Stripe &) = delete;
    ~Stripe() { std::free(data); }
};

Stripe &stripeOf(j_common_ptr cinfo)
{
    // The error manager is the stripe's first member.
    return *reinterpret_cast<Stripe *>(cinfo->err);
}

[[noreturn]] void exitWithError(j_common_ptr cinfo)
{
    Stripe &stripe = stripeOf(cinfo);
    (*cinfo->err->format_message)(cinfo, stripe.message);
    std::longjmp(stripe.jump, 1);
}

// Warnings (none is expected from an encoder fed whole rows) are not printed on stderr.
void ignoreMessage(j_common_ptr) {}

void startOutput(j_compress_ptr cinfo)
{
    Stripe &stripe = stripeOf(reinterpret_cast<j_common_ptr>(cinfo));
    stripe.destination.next_output_byte = stripe.data;
    stripe.destination.free_in_buffer = stripe.capacity;
}

boolean growOutput(j_compress_ptr cinfo)
{
    Stripe &stripe = stripeOf(reinterpret_cast<j_common_ptr>(cinfo));
    const size_t grown = stripe.capacity * 2;
    auto *data = static_cast<unsigned char *>(std::realloc(stripe.data, grown));
    if (!data)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    stripe.data = data;
    stripe.destination.next_output_byte = data + stripe.capacity;
    stripe.destination.free_in_buffer = grown - stripe.capacity;
    stripe.capacity = grown;
    return TRUE;
}

void finishOutput(j_compress_ptr cinfo)
{
    Stripe &stripe = stripeOf(reinterpret_cast<j_common_ptr>(cinfo));
    stripe.size = stripe.capacity - stripe.destination.free_in_buffer;
}

// Every libjpeg call of one stripe. libjpeg may longjmp out of it, so it holds nothing with a
// destructor.
void writeStripe(jpeg_compress_struct &cinfo, Stripe &stripe, const Layout &layout)
{
    jpeg_create_compress(&cinfo);
    cinfo.dest = &stripe.destination;
    cinfo.image_width = JDIMENSION(layout.pixels->width());
    cinfo.image_height = JDIMENSION(stripe.rows);
    cinfo.input_components = layout.components;
    cinfo.in_color_space = layout.colorSpace;
    jpeg_set_defaults(&cinfo);
    cinfo.density_unit = layout.densityUnit;
    cinfo.X_density = layout.xDensity;
    cinfo.Y_density = layout.yDensity;
    jpeg_set_quality(&cinfo, layout.quality, TRUE);
    cinfo.restart_interval = layout.restartInterval;
    jpeg_start_compress(&cinfo, TRUE);
    if (stripe.first && !layout.icc->isEmpty())
        jpeg_write_icc_profile(&cinfo,
                               reinterpret_cast<const JOCTET *>(layout.icc->constData()),
                               unsigned(layout.icc->size()));
    JSAMPROW rows[16];
    while (cinfo.next_scanline < cinfo.image_height) {
        const int count = std::min(16, int(cinfo.image_height - cinfo.next_scanline));
        for (int i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(
                layout.pixels->constScanLine(stripe.firstRow + int(cinfo.next_scanline) + i));
        jpeg_write_scanlines(&cinfo, rows, JDIMENSION(count));
    }
    jpeg_finish_compress(&cinfo);
}

bool runStripe(jpeg_compress_struct &cinfo, Stripe &stripe, const Layout &layout)
{
    if (setjmp(stripe.jump))
        return false;
    writeStripe(cinfo, stripe, layout);
    return true;
}

// Encodes one stripe into stripe.data; on failure sets stripe.failed and stripe.message.
void encodeStripe(Stripe &stripe, const Layout &layout)
{
    // A generous first guess at the compressed size, so that most stripes never grow.
    stripe.capacity = size_t(layout.pixels->width()) * size_t(stripe.rows) / 2 + 4096;
    stripe.data = static_cast<unsigned char *>(std::malloc(stripe.capacity));
    if (!stripe.data) {
        stripe.failed = true;
        std::snprintf(stripe.message, sizeof stripe.message, "out of memory");
        return;
    }
    jpeg_compress_struct cinfo{};
    cinfo.err = jpeg_std_error(&stripe.errors);
    stripe.errors.error_exit = exitWithError;
    stripe.errors.output_message = ignoreMessage;
    stripe.destination.init_destination = startOutput;
    stripe.destination.empty_output_buffer = growOutput;
    stripe.destination.term_destination = finishOutput;
    stripe.failed = !runStripe(cinfo, stripe, layout);
    jpeg_destroy_compress(&cinfo);
}

// Where a stripe's entropy-coded data starts (just past its SOS segment), and, for the first
// stripe, where its SOF0 segment is; 0 when the stream is not what libjpeg writes.
struct Segments
{
    size_t frame = 0;
    size_t scan = 0;
};

Segments segmentsOf(const Stripe &stripe)
{
    Segments s;
    for (const jpegsegments::Segment &segment :
         jpegsegments::header(stripe.data, qsizetype(stripe.size))) {
        if (segment.marker == 0xC0)
            s.frame = size_t(segment.at);
        if (segment.marker == jpegsegments::kStartOfScan)
            s.scan = size_t(segment.end);
    }
    const unsigned char *p = stripe.data;
    if (s.scan == 0 || s.scan + 2 > stripe.size || p[stripe.size - 2] != 0xFF ||
        p[stripe.size - 1] != 0xD9)
        s.scan = 0;
    return s;
}

// The picture in a form libjpeg reads straight, with its colour space.
QImage readable(const QImage &image, J_COLOR_SPACE &colorSpace, int &components)
{
    bool grey = false;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8: {
        const QList<QRgb> table = image.colorTable();
        grey = std::all_of(table.begin(), table.end(), [](QRgb c) { return qIsGray(c); });
        break;
    }
    case QImage::Format_Grayscale8:
        grey = true;
        break;
    default:
        break;
    }
    if (grey) {
        colorSpace = JCS_GRAYSCALE;
        components = 1;
        return image.format() == QImage::Format_Grayscale8
                   ? image
                   : image.convertToFormat(QImage::Format_Grayscale8);
    }
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        colorSpace = JCS_EXT_BGRX; // a QRgb in memory on a little-endian machine
        components = 4;
        return image;
    case QImage::Format_RGB888:
        colorSpace = JCS_RGB;
        components = 3;
        return image;
    default:
        colorSpace = JCS_EXT_BGRX;
        components = 4;
        return image.convertToFormat(QImage::Format_RGB32);
    }
}

// The JFIF density of the picture's dots per metre: per inch when whole inches come closer to
// it than whole centimetres, else per centimetre.
void setDensity(const QImage &image, Layout &layout)
{
    const double dpmX = image.dotsPerMeterX();
    const double dpmY = image.dotsPerMeterY();
    const double inchX = dpmX * 2.54 / 100.;
    const double inchY = dpmY * 2.54 / 100.;
    const double offInch = std::abs(inchX - qRound(inchX)) + std::abs(inchY - qRound(inchY));
    const double offCm = (std::abs(dpmX / 100. - qRound(dpmX / 100.)) +
                          std::abs(dpmY / 100. - qRound(dpmY / 100.))) *
                         2.54;
    if (offInch < offCm) {
        layout.densityUnit = 1;
        layout.xDensity = UINT16(qRound(inchX));
        layout.yDensity = UINT16(qRound(inchY));
    } else {
        layout.densityUnit = 2;
        layout.xDensity = UINT16((image.dotsPerMeterX() + 50) / 100);
        layout.yDensity = UINT16((image.dotsPerMeterY() + 50) / 100);
    }
}

// Splits the picture into stripes of whole MCU rows (the requested number a stripe, or by
// kStripePixels when it is 0 or less), each short enough for a 16-bit restart interval; sets the
// stripe height and restart interval in layout and returns the number of stripes.
int planStripes(Layout &layout, qint64 rowsPerStripe)
{
    const QImage &pixels = *layout.pixels;
    // A colour MCU is 16 x 16 pixels (luma sampled twice as finely as chroma both ways); a grey
    // one, a single 8 x 8 block.
    const int mcuSize = layout.colorSpace == JCS_GRAYSCALE ? 8 : 16;
    const qint64 mcusPerRow = (pixels.width() + mcuSize - 1) / mcuSize;
    const int mcuRows = (pixels.height() + mcuSize - 1) / mcuSize;
    if (rowsPerStripe <= 0) {
        rowsPerStripe = std::max<qint64>(1, kStripePixels / (pixels.width() * mcuSize));
        if ((mcuRows + rowsPerStripe - 1) / rowsPerStripe < kMinStripes)
            rowsPerStripe = mcuRows;
    }
    rowsPerStripe =
        std::clamp<qint64>(rowsPerStripe, 1, std::max<qint64>(1, kMaxRestartInterval / mcusPerRow));
    const int stripeCount = int((mcuRows + rowsPerStripe - 1) / rowsPerStripe);
    layout.stripeHeight = int(rowsPerStripe) * mcuSize;
    layout.restartInterval = stripeCount > 1 ? unsigned(rowsPerStripe * mcusPerRow) : 0;
    return stripeCount;
}

// Encodes the stripes of the plan in parallel, each a JPEG stream of its own; a stripe that
// failed says so in its failed flag and message.
std::vector<Stripe> encodeStripes(const Layout &layout, int stripeCount)
{
    std::vector<Stripe> stripes(static_cast<size_t>(stripeCount));
    for (int i = 0; i < stripeCount; ++i) {
        Stripe &stripe = stripes[size_t(i)];
        stripe.first = i == 0;
        stripe.firstRow = i * layout.stripeHeight;
        stripe.rows = std::min(layout.stripeHeight, layout.pixels->height() - stripe.firstRow);
    }
    effects::parallelRows(
        stripeCount,
        [&](int begin, int end) {
            for (int i = begin; i < end; ++i)
                encodeStripe(stripes[size_t(i)], layout);
        },
        1);
    return stripes;
}

// Copies the first stripe's header (with the whole height in its frame header) and every stripe's
// scan into out, the stripes parted by RST0..RST7 in turn, at the offsets given.
void joinStripes(const std::vector<Stripe> &stripes, const std::vector<Segments> &segments,
                 const std::vector<qsizetype> &offsets, int height, char *out)
{
    const int stripeCount = int(stripes.size());
    // Fresh memory costs most at its first touch: the copies run in parallel too.
    effects::parallelRows(
        stripeCount,
        [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                const Stripe &stripe = stripes[size_t(i)];
                const Segments &at = segments[size_t(i)];
                char *piece = out + offsets[size_t(i)];
                if (i == 0) {
                    std::memcpy(piece, stripe.data, at.scan);
                    // SOF0: marker (2), length (2), precision (1), height (2).
                    piece[at.frame + 5] = char(height >> 8);
                    piece[at.frame + 6] = char(height & 0xFF);
                    piece += at.scan;
                } else {
                    *piece++ = char(0xFF);
                    *piece++ = char(0xD0 + ((i - 1) & 7));
                }
                std::memcpy(piece, stripe.data + at.scan, stripe.size - at.scan - 2);
            }
        },
        1);
}

} // namespace

framework::Result<QByteArray> encode(const QImage &image, const Options &options,
                                     QSize unitlessDensity)
{
    if (image.isNull())
        return framework::Failure(QStringLiteral("no image"));
    // libjpeg checks the width, and the height of each stripe; the joined height is ours to check.
    if (image.height() > JPEG_MAX_DIMENSION)
        return framework::Failure(
            QStringLiteral("the picture is %1 x %2 pixels; a JPEG holds at most %3 on a side")
                .arg(image.width())
                .arg(image.height())
                .arg(JPEG_MAX_DIMENSION));

    Layout layout;
    const QImage pixels = readable(image, layout.colorSpace, layout.components);
    if (pixels.isNull())
        return framework::Failure(QStringLiteral("out of memory"));
    layout.pixels = &pixels;
    layout.quality = std::clamp(options.quality, 0, 100);
    if (!unitlessDensity.isEmpty()) {
        layout.densityUnit = 0;
        layout.xDensity = UINT16(std::min(unitlessDensity.width(), 65535));
        layout.yDensity = UINT16(std::min(unitlessDensity.height(), 65535));
    } else {
        setDensity(image, layout);
    }
    const QByteArray icc =
        layout.colorSpace == JCS_GRAYSCALE ? QByteArray() : image.colorSpace().iccProfile();
    layout.icc = &icc;

    const int stripeCount = planStripes(layout, options.mcuRowsPerStripe);
    const std::vector<Stripe> stripes = encodeStripes(layout, stripeCount);
    for (const Stripe &stripe : stripes) {
        if (stripe.failed)
            return framework::Failure(QString::fromLocal8Bit(stripe.message));
    }
    if (stripeCount == 1)
        return QByteArray(reinterpret_cast<const char *>(stripes[0].data),
                          qsizetype(stripes[0].size));

    // The first stripe's header with the whole height, then every stripe's scan, the stripes
    // parted by RST0..RST7 in turn, then EOI.
    std::vector<Segments> segments(stripes.size());
    std::vector<qsizetype> offsets(stripes.size() + 1);
    for (size_t i = 0; i < stripes.size(); ++i) {
        segments[i] = segmentsOf(stripes[i]);
        if (segments[i].scan == 0 || (i == 0 && segments[i].frame == 0))
            return framework::Failure(
                QStringLiteral("the JPEG library wrote a stream of an unknown layout"));
        const size_t scan = stripes[i].size - segments[i].scan - 2;
        offsets[i + 1] = offsets[i] + qsizetype((i == 0 ? segments[0].scan : 2) + scan);
    }
    QByteArray file(offsets.back() + 2, Qt::Uninitialized);
    char *const out = file.data();
    joinStripes(stripes, segments, offsets, pixels.height(), out);
    out[file.size() - 2] = char(0xFF);
    out[file.size() - 1] = char(0xD9);
    return file;
}

} // namespace jpegencoder
