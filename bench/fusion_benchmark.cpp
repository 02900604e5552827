// Speed and memory of the fusion engine on three 6000 x 4000 exposures (the foyer bracket of the
// test photos, enlarged):
//   fusion_benchmark [--threads N] [--runs N] [--testdata DIR] [--vector baseline|avx2|avx512]
// Prints the full render at Strength 2.5 (decoded images to finished picture) with the peak
// resident memory of the process, CreatePreview for a 970 x 647 box (first build, then rebuilds
// from the kept preview-size copies), Preview after a Strength change at 1600 x 1000, and the time
// of enfuse on the same images when it is installed.
#include "benchsupport.h"

#include "effects/parallelrows.h"
#include "effects/vectorcode.h"
#include "effects/scaleeffect.h"

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>

namespace {

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

long peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux, ru_maxrss is the process's peak resident size in kilobytes, so this value never
    // falls during a run.
    return usage.ru_maxrss / 1024;
}

struct Stats
{
    double best = 0, median = 0, worst = 0;
};

// The vector is taken by value so the caller's order is kept. With an even count, the median is
// the upper middle value: of four values, the one at index 2.
Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

void print(const char *what, const Stats &s, double target)
{
    std::printf("%-46s best %8.1f  median %8.1f  worst %8.1f ms   (target <= %.0f ms)\n",
                what,
                s.best,
                s.median,
                s.worst,
                target);
}

} // namespace

int main(int argc, char **argv)
{
    framework::fixHeapPolicy(); // as the program keeps its memory
    bench::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    int runs = 5;
    QString testdata = QStringLiteral(GLARVIN_BENCH_TESTDATA);
    const QStringList args = app.arguments();
    // Each flag takes its value from the next argument, so a flag in last place is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--threads"))
            effects::setThreadCount(args[i + 1].toInt());
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--testdata"))
            testdata = args[i + 1];
        else if (args[i] == QLatin1String("--vector"))
            effects::setVectorCode(
                args[i + 1] == QLatin1String("baseline") ? effects::VectorCode::Baseline
                : args[i + 1] == QLatin1String("avx2")   ? effects::VectorCode::Avx2
                                                         : effects::VectorCode::Avx512Vbmi);
    }
    // The array is indexed by the enum's integer value, so its order must follow the enum's.
    const char *const names[] = {"x86-64 baseline", "AVX2", "AVX-512 (VBMI)"};
    std::printf("threads: %d, vector code: %s\n",
                effects::threadCount(),
                names[int(effects::vectorCode())]);

    // Three 6000 x 4000 exposures, as decoded photos are held.
    std::vector<std::shared_ptr<CGImage>> sources;
    for (const char *name : {"14.jpg", "15.jpg", "16.jpg"}) {
        const QImage photo = bench::readPhoto(testdata + QStringLiteral("/brackets/foyer_5d3/") +
                                              QLatin1String(name));
        if (photo.isNull())
            return 1;
        sources.push_back(
            CGImage::createWithPicture(ScaleEffect::BilinearScale(photo, 6000, 4000)));
    }
    std::printf("sources: 3 x %d x %d, resident after loading %ld MB\n",
                sources[0]->Width(),
                sources[0]->Height(),
                peakMegabytes());

    // Full render, decoded images to finished picture.
    std::vector<double> renders;
    // A new engine per run keeps one run's state from carrying into the next. Only bench::render
    // is timed, not the Add calls.
    for (int run = 0; run < runs; ++run) {
        PhotoFusionEngine engine;
        for (const auto &source : sources)
            engine.Add(source);
        engine.setStrength(2.5f);
        QElapsedTimer timer;
        timer.start();
        const QImage result = bench::render(engine);
        renders.push_back(ms(timer.nsecsElapsed()));
        // A null picture also fails this size check.
        if (result.size() != QSize(6000, 4000)) {
            std::fprintf(stderr, "the render gave no picture\n");
            return 1;
        }
    }
    print("full render, Strength 2.5", stats(renders), 1000);
    // This peak covers the whole process so far: the sources and every render run.
    std::printf("%-46s %ld MB (target <= 1200 MB, sources included)\n",
                "peak resident memory",
                peakMegabytes());

    // Preview building and the Strength slider.
    PhotoFusionEngine engine;
    for (const auto &source : sources)
        engine.Add(source);
    std::vector<double> firstBuilds, rebuilds, previews;
    for (int run = 0; run < runs; ++run) {
        // A fresh engine in each run makes every timed call build its preview-size copies from
        // scratch.
        PhotoFusionEngine fresh;
        for (const auto &source : sources)
            fresh.Add(source);
        QElapsedTimer timer;
        timer.start();
        fresh.CreatePreview(970, 647);
        firstBuilds.push_back(ms(timer.nsecsElapsed()));
    }
    // This untimed call leaves the copies in place, so the timed calls below measure rebuilds;
    // they run at least 10 times.
    engine.CreatePreview(970, 647);
    for (int run = 0; run < std::max(runs, 10); ++run) {
        QElapsedTimer timer;
        timer.start();
        engine.CreatePreview(970, 647);
        rebuilds.push_back(ms(timer.nsecsElapsed()));
    }
    engine.CreatePreview(1600, 1000);
    // The stage's own size is reported, because the box only bounds the preview.
    const QSize previewSize = engine.previewStage(0).size();
    for (int run = 0; run < 60; ++run) {
        // Strength steps through 0, 0.05 and so on up to 2.95.
        engine.setStrength(0.05f * float(run % 60));
        QElapsedTimer timer;
        timer.start();
        const QImage preview = engine.Preview();
        previews.push_back(ms(timer.nsecsElapsed()));
        if (preview.isNull())
            return 1;
    }
    print("CreatePreview 970x647, first (copies made)", stats(firstBuilds), 100);
    print("CreatePreview 970x647, rebuild (copies kept)", stats(rebuilds), 100);
    std::printf("Preview after a Strength change, box 1600x1000 (%dx%d):\n",
                previewSize.width(),
                previewSize.height());
    print("  Preview", stats(previews), 5);

    const QString enfuse = QStandardPaths::findExecutable(QStringLiteral("enfuse"));
    if (enfuse.isEmpty()) {
        std::printf("enfuse: not installed, no comparison made\n");
        return 0;
    }
    QTemporaryDir dir;
    QStringList arguments{QStringLiteral("-o"), dir.filePath(QStringLiteral("enfused.tif"))};
    for (size_t i = 0; i < sources.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("exposure%1.tif").arg(i));
        // The files are written as 8-bit RGB. The format follows the .tif suffix.
        sources[i]->PictureValue().convertToFormat(QImage::Format_RGB888).save(path);
        arguments << path;
    }
    QElapsedTimer timer;
    // The timing includes starting enfuse as well as its run.
    timer.start();
    QProcess process;
    process.start(enfuse, arguments);
    process.closeWriteChannel();
    // -1 waits without a time limit.
    process.waitForFinished(-1);
    const double enfuseMs = ms(timer.nsecsElapsed());
    // The last figure is enfuse's time over our median render, so a value above 1 means enfuse
    // took longer.
    std::printf("enfuse on the same three images as TIFF: %.1f ms (exit %d); ours %.1f ms, %.1fx\n",
                enfuseMs,
                process.exitCode(),
                stats(renders).median,
                enfuseMs / stats(renders).median);
    return 0;
}
