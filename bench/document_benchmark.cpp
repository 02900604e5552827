// Adding photos and moving the Strength slider in the main window.
//
// 1. Three 24 MP JPEGs (6000 x 4000, made from the foyer brackets and written to a temporary
//    folder) are added through AddPhotos until the preview shows; the figure is compared with the
//    time to decode the three files once, one after the other, with the image reader.
// 2. A slider step: the value changes, the canvas repaints (engine blend + paint into the canvas).
//
//   build/bench/document_benchmark [rounds]
#include "benchsupport.h"

#include "document/mainwindow.h"
#include "document/photodocument.h"
#include "document/previewcanvas.h"

#include "app/app.h"
#include "app/appkitmenubar.h"
#include "app/application.h"
#include "framework/dialogs.h"
#include "framework/folderitem.h"
#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"
#include "imaging/imagingstartup.h"
#include "kit/ifkslider.h"
#include "kit/progress.h"
#include "platform/cfbundleref.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    framework::fixHeapPolicy(); // as the program keeps its memory
    bench::useOffscreenPlatform();
    QApplication qapp(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    imaging::initialize();
    setMainBundleFolder(QStringLiteral(GLARVIN_BUNDLE_DIR));
    class App app;
    app.setMenuBar(std::make_shared<class AppKitMenuBar>());
    shell::registerApplication(&app);
    framework::setDialogPresenter(std::make_shared<ScriptedDialogAnswerer>());

    QTemporaryDir dir;
    shell::FileItemList files;
    for (const char *name : {"14.jpg", "15.jpg", "16.jpg"}) {
        const QImage photo = bench::readPhoto(
            QStringLiteral(GLARVIN_BENCH_TESTDATA "/brackets/foyer_5d3/") + QLatin1String(name));
        const QString path = dir.filePath(QLatin1String(name));
        photo.scaled(6000, 4000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .save(path, "JPEG", 92);
        files.push_back(shell::fileItem(path));
    }

    std::vector<double> decodeOnce, adding;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (const shell::FileItem &file : files) {
            auto source = CGImageSource::CreateWithFile(file);
            auto image = source ? source->Image(0) : nullptr;
            if (!image)
                return 1;
        }
        decodeOnce.push_back(t.nsecsElapsed() / 1e6);

        MainWindow &w = MainWindow::instance();
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return 1;
        t.restart();
        w.AddPhotos(files, true);
        const QImage preview = w.engine().Preview();
        adding.push_back(t.nsecsElapsed() / 1e6);
        if (preview.isNull() || w.document().count() != 3)
            return 1;
        if (r + 1 < rounds) {
            w.close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (!QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000))
                return 1;
        }
    }
    std::printf("decode 3 x 24 MP once (sequential): median %.0f ms\n", median(decodeOnce));
    std::printf("AddPhotos 3 x 24 MP until the preview shows: median %.0f ms (%.2f x decode once, "
                "target 1.5 x)\n",
                median(adding),
                median(adding) / median(decodeOnce));

    MainWindow &w = MainWindow::instance();
    PreviewCanvas *canvas = w.canvas();
    std::vector<double> steps;
    // The first paint after a new preview size builds the backdrop with its shadow; later steps
    // reuse it.
    QElapsedTimer first;
    first.start();
    canvas->repaint();
    const double firstPaint = first.nsecsElapsed() / 1e6;
    for (int i = 0; i < 120; ++i) {
        QElapsedTimer t;
        t.start();
        w.Strength()->setValue((i * 7) % 301);
        canvas->repaint();
        steps.push_back(t.nsecsElapsed() / 1e6);
    }
    const double worst = *std::max_element(steps.begin(), steps.end());
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    std::printf("slider step + repaint at %dx%d (preview %dx%d): median %.2f ms, 95th percentile "
                "%.2f ms, worst %.2f ms (target 16 ms); first paint of a new size %.1f ms\n",
                canvas->width(),
                canvas->height(),
                w.engine().Preview().width(),
                w.engine().Preview().height(),
                median(steps),
                sorted[sorted.size() * 95 / 100],
                worst,
                firstPaint);
    w.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
