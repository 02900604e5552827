// What the program's reader makes of each file, for comparing two builds' reading of the same
// files:
//   reader_checksums <file>...
// prints one line a file: its name, the number of images the reader counts, and for image 0 the
// decoded picture's format, size and a checksum of its pixels (their bytes, row by row), or the
// cause of its refusal. Two builds' outputs are compared with diff.
#include "imaging/imagecodec.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const QString &path : app.arguments().mid(1)) {
        const imagecodec::Input input = imagecodec::identified({path, {}});
        const imagecodec::Probe probe = imagecodec::probe(input);
        const framework::Result<QImage> picture = imagecodec::decode(input, 0);
        QByteArray line =
            QFileInfo(path).fileName().toUtf8() + " count " + QByteArray::number(probe.count) + ' ';
        if (!picture) {
            line += "refused: " + picture.cause().toUtf8();
        } else {
            const QImage &image = *picture;
            QCryptographicHash hash(QCryptographicHash::Sha1);
            const qsizetype rowBytes = qsizetype(image.width()) * image.depth() / 8;
            for (int y = 0; y < image.height(); ++y)
                hash.addData(QByteArrayView(image.constScanLine(y), rowBytes));
            line += "format " + QByteArray::number(int(image.format())) + ' ' +
                    QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()) +
                    ' ' + hash.result().toHex();
        }
        std::printf("%s\n", line.constData());
    }
    return 0;
}
