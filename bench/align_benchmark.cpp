// Times one alignment run of three 24 MP photos with the bundled tool and prints how long the work
// around the tool (writing the photos, reading the aligned files back) takes next to the tool's own
// time. Target: at most 15 %.
//
//   align_benchmark [width height]     (default 6000 4000)
//
// Needs the bundle's aispackage.zip (target glarvin_aispackage). Works in a temporary folder.
#include "engine/align_image_stack.h"
#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "imaging/cgimage.h"
#include "platform/cleanonquit.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A textured scene (many small sharp shapes) cut out at (dx, dy) and scaled in brightness.
QImage frame(int width, int height, int dx, int dy, double gain)
{
    // The canvas is larger than the frame by kBorder on every side, so a cut shifted by up to 32
    // pixels either way stays on drawn pixels: dx = -6 cuts from x = 26.
    constexpr int kBorder = 32;
    QImage canvas(width + 2 * kBorder, height + 2 * kBorder, QImage::Format_RGB32);
    canvas.fill(QColor(90, 100, 110));
    // With the fixed seed 7, every call draws the same shapes in the same places. The three frames
    // therefore show one scene that differs only in shift and brightness, which is what the
    // alignment has to undo.
    QRandomGenerator random(7);
    QPainter painter(&canvas);
    painter.setPen(Qt::NoPen);
    // One shape is drawn per 400 canvas pixels: at the default size, 6064 x 4064 / 400 gives 61610
    // shapes.
    const int shapes = canvas.width() * canvas.height() / 400;
    for (int i = 0; i < shapes; ++i) {
        painter.setBrush(QColor(random.bounded(256), random.bounded(256), random.bounded(256)));
        painter.drawRect(random.bounded(canvas.width()),
                         random.bounded(canvas.height()),
                         4 + random.bounded(30),
                         4 + random.bounded(30));
    }
    painter.end();
    QImage out = canvas.copy(kBorder + dx, kBorder + dy, width, height);
    for (int y = 0; y < out.height(); ++y) {
        auto *px = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Each channel is scaled and truncated, then capped at 255: at gain 0.7, a level of
            // 200 becomes 140; at gain 1.2, a level of 240 becomes 288 and is capped to 255.
            const auto s = [gain](int v) {
                return std::min(255, int(v * gain));
            };
            px[x] = qRgb(s(qRed(px[x])), s(qGreen(px[x])), s(qBlue(px[x])));
        }
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform is set only when none is chosen, so a platform set in the environment
    // still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Both sizes are read only when two arguments are given; a single argument leaves the 6000 x
    // 4000 default.
    const int width = argc > 2 ? atoi(argv[1]) : 6000;
    const int height = argc > 2 ? atoi(argv[2]) : 4000;

    const QString archive = QStringLiteral(GLARVIN_RESOURCES_DIR "/aispackage.zip");
    if (!QFileInfo::exists(archive)) {
        std::fprintf(stderr, "no %s: build the glarvin_aispackage target\n", qPrintable(archive));
        return 1;
    }
    QTemporaryDir work;
    CleanOnQuit::Configure(FolderItem::Create(work.path() + QStringLiteral("/scratch")));
    AISPlaces places;
    places.dataFolder = FolderItem::Create(work.path());
    places.resourcesFolder = FolderItem::Create(QFileInfo(archive).absolutePath());
    places.displayName = QStringLiteral("Glarvin");

    std::printf("making three %d x %d photos...\n", width, height);
    // The shifts (7, -5) and (-6, 8) stay within the 32-pixel border of frame. The gains darken
    // one photo and brighten the other beside the unchanged first.
    const CGImageList photos{CGImage::createWithPicture(frame(width, height, 0, 0, 1.0)),
                             CGImage::createWithPicture(frame(width, height, 7, -5, 0.7)),
                             CGImage::createWithPicture(frame(width, height, -6, 8, 1.2))};

    align_image_stack runner;
    runner.setPlaces(places);
    // Deliver first, so the run's times hold no unpacking.
    if (!runner.Check()) {
        std::fprintf(stderr, "the tool could not be delivered\n");
        return 1;
    }

    QElapsedTimer clock;
    // Each value holds milliseconds since clock.start(), taken when the matching signal arrives.
    qint64 started = 0, aligning = 0, cleaning = 0, completed = 0;
    int aligned = 0;
    bool failed = false;
    // The tool asks for its input through Started. Handing over the photos here puts the export
    // right after the started mark.
    QObject::connect(&runner, &align_image_stack::Started, [&](CGImageList *images) {
        started = clock.elapsed();
        *images = photos;
    });
    // The progress messages split the run into phases: the aligning message marks the tool's start
    // and the cleaning-up message marks its end.
    QObject::connect(&runner, &align_image_stack::UpdateProgress, [&](const QString &message) {
        if (message == align_image_stack::kAligningImagesThisMayTakeAShortWhile())
            aligning = clock.elapsed();
        else if (message == align_image_stack::kCleaningUp())
            cleaning = clock.elapsed();
    });
    QObject::connect(&runner, &align_image_stack::HandleError, [&](const RuntimeException &error) {
        failed = true;
        std::fprintf(stderr, "alignment failed: %s\n", error.what());
    });
    // An image counts as aligned only when it differs from the photo at the same index.
    QObject::connect(&runner, &align_image_stack::Completed, [&](const CGImageList &images) {
        completed = clock.elapsed();
        for (int i = 0; i < images.size(); ++i)
            aligned += images[i] != photos.value(i) ? 1 : 0;
    });
    // Ending the event loop when the runner's thread finishes lets main continue to the report.
    QObject::connect(&runner, &QThread::finished, &app, &QCoreApplication::quit);
    clock.start();
    runner.start();
    app.exec();
    // Anything but exactly three aligned images counts as a failure, as does any reported error.
    if (failed || aligned != 3) {
        std::fprintf(stderr, "only %d photos came back aligned\n", aligned);
        return 1;
    }

    // For example, 400 ms of export and 200 ms of read-back over a 5000 ms tool run gives 12 %
    // around the tool.
    const double exportMs = double(aligning - started);
    const double toolMs = double(cleaning - aligning);
    const double readMs = double(completed - cleaning);
    std::printf("export of the photos:  %8.0f ms\n", exportMs);
    std::printf("the tool:              %8.0f ms\n", toolMs);
    std::printf("read-back:             %8.0f ms\n", readMs);
    std::printf("around the tool:       %8.1f %% of the tool's time (target <= 15 %%)\n",
                100.0 * (exportMs + readMs) / toolMs);
    return 0;
}
