// Renders photos at a Strength to a file, as a save would:
//   render_photos <strength> <output.png|.jpg|.tif> <photo>...
#include "benchsupport.h"


#include <QGuiApplication>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <strength> <output> <photo>...\n", argv[0]);
        return 2;
    }
    bench::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    PhotoFusionEngine engine;
    engine.setStrength(QString::fromLocal8Bit(argv[1]).toFloat());
    for (int i = 3; i < argc; ++i) {
        const QImage photo = bench::readPhoto(QString::fromLocal8Bit(argv[i]));
        if (photo.isNull())
            return 1;
        if (!engine.Add(CGImage::createWithPicture(photo))) {
            std::fprintf(stderr, "%s is not the size of the first photo\n", argv[i]);
            return 1;
        }
    }
    const QImage result = bench::render(engine);
    if (result.isNull() || !result.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
