#include "jpegfixture.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>

#include <optional>
#include <vector>

namespace jpegfixture {

namespace {

struct Segment
{
    qsizetype at;  // of its marker
    qsizetype end; // after its payload; for a scan, after its entropy-coded data
    uchar marker;
};

quint16 lengthAt(const QByteArray &jpeg, qsizetype at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(jpeg.constData()) + at);
}

// The segments from SOI's successor up to EOI, scans with their data; empty when the file does not
// hold together.
std::vector<Segment> segments(const QByteArray &jpeg)
{
    std::vector<Segment> out;
    const auto byte = [&](qsizetype i) {
        return uchar(jpeg[i]);
    };
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && byte(at) == 0xFF && byte(at + 1) != 0xD9) {
        const uchar marker = byte(at + 1);
        qsizetype end = at + 2 + lengthAt(jpeg, at + 2);
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker other than a stuffed byte or a restart.
            while (end + 1 < jpeg.size() && !(byte(end) == 0xFF && byte(end + 1) != 0 &&
                                              (byte(end + 1) < 0xD0 || byte(end + 1) > 0xD7)))
                ++end;
        }
        if (end > jpeg.size())
            return {};
        out.push_back({at, end, marker});
        at = end;
    }
    return out;
}

// The output of one of libjpeg's tools fed the bytes; empty when it fails. The tools exit with 2
// after a warning.
QByteArray runTool(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(60000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || (process.exitCode() != 0 && process.exitCode() != 2))
        return {};
    return process.readAllStandardOutput();
}

// A copy of the segment, so that it outlives the list it was found in (often a temporary).
std::optional<Segment> find(const std::vector<Segment> &all, uchar marker, int index = 0)
{
    for (const Segment &s : all) {
        if (s.marker == marker && index-- == 0)
            return s;
    }
    return std::nullopt;
}

} // namespace

QByteArray withHole(const QByteArray &jpeg, int tail)
{
    return jpeg.left(jpeg.size() / 2) + jpeg.right(tail);
}

QByteArray withStrayBytes(const QByteArray &jpeg, const QByteArray &stray)
{
    const std::optional<Segment> tables = find(segments(jpeg), 0xDB);
    return tables ? QByteArray(jpeg).insert(tables->at, stray) : QByteArray();
}

QByteArray withScanEnd(const QByteArray &jpeg, int end)
{
    const std::optional<Segment> scan = find(segments(jpeg), 0xDA);
    if (!scan)
        return {};
    QByteArray out = jpeg;
    const int components = uchar(jpeg[scan->at + 4]);
    out[scan->at + 5 + 2 * components + 1] = char(end);
    return out;
}

QByteArray withJfifVersion(const QByteArray &jpeg, int major, int minor)
{
    if (jpeg.mid(2, 2) != "\xFF\xE0" || jpeg.mid(6, 5) != QByteArray("JFIF\0", 5))
        return {};
    QByteArray out = jpeg;
    out[11] = char(major);
    out[12] = char(minor);
    return out;
}

QByteArray withoutScan(const QByteArray &jpeg, int index)
{
    const std::optional<Segment> scan = find(segments(jpeg), 0xDA, index);
    return scan ? QByteArray(jpeg).remove(scan->at, scan->end - scan->at) : QByteArray();
}

QByteArray progressive(const QByteArray &jpeg, const QByteArray &scans, const QStringList &options)
{
    QStringList arguments{QStringLiteral("-copy"), QStringLiteral("all")};
    arguments << options;
    QTemporaryDir dir;
    if (!scans.isEmpty()) {
        QFile script(dir.filePath(QStringLiteral("scans.txt")));
        if (!script.open(QIODevice::WriteOnly) || script.write(scans) != scans.size())
            return {};
        script.close();
        arguments << QStringLiteral("-scans") << script.fileName();
    } else {
        arguments << QStringLiteral("-progressive");
    }
    return runTool(QStringLiteral("jpegtran"), arguments, jpeg);
}

int scanCount(const QByteArray &jpeg)
{
    int count = 0;
    for (const Segment &s : segments(jpeg))
        count += s.marker == 0xDA;
    return count;
}

QImage djpeg(const QByteArray &jpeg)
{
    const QByteArray pnm = runTool(QStringLiteral("djpeg"), {QStringLiteral("-pnm")}, jpeg);
    return QImage::fromData(pnm, "PPM").convertToFormat(QImage::Format_RGB32);
}

} // namespace jpegfixture
