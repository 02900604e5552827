// What reading a photo costs, and what the structural check before the decoders adds to it:
//   reader_benchmark [--runs N] [--testdata DIR] [--photos-only]
// For a JPEG, PNG, TIFF and camera RAW of the test photos, prints the median time of the check
// alone (imagecodec::refusal: container structure and RAW identification) and of one open with the
// four calls a window makes (open, ImageProperties(0), Thumbnail(0, 160), Image(0)); then the same
// four calls on a 50-byte PNG whose text chunk claims 2 GiB; then, for a 12 MP and a 24 MP JPEG
// with EXIF orientation 6 (a portrait phone photo), the decode and the turn upright the window does
// for every photo it adds (ApplyOrientation), and the turn as a share of the decode; the turn
// warm (its picture memory reused, as for the second photo a window adds) and cold (fresh memory
// from the system, as for the first).
#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"
#include "imaging/cgimagedestination.h"
#include "imaging/imagecodec.h"

#include "effects/picturebuffer.h"
#include "framework/folderitem.h"
#include "metadata/cgimageproperties.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void fourCalls(const QString &path)
{
    const auto source = CGImageSource::CreateWithFile(FolderItem::Create(path));
    if (!source)
        return;
    source->ImageProperties(0);
    source->Thumbnail(0, 160, false);
    source->Image(0);
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG with a sound header chunk, then the header of a text chunk that claims 2 GiB.
QByteArray hostilePng()
{
    const QByteArray header("IHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 17);
    QByteArray crc(4, Qt::Uninitialized);
    qToBigEndian(crc32(header), crc.data());
    return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12) + header + crc +
           QByteArray("\x7F\xFF\xFF\xF0zTXt", 8) + QByteArray(9, 'x');
}

// A width x height JPEG of the orientation-6 test photo, enlarged, carrying its metadata (so its
// orientation too). Empty when it cannot be made.
QString portraitPhoto(const QString &testdata, const QString &folder, int width, int height)
{
    const auto reader = CGImageSource::CreateWithFile(
        FolderItem::Create(testdata + QStringLiteral("/meta/Landscape_6.jpg")));
    const std::shared_ptr<CGImage> photo = reader ? reader->Image(0) : nullptr;
    if (!photo)
        return {};
    const QImage large = photo->PictureValue().scaled(width, height);
    const QString path = folder + QStringLiteral("/portrait%1.jpg").arg(width);
    CGImageDestination destination;
    destination.Add(CGImage::createWithPicture(large, photo->Properties));
    if (!destination.Save(FolderItem::Create(path), QStringLiteral("public.jpeg"), 0.9f))
        return {};
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 9;
    QString testdata = QStringLiteral(GLARVIN_BENCH_TESTDATA);
    const QStringList args = app.arguments();
    const bool photosOnly = args.contains(QLatin1String("--photos-only"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--testdata"))
            testdata = args[i + 1];
    }
    const char *const photos[] = {"brackets/foyer_5d3/14.jpg",
                                  "meta/ReaganSmallPng.png",
                                  "meta/Reagan.tiff",
                                  "raw/IMG_5952.CR2"};
    std::printf("%-28s %10s %12s %14s\n", "file", "bytes", "check ms", "four calls ms");
    for (const char *photo : photos) {
        const QString path = testdata + QLatin1Char('/') + QLatin1String(photo);
        const double check = medianMs(runs, [&] { (void)imagecodec::refusal({path, {}}); });
        const double calls =
            medianMs(photo[0] == 'r' ? std::min(runs, 3) : runs, [&] { fourCalls(path); });
        std::printf("%-28s %10lld %12.3f %14.2f\n", photo, QFile(path).size(), check, calls);
    }
    QTemporaryDir dir;
    std::printf("\n%-28s %10s %12s %14s %8s %14s %8s\n",
                "orientation 6",
                "pixels",
                "decode ms",
                "upright ms",
                "ratio",
                "cold ms",
                "ratio");
    for (const QSize size : {QSize(4000, 3000), QSize(6000, 4000)}) {
        const QString path = portraitPhoto(testdata, dir.path(), size.width(), size.height());
        const auto source =
            path.isEmpty() ? nullptr : CGImageSource::CreateWithFile(FolderItem::Create(path));
        const std::shared_ptr<CGImage> photo = source ? source->Image(0) : nullptr;
        if (!photo || photo->Orientation() != 6) {
            std::printf(
                "cannot make a %dx%d photo with orientation 6\n", size.width(), size.height());
            continue;
        }
        const double decode = medianMs(
            runs, [&] { CGImageSource::CreateWithFile(FolderItem::Create(path))->Image(0); });
        const double upright = medianMs(runs, [&] { photo->ApplyOrientation(); });
        const double cold = medianMs(runs, [&] {
            effects::releasePooledPictures();
            photo->ApplyOrientation();
        });
        std::printf("%-28s %5dx%-5d %12.2f %14.2f %7.2fx %14.2f %7.2fx\n",
                    "JPEG",
                    size.width(),
                    size.height(),
                    decode,
                    upright,
                    upright / decode,
                    cold,
                    cold / decode);
    }
    if (photosOnly)
        return 0;
    const QString hostile = dir.path() + QStringLiteral("/ztxt.png");
    QFile file(hostile);
    if (file.open(QIODevice::WriteOnly))
        file.write(hostilePng());
    file.close();
    std::printf("%-28s %10lld %12.3f %14.2f\n",
                "hostile zTXt PNG",
                file.size(),
                medianMs(runs,
                         [&] {
                             (void)imagecodec::refusal({hostile, {}});
                         }),
                medianMs(runs, [&] { fourCalls(hostile); }));
    return 0;
}
