#include "containercheck.h"

#include "tiffstructure.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace containercheck {

namespace {

// Bytes between JPEG segments that the check skips, as decoders do, before it gives up.
constexpr int kMaxStrayBytes = 4096;

QByteArray readAt(QIODevice &device, qint64 offset, qint64 length)
{
    if (offset < 0 || length <= 0 || offset >= device.size() || !device.seek(offset))
        return {};
    return device.read(std::min(length, device.size() - offset));
}

quint16 be16(const QByteArray &b, int at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(b.constData()) + at);
}

quint32 be32(const QByteArray &b, int at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(b.constData()) + at);
}

quint16 le16(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(b.constData()) + at);
}

quint32 le32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(b.constData()) + at);
}

QString tooLarge(qint64 width, qint64 height)
{
    return QStringLiteral("it claims %1 x %2 pixels, more than any photo").arg(width).arg(height);
}

bool isPictureLarger(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width * height > kMaxPixels;
}

// A chunk's type as text: four letters in a sound file, shown as hex when damaged.
QString chunkName(const QByteArray &type)
{
    for (char c : type) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return QStringLiteral("0x") + QString::fromLatin1(type.toHex());
    }
    return QString::fromLatin1(type);
}

// One walk over the chunks: each check sits where the walk reaches its chunk. The PNG is the bytes
// from `start` up to `end` (the file's end when negative): an icon holds PNGs inside it.
QString checkPng(QIODevice &device, qint64 start = 0, qint64 end = -1)
{
    const qint64 size = end < 0 ? device.size() : std::min(end, device.size());
    const auto readInside = [&](qint64 offset, qint64 length) {
        return offset < size ? readAt(device, offset, std::min(length, size - offset))
                             : QByteArray();
    };
    qint64 pos = start + 8;
    qint64 width = 0;
    qint64 height = 0;
    qint64 rawBytes = 0; // the least the decompressed picture data can be
    qint64 pictureBytes = 0;
    bool seenHeader = false;
    while (pos < size) {
        const QByteArray header = readInside(pos, 8);
        if (header.size() < 8)
            return QStringLiteral("it ends inside a chunk header at byte %1: it may be cut short")
                .arg(pos);
        const qint64 length = be32(header, 0);
        const QByteArray type = header.mid(4, 4);
        const qint64 remaining = size - pos - 12;
        if (length > 0x7FFFFFFF || length > remaining) {
            return QStringLiteral("its “%1” chunk claims %2 bytes, but only %3 remain in the file: "
                                  "it is damaged or cut short")
                .arg(chunkName(type))
                .arg(length)
                .arg(std::max<qint64>(0, remaining));
        }
        if (!seenHeader) {
            if (type != "IHDR" || length != 13)
                return QStringLiteral("it does not start with a PNG header chunk");
            const QByteArray ihdr = readInside(pos + 8, 13);
            if (ihdr.size() < 13)
                return QStringLiteral("its header chunk is cut short");
            width = be32(ihdr, 0);
            height = be32(ihdr, 4);
            const int depth = uchar(ihdr.at(8));
            const int colourType = uchar(ihdr.at(9));
            const int channels = colourType == 2   ? 3
                                 : colourType == 4 ? 2
                                 : colourType == 6 ? 4
                                                   : 1;
            if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
                return QStringLiteral("it claims an invalid size of %1 x %2 pixels")
                    .arg(width)
                    .arg(height);
            if (isPictureLarger(width, height))
                return tooLarge(width, height);
            rawBytes = height * (1 + (width * depth * channels + 7) / 8);
            seenHeader = true;
        } else if (type == "IDAT") {
            pictureBytes += length;
        } else if (type == "IEND") {
            break;
        }
        pos += 12 + length;
    }
    if (!seenHeader)
        return QStringLiteral("it holds no PNG header");
    if (pictureBytes == 0)
        return QStringLiteral("it holds no picture data: it may be cut short");
    if (rawBytes > pictureBytes * kDeflateRatio + 65536) {
        return QStringLiteral("it claims %1 x %2 pixels but holds only %3 bytes of picture data")
            .arg(width)
            .arg(height)
            .arg(pictureBytes);
    }
    return {};
}

bool isFrameMarker(uchar m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Whether the entropy-coded data from `start` on reaches an end-of-image marker: a cut-short JPEG
// decodes without error, its missing part grey.
bool reachesEnd(QIODevice &device, qint64 start)
{
    const qint64 size = device.size();
    // Nearly every file ends with the marker (camera files may pad with zeros after it).
    const QByteArray tail = readAt(device, std::max(start, size - 4096), 4096);
    qsizetype last = tail.size();
    while (last > 0 && tail.at(last - 1) == '\0')
        --last;
    if (last >= 2 && uchar(tail.at(last - 2)) == 0xFF && uchar(tail.at(last - 1)) == 0xD9)
        return true;
    const QByteArray rest = readAt(device, start, size - start);
    const auto *p = reinterpret_cast<const uchar *>(rest.constData());
    const qsizetype n = rest.size();
    qsizetype i = 0;
    while (i + 1 < n) {
        const void *hit = memchr(p + i, 0xFF, size_t(n - i - 1));
        if (!hit)
            return false;
        i = static_cast<const uchar *>(hit) - p;
        const uchar m = p[i + 1];
        if (m == 0xD9)
            return true;
        if (m == 0x00 || m == 0xFF || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
            i += m == 0xFF ? 1 : 2;
            continue;
        }
        // A marker segment between scans (tables, the next scan's header): skip it whole.
        if (i + 3 >= n)
            return false;
        i += 2 + ((qsizetype(p[i + 2]) << 8) | p[i + 3]);
    }
    return false;
}

// One walk over the markers: each check sits where the walk reaches its marker.
QString checkJpeg(QIODevice &device)
{
    const qint64 size = device.size();
    qint64 pos = 2;
    bool seenFrame = false;
    while (true) {
        QByteArray marker = readAt(device, pos, 4);
        if (marker.size() >= 2 && (uchar(marker.at(0)) != 0xFF || uchar(marker.at(1)) == 0xFF)) {
            // Skip stray bytes and fill bytes before a marker, as decoders do; a few are sloppy
            // writers, kilobytes of them are no JPEG.
            const QByteArray window = readAt(device, pos, kMaxStrayBytes);
            qsizetype at = 0;
            while (at + 1 < window.size() &&
                   (uchar(window.at(at)) != 0xFF || uchar(window.at(at + 1)) == 0xFF))
                ++at;
            if (at + 1 >= window.size() && window.size() == kMaxStrayBytes)
                return QStringLiteral("it holds no marker at byte %1").arg(pos);
            pos += at;
            marker = readAt(device, pos, 4);
        }
        if (marker.size() < 2)
            return QStringLiteral("it ends before its picture data: it may be cut short");
        const uchar m = uchar(marker.at(1));
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (m == 0xD9)
            return QStringLiteral("it ends before its picture data");
        if (marker.size() < 4)
            return QStringLiteral("it ends inside its headers: it may be cut short");
        const qint64 length = be16(marker, 2);
        if (length < 2 || pos + 2 + length > size)
            return QStringLiteral(
                "a header segment runs past the end of the file: it may be cut short");
        if (isFrameMarker(m)) {
            const QByteArray frame = readAt(device, pos + 4, 6);
            if (frame.size() < 6)
                return QStringLiteral("its frame header is cut short");
            const qint64 height = be16(frame, 1);
            const qint64 width = be16(frame, 3);
            if (width == 0)
                return QStringLiteral("its frame header claims a width of 0");
            if (isPictureLarger(width, height))
                return tooLarge(width, height);
            const bool arithmetic = m >= 0xC9;
            const qint64 perByte = arithmetic ? kArithmeticPixelsPerByte : kHuffmanPixelsPerByte;
            if (width * height > size * perByte) {
                return QStringLiteral("it claims %1 x %2 pixels but has only %3 bytes")
                    .arg(width)
                    .arg(height)
                    .arg(size);
            }
            seenFrame = true;
        } else if (m == 0xDA) {
            if (!seenFrame)
                return QStringLiteral("it has no frame header before its picture data");
            if (!reachesEnd(device, pos + 2 + length))
                return QStringLiteral("its picture data stops before the end of the picture: "
                                      "it may be cut short");
            return {};
        }
        pos += 2 + length;
    }
}

QString checkGif(QIODevice &device)
{
    const QByteArray head = readAt(device, 0, 10);
    if (head.size() < 10)
        return QStringLiteral("it ends inside its header");
    const qint64 width = le16(head, 6);
    const qint64 height = le16(head, 8);
    return isPictureLarger(width, height) ? tooLarge(width, height) : QString();
}

QString checkBmp(QIODevice &device)
{
    const QByteArray head = readAt(device, 0, 34);
    if (head.size() < 26)
        return QStringLiteral("it ends inside its header");
    const qint64 dataOffset = le32(head, 10);
    const quint32 headerSize = le32(head, 14);
    qint64 width = 0;
    qint64 height = 0;
    int bits = 0;
    quint32 compression = 0;
    if (headerSize == 12) {
        width = le16(head, 18);
        height = le16(head, 20);
        bits = le16(head, 24);
    } else {
        if (head.size() < 34)
            return QStringLiteral("it ends inside its header");
        width = std::abs(qint64(qint32(le32(head, 18))));
        height = std::abs(qint64(qint32(le32(head, 22))));
        bits = le16(head, 28);
        compression = le32(head, 30);
    }
    if (isPictureLarger(width, height))
        return tooLarge(width, height);
    // Uncompressed rows are stored whole: the file must hold all of them.
    if (compression == 0 || compression == 3) {
        const qint64 row = (width * bits + 31) / 32 * 4;
        if (dataOffset + row * height > device.size())
            return QStringLiteral(
                "its pixel rows run past the end of the file: it may be cut short");
    }
    return {};
}

QString checkWebp(QIODevice &device)
{
    const QByteArray head = readAt(device, 0, 30);
    if (head.size() < 30)
        return QStringLiteral("it ends inside its header");
    if (qint64(le32(head, 4)) + 8 > device.size())
        return QStringLiteral("it ends before its RIFF size says: it may be cut short");
    const QByteArray chunk = head.mid(12, 4);
    qint64 width = 0;
    qint64 height = 0;
    const auto *u = reinterpret_cast<const uchar *>(head.constData());
    if (chunk == "VP8X") {
        width = 1 + (u[24] | (u[25] << 8) | (u[26] << 16));
        height = 1 + (u[27] | (u[28] << 8) | (u[29] << 16));
    } else if (chunk == "VP8 ") {
        width = le16(head, 26) & 0x3FFF;
        height = le16(head, 28) & 0x3FFF;
    } else if (chunk == "VP8L") {
        const quint32 bits = le32(head, 21);
        width = 1 + (bits & 0x3FFF);
        height = 1 + ((bits >> 14) & 0x3FFF);
    }
    return isPictureLarger(width, height) ? tooLarge(width, height) : QString();
}

// The icon directory: six bytes of header, then 16 bytes an image.
constexpr qint64 kIconHeaderBytes = 6;
constexpr qint64 kIconEntryBytes = 16;
constexpr qint64 kBitmapHeaderBytes = 40;

// A bitmap held in an icon: a bitmap header without the file header before it, its height counting
// the colour rows and the transparency mask's rows together.
QString checkIconBitmap(QIODevice &device, qint64 start)
{
    const QByteArray head = readAt(device, start, kBitmapHeaderBytes);
    if (head.size() < kBitmapHeaderBytes)
        return QStringLiteral("it ends inside its bitmap header: it may be cut short");
    const qint64 width = std::abs(qint64(qint32(le32(head, 4))));
    const qint64 height = std::abs(qint64(qint32(le32(head, 8)))) / 2;
    const int bits = le16(head, 14);
    const quint32 compression = le32(head, 16);
    const qint64 colours = le32(head, 32);
    if (isPictureLarger(width, height))
        return tooLarge(width, height);
    // Uncompressed colour rows are stored whole after the palette: the file must hold them. The
    // mask after them is not counted, as decoders take an icon without one.
    if (compression == 0 && bits > 0 && bits <= 32) {
        const qint64 palette =
            bits <= 8 ? 4 * (colours > 0 ? std::min<qint64>(colours, 256) : qint64(1) << bits) : 0;
        const qint64 row = (width * bits + 31) / 32 * 4;
        if (start + kBitmapHeaderBytes + palette + row * height > device.size())
            return QStringLiteral(
                "its pixel rows run past the end of the file: it may be cut short");
    }
    return {};
}

// Image `index` of an icon whose directory holds `count` images: a PNG or a bitmap, checked as
// a file of its own would be.
QString checkIconImage(QIODevice &device, qint64 count, int index)
{
    if (index < 0 || index >= count)
        return {};
    const QByteArray entry =
        readAt(device, kIconHeaderBytes + kIconEntryBytes * index, kIconEntryBytes);
    if (entry.size() < kIconEntryBytes)
        return QStringLiteral("its directory is cut short");
    const qint64 length = le32(entry, 8);
    const qint64 offset = le32(entry, 12);
    const auto inImage = [index](const QString &why) {
        return why.isEmpty() ? why : QStringLiteral("in its image %1, %2").arg(index + 1).arg(why);
    };
    if (offset + kBitmapHeaderBytes > device.size())
        return inImage(QStringLiteral("the file ends before its picture: it is damaged or cut "
                                      "short"));
    if (readAt(device, offset, 8) == QByteArrayLiteral("\x89PNG\r\n\x1a\n"))
        return inImage(checkPng(device, offset, offset + length));
    return inImage(checkIconBitmap(device, offset));
}

// The directory, and the first image, which every caller reads; a later image is checked where
// it is read.
QString checkIcon(QIODevice &device)
{
    const qint64 count = le16(readAt(device, 0, kIconHeaderBytes), 4);
    if (kIconHeaderBytes + kIconEntryBytes * count > device.size())
        return QStringLiteral("its directory claims %1 images, more than the file holds: it is "
                              "damaged or cut short")
            .arg(count);
    return checkIconImage(device, count, 0);
}

// The pages of a TIFF after the first are no photo's (the program reads the first), so damage there
// is left to a read of that page; a camera RAW file, whose sensor data may lie in any of them, is
// judged whole by the RAW decoder's identification.
QString tiffProblem(QIODevice &device)
{
    const tiffstructure::Layout layout = tiffstructure::read(device);
    return layout.problemPage > 0 ? QString() : layout.problem;
}

} // namespace

framework::Status problem(QIODevice &device)
{
    const QByteArray head = readAt(device, 0, 16);
    QString why;
    if (head.startsWith("\x89PNG\r\n\x1a\n")) {
        why = checkPng(device);
    } else if (head.startsWith("\xFF\xD8")) {
        why = checkJpeg(device);
    } else if (tiffstructure::isTiffHeader(head)) {
        why = tiffProblem(device);
    } else if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) {
        why = checkGif(device);
    } else if (head.startsWith("BM")) {
        why = checkBmp(device);
    } else if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") {
        why = checkWebp(device);
    } else if (iconKind(device) != IconKind::None) {
        why = checkIcon(device);
    }
    device.seek(0);
    if (!why.isEmpty())
        return framework::Failure(why);
    return {};
}

IconKind iconKind(QIODevice &device)
{
    const QByteArray head = readAt(device, 0, kIconHeaderBytes + kIconEntryBytes);
    device.seek(0);
    if (head.size() < kIconHeaderBytes + kIconEntryBytes || le16(head, 0) != 0 ||
        le16(head, 4) == 0)
        return IconKind::None;
    const quint16 type = le16(head, 2);
    if (type != 1 && type != 2)
        return IconKind::None;
    // A cursor keeps its hot spot where an icon keeps its planes and depth.
    const bool cursor = type == 2;
    const bool sound = head.at(9) == 0 && (cursor || le16(head, 10) <= 1) &&
                       (cursor || le16(head, 12) <= 32) && le32(head, 14) >= kBitmapHeaderBytes;
    if (!sound)
        return IconKind::None;
    return cursor ? IconKind::Cursor : IconKind::Icon;
}

framework::Status iconImageProblem(QIODevice &device, int index)
{
    QString why;
    if (iconKind(device) != IconKind::None)
        why = checkIconImage(device, le16(readAt(device, 0, kIconHeaderBytes), 4), index);
    device.seek(0);
    if (!why.isEmpty())
        return framework::Failure(why);
    return {};
}

} // namespace containercheck
