#include "jpegdecoder.h"

#include "effects/picturebuffer.h"

#include <QColorSpace>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

#include <jpeglib.h>

// After jpeglib.h: the warnings of arithmetic coding are listed only when it says they exist.
#include <jerror.h>

namespace jpegdecoder {

namespace {

// Bytes read from the file at a time. The buffer is reused memory of the heap, not fresh pages.
constexpr size_t kChunk = 64 * 1024;
// Rows handed to libjpeg per call; it fills as many as its upsampler has ready.
constexpr int kRowsPerCall = 16;
// An ICC profile in one APP2 segment: the "ICC_PROFILE\0" tag, the piece's number and the count.
constexpr unsigned kIccHeader = 14;
constexpr unsigned kIccMinimum = kIccHeader + 128 + 4; // a profile header and a tag count
// The cause given for a progressive file some of whose coefficients were never sent.
constexpr char kScansMissing[] = "some scans of this progressive JPEG are missing";

// One decode's state. It lives outside the functions that call setjmp, so nothing that libjpeg
// changes before a longjmp is lost.
struct Decoder
{
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    jpeg_source_mgr source{};
    int fd = -1;
    unsigned char *buffer = nullptr; // kChunk bytes, for reading from fd
    // Set once the header is read: stray bytes between header segments harm no pixel.
    bool readingData = false;
    char damage[JMSG_LENGTH_MAX] = {};  // libjpeg's words for damaged picture data, if any
    char missing[JMSG_LENGTH_MAX] = {}; // what of the picture never came, if anything
    unsigned scanned = 0;               // bit c: a scan header named component c (in frame order)

    Decoder() = default;
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
    ~Decoder()
    {
        std::free(buffer);
        if (fd >= 0)
            ::close(fd);
    }
};

Decoder &decoderOf(j_common_ptr cinfo)
{
    // The error manager is the decoder's first member.
    return *reinterpret_cast<Decoder *>(cinfo->err);
}

[[noreturn]] void giveUp(j_common_ptr cinfo)
{
    std::longjmp(decoderOf(cinfo).jump, 1);
}

// The warnings that say that the entropy-coded data is damaged: rows after one would come out grey
// or garbled (a recovered file, a card read error, flipped bytes).
constexpr int kDamageCodes[] = {
    JWRN_HIT_MARKER,        // premature end of data segment
    JWRN_HUFF_BAD_CODE,     // bad Huffman code
    JWRN_ARITH_BAD_CODE,    // bad arithmetic code
    JWRN_MUST_RESYNC,       // a marker found instead of a restart marker
    JWRN_EXTRANEOUS_DATA,   // bytes left over in a scan before the next marker
    JWRN_JPEG_EOF,          // the file ends inside the picture
    JWRN_BOGUS_PROGRESSION, // a progressive scan lost: coefficients never sent stay flat
};

bool isDamage(int code)
{
    return std::find(std::begin(kDamageCodes), std::end(kDamageCodes), code) !=
           std::end(kDamageCodes);
}

// Whether every coefficient of every component was sent. A progressive file sends each coefficient
// in a first scan and may refine it in later ones; libjpeg keeps the bit each has reached (-1:
// never sent). A lost first scan leaves its coefficients flat (a blurred or checkered photo), and
// libjpeg says nothing of it when the scans that came are consistent among themselves. A lost
// refinement is not looked for: encoders may stop refining before the last bit (jpegtran and cjpeg
// take such scripts, djpeg reads them without a word), so a file that did is whole.
bool everyCoefficientSent(const jpeg_decompress_struct &cinfo)
{
    if (!cinfo.coef_bits)
        return true;
    for (int c = 0; c < cinfo.num_components; ++c) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (cinfo.coef_bits[c][k] < 0)
                return false;
        }
    }
    return true;
}

// The first component of the frame that no scan header named, from 0; -1 when every one was. A
// sequential file may send its components in scans of their own; when one of them is lost, libjpeg
// decodes the photo without a word, that component flat (a luminance lost: 90 % of the pixels).
int firstUnscannedComponent(const jpeg_decompress_struct &cinfo, const Decoder &d)
{
    for (int c = 0; c < cinfo.num_components; ++c) {
        if (!(d.scanned & (1u << c)))
            return c;
    }
    return -1;
}

// Gives up, once every scan was read, when part of the picture was never sent.
void checkScans(jpeg_decompress_struct &cinfo, Decoder &d)
{
    if (cinfo.progressive_mode) {
        if (everyCoefficientSent(cinfo))
            return;
        std::snprintf(d.missing, sizeof d.missing, "%s", kScansMissing);
    } else {
        const int lacking = firstUnscannedComponent(cinfo, d);
        if (lacking < 0)
            return;
        std::snprintf(d.missing,
                      sizeof d.missing,
                      "it has no scan for its colour component %d (of %d): a scan is missing",
                      lacking + 1,
                      cinfo.num_components);
    }
    giveUp(reinterpret_cast<j_common_ptr>(&cinfo));
}

// Notes the component that a scan header names (libjpeg traces each as it reads the header).
void noteScannedComponent(j_common_ptr cinfo)
{
    const auto *dinfo = reinterpret_cast<const jpeg_decompress_struct *>(cinfo);
    const int id = cinfo->err->msg_parm.i[0];
    for (int c = 0; c < dinfo->num_components; ++c) {
        if (dinfo->comp_info[c].component_id == id)
            decoderOf(cinfo).scanned |= 1u << c;
    }
}

// A warning about damaged picture data ends the decode and is kept for the caller. Any other
// warning (stray bytes between header segments, an odd scan header, an unknown JFIF version) is
// an oddity of a whole file: libjpeg decodes its pixels all the same, so the decode goes on, as
// libjpeg's own tools and Qt's reader go on. Trace messages are ignored but for the components each
// scan header names.
void onMessage(j_common_ptr cinfo, int level)
{
    if (cinfo->err->msg_code == JTRC_SOS_COMPONENT)
        noteScannedComponent(cinfo);
    if (level >= 0)
        return;
    Decoder &d = decoderOf(cinfo);
    if (d.readingData && isDamage(cinfo->err->msg_code)) {
        cinfo->err->format_message(cinfo, d.damage);
        giveUp(cinfo);
    }
}

void startSource(j_decompress_ptr) {}

boolean fillSource(j_decompress_ptr cinfo)
{
    Decoder &d = decoderOf(reinterpret_cast<j_common_ptr>(cinfo));
    ssize_t n;
    do
        n = ::read(d.fd, d.buffer, kChunk);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        ERREXIT(cinfo, JERR_FILE_READ);
    if (n == 0) {
        // Damage when the picture data is cut short (the warning gives up); in the header, libjpeg
        // reads the end marker put in here and fails on the missing picture.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        d.buffer[0] = 0xFF;
        d.buffer[1] = JPEG_EOI;
        n = 2;
    }
    d.source.next_input_byte = d.buffer;
    d.source.bytes_in_buffer = size_t(n);
    return TRUE;
}

void skipSource(j_decompress_ptr cinfo, long count)
{
    Decoder &d = decoderOf(reinterpret_cast<j_common_ptr>(cinfo));
    while (count > long(d.source.bytes_in_buffer)) {
        count -= long(d.source.bytes_in_buffer);
        fillSource(cinfo);
    }
    if (count > 0) {
        d.source.next_input_byte += count;
        d.source.bytes_in_buffer -= size_t(count);
    }
}

void endSource(j_decompress_ptr) {}

// Whether the saved markers leave the picture exactly as Qt's reader makes it: no comment (Qt
// turns comments into the picture's texts) and no ICC profile other than one whole piece.
bool plainMarkers(const jpeg_decompress_struct &cinfo)
{
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_COM)
            return false;
        if (m->marker == JPEG_APP0 + 2 && m->data_length >= kIccHeader &&
            std::memcmp(m->data, "ICC_PROFILE", 12) == 0 &&
            (m->data[12] != 1 || m->data[13] != 1 || m->data_length <= kIccMinimum))
            return false;
    }
    return true;
}

// Opens the file and reads its header; libjpeg may longjmp out of it, so it holds nothing with a
// destructor.
bool readHeader(jpeg_decompress_struct &cinfo, Decoder &d, const char *path,
                const unsigned char *bytes, size_t size)
{
    if (setjmp(d.jump))
        return false;
    jpeg_create_decompress(&cinfo);
    if (path) {
        cinfo.src = &d.source;
        d.source.init_source = startSource;
        d.source.fill_input_buffer = fillSource;
        d.source.skip_input_data = skipSource;
        d.source.resync_to_restart = jpeg_resync_to_restart;
        d.source.term_source = endSource;
    } else {
        jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    }
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    return true;
}

// Decodes every row into the picture at `bits`; false on an error or on damage.
bool readRows(jpeg_decompress_struct &cinfo, Decoder &d, unsigned char *bits, qsizetype stride)
{
    if (setjmp(d.jump))
        return false;
    d.readingData = true;
    // A file of several scans (progressive, or a scan per component) is read whole here; a file of
    // one scan has had its only scan header read.
    jpeg_start_decompress(&cinfo);
    checkScans(cinfo, d);
    if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height)
        return false;
    JSAMPROW rows[kRowsPerCall];
    while (cinfo.output_scanline < cinfo.output_height) {
        const int first = int(cinfo.output_scanline);
        const int count = std::min(kRowsPerCall, int(cinfo.output_height) - first);
        for (int i = 0; i < count; ++i)
            rows[i] = bits + (first + i) * stride;
        if (jpeg_read_scanlines(&cinfo, rows, JDIMENSION(count)) == 0)
            return false;
    }
    jpeg_finish_decompress(&cinfo); // damage after the last row shows as bytes left over
    return true;
}

// Reads the entropy-coded data of a file this decoder does not take, only to find damage in it:
// no transform, no colour conversion, no picture.
void checkData(jpeg_decompress_struct &cinfo, Decoder &d)
{
    if (setjmp(d.jump))
        return;
    d.readingData = true;
    jpeg_read_coefficients(&cinfo);
    checkScans(cinfo, d);
    jpeg_finish_decompress(&cinfo);
}

bool readProfile(jpeg_decompress_struct &cinfo, Decoder &d, JOCTET **data, unsigned *size)
{
    if (setjmp(d.jump))
        return false;
    return jpeg_read_icc_profile(&cinfo, data, size);
}

// The picture format for the stream, with libjpeg's output colour space set to match; Invalid for
// a stream this decoder leaves alone.
QImage::Format outputFormat(jpeg_decompress_struct &cinfo)
{
    if (cinfo.num_components == 3 &&
        (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB)) {
        cinfo.out_color_space = JCS_EXT_BGRX; // a QRgb in memory on a little-endian machine
        return QImage::Format_RGB32;
    }
    if (cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        cinfo.out_color_space = JCS_GRAYSCALE;
        return QImage::Format_Grayscale8;
    }
    return QImage::Format_Invalid;
}

// The JFIF density, in dots per inch or per centimetre, as the picture's resolution.
void setResolution(QImage &picture, const jpeg_decompress_struct &cinfo)
{
    if (cinfo.saw_JFIF_marker && cinfo.density_unit == 1) {
        picture.setDotsPerMeterX(int(100. * cinfo.X_density / 2.54));
        picture.setDotsPerMeterY(int(100. * cinfo.Y_density / 2.54));
    } else if (cinfo.saw_JFIF_marker && cinfo.density_unit == 2) {
        picture.setDotsPerMeterX(int(100. * cinfo.X_density));
        picture.setDotsPerMeterY(int(100. * cinfo.Y_density));
    }
}

QImage decodeWith(jpeg_decompress_struct &cinfo, Decoder &d, const QByteArray &path,
                  const QByteArray &bytes, qint64 maxPixels)
{
    if (!path.isEmpty()) {
        d.fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        d.buffer = static_cast<unsigned char *>(std::malloc(kChunk));
        if (d.fd < 0 || !d.buffer)
            return {};
    }
    if (!readHeader(cinfo,
                    d,
                    path.isEmpty() ? nullptr : path.constData(),
                    reinterpret_cast<const unsigned char *>(bytes.constData()),
                    size_t(bytes.size())))
        return {};

    const QImage::Format format = outputFormat(cinfo);
    if (format == QImage::Format_Invalid || cinfo.data_precision != 8 || !plainMarkers(cinfo)) {
        checkData(cinfo, d);
        return {};
    }
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.quantize_colors = FALSE;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;

    const int width = int(cinfo.image_width);
    const int height = int(cinfo.image_height);
    if (qint64(width) * height > maxPixels)
        return {};

    QColorSpace colorSpace;
    JOCTET *icc = nullptr;
    unsigned iccSize = 0;
    if (readProfile(cinfo, d, &icc, &iccSize)) {
        colorSpace = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char *>(icc), qsizetype(iccSize)));
        std::free(icc);
        // Qt gives grey pictures no colour space of theirs; a profile there is left to it.
        if (format == QImage::Format_Grayscale8) {
            checkData(cinfo, d);
            return {};
        }
    }

    QImage picture = effects::uninitialisedPicture(width, height, format);
    if (picture.isNull()) {
        checkData(cinfo, d);
        return {};
    }
    if (!readRows(cinfo, d, picture.bits(), picture.bytesPerLine()))
        return {};
    picture.setColorSpace(colorSpace);
    setResolution(picture, cinfo);
    return picture;
}

// Reads the header of a stream that may take its tables from an earlier stream of tables only;
// libjpeg may longjmp out of it, so it holds nothing with a destructor.
bool readPieceHeader(jpeg_decompress_struct &cinfo, Decoder &d, const QByteArray &tables,
                     const QByteArray &piece)
{
    if (setjmp(d.jump))
        return false;
    jpeg_create_decompress(&cinfo);
    if (!tables.isEmpty()) {
        jpeg_mem_src(&cinfo,
                     reinterpret_cast<const unsigned char *>(tables.constData()),
                     static_cast<unsigned long>(tables.size()));
        jpeg_read_header(&cinfo, FALSE);
    }
    jpeg_mem_src(&cinfo,
                 reinterpret_cast<const unsigned char *>(piece.constData()),
                 static_cast<unsigned long>(piece.size()));
    return jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
}

// Reads all the picture data of the stream whose header was read, and its end, only to find
// damage in it. At an eighth of the size: every code is still read (a bad one still found), but
// the transform is of one coefficient a block and the rows are small.
void checkPieceData(jpeg_decompress_struct &cinfo, Decoder &d)
{
    if (setjmp(d.jump))
        return;
    d.readingData = true;
    // No colour conversion: the colours are no concern here, and none can fail.
    cinfo.out_color_space = cinfo.jpeg_color_space = JCS_UNKNOWN;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    checkScans(cinfo, d);
    JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                 JPOOL_IMAGE,
                                                 cinfo.output_width * cinfo.output_components,
                                                 JDIMENSION(cinfo.rec_outbuf_height));
    while (cinfo.output_scanline < cinfo.output_height) {
        if (jpeg_read_scanlines(&cinfo, rows, JDIMENSION(cinfo.rec_outbuf_height)) == 0)
            return;
    }
    jpeg_finish_decompress(&cinfo);
}

} // namespace

bool isDamageWarning(const char *text)
{
    jpeg_error_mgr errors{};
    jpeg_std_error(&errors);
    for (const int code : kDamageCodes) {
        // The words before the first number or name the warning fills in.
        const char *format = errors.jpeg_message_table[code];
        if (std::strncmp(text, format, std::strcspn(format, "%")) == 0)
            return true;
    }
    return false;
}

QImage decode(const QString &path, const QByteArray &bytes, qint64 maxPixels, Refusal *refusal)
{
    if (refusal)
        *refusal = {};
    if (path.isEmpty() && bytes.isEmpty())
        return {};
    Decoder d;
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = giveUp;
    d.errors.emit_message = onMessage;
    QImage picture = decodeWith(cinfo, d, QFile::encodeName(path), bytes, maxPixels);
    jpeg_destroy_decompress(&cinfo);
    if (refusal) {
        refusal->damage = QString::fromLatin1(d.damage);
        refusal->missing = QString::fromLatin1(d.missing);
    }
    return picture;
}

QString pieceDamage(const QByteArray &tables, const QByteArray &piece, qint64 maxPixels)
{
    Decoder d;
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = giveUp;
    d.errors.emit_message = onMessage;
    if (readPieceHeader(cinfo, d, tables, piece) &&
        qint64(cinfo.image_width) * cinfo.image_height <= maxPixels)
        checkPieceData(cinfo, d);
    jpeg_destroy_decompress(&cinfo);
    return QString::fromLatin1(d.damage[0] ? d.damage : d.missing);
}

} // namespace jpegdecoder
