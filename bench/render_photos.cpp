// Renders photos at a Strength to a file, as a save would, or writes the preview the window would
// show for a box; the photos are read through the window's own reader:
//   render_photos [--preview WxH] <strength> <output.png|.jpg|.tif> <photo>...
// Used to compare the look of two builds on the same photos. The output is written as the program
// writes its files: a failed write (a full disk) reports it and leaves an old output as it was.
#include "benchsupport.h"

#include "document/photoloader.h"
#include "framework/atomicfile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>

#include <csignal>

int main(int argc, char **argv)
{
    framework::fixHeapPolicy(); // as the program keeps its memory
    QSize previewBox;
    int first = 1;
    if (argc > 2 && qstrcmp(argv[1], "--preview") == 0) {
        const QList<QByteArray> box = QByteArray(argv[2]).split('x');
        if (box.size() == 2)
            previewBox = QSize(box[0].toInt(), box[1].toInt());
        first = 3;
    }
    if (argc < first + 3) {
        std::fprintf(stderr, "usage: %s [--preview WxH] <strength> <output> <photo>...\n", argv[0]);
        return 2;
    }
    bench::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    PhotoFusionEngine engine;
    engine.setStrength(QString::fromLocal8Bit(argv[first]).toFloat());
    // The photos are read as the main window reads the photos added to it: one batch through its
    // loader, each photo turned upright, so that a change in the program's reader shows here.
    std::vector<shell::FileItem> files;
    for (int i = first + 2; i < argc; ++i)
        files.push_back(
            shell::fileItem(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath()));
    photoloader::BatchDecoder decoder(files);
    for (int i = 0; i < decoder.size(); ++i) {
        const photoloader::Decoded photo = decoder.take(i);
        if (!photo.image) {
            std::fprintf(stderr, "%s\n", qPrintable(photo.reason));
            return 1;
        }
        if (!engine.Add(photo.image)) {
            std::fprintf(stderr, "%s is not the size of the first photo\n", argv[first + 2 + i]);
            return 1;
        }
    }
    QImage result;
    if (previewBox.isValid()) {
        engine.CreatePreview(previewBox.width(), previewBox.height());
        result = engine.Preview();
    } else {
        result = bench::render(engine);
    }
    const QString output = QString::fromLocal8Bit(argv[first + 1]);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QFileInfo(output).suffix().toLower().toLatin1());
    QString why = QStringLiteral("no picture");
    bool written = false;
    if (!result.isNull()) {
        // Past a file-size limit the write fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        if (!writer.write(result)) {
            why = writer.errorString();
        } else {
            const framework::Status status = framework::writeFileAtomically(output, bytes);
            written = status.ok();
            why = status.cause();
        }
    }
    if (!written) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(output), qPrintable(why));
        return 1;
    }
    return 0;
}
