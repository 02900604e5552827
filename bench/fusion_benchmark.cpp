#include "engine/compositing.h"
#include "engine/tonemapping.h"
#include "effects/scaleeffect.h"
#include "effects/parallelrows.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QDir>
#include <sys/resource.h>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc > 1) effects::setThreadCount(atoi(argv[1]));
    std::vector<QImage> src;
    for (QString f : {"14.jpg", "15.jpg", "16.jpg"}) {
        QImage im = QImageReader("/work/shared/testdata/brackets/foyer_5d3/" + f).read();
        src.push_back(ScaleEffect::BilinearScale(im, 6000, 4000));
    }
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t; t.start();
        QImage c = combinePictures(src, 6000, 4000);
        qint64 tc = t.nsecsElapsed();
        ToneMapping tm;
        QImage r = tm.PostProcess(std::move(c), 2.5, 6000, true, false);
        std::printf("combine %.1f ms total %.1f ms\n", tc / 1e6, t.nsecsElapsed() / 1e6);
    }
    rusage ru; getrusage(RUSAGE_SELF, &ru);
    std::printf("peak %ld MB\n", ru.ru_maxrss / 1024);
}
