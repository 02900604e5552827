/*
 * Builds small little-endian TIFF files byte by byte and edits existing ones for reader tests. It
 * also drives the libtiff command-line tools as independent readers. build() writes the header and
 * links one page after another. writeDirectory() lays out pixels, then sub-directories, then the
 * entry table with its out-of-line values, and fills in piece offset and count arrays.
 * withPieceEdited() asks tiffinfo where a piece lies, then withPieceAt() and setInArray() rewrite
 * the first directory's arrays in place. The oldStyleJpeg builders wrap a JPEG stream, cut at its
 * scan header or restart markers, into strip pieces.
 */
#include "tifffixture.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <map>

namespace tifffixture {

namespace {

// Only the low 16 bits of v are written.
void put16(QByteArray &out, quint32 v)
{
    char b[2];
    qToLittleEndian(quint16(v), b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Type 3 values take 2 bytes each and types 4 and 13 take 4 bytes each. Every other type is
// written from the raw bytes. For example, shorts with {2, 2} gives 4 bytes.
QByteArray payload(const Field &f)
{
    QByteArray data;
    if (f.type == 3) {
        for (quint32 v : f.values)
            put16(data, v);
    } else if (f.type == 4 || f.type == 13) {
        for (quint32 v : f.values)
            put32(data, v);
    } else {
        data = f.bytes;
    }
    return data;
}

// Type 5 counts 8-byte items. ascii() appends a zero, so "ab" counts 3.
quint32 countOf(const Field &f)
{
    if (f.type == 5)
        return quint32(f.bytes.size() / 8);
    return f.type == 3 || f.type == 4 || f.type == 13 ? quint32(f.values.size())
                                                      : quint32(f.bytes.size());
}

// Returns the offset of the written directory. Pixels go first, then each sub-directory with its
// own pixels and table. That way a sub-directory's offset is known before this table lists it.
quint32 writeDirectory(QByteArray &out, const Directory &dir)
{
    // The offset where this directory's pixels begin.
    const quint32 strip = quint32(out.size());
    out += dir.pixels;
    std::map<quint16, std::vector<quint32>> subs;
    for (const Directory &sub : dir.subDirectories)
        subs[sub.pointerTag].push_back(writeDirectory(out, sub));
    std::vector<Field> fields = dir.fields;
    if (!dir.pixels.isEmpty()) {
        // A field with tag 0x0142 switches the generated arrays from the strip tags to the tile
        // tags.
        const bool tiled = std::any_of(
            fields.begin(), fields.end(), [](const Field &f) { return f.tag == 0x0142; });
        // The first offset skips stripOffsetShift bytes of the pixels, and each later offset adds
        // the previous piece's size. For example, strip 8, shift 0 and sizes {100, 50} give
        // offsets {8, 108, 158}, trimmed to {8, 108} below.
        std::vector<quint32> offsets{quint32(strip + dir.stripOffsetShift)};
        std::vector<quint32> counts;
        for (const int size : dir.pieceSizes) {
            counts.push_back(quint32(size));
            offsets.push_back(offsets.back() + quint32(size));
        }
        // With no sizes, a single piece claims all the pixels. The shift is not subtracted here,
        // which is why oldStyleJpeg patches the count afterwards.
        if (counts.empty())
            counts.push_back(quint32(dir.pixels.size()));
        offsets.resize(counts.size());
        fields.push_back(longs(tiled ? 0x0144 : 0x0111, offsets));
        fields.push_back(longs(tiled ? 0x0145 : 0x0117, counts));
    }
    // Each sub-directory tag gets one long array holding the offsets of all sub-directories that
    // share it.
    for (const auto &[tag, offsets] : subs)
        fields.push_back(longs(tag, offsets));
    // Entries are written in ascending tag order.
    std::sort(
        fields.begin(), fields.end(), [](const Field &a, const Field &b) { return a.tag < b.tag; });
    // The directory starts on an even offset.
    if (out.size() % 2)
        out.append('\0');
    const quint32 at = quint32(out.size());
    // The first byte after the table: 2 count bytes, 12 per entry and a 4-byte next link. For
    // example, 8 fields at 1000 put the first value at 1102.
    quint32 extra = at + 2 + 12 * quint32(fields.size()) + 4;
    QByteArray table;
    QByteArray values;
    put16(table, quint32(fields.size()));
    for (const Field &f : fields) {
        const QByteArray data = payload(f);
        put16(table, f.tag);
        put16(table, f.type);
        put32(table, countOf(f));
        // Values of up to 4 bytes sit in the entry, zero-padded on the right. Larger ones go to
        // the values area after the table, each padded to an even length.
        if (data.size() <= 4) {
            table += data + QByteArray(4 - data.size(), '\0');
        } else {
            put32(table, extra + quint32(values.size()));
            values += data;
            if (values.size() % 2)
                values.append('\0');
        }
    }
    // The next link is written as zero. build() overwrites it when another page follows.
    put32(table, 0);
    out += table + values;
    return at;
}

// Sets element `index` of the first directory's field with one of `tags` in a little-endian file;
// false when there is no such field or the value does not fit its type.
bool setInArray(QByteArray &file, std::initializer_list<quint16> tags, int index, quint32 value)
{
    // Only little-endian files are handled, and only the first directory is searched.
    if (!file.startsWith("II") || file.size() < 8)
        return false;
    const quint32 dir = qFromLittleEndian<quint32>(file.constData() + 4);
    if (qint64(dir) + 2 > file.size())
        return false;
    const int entries = qFromLittleEndian<quint16>(file.constData() + dir);
    for (int e = 0; e < entries; ++e) {
        const qint64 at = dir + 2 + 12 * e;
        if (at + 12 > file.size())
            return false;
        const quint16 tag = qFromLittleEndian<quint16>(file.constData() + at);
        const quint16 type = qFromLittleEndian<quint16>(file.constData() + at + 2);
        const quint32 count = qFromLittleEndian<quint32>(file.constData() + at + 4);
        if (std::find(tags.begin(), tags.end(), tag) == tags.end())
            continue;
        // Long values, or short ones where the value fits (libtiff writes counts as shorts).
        const int size = type == 4 ? 4 : type == 3 && value <= 0xFFFF ? 2 : 0;
        if (size == 0 || quint32(index) >= count)
            return false;
        // An array whose values fit in 4 bytes sits in the entry itself. For example, two shorts
        // are read at at + 8, and anything larger through the stored offset.
        const qint64 values = count * size <= 4
                                  ? at + 8
                                  : qint64(qFromLittleEndian<quint32>(file.constData() + at + 8));
        // Refuses an element that would lie past the end of the file.
        if (values + size * (index + 1) > file.size())
            return false;
        if (size == 4)
            qToLittleEndian(value, file.data() + values + 4 * index);
        else
            qToLittleEndian(quint16(value), file.data() + values + 2 * index);
        return true;
    }
    return false;
}

} // namespace

// Fixes the type code, 3, that payload() and countOf() dispatch on.
Field shorts(quint16 tag, std::vector<quint32> values)
{
    return {tag, 3, std::move(values), {}};
}

// Type 4 values are written as 4 bytes each.
Field longs(quint16 tag, std::vector<quint32> values)
{
    return {tag, 4, std::move(values), {}};
}

// The added zero terminator is part of the count.
Field ascii(quint16 tag, const QByteArray &text)
{
    return {tag, 2, {}, text + '\0'};
}

// Type 7 fields are written from their raw bytes.
Field undefined(quint16 tag, const QByteArray &bytes)
{
    return {tag, 7, {}, bytes};
}

QByteArray build(const Directory &first)
{
    return build(std::vector<Directory>{first});
}

QByteArray build(const std::vector<Directory> &pages)
{
    // The 8-byte header. Bytes 4 to 7 receive the first directory's offset in the loop below.
    QByteArray out("II*\0\0\0\0\0", 8);
    qsizetype link = 4; // where the offset of the next directory goes
    for (const Directory &page : pages) {
        const quint32 at = writeDirectory(out, page);
        qToLittleEndian(at, out.data() + link);
        // Moves link to the next-directory slot of the directory just written. For example, a
        // directory at 1000 with 8 entries has that slot at 1098.
        link = at + 2 + 12 * qsizetype(qFromLittleEndian<quint16>(out.constData() + at));
    }
    return out;
}

// The order is fixed because callers overwrite entry 3 (tag 0x0103) and entry 6 (tag 0x0116) by
// position. Entry 6 starts as the height.
std::vector<Field> imageFields(int width, int height, int bitsPerSample, int samples,
                               int photometric)
{
    return {longs(0x0100, {quint32(width)}),
            longs(0x0101, {quint32(height)}),
            shorts(0x0102, std::vector<quint32>(size_t(samples), quint32(bitsPerSample))),
            shorts(0x0103, {1}),
            shorts(0x0106, {quint32(photometric)}),
            shorts(0x0115, {quint32(samples)}),
            longs(0x0116, {quint32(height)}),
            shorts(0x011C, {1})};
}

// Returns a 16 x 12, 8-bit, 3-sample page whose one sub-directory is a 64 x 48, 16-bit,
// single-sample page. The sub page uses the given compression, and its first strip offset is moved
// by stripShift.
Directory dng(int compression, qint64 stripShift)
{
    Directory sensor;
    sensor.fields = imageFields(64, 48, 16, 1, 32803);
    sensor.fields[3] = shorts(0x0103, {quint32(compression)});
    sensor.fields.push_back(longs(0x00FE, {0}));
    sensor.fields.push_back(shorts(0x828D, {2, 2}));
    sensor.fields.push_back({0x828E, 1, {}, QByteArray("\0\1\1\2", 4)});
    // Two bytes per sample: 64 * 48 * 2 = 6144 bytes of one repeated value.
    sensor.pixels = QByteArray(64 * 48 * 2, '\x40');
    sensor.stripOffsetShift = stripShift;
    Directory preview;
    preview.fields = imageFields(16, 12, 8, 3, 2);
    preview.fields.push_back(longs(0x00FE, {1}));
    preview.fields.push_back(ascii(0x010F, "Canon"));
    preview.fields.push_back(ascii(0x0110, "Canon EOS 5D Mark III"));
    preview.fields.push_back({0xC612, 1, {}, QByteArray("\1\4\0\0", 4)});
    preview.fields.push_back(ascii(0xC614, "Canon EOS 5D Mark III"));
    preview.pixels = QByteArray(16 * 12 * 3, '\x80');
    preview.subDirectories.push_back(sensor);
    return preview;
}

// Zeros count bytes in the middle of the piece. For example, size 100 and count 10 zero bytes 45
// to 54. A piece shorter than count yields an empty result.
QByteArray withZerosInPiece(const QString &path, int piece, int count)
{
    return withPieceEdited(path, piece, [count](QByteArray bytes) {
        if (bytes.size() < count)
            return QByteArray();
        return bytes.replace((bytes.size() - count) / 2, count, QByteArray(count, '\0'));
    });
}

QByteArray withPieceEdited(const QString &path, int piece,
                           const std::function<QByteArray(QByteArray)> &edit)
{
    QProcess tiffinfo;
    // tiffinfo -s lists each piece's offset and byte count. The tool must finish within 60 seconds
    // and exit with 0.
    tiffinfo.start(QStringLiteral("tiffinfo"), {QStringLiteral("-s"), path});
    if (!tiffinfo.waitForFinished(60000) || tiffinfo.exitCode() != 0)
        return {};
    // "      1: [    6498,    14273]": a piece's offset and byte count.
    static const QRegularExpression row(QStringLiteral("^\\s*(\\d+): \\[\\s*(\\d+),\\s*(\\d+)\\]$"),
                                        QRegularExpression::MultilineOption);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    auto found = row.globalMatch(QString::fromLatin1(tiffinfo.readAllStandardOutput()));
    while (found.hasNext()) {
        const QRegularExpressionMatch m = found.next();
        if (m.captured(1).toInt() != piece)
            continue;
        const qint64 offset = m.captured(2).toLongLong();
        const qint64 size = m.captured(3).toLongLong();
        // A piece that runs past the file's end gives an empty result.
        if (offset + size > bytes.size())
            return {};
        const QByteArray edited = edit(bytes.mid(offset, size));
        if (edited.isEmpty())
            return {};
        // An edit of equal size is written over the piece in place.
        if (edited.size() == size)
            return bytes.replace(offset, size, edited);
        // Elsewhere in size: at the end of the file, where the first directory now points.
        if (bytes.size() % 2)
            bytes.append('\0');
        // The old bytes stay in the file, unreferenced.
        const quint32 moved = quint32(bytes.size());
        bytes += edited;
        return withPieceAt(bytes, piece, moved, quint32(edited.size()));
    }
    // Returns empty when tiffinfo listed no piece with that index.
    return {};
}

QByteArray withPieceAt(QByteArray bytes, int piece, std::optional<quint32> offset, quint32 count)
{
    // With no offset given, only the count is changed. The strip arrays or the tile arrays are
    // used, whichever the first directory has.
    const bool offsetSet = !offset || setInArray(bytes, {0x0111, 0x0144}, piece, *offset);
    const bool countSet = setInArray(bytes, {0x0117, 0x0145}, piece, count);
    return offsetSet && countSet ? bytes : QByteArray();
}

QByteArray tiffcp(const QByteArray &bytes, const QStringList &arguments)
{
    // The temporary directory and both files are removed when dir goes out of scope. Any failure
    // along the way yields empty bytes.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.tif"));
    const QString out = dir.filePath(QStringLiteral("out.tif"));
    QFile source(in);
    if (!source.open(QIODevice::WriteOnly) || source.write(bytes) != bytes.size())
        return {};
    source.close();
    if (!tiffcp(in, out, arguments))
        return {};
    QFile copy(out);
    return copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray();
}

QImage tiff2rgba(const QString &path, QImage::Format format)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("rgba.tif"));
    QProcess tool;
    // The converted copy is written uncompressed. A timeout, crash or nonzero exit yields a null
    // image.
    tool.start(QStringLiteral("tiff2rgba"),
               {QStringLiteral("-c"), QStringLiteral("none"), path, out});
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return {};
    return QImage(out).convertToFormat(format);
}

int largestDifference(const QImage &a, const QImage &b, int bits)
{
    // -1 marks a missing picture or a size mismatch.
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return -1;
    // 8-bit levels become 16-bit ones times 257, exactly.
    const auto levels = [bits](const QImage &image) {
        // At 8 bits, both pictures are first brought to 8-bit premultiplied levels. Comparison
        // then happens at 16 bits.
        return (bits == 16 ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied))
            .convertToFormat(QImage::Format_RGBA64_Premultiplied);
    };
    const QImage x = levels(a);
    const QImage y = levels(b);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgba64 *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgba64 *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            largest = std::max({largest,
                                std::abs(p[col].red() - q[col].red()),
                                std::abs(p[col].green() - q[col].green()),
                                std::abs(p[col].blue() - q[col].blue()),
                                std::abs(p[col].alpha() - q[col].alpha())});
        }
    }
    // For example, 8-bit reds 10 and 12 become 2570 and 3084, and 514 / 257 = 2. The division is
    // exact because both sides are multiples of 257.
    return bits == 16 ? largest : largest / 257;
}

namespace {

// Where the scan data of a whole JPEG file begins, after its first scan header; -1 without one.
qsizetype scanDataStart(const QByteArray &jpeg)
{
    // The whole file must end in the end marker. The scan header's big-endian length counts its
    // own two bytes. For example, the marker at 600 with length 12 puts scan data at 614.
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    if (sos < 0 || sos + 4 > jpeg.size() || !jpeg.endsWith("\xFF\xD9"))
        return -1;
    return sos + 2 + qFromBigEndian<quint16>(jpeg.constData() + sos + 2);
}

// The fields of an old-style JPEG-compressed YCbCr TIFF whose JPEGInterchangeFormat field points
// at `header` bytes at offset 8, where build() puts the pixels.
std::vector<Field> oldStyleFields(int width, int height, qsizetype header)
{
    // Entry 3 is set to 6. The interchange fields point at offset 8 with header bytes.
    std::vector<Field> fields = imageFields(width, height, 8, 3, 6);
    fields[3] = shorts(0x0103, {6});
    fields.push_back(shorts(0x0212, {2, 2}));
    fields.push_back(longs(0x0201, {8}));
    fields.push_back(longs(0x0202, {quint32(header)}));
    return fields;
}

} // namespace

QByteArray oldStyleJpeg(const QByteArray &jpeg, int width, int height, bool bareScan)
{
    // A bare scan makes the interchange part only the bytes before the scan data. Otherwise it is
    // the whole JPEG.
    const qsizetype header = bareScan ? scanDataStart(jpeg) : jpeg.size();
    if (header < 0)
        return {};
    Directory dir;
    dir.fields = oldStyleFields(width, height, header);
    // The strip offset then skips the header and lands on the scan data.
    if (bareScan)
        dir.stripOffsetShift = header;
    // The scan's data without the end of image marker.
    dir.pixels = bareScan ? jpeg.left(jpeg.size() - 2) : jpeg;
    QByteArray file = build(dir);
    // build() gave the lone strip the whole pixel size, so the header is taken off. For example, a
    // 5000-byte JPEG with header 620 has 4998 pixel bytes and a count of 4378.
    if (bareScan && !setInArray(file, {0x0117}, 0, quint32(dir.pixels.size() - header)))
        return {};
    return file;
}

// The pixels hold the header, then the scan segments with the markers between them removed. Each
// segment becomes one strip.
QByteArray oldStyleJpegStrips(const QByteArray &jpeg, int width, int height, int rowsPerStrip,
                              const std::vector<Field> &more)
{
    const qsizetype header = scanDataStart(jpeg);
    if (header < 0)
        return {};
    Directory dir;
    dir.fields = oldStyleFields(width, height, header);
    dir.fields[6] = longs(0x0116, {quint32(rowsPerStrip)});
    dir.fields.insert(dir.fields.end(), more.begin(), more.end());
    dir.pixels = jpeg.left(header);
    dir.stripOffsetShift = header;
    // The scan's data to its end of image marker, cut where a restart marker stands.
    qsizetype start = header;
    // Each 0xFF followed by a restart marker or the end marker closes a segment. The marker's two
    // bytes are skipped. A stuffed 0xFF 0x00 pair is not matched.
    for (qsizetype at = header; at + 1 < jpeg.size(); ++at) {
        const uchar next = uchar(jpeg[at + 1]);
        const bool restart = next >= 0xD0 && next <= 0xD7;
        if (jpeg[at] != '\xFF' || !(restart || next == 0xD9))
            continue;
        dir.pixels += jpeg.mid(start, at - start);
        dir.pieceSizes.push_back(int(at - start));
        start = at + 2;
        ++at;
    }
    // There must be one segment per strip. For example, 48 rows at 16 per strip need 3 segments.
    if (int(dir.pieceSizes.size()) != (height + rowsPerStrip - 1) / rowsPerStrip)
        return {};
    return build(dir);
}

// The pixels are the untouched JPEG. Strips are cut at restart markers, so each strip after the
// first begins with its marker, and the last strip keeps the end marker. wholeStream makes the
// interchange part the whole file instead of just the header.
QByteArray oldStyleJpegAtMarkers(const QByteArray &jpeg, int width, int height, int rowsPerStrip,
                                 bool wholeStream, const std::vector<Field> &more)
{
    const qsizetype header = scanDataStart(jpeg);
    if (header < 0)
        return {};
    Directory dir;
    dir.fields = oldStyleFields(width, height, wholeStream ? jpeg.size() : header);
    dir.fields[6] = longs(0x0116, {quint32(rowsPerStrip)});
    dir.fields.insert(dir.fields.end(), more.begin(), more.end());
    dir.pixels = jpeg;
    dir.stripOffsetShift = header;
    std::vector<qsizetype> markers;
    for (qsizetype at = header; at + 1 < jpeg.size(); ++at) {
        const uchar next = uchar(jpeg[at + 1]);
        if (jpeg[at] == '\xFF' && next >= 0xD0 && next <= 0xD7)
            markers.push_back(at++);
    }
    // A strip from the scan data's start, then one from each marker where a strip begins; the
    // last one runs to the end of the file.
    const int strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    const qsizetype intervals = qsizetype(markers.size()) + 1;
    // Restart intervals must divide evenly among the strips.
    if (intervals % strips != 0)
        return {};
    qsizetype start = header;
    // For example, 5 markers give 6 intervals. With 3 strips, that is 2 intervals per strip, so
    // the cuts fall at markers[1] and markers[3].
    for (qsizetype i = intervals / strips - 1; i < qsizetype(markers.size());
         i += intervals / strips) {
        dir.pieceSizes.push_back(int(markers[size_t(i)] - start));
        start = markers[size_t(i)];
    }
    dir.pieceSizes.push_back(int(jpeg.size() - start));
    return build(dir);
}

bool tiffcp(const QString &path, const QString &target, const QStringList &options)
{
    QProcess tool;
    // The options come before the source and target paths.
    tool.start(QStringLiteral("tiffcp"), QStringList(options) << path << target);
    // Succeeds only on a normal exit with code 0 within 60 seconds.
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

QByteArray withPackBitsOverrun(const QString &path, int piece)
{
    return withPieceEdited(path, piece, [](QByteArray bytes) {
        // A run of 128 copies of one byte in two bytes.
        for (qsizetype at = bytes.size() / 2; at + 1 < bytes.size(); at += 2) {
            bytes[at] = '\x81';
            bytes[at + 1] = '\x55';
        }
        return bytes;
    });
}

QByteArray withPieceEndDamaged(const QString &path, int piece)
{
    return withPieceEdited(path, piece, [](QByteArray bytes) {
        if (!bytes.isEmpty())
            bytes.back() = char(~bytes.back());
        return bytes;
    });
}

} // namespace tifffixture
