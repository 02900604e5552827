// Renders photos at a Strength to a file, as a save would:
//   render_photos <strength> <output.png|.jpg|.tif> <photo>...
#include "engine/compositing.h"
#include "engine/tonemapping.h"

#include <QGuiApplication>
#include <QImageReader>

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <strength> <output> <photo>...\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double strength = QString::fromLocal8Bit(argv[1]).toDouble();
    std::vector<QImage> images;
    for (int i = 3; i < argc; ++i) {
        QImageReader reader(QString::fromLocal8Bit(argv[i]));
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "cannot read %s: %s\n", argv[i], qPrintable(reader.errorString()));
            return 1;
        }
        images.push_back(image);
    }
    const int w = images[0].width();
    const int h = images[0].height();
    ToneMapping toneMapping;
    QImage result = toneMapping.PostProcess(combinePictures(images, w, h), strength, w, true, false);
    if (!result.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
