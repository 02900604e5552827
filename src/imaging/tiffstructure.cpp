/*
 * Walks a TIFF file's directories without trusting any stored offset or count. Reader does bounded
 * reads in the file's byte order, and Walk reads each directory's tag count, its 12-byte entries
 * and its next pointer, keeps a few values per numeric tag, and checks strip and tile arrays
 * against the file size. read() follows the main chain from the header's first offset, then the
 * sub-directories that SubIFDs tags listed. The two passes share one budget of directories and one
 * set of visited offsets. The first problem found is kept in the Layout with its page, and it
 * stops any further walking.
 */
#include "tiffstructure.h"

#include "containercheck.h"

#include <QIODevice>
#include <QSet>
#include <QtEndian>

namespace tiffstructure {

namespace {

// More directories than any real file holds; a longer chain is a loop or garbage.
constexpr int kMaxDirectories = 256;
// Values kept per numeric tag; strip and tile arrays are only checked.
constexpr quint32 kKeptValues = 16;

// The byte size of one value of each TIFF field type: BYTE, ASCII, SBYTE and UNDEFINED take 1;
// SHORT and SSHORT take 2; LONG, SLONG, FLOAT and IFD take 4; the rationals and DOUBLE take 8. An
// unknown type gives 0, so its entry counts as 0 bytes, passes the past-the-end check in entry()
// and is kept with no values.
int typeSize(quint16 type)
{
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0; // unknown types are skipped by every reader
    }
}

class Reader
{
public:
    Reader(QIODevice &device, bool bigEndian)
        : m_device(device)
        , m_big(bigEndian)
    {}

    qint64 size() const { return m_device.size(); }

    // True only when all `length` bytes at `offset` were read. A range reaching past the device's
    // current size is refused before any seek, so a stored offset or count cannot send a read out
    // of the file.
    bool read(qint64 offset, qint64 length, QByteArray &out)
    {
        if (offset < 0 || length < 0 || offset + length > size() || !m_device.seek(offset))
            return false;
        out = m_device.read(length);
        return out.size() == length;
    }

    // Reads a 2- or 4-byte number in the file's byte order; any other width yields the first byte
    // alone. For example, the bytes 0x01 0x02 read as a SHORT give 513 little-endian and 258
    // big-endian.
    quint32 number(const char *p, int bytes) const
    {
        const auto *u = reinterpret_cast<const uchar *>(p);
        if (bytes == 2)
            return m_big ? qFromBigEndian<quint16>(u) : qFromLittleEndian<quint16>(u);
        if (bytes == 4)
            return m_big ? qFromBigEndian<quint32>(u) : qFromLittleEndian<quint32>(u);
        return *u;
    }

private:
    QIODevice &m_device;
    bool m_big;
};

struct Walk
{
    Reader &reader;
    Layout &layout;
    QSet<quint32> seen;
    int page = kNoPage; // the page of the main chain being walked

    // Keeps only the first problem and the page it came from. It always returns false, so a caller
    // can end with `return fail(...)`.
    bool fail(const QString &why)
    {
        if (layout.problem.isEmpty()) {
            layout.problem = why;
            layout.problemPage = page;
        }
        return false;
    }

    // The numeric values of an entry whose data lies at `offset` (or inline), `limit` at most.
    bool values(const Entry &e, const QByteArray &inlineBytes, qint64 offset, quint32 limit,
                std::vector<quint32> &out)
    {
        // Rationals, DOUBLE and unknown types leave `out` empty and still count as success.
        const int unit = typeSize(e.type);
        if (unit != 1 && unit != 2 && unit != 4)
            return true;
        if (e.type == 11)
            return true; // floats are not counts or offsets
        const quint32 n = std::min(e.count, limit);
        QByteArray bytes;
        // A value of 4 bytes or fewer sits in the entry's own offset field, and since n is at most
        // count, n * unit also fits there. Otherwise only the first n values are read: 3 SHORTs
        // with a limit of 16 read 6 bytes at `offset`.
        if (qint64(e.count) * unit <= 4)
            bytes = inlineBytes;
        else if (!reader.read(offset, qint64(n) * unit, bytes))
            return false;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            out.push_back(reader.number(bytes.constData() + qsizetype(i) * unit, unit));
        return true;
    }

    // Every strip or tile of the directory lies inside the file.
    bool checkExtents(const Directory &dir, const QByteArray &raw, qint64 base, quint16 offsetsTag,
                      quint16 countsTag)
    {
        const Entry *offsets = dir.find(offsetsTag);
        const Entry *counts = dir.find(countsTag);
        if (!offsets || !counts)
            return true;
        std::vector<quint32> starts;
        std::vector<quint32> lengths;
        auto load = [&](const Entry *e, std::vector<quint32> &out) {
            // entry() pushes exactly one Entry per 12-byte record, in order, so an entry's index
            // in the vector is its record's index in `raw`. Bytes 8 to 11 of that record hold its
            // value or offset.
            const qsizetype at = qsizetype(e - dir.entries.data());
            const QByteArray field = raw.mid(base + 12 * at + 8, 4);
            const qint64 offset = reader.number(field.constData(), 4);
            // Loads every value, not only kKeptValues, because entry() kept none for these tags.
            // An array that entry() kept without values because it lies past the end fails to read
            // here and is reported as a damaged table.
            return values(*e, field, offset, e->count, out);
        };
        if (!load(offsets, starts) || !load(counts, lengths))
            return fail(QStringLiteral(
                "its strip table lies outside the file: it is damaged or cut short"));
        const qint64 size = reader.size();
        // Only pairs present in both arrays are compared, with the sum taken in 64 bits so it
        // cannot wrap. For example, a strip of 100 bytes at 950 in a 1000-byte file is past the
        // end.
        for (size_t i = 0; i < starts.size() && i < lengths.size(); ++i) {
            if (qint64(starts[i]) + qint64(lengths[i]) > size)
                return fail(pastTheEnd(lengths[i], starts[i], size));
        }
        return true;
    }

    // One 12-byte directory entry at p into dir, the offsets of sub-directories it lists into subs.
    // A tag whose values lie past the end is kept without them, unless it claims more than the
    // whole file.
    bool entry(const char *p, qint64 size, Directory &dir, std::vector<quint32> &subs)
    {
        Entry e;
        e.tag = quint16(reader.number(p, 2));
        e.type = quint16(reader.number(p + 2, 2));
        e.count = reader.number(p + 4, 4);
        const qint64 bytes = qint64(e.count) * typeSize(e.type);
        const quint32 dataOffset = reader.number(p + 8, 4);
        if (bytes > 4 && qint64(dataOffset) + bytes > size) {
            // Readers skip such a tag, but one that claims more than the whole file is
            // damage, never a sloppy writer.
            if (bytes > size)
                return fail(QStringLiteral("a tag (0x%1) claims %2 bytes, more than the whole file")
                                .arg(e.tag, 4, 16, QLatin1Char('0'))
                                .arg(bytes));
            dir.entries.push_back(e);
            return true;
        }
        // Strip and tile arrays are not read here; checkExtents reads them whole once every entry
        // of the directory is in place.
        if (e.tag != kStripOffsets && e.tag != kStripByteCounts && e.tag != kTileOffsets &&
            e.tag != kTileByteCounts) {
            if (!values(e, QByteArray(p + 8, 4), dataOffset, kKeptValues, e.values))
                return fail(QStringLiteral("a tag's values lie outside the file"));
        }
        if (e.tag == kSubIfds) {
            std::vector<quint32> offsets;
            // These are the same values read just above, and a failure there has already ended the
            // entry, so this result goes unchecked.
            values(e, QByteArray(p + 8, 4), dataOffset, kKeptValues, offsets);
            subs.insert(subs.end(), offsets.begin(), offsets.end());
        }
        dir.entries.push_back(std::move(e));
        return true;
    }

    bool directory(quint32 offset, bool sub, std::vector<quint32> &subs, quint32 &next)
    {
        next = 0;
        // A revisited offset returns false with no problem set, so read() stops its chain without
        // calling the file damaged.
        if (seen.contains(offset))
            return false; // a loop: the chain ends here
        seen.insert(offset);
        QByteArray countBytes;
        if (!reader.read(offset, 2, countBytes))
            return fail(
                QStringLiteral("a directory lies outside the file: it is damaged or cut short"));
        const quint32 n = reader.number(countBytes.constData(), 2);
        QByteArray raw;
        if (!reader.read(offset + 2, qint64(n) * 12, raw))
            return fail(QStringLiteral(
                            "a directory of %1 tags runs past the end of the file: it is damaged "
                            "or cut short")
                            .arg(n));
        QByteArray nextBytes;
        // A missing next pointer leaves `next` at 0, which makes this the last directory of the
        // main chain.
        if (reader.read(offset + 2 + qint64(n) * 12, 4, nextBytes))
            next = reader.number(nextBytes.constData(), 4);

        Directory dir;
        dir.sub = sub;
        dir.entries.reserve(n);
        const qint64 size = reader.size();
        for (quint32 i = 0; i < n; ++i) {
            if (!entry(raw.constData() + 12 * i, size, dir, subs))
                return false;
        }
        // Width and length come from the first kept values (0 when absent) and are multiplied in
        // 64 bits, since two 32-bit values can overflow 32 bits. Too many pixels skips the extent
        // checks, but the directory is still kept, and the false result stops the walk.
        const qint64 pixels = qint64(dir.value(kImageWidth)) * dir.value(kImageLength);
        bool whole = false;
        if (pixels > containercheck::kMaxPixels)
            fail(QStringLiteral("it claims %1 x %2 pixels, more than any photo")
                     .arg(dir.value(kImageWidth))
                     .arg(dir.value(kImageLength)));
        else
            whole = checkExtents(dir, raw, 0, kStripOffsets, kStripByteCounts) &&
                    checkExtents(dir, raw, 0, kTileOffsets, kTileByteCounts);
        // A directory is kept even when its size or extents failed; one whose entries failed has
        // already returned above and is not kept.
        layout.directories.push_back(std::move(dir));
        return whole;
    }
};

} // namespace

// Returns the first entry with the tag. The pointer points into `entries` and stays valid only
// while that vector is unchanged.
const Entry *Directory::find(quint16 tag) const
{
    for (const Entry &e : entries) {
        if (e.tag == tag)
            return &e;
    }
    return nullptr;
}

quint32 Directory::value(quint16 tag, quint32 fallback) const
{
    const Entry *e = find(tag);
    return e && !e->values.empty() ? e->values.front() : fallback;
}

QString pastTheEnd(qint64 bytes, qint64 offset, qint64 size)
{
    return QStringLiteral(
               "its picture data runs past the end of the file (%1 bytes at %2, the file "
               "has %3): it may be cut short")
        .arg(bytes)
        .arg(offset)
        .arg(size);
}

bool isTiffHeader(const QByteArray &head)
{
    return head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4));
}

Layout read(QIODevice &device)
{
    Layout layout;
    // An unseekable device, or a header that is short or not TIFF, gives an invalid, empty Layout
    // with no problem set.
    if (!device.seek(0))
        return layout;
    const QByteArray head = device.read(8);
    if (head.size() < 8 || !isTiffHeader(head))
        return layout;
    layout.valid = true;
    // 'M' marks the big-endian "MM" header; bytes 4 to 7 hold the first directory's offset.
    Reader reader(device, head.at(0) == 'M');
    Walk walk{reader, layout, {}};
    quint32 offset = reader.number(head.constData() + 4, 4);
    std::vector<quint32> subs;
    int visited = 0;
    while (offset != 0 && visited < kMaxDirectories) {
        walk.page = visited++;
        quint32 next = 0;
        if (!walk.directory(offset, false, subs, next))
            break;
        offset = next;
    }
    walk.page = kNoPage;
    if (layout.directories.empty() && layout.problem.isEmpty())
        layout.problem = QStringLiteral("it holds no image directory");
    // Sub-directories are read only while no problem is recorded, and they count against the same
    // 256 as the main chain. `visited` grows at each check, so when the main chain used the whole
    // budget, no sub-directory is read. Their problems carry kNoPage. Any SubIFDs inside them are
    // gathered into `nested` and dropped, and an offset already seen in the main chain is skipped.
    for (size_t i = 0; i < subs.size() && layout.problem.isEmpty() && visited++ < kMaxDirectories;
         ++i) {
        quint32 next = 0;
        std::vector<quint32> nested; // one level of sub-directories is all the formats use
        walk.directory(subs[i], true, nested, next);
    }
    return layout;
}

} // namespace tiffstructure
