// What a person waits for, from three 24 MP photos to a saved HDR, beside enfuse on the same photos
// and cores, in interleaved rounds; prints one table of medians, peak memory, the memory check's
// estimate beside what the save took, and ratios:
//
//   hdr_benchmark [--rounds N] [--work DIR] [--enfuse PATH]
//
// Every measured run is its own process, so each starts as a user's would and its peak memory is
// its own. The modes the table runs (usable by hand too):
//
//   hdr_benchmark save <strength> <output> <photo>...   read as the window reads (its loader:
//                                                       the batch decoder, each photo turned
//                                                       upright with its thumbnail), render, write
//                                                       as the window writes (the format by the
//                                                       output's name) with the first photo's
//                                                       metadata; prints its peak memory from the
//                                                       render on beside the memory check's
//                                                       estimate
//   hdr_benchmark open <photo>...                       the batch decoder alone; open to a shown
//                                                       preview as the window reads the photos; a
//                                                       Strength change at 1.6 MP
//   hdr_benchmark run <cores> <program> <argument>...   runs a program on the first <cores> cores
//
// The photos are the foyer bracket of the test photos enlarged to 6000 x 4000 with a fine grain
// (so they decode like camera files, not like smooth enlargements), written once as JPEG with the
// originals' metadata into the work folder (default: a folder under the system's temporary one);
// the same pixels once more with EXIF orientation 6, as a phone writes a portrait photo; and once
// with the coarse grain of a high-ISO photo, whose detail makes the largest TIFF files.
#include "benchsupport.h"

#include "document/hdrsaver.h"
#include "document/photoloader.h"
#include "effects/parallelrows.h"
#include "effects/picturebuffer.h"
#include "effects/scaleeffect.h"
#include "framework/folderitem.h"
#include "imaging/cgimagedestination.h"
#include "imaging/cgimagesource.h"
#include "imaging/imagebatchdecoder.h"
#include "imaging/imagingstartup.h"
#include "metadata/cgimageproperties.h"
#include "metadata/cgiptiff.h"

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kStrength = 2.5;

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

long peakKilobytes(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

// This process's resident memory now (VmRSS), or its peak since the last reset (VmHWM). With
// reset, the peak starts again from now; a kernel that cannot reset it leaves the whole run's.
long residentKilobytes(bool reset)
{
    QFile status(QStringLiteral("/proc/self/status"));
    long kilobytes = -1;
    if (status.open(QIODevice::ReadOnly)) {
        const QByteArray key = reset ? "VmRSS:" : "VmHWM:";
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(key))
                kilobytes = line.mid(key.size()).trimmed().split(' ').value(0).toLong();
        }
    }
    if (reset) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            std::fprintf(stderr,
                         "the peak memory could not be reset: %s\n",
                         qPrintable(clear.errorString()));
    }
    return kilobytes;
}

// User and system time, so that a run on a shared machine can be judged by its work, not its wait.
double cpuMilliseconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval &t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::vector<std::shared_ptr<FolderItem>> filesOf(const QStringList &paths)
{
    std::vector<std::shared_ptr<FolderItem>> files;
    for (const QString &path : paths)
        files.push_back(FolderItem::Create(QFileInfo(path).absoluteFilePath()));
    return files;
}

// Decodes the photos with the program's batch decoder alone: no turn, no thumbnail.
bool decodePhotos(const QStringList &paths)
{
    const std::vector<ImageBatchDecoder::Result> photos =
        ImageBatchDecoder::decodeAll(filesOf(paths));
    for (size_t i = 0; i < photos.size(); ++i) {
        if (!photos[i].image) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(photos[i].reason));
            return false;
        }
    }
    return true;
}

// Adds the photos to the engine as the main window does: one batch through the window's loader,
// which turns each photo upright and makes its thumbnail on the decoder's threads, each photo
// added as soon as it is taken. The first photo as added; nil when one could not be read.
std::shared_ptr<CGImage> addPhotos(PhotoFusionEngine &engine, const QStringList &paths)
{
    photoloader::BatchDecoder decoder(filesOf(paths));
    std::shared_ptr<CGImage> first;
    for (int i = 0; i < decoder.size(); ++i) {
        const photoloader::Decoded photo = decoder.take(i);
        if (!photo.image || !photo.thumbnail) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(photo.reason));
            return nullptr;
        }
        if (!engine.Add(photo.image))
            return nullptr;
        if (!first)
            first = photo.image;
    }
    return first;
}

int save(const QStringList &args)
{
    if (args.size() < 3)
        return 2;
    imaging::initialize(); // the writer takes the format from the output's name
    QElapsedTimer timer;
    timer.start();
    PhotoFusionEngine engine;
    engine.setStrength(args[0].toFloat());
    const std::shared_ptr<CGImage> first = addPhotos(engine, args.mid(2));
    if (!first)
        return 1;
    const double readMs = msSince(timer);
    const long peakOfRead = peakKilobytes(RUSAGE_SELF);
    // From here on the peak is the render's and the write's: what the memory check estimates.
    const long held = residentKilobytes(true);
    const QString path = QFileInfo(args[1]).absoluteFilePath();
    const double writer = hdrsaver::writeBytesPerPixel(path);
    const qint64 estimate =
        PhotoFusionEngine::renderMemory(engine.Width(),
                                        engine.Height(),
                                        engine.Strength(),
                                        writer,
                                        effects::pooledPictures(engine.Width(), engine.Height()));
    timer.restart();
    const QImage result = bench::render(engine, writer);
    const double renderMs = msSince(timer);
    if (result.isNull())
        return 1;
    timer.restart();
    const framework::Status written =
        hdrsaver::write(result, hdrsaver::fileProperties(first, QStringLiteral("Glarvin")), path);
    if (!written) {
        std::fprintf(
            stderr, "cannot write %s: %s\n", qPrintable(args[1]), qPrintable(written.cause()));
        return 1;
    }
    std::printf(
        "read %.0f render %.0f write %.0f cpu %.0f peak_kb %ld held_kb %ld save_peak_kb %ld "
        "estimate_kb %lld\n",
        readMs,
        renderMs,
        msSince(timer),
        cpuMilliseconds(RUSAGE_SELF),
        std::max(peakOfRead, peakKilobytes(RUSAGE_SELF)),
        held,
        residentKilobytes(false),
        static_cast<long long>(estimate / 1024));
    return 0;
}

int open(const QStringList &paths)
{
    QElapsedTimer timer;
    timer.start();
    if (!decodePhotos(paths))
        return 1;
    const double decodeMs = msSince(timer);
    effects::releasePooledPictures(); // the open below starts as cold as the decode did

    timer.restart();
    PhotoFusionEngine engine;
    if (!addPhotos(engine, paths))
        return 1;
    engine.setStrength(float(kStrength));
    engine.CreatePreview(1600, 1000);
    if (engine.Preview().isNull())
        return 1;
    const double openMs = msSince(timer);

    std::vector<double> changes;
    for (int i = 0; i < 60; ++i) {
        engine.setStrength(0.05f * float(i));
        timer.restart();
        const QImage preview = engine.Preview();
        changes.push_back(msSince(timer));
        if (preview.isNull())
            return 1;
    }
    const QSize size = engine.previewStage(0).size();
    std::printf("decode %.1f open %.1f change %.3f preview %dx%d\n",
                decodeMs,
                openMs,
                median(changes),
                size.width(),
                size.height());
    return 0;
}

int run(const QStringList &args)
{
    if (args.size() < 2)
        return 2;
    const int cores = args[0].toInt();
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < cores; ++c)
        CPU_SET(c, &set);
    if (cores > 0 && sched_setaffinity(0, sizeof(set), &set) != 0) {
        std::perror("sched_setaffinity");
        return 1;
    }
    // The program's own chatter (enfuse reports every step) is shown only when it fails.
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(args[1], args.mid(2));
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr,
                     "%s failed: %s%s\n",
                     qPrintable(args[1]),
                     process.readAllStandardOutput().constData(),
                     process.readAllStandardError().constData());
        return 1;
    }
    const double wallMs = msSince(timer);
    std::printf("wall %.1f cpu %.1f peak_kb %ld\n",
                wallMs,
                cpuMilliseconds(RUSAGE_CHILDREN),
                peakKilobytes(RUSAGE_CHILDREN));
    // A save of ours measures its memory itself (the kernel's figure for a child is its peak since
    // the save reset it): its figures come after, so they are the ones read.
    if (args[1] == QCoreApplication::applicationFilePath())
        std::printf("%s\n", process.readAllStandardOutput().constData());
    return 0;
}

// The figures a child printed as "name value" pairs.
std::map<QString, double> figures(const QByteArray &output)
{
    std::map<QString, double> values;
    const QStringList words = QString::fromLocal8Bit(output).simplified().split(QLatin1Char(' '));
    for (int i = 0; i + 1 < words.size(); i += 2)
        values[words[i]] = words[i + 1].toDouble();
    return values;
}

std::optional<std::map<QString, double>> child(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return std::nullopt;
    return figures(process.readAllStandardOutput());
}

// A 6000 x 4000 JPEG of a test photo with grain of up to `grain` levels either way, carrying the
// photo's metadata with `orientation`.
bool makePhoto(const QString &source, const QString &target, quint32 seed, int orientation,
               int grain = 4)
{
    const std::shared_ptr<CGImageSource> reader =
        CGImageSource::CreateWithFile(FolderItem::Create(source));
    const std::shared_ptr<CGImage> photo = reader ? reader->Image(0) : nullptr;
    if (!photo)
        return false;
    QImage large = ScaleEffect::BilinearScale(photo->PictureValue(), kWidth, kHeight);
    QRandomGenerator random(seed);
    for (int y = 0; y < large.height(); ++y) {
        auto *px = reinterpret_cast<QRgb *>(large.scanLine(y));
        for (int x = 0; x < large.width(); ++x) {
            const auto g = [&random, grain](int v) {
                return std::clamp(v + int(random.bounded(quint32(2 * grain + 1))) - grain, 0, 255);
            };
            px[x] = qRgb(g(qRed(px[x])), g(qGreen(px[x])), g(qBlue(px[x])));
        }
    }
    auto properties =
        std::make_shared<CGImageProperties>(photo->Properties->CreateMutableClone(), false);
    properties->setOrientation(orientation);
    properties->Tiff(true)->setOrientation(orientation);
    CGImageDestination destination;
    destination.Add(CGImage::createWithPicture(large, properties));
    return destination.Save(FolderItem::Create(target), QStringLiteral("public.jpeg"), 0.92f);
}

struct Series
{
    std::vector<double> wall, cpu, peak;
    // Ours only, MB: the render's and the write's peak above what was held when the render
    // started, and the memory check's estimate of it.
    std::vector<double> savePeak, estimate;
};

// The memory rows of one kind of save: what the check estimates beside what it took.
void memoryRows(const char *what, const Series &s)
{
    const double estimate = median(s.estimate);
    const double measured = median(s.savePeak);
    const QByteArray estimated = QByteArray("memory check's estimate, ") + what + ", MB";
    const QByteArray took = QByteArray("render + write took, ") + what + ", MB";
    std::printf(
        "| %-44s | %10.0f | %10s | %7s | %-24s |\n", estimated.constData(), estimate, "", "", "");
    std::printf("| %-44s | %10.0f | %10s | %6.2fx | %-24s |\n",
                took.constData(),
                measured,
                "",
                estimate > 0 ? measured / estimate : 0.0,
                "<= 1x the estimate");
}

// Records the memory figures a save of ours printed.
void addMemory(Series &s, const std::map<QString, double> &f)
{
    s.savePeak.push_back((f.at(QStringLiteral("save_peak_kb")) - f.at(QStringLiteral("held_kb"))) /
                         1024.0);
    s.estimate.push_back(f.at(QStringLiteral("estimate_kb")) / 1024.0);
}

void row(const char *what, double ours, double theirs, const char *target)
{
    std::printf("| %-44s | %10.1f | %10.1f | %6.2fx | %-24s |\n",
                what,
                ours,
                theirs,
                ours > 0 ? theirs / ours : 0.0,
                target);
}

int table(const QStringList &args)
{
    int rounds = 5;
    QString work = QDir::temp().filePath(QStringLiteral("glarvin-bench"));
    QString enfuse = QStandardPaths::findExecutable(QStringLiteral("enfuse"));
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--work"))
            work = args[i + 1];
        else if (args[i] == QLatin1String("--enfuse"))
            enfuse = args[i + 1];
    }
    if (enfuse.isEmpty()) {
        std::fprintf(stderr, "enfuse is not installed (make bench installs it)\n");
        return 1;
    }
    QDir().mkpath(work);
    const QString testdata = QStringLiteral(GLARVIN_BENCH_TESTDATA "/brackets/foyer_5d3/");
    QStringList photos, portraits, detailed;
    for (const char *name : {"14", "15", "16"}) {
        // The grain of a high-ISO photo, whose TIFF LZW leaves at 2.6-2.9 bytes a pixel.
        const QString target =
            QDir(work).filePath(QStringLiteral("detail%1.jpg").arg(QLatin1String(name)));
        if (!QFileInfo::exists(target)) {
            std::printf("making %s...\n", qPrintable(target));
            if (!makePhoto(testdata + QLatin1String(name) + QStringLiteral(".jpg"),
                           target,
                           quint32(QByteArray(name).toInt()),
                           1,
                           20)) {
                std::fprintf(stderr, "cannot make %s\n", qPrintable(target));
                return 1;
            }
        }
        detailed << target;
    }
    for (const char *name : {"14", "15", "16"}) {
        for (const int orientation : {1, 6}) {
            const QString target = QDir(work).filePath(
                QString::fromLatin1(orientation == 1 ? "photo%1.jpg" : "portrait%1.jpg")
                    .arg(QLatin1String(name)));
            if (!QFileInfo::exists(target)) {
                std::printf("making %s...\n", qPrintable(target));
                if (!makePhoto(testdata + QLatin1String(name) + QStringLiteral(".jpg"),
                               target,
                               quint32(QByteArray(name).toInt()),
                               orientation)) {
                    std::fprintf(stderr, "cannot make %s\n", qPrintable(target));
                    return 1;
                }
            }
            (orientation == 1 ? photos : portraits) << target;
        }
    }
    const QString self = QCoreApplication::applicationFilePath();
    const QString ours = QDir(work).filePath(QStringLiteral("glarvin.jpg"));
    const QString theirs = QDir(work).filePath(QStringLiteral("enfuse.jpg"));
    const QStringList saveArgs =
        QStringList{QStringLiteral("save"), QString::number(kStrength), ours} + photos;
    const QStringList enfuseArgs = QStringList{QStringLiteral("-o"), theirs} + photos;

    std::map<int, Series> glarvin, enfused;
    Series tiffAtOne, detailedTiff;
    std::vector<double> decode, open, change, portraitDecode, portraitOpen;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d of %d\n", round + 1, rounds);
        std::fflush(stdout);
        for (int cores : {8, 2}) {
            const QStringList runArgs{QStringLiteral("run"), QString::number(cores)};
            for (int k = 0; k < 2; ++k) {
                const bool oursNow = (k == 0) == (round % 2 == 0);
                const auto f = oursNow ? child(runArgs + QStringList{self} + saveArgs)
                                       : child(runArgs + QStringList{enfuse} + enfuseArgs);
                if (!f) {
                    std::fprintf(stderr, "a run failed\n");
                    return 1;
                }
                Series &s = oursNow ? glarvin[cores] : enfused[cores];
                s.wall.push_back(f->at(QStringLiteral("wall")));
                s.cpu.push_back(f->at(QStringLiteral("cpu")));
                s.peak.push_back(f->at(QStringLiteral("peak_kb")) / 1024.0);
                if (oursNow && cores == 8)
                    addMemory(s, *f);
            }
        }
        // Up to Strength 1 the write, not the render, holds the most; a TIFF's most of all.
        const auto t = child(QStringList{QStringLiteral("save"),
                                         QStringLiteral("1"),
                                         QDir(work).filePath(QStringLiteral("glarvin.tif"))} +
                             photos);
        if (!t) {
            std::fprintf(stderr, "the TIFF save failed\n");
            return 1;
        }
        addMemory(tiffAtOne, *t);
        // Detailed photos make the largest LZW files; at 2.5 the render holds two pictures.
        const auto d = child(QStringList{QStringLiteral("save"),
                                         QString::number(kStrength),
                                         QDir(work).filePath(QStringLiteral("detail.tif"))} +
                             detailed);
        if (!d) {
            std::fprintf(stderr, "the TIFF save of the detailed photos failed\n");
            return 1;
        }
        addMemory(detailedTiff, *d);
        const auto o = child(QStringList{QStringLiteral("open")} + photos);
        if (!o) {
            std::fprintf(stderr, "the open run failed\n");
            return 1;
        }
        decode.push_back(o->at(QStringLiteral("decode")));
        open.push_back(o->at(QStringLiteral("open")));
        change.push_back(o->at(QStringLiteral("change")));
        const auto p = child(QStringList{QStringLiteral("open")} + portraits);
        if (!p) {
            std::fprintf(stderr, "the open run of the portraits failed\n");
            return 1;
        }
        portraitDecode.push_back(p->at(QStringLiteral("decode")));
        portraitOpen.push_back(p->at(QStringLiteral("open")));
    }

    // The alignment's own work beside the tool's, once (the tool alone takes a while).
    double aroundTool = -1;
    const QString aligner = QFileInfo(self).dir().filePath(QStringLiteral("align_benchmark"));
    if (QFileInfo(aligner).isExecutable()) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(aligner, {});
        if (process.waitForFinished(-1) && process.exitCode() == 0) {
            for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
                if (line.startsWith("around the tool:"))
                    aroundTool = line.mid(16).trimmed().split(' ').value(0).toDouble();
            }
        }
    }

    std::printf("\nThree %d x %d JPEG photos, Strength %.1f, %d interleaved rounds, medians; "
                "machine load now %s",
                kWidth,
                kHeight,
                kStrength,
                rounds,
                [] {
                    QFile f(QStringLiteral("/proc/loadavg"));
                    return f.open(QIODevice::ReadOnly) ? f.readLine().left(15).append('\n')
                                                       : QByteArray("unknown\n");
                }()
                    .constData());
    std::printf(
        "| %-44s | %10s | %10s | %7s | %-24s |\n", "", "Glarvin", "enfuse", "ratio", "target");
    std::printf("|%s|%s|%s|%s|%s|\n",
                QByteArray(46, '-').constData(),
                QByteArray(12, '-').constData(),
                QByteArray(12, '-').constData(),
                QByteArray(9, '-').constData(),
                QByteArray(26, '-').constData());
    for (int cores : {8, 2}) {
        const QByteArray what =
            QByteArray("save (read, render, write), ms, ") + QByteArray::number(cores) + " cores";
        row(what.constData(),
            median(glarvin[cores].wall),
            median(enfused[cores].wall),
            cores == 8 ? ">= 10x faster" : ">= 8x faster");
    }
    for (int cores : {8, 2}) {
        const QByteArray what =
            QByteArray("save, CPU time (user + sys), ms, ") + QByteArray::number(cores) + " cores";
        row(what.constData(), median(glarvin[cores].cpu), median(enfused[cores].cpu), "");
    }
    const double ourPeak = median(glarvin[8].peak);
    const double theirPeak = median(enfused[8].peak);
    std::printf("| %-44s | %10.0f | %10.0f | %6.2fx | %-24s |\n",
                "peak memory of the save, MB",
                ourPeak,
                theirPeak,
                theirPeak > 0 ? ourPeak / theirPeak : 0.0,
                "<= 0.6x enfuse's");
    memoryRows("JPEG at 2.5", glarvin[8]);
    memoryRows("TIFF at 1", tiffAtOne);
    memoryRows("TIFF detail 2.5", detailedTiff);
    std::printf("| %-44s | %10.1f | %10s | %7s | %-24s |\n",
                "decode the three photos, ms",
                median(decode),
                "",
                "",
                "");
    std::printf("| %-44s | %10.1f | %10s | %6.2fx | %-24s |\n",
                "open to shown preview, ms",
                median(open),
                "",
                median(decode) > 0 ? median(open) / median(decode) : 0.0,
                "<= 1.5x the decode");
    std::printf("| %-44s | %10.1f | %10s | %6.2fx | %-24s |\n",
                "open to shown preview, orientation 6, ms",
                median(portraitOpen),
                "",
                median(portraitDecode) > 0 ? median(portraitOpen) / median(portraitDecode) : 0.0,
                "<= 1.5x the decode");
    std::printf("| %-44s | %10.2f | %10s | %7s | %-24s |\n",
                "Preview after a Strength change, ms",
                median(change),
                "",
                "",
                "<= 5 ms at 1.6 MP");
    if (aroundTool >= 0)
        std::printf("| %-44s | %9.1f%% | %10s | %7s | %-24s |\n",
                    "alignment's own work, share of the tool's",
                    aroundTool,
                    "",
                    "",
                    "<= 15 %");
    else
        std::printf("alignment: align_benchmark did not run\n");
    std::printf("(ratio: enfuse / Glarvin for times, Glarvin / enfuse for memory, open / decode "
                "for the open)\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    framework::fixHeapPolicy(); // as the program keeps its memory
    // A measured save starts as a command-line tool does: without the window system and its font
    // database, which the reader, the engine and the writer do not use.
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("save") || mode == QLatin1String("run")) {
        QCoreApplication app(argc, argv);
        const QStringList args = app.arguments().mid(2);
        return mode == QLatin1String("save") ? save(args) : run(args);
    }
    bench::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (mode == QLatin1String("open"))
        return open(args.mid(1));
    return table(args);
}
