#include "document/photoloader.h"
#include "imaging/tifffixture.h"

#include "support/peakmemory.h"
#include "support/testenv.h"

#include "framework/folderitem.h"
#include "imaging/cgimage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <array>

#include <unistd.h>

using photoloader::Failure;

TEST(PhotoLoader, DecodesTheFirstImageUprightWithItsThumbnail)
{
    // Landscape_6 is stored on its side (orientation 6): it is used upright.
    const auto upright = photoloader::decode(
        shell::fileItem(testenv::testdata(QStringLiteral("meta/Landscape_1.jpg"))));
    const auto turned = photoloader::decode(
        shell::fileItem(testenv::testdata(QStringLiteral("meta/Landscape_6.jpg"))));
    ASSERT_TRUE(upright.image && turned.image);
    EXPECT_EQ(turned.image->Width(), upright.image->Width());
    EXPECT_EQ(turned.image->Height(), upright.image->Height());
    EXPECT_EQ(turned.image->Orientation(), 1);
    ASSERT_TRUE(turned.thumbnail);
    EXPECT_TRUE(turned.thumbnail->Width() == 128 || turned.thumbnail->Height() == 100);

    const auto text =
        photoloader::decode(shell::fileItem(testenv::testdata(QStringLiteral("README.md"))));
    EXPECT_EQ(text.failure, Failure::NotAnImage);
    EXPECT_FALSE(text.image);
}

TEST(PhotoLoader, WalksFoldersByNameWithoutFollowingLinksOrGoingTooDeep)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    // a/ holds b.jpg and a link to a/ itself; deep/ nests 40 levels with one file at the bottom.
    root.mkpath(QStringLiteral("a"));
    QFile(root.filePath(QStringLiteral("a/b.jpg"))).open(QIODevice::WriteOnly);
    QFile(root.filePath(QStringLiteral("a/a.jpg"))).open(QIODevice::WriteOnly);
    QFile::link(root.filePath(QStringLiteral("a")), root.filePath(QStringLiteral("a/self")));
    QString deep = QStringLiteral("deep");
    for (int i = 0; i < 40; ++i)
        deep += QStringLiteral("/d");
    root.mkpath(deep);
    QFile(root.filePath(deep + QStringLiteral("/bottom.jpg"))).open(QIODevice::WriteOnly);
    // A link to a/ given by the user is walked.
    QFile::link(root.filePath(QStringLiteral("a")), root.filePath(QStringLiteral("link-to-a")));

    const auto entries =
        photoloader::expand({shell::fileItem(root.filePath(QStringLiteral("a"))),
                             nullptr,
                             shell::fileItem(root.filePath(QStringLiteral("x.jpg"))),
                             shell::fileItem(root.filePath(QStringLiteral("deep"))),
                             shell::fileItem(root.filePath(QStringLiteral("link-to-a")))});
    QStringList seen;
    for (const auto &e : entries)
        seen << QStringLiteral("%1:%2:%3")
                    .arg(e.top)
                    .arg(e.file ? e.file->Name() : QStringLiteral("nil"))
                    .arg(int(e.failure));
    EXPECT_EQ(
        seen,
        QStringList({"0:a.jpg:0", "0:b.jpg:0", "1:nil:1", "2:x.jpg:2", "4:a.jpg:0", "4:b.jpg:0"}))
        << seen.join(QLatin1Char(' ')).toStdString();

    std::atomic<bool> cancel{true};
    EXPECT_TRUE(photoloader::expand({shell::fileItem(dir.path())}, &cancel).empty());
}

TEST(PhotoLoader, BatchResultsComeInOrder)
{
    const QString folder = testenv::testdata(QStringLiteral("brackets/rx100_tiny/"));
    const std::vector<shell::FileItem> files = {
        shell::fileItem(folder + QStringLiteral("DSC08196.JPG")),
        shell::fileItem(testenv::testdata(QStringLiteral("README.md"))),
        shell::fileItem(folder + QStringLiteral("DSC08197.JPG"))};
    photoloader::BatchDecoder decoder(files);
    ASSERT_EQ(decoder.size(), 3);
    EXPECT_TRUE(decoder.take(0).image);
    EXPECT_EQ(decoder.take(1).failure, Failure::NotAnImage);
    const auto last = decoder.take(2);
    ASSERT_TRUE(last.image);
    EXPECT_EQ(last.image->Width(), 200);
}

namespace {

constexpr int kWidth = 37;
constexpr int kHeight = 29;

// Sample `s` of the pixel at (x, y), of 16 bits.
quint32 sampleAt(int x, int y, int s)
{
    return quint32(x * 1237 + y * 4099 + s * 21001 + x * y * 71) & 0xFFFF;
}

// An uncompressed TIFF of a 37 x 29 picture (partial tiles and strips at its edges) with `samples`
// interleaved samples of `bits` bits: grey (1), grey with alpha (2), RGB (3) or RGB with alpha (4),
// the alpha marked by ExtraSamples `extra` (2 unassociated, 0 unspecified), its grey min-is-black
// or `minIsWhite`. Every sample differs from its neighbours and, at 16 bits, in both bytes, so a
// sample taken from the wrong plane, pixel or byte shows.
QByteArray interleavedTiff(int bits, int samples, int extra = 2, bool minIsWhite = false)
{
    tifffixture::Directory dir;
    dir.fields = tifffixture::imageFields(
        kWidth, kHeight, bits, samples, samples < 3 ? (minIsWhite ? 0 : 1) : 2);
    if (samples == 2 || samples == 4)
        dir.fields.push_back(tifffixture::shorts(0x0152, {quint32(extra)}));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int s = 0; s < samples; ++s) {
                const quint32 v = sampleAt(x, y, s);
                if (bits == 16) {
                    dir.pixels.append(char(v & 0xFF));
                    dir.pixels.append(char(v >> 8));
                } else {
                    dir.pixels.append(char(v >> 5));
                }
            }
        }
    }
    return tifffixture::build(dir);
}

// The grey and alpha samples interleavedTiff() stores, at `bits` bits, as a premultiplied picture
// of 16 bits a channel: what libtiff's own tool cannot give (it reads 16-bit grey as 8 bits).
QImage storedGreyWithAlpha(int bits, bool minIsWhite = false)
{
    QImage picture(kWidth, kHeight, QImage::Format_RGBA64_Premultiplied);
    const auto level = [bits](quint32 v) {
        return bits == 16 ? v : (v >> 5 & 0xFF) * 257;
    };
    for (int y = 0; y < kHeight; ++y) {
        auto *line = reinterpret_cast<QRgba64 *>(picture.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const quint32 alpha = level(sampleAt(x, y, 1));
            const quint32 stored = level(sampleAt(x, y, 0));
            const auto grey =
                quint16(((minIsWhite ? 65535 - stored : stored) * alpha + 32767) / 65535);
            line[x] = qRgba64(grey, grey, grey, quint16(alpha));
        }
    }
    return picture;
}

// What the process writes on its standard error while it lives: the descriptor points at a file of
// its own meanwhile, and back where it was after.
class StandardError
{
public:
    StandardError()
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        if (m_file.open())
            dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StandardError() { restore(); }
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// Whether every pixel of a premultiplied picture holds no more of a colour than its alpha.
bool colourWithinAlpha(const QImage &picture)
{
    const QImage deep = picture.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    for (int y = 0; y < deep.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgba64 *>(deep.constScanLine(y));
        for (int x = 0; x < deep.width(); ++x) {
            const QRgba64 p = line[x];
            if (std::max({p.red(), p.green(), p.blue()}) > p.alpha())
                return false;
        }
    }
    return true;
}

// Reads the TIFF at `path` as a photo and checks it: whole, at its depth, with libtiff's messages
// kept from the process, within `tolerance` levels of `reference`, and, when `same` is not null,
// equal to it exactly.
void checkLayout(const QString &path, int bits, const QImage &reference, int tolerance = 1,
                 const QImage &same = {})
{
    StandardError standardError;
    const auto decoded = photoloader::decode(shell::fileItem(path));
    // libtiff's messages about a whole file are this file's, not the process's.
    EXPECT_EQ(standardError.text().toStdString(), "");
    ASSERT_TRUE(decoded.image) << decoded.reason.toStdString();
    const QImage picture = decoded.image->PictureValue();
    EXPECT_TRUE(colourWithinAlpha(picture));
    EXPECT_EQ(picture.depth(), bits == 16 ? 64 : 32);
    ASSERT_FALSE(reference.isNull()) << "tiff2rgba is missing or refused the file";
    // Levels of 16 bits where both have them.
    const int difference = tifffixture::largestDifference(
        picture, reference, bits == 16 && reference.depth() == 64 ? 16 : 8);
    EXPECT_TRUE(difference >= 0 && difference <= tolerance) << "levels differ by " << difference;
    if (!same.isNull()) {
        EXPECT_TRUE(picture == same) << "not the picture of the same samples in strips";
    }
}

// Whether libtiff's tools copied the TIFF at `source` to `target` in `planar` planes compressed
// by `codec`, in strips of 16 rows or in tiles of `tile`'s size when it is valid.
bool copyLayout(const QString &source, const QString &target, bool split, const char *planar,
                const QString &codec, const QSize &tile)
{
    QStringList args{QStringLiteral("-p"), QLatin1String(planar), QStringLiteral("-c"), codec};
    if (tile.isValid())
        args << QStringLiteral("-t") << QStringLiteral("-w") << QString::number(tile.width())
             << QStringLiteral("-l") << QString::number(tile.height());
    else
        args << QStringLiteral("-s") << QStringLiteral("-r") << QStringLiteral("16");
    QProcess process;
    // tiffcp splits only 8-bit samples into planes.
    process.start(split ? QStringLiteral("tiffcrop") : QStringLiteral("tiffcp"),
                  args << source << target);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

// Every layout of TIFF reads as libtiff's own tool reads it, 16-bit files as 16-bit pictures:
// separate colour planes (PlanarConfiguration 2) were read as if interleaved, a grey squeezed copy
// in the left third, and refused when tiled; 16-bit grey tiles were noise, uncompressed tiles were
// refused, and 16-bit unassociated alpha came out fainter than the file says. Min-is-white grey of
// 16 bits, and of 8 bits with alpha, read through libtiff's RGBA interface, was misplaced in the
// tiles that reach past the picture's right edge (grey and black streaks): its tiles of every
// shape read as its plain strips do.
TEST(PhotoLoader, ReadsEveryTiffLayoutAsLibtiffDoes)
{
    QTemporaryDir dir;
    for (const int bits : {8, 16}) {
        // Samples 5: RGB with alpha marked unspecified (ExtraSamples 0), as GraphicsMagick writes
        // it: straight alpha in every layout, as in the same samples marked unassociated. In tiles
        // and planes it was taken as premultiplied, and translucent pixels held more colour than
        // alpha (noise in the window); in strips it was straight.
        // Samples 6 and 7: min-is-white grey, and the same with alpha.
        for (const int samples : {1, 2, 3, 4, 5, 6, 7}) {
            const QString kind = samples == 1   ? QStringLiteral("grey")
                                 : samples == 2 ? QStringLiteral("grey+alpha")
                                 : samples == 3 ? QStringLiteral("RGB")
                                 : samples == 4 ? QStringLiteral("RGBA")
                                 : samples == 5 ? QStringLiteral("RGBA unspecified")
                                 : samples == 6 ? QStringLiteral("white grey")
                                                : QStringLiteral("white grey+alpha");
            const bool white = samples >= 6;
            const int stored = white ? samples - 5 : std::min(samples, 4);
            const QString source =
                dir.filePath(QStringLiteral("source-%1-%2.tif").arg(bits).arg(kind));
            QFile file(source);
            const QByteArray bytes = interleavedTiff(bits, stored, samples == 5 ? 0 : 2, white);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
            file.close();
            // Grey with alpha in interleaved strips, as ImageMagick writes it, came back opaque
            // and at 8 bits.
            const QString straight = dir.filePath(QStringLiteral("source-%1-RGBA.tif").arg(bits));
            const QImage original =
                stored == 2 ? storedGreyWithAlpha(bits, white)
                : samples == 5
                    ? tifffixture::tiff2rgba(straight, QImage::Format_ARGB32_Premultiplied)
                    : tifffixture::tiff2rgba(source, QImage::Format_ARGB32_Premultiplied);
            // Every lossless copy of min-is-white grey is the picture of its plain strips.
            const auto plain = photoloader::decode(shell::fileItem(source));
            ASSERT_TRUE(plain.image) << plain.reason.toStdString();
            for (const char *planar : {"contig", "separate"}) {
                // One sample a pixel is one plane however it is said.
                if (stored == 1 && qstrcmp(planar, "separate") == 0)
                    continue;
                // Strips, then tiles: of 16 x 16 for every kind, and of 48 x 32 and 256 x 256,
                // wider than the picture, for min-is-white.
                std::vector<QSize> shapes{{}, {16, 16}};
                if (white)
                    shapes.insert(shapes.end(), {{48, 32}, {256, 256}});
                for (const QSize &tile : shapes) {
                    const bool tiled = tile.isValid();
                    for (const char *compression : {"none", "lzw:2", "zip", "packbits", "jpeg"}) {
                        QString codec = QLatin1String(compression);
                        const bool jpeg = codec == QLatin1String("jpeg");
                        // libtiff's JPEG codec takes 8 bits only; YCbCr for colour without alpha
                        // in one plane only.
                        if (jpeg && bits != 8)
                            continue;
                        if (jpeg)
                            codec = samples == 3 && qstrcmp(planar, "contig") == 0
                                        ? QStringLiteral("jpeg:90")
                                        : QStringLiteral("jpeg:r:90");
                        const QString name = QStringLiteral("%1-bit %2, %3, %4, %5")
                                                 .arg(bits)
                                                 .arg(kind,
                                                      QLatin1String(planar),
                                                      tiled ? QStringLiteral("tiles %1x%2")
                                                                  .arg(tile.width())
                                                                  .arg(tile.height())
                                                            : QStringLiteral("strips"),
                                                      codec);
                        SCOPED_TRACE(name.toStdString());
                        const QString path = dir.filePath(name + QStringLiteral(".tif"));
                        const bool split = bits == 16 && qstrcmp(planar, "separate") == 0;
                        ASSERT_TRUE(copyLayout(source, path, split, planar, codec, tile));
                        // tiff2rgba itself misreads 16-bit grey tiles: a lossless copy is
                        // compared with its reading of the same pixels in plain strips.
                        // tiff2rgba misreads grey with alpha: the stored samples, within what
                        // JPEG loses, are compared with.
                        // Unspecified alpha is compared with the straight reading of the stored
                        // samples, within what JPEG loses, as tiff2rgba takes it as premultiplied.
                        const bool lossy = jpeg && (stored == 2 || samples == 5);
                        checkLayout(path,
                                    bits,
                                    jpeg && !lossy ? tifffixture::tiff2rgba(
                                                         path, QImage::Format_ARGB32_Premultiplied)
                                                   : original,
                                    lossy ? 16 : 1,
                                    white && !jpeg ? plain.image->PictureValue() : QImage());
                    }
                }
            }
        }
    }

    SCOPED_TRACE("the test data's 16-bit RGB in separate planes");
    const QString planar =
        testenv::testdata(QStringLiteral("meta/tiff_strip_planar_16bit_RGB.tiff"));
    checkLayout(planar, 16, tifffixture::tiff2rgba(planar, QImage::Format_ARGB32_Premultiplied));
}

namespace {

// A 19 x 7 uncompressed TIFF with `samples` interleaved samples of `bits` bits in `photometric`,
// of `sampleFormat` (1 unsigned, 2 signed integers, 3 floating point), whose every byte differs
// from its neighbours.
QByteArray unusualTiff(int bits, int samples, int photometric, int sampleFormat,
                       std::vector<tifffixture::Field> more = {})
{
    tifffixture::Directory dir;
    dir.fields = tifffixture::imageFields(19, 7, bits, samples, photometric);
    dir.fields.push_back(
        tifffixture::shorts(0x0153, std::vector<quint32>(size_t(samples), quint32(sampleFormat))));
    dir.fields.insert(dir.fields.end(), more.begin(), more.end());
    if (sampleFormat == 3) {
        for (int i = 0; i < 19 * 7 * samples; ++i) {
            const double value = double(i % 97) / 96.;
            const float single = float(value);
            if (bits == 64)
                dir.pixels.append(reinterpret_cast<const char *>(&value), sizeof value);
            else
                dir.pixels.append(reinterpret_cast<const char *>(&single), sizeof single);
        }
    } else {
        for (int i = 0; i < (19 * samples * bits + 7) / 8 * 7; ++i)
            dir.pixels.append(char(i * 37 + i / 7));
    }
    return tifffixture::build(dir);
}

} // namespace

// Layouts no reader here reads are refused naming them, rather than with Qt's reader's "Unable to
// read image data" (or, for floating-point colour in separate planes, read as if interleaved: a
// squeezed copy of the first plane); the same float samples interleaved are still read.
TEST(PhotoLoader, RefusesLayoutsNoReaderHereReadsNamingThem)
{
    QTemporaryDir dir;
    const QByteArray floats = unusualTiff(32, 3, 2, 3);
    const QByteArray ycbcr = unusualTiff(8, 3, 6, 1, {tifffixture::shorts(0x0212, {1, 1})});
    // A palette of 256 colours and an alpha sample beside each index.
    std::vector<quint32> colours(3 * 256);
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = quint32(i * 7919 % 65536);
    const QByteArray paletteWithAlpha = unusualTiff(
        8, 2, 3, 1, {tifffixture::shorts(0x0140, colours), tifffixture::shorts(0x0152, {2})});
    QFile jpegFile(testenv::testdata(QStringLiteral("tiff/jpeg-ycbcr-strips.tif")));
    ASSERT_TRUE(jpegFile.open(QIODevice::ReadOnly));
    const QByteArray ycbcrJpeg = jpegFile.readAll();
    struct Case
    {
        const char *name;
        QByteArray source;
        QStringList tiffcp; // options of a copy made by tiffcp; none: the source itself
        const char *cause;  // after "Could not read “<name>”: "; empty: read
    };
    const Case cases[] = {
        {"float-strips.tif", floats, {"-s"}, ""},
        {"float-planes.tif",
         floats,
         {"-p", "separate"},
         "its samples of 32 bits lie in separate planes, a layout this program does not read"},
        {"cmyk16.tif",
         unusualTiff(16, 4, 5, 1),
         {},
         "its CMYK samples, 16-bit integers in interleaved strips, are a layout this program does "
         "not read"},
        {"rgb4.tif",
         unusualTiff(4, 3, 2, 1),
         {},
         "its RGB samples, 4-bit integers in interleaved strips, are a layout this program does "
         "not read"},
        {"int32.tif",
         unusualTiff(32, 3, 2, 2),
         {},
         "its RGB samples, 32-bit signed integers in interleaved strips, are a layout this program "
         "does not read"},
        {"float64.tif",
         unusualTiff(64, 3, 2, 3),
         {},
         "its RGB samples, 64-bit floating-point numbers in interleaved strips, are a layout this "
         "program does not read"},
        // libtiff's RGBA interface took every uncompressed tile of a file it has not mapped for
        // damage ("Invalid tile byte count for tile 0. Expected 256, got 1024").
        {"ycbcr-tiles.tif", ycbcr, {"-t", "-w", "16", "-l", "16"}, ""},
        // libtiff's RGBA interface placed its samples wrongly in the tiles past the right edge.
        {"palette-alpha-tiles.tif",
         paletteWithAlpha,
         {"-t", "-w", "16", "-l", "16"},
         "its palette samples, 8-bit integers in tiles, with an extra sample in each pixel and "
         "tiles that reach past the picture's right edge, are a layout this program does not "
         "read"},
        // Subsampled: Qt's reader reads the planes of a file that is not.
        {"ycbcr-jpeg-planes.tif",
         ycbcrJpeg,
         {"-p", "separate"},
         "its YCbCr samples, 8-bit integers in separate planes compressed by JPEG, are a layout "
         "this program does not read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        const QString source = c.tiffcp.isEmpty() ? path : path + QStringLiteral(".source");
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.source) == c.source.size());
        file.close();
        // tiffcp splits only 8-bit samples into planes.
        const bool split = c.tiffcp.contains(QStringLiteral("separate")) && floats == c.source;
        if (split) {
            QProcess tool;
            tool.start(QStringLiteral("tiffcrop"), QStringList(c.tiffcp) << source << path);
            ASSERT_TRUE(tool.waitForFinished(60000) && tool.exitCode() == 0);
        } else if (!c.tiffcp.isEmpty()) {
            ASSERT_TRUE(tifffixture::tiffcp(source, path, c.tiffcp));
        }
        const auto decoded = photoloader::decode(shell::fileItem(path));
        EXPECT_EQ(bool(decoded.image), !*c.cause) << decoded.reason.toStdString();
        // As libtiff's own tool reads it, where it reads it (not floating-point samples).
        const QImage reference = tifffixture::tiff2rgba(path);
        if (decoded.image && !reference.isNull()) {
            EXPECT_TRUE(decoded.image->PictureValue().convertToFormat(QImage::Format_RGB32) ==
                        reference);
        }
        if (*c.cause) {
            EXPECT_EQ(decoded.reason.toStdString(),
                      "Could not read “" + std::string(c.name) + "”: " + c.cause);
        }
    }
}

namespace {

// A Deflate stream of `bytes`, as a TIFF strip or tile holds it.
QByteArray deflated(const QByteArray &bytes)
{
    return qCompress(bytes, 9).mid(4); // without Qt's length prefix
}

// A Deflate-compressed RGB TIFF of `bits` bits a sample in three planes, one strip each, each plane
// the stream `plane` of one value: a TIFF whose pieces are far too few bytes for the picture it
// claims, or one packed as tightly as Deflate packs.
QByteArray deflatedPlanes(int width, int height, int bits, const std::array<QByteArray, 3> &planes)
{
    tifffixture::Directory dir;
    dir.fields = tifffixture::imageFields(width, height, bits, 3, 2);
    dir.fields[3] = tifffixture::shorts(0x0103, {8});
    dir.fields[7] = tifffixture::shorts(0x011C, {2});
    for (const QByteArray &plane : planes) {
        dir.pixels += plane;
        dir.pieceSizes.push_back(int(plane.size()));
    }
    return tifffixture::build(dir);
}

} // namespace

// A TIFF of a few hundred bytes claiming a picture just under the caps cost as much as that
// picture before it was refused (1.2 GB and 16 s for 11000 x 11000 16-bit planes; 89 MB for one
// pixel in a tile of 2048 x 4096): the reader allocated and filled the whole picture, and a buffer
// for a piece, before it decoded one. Such files are refused from what their pieces can hold before
// anything is allocated, measured by the peak of a process that reads only the file; a file
// packed as tightly as Deflate packs (1026 bytes to one here) is still read.
TEST(PhotoLoader, TinyTiffsClaimingHugePicturesAreRefusedBeforeTheyCostMemory)
{
    const QByteArray few = deflated(QByteArray(1000, '\0'));
    tifffixture::Directory oneTile;
    oneTile.fields = tifffixture::imageFields(1, 1, 8, 3, 2);
    oneTile.fields[3] = tifffixture::shorts(0x0103, {8});
    oneTile.fields[6] = tifffixture::longs(0x0142, {2048}); // a tile width, not RowsPerStrip
    oneTile.fields.push_back(tifffixture::longs(0x0143, {4096}));
    oneTile.pixels = few;
    const QRgb colour = qRgb(0x30, 0x90, 0xE0);
    const auto flat = [](int value) {
        return deflated(QByteArray(2048 * 2048, char(value)));
    };

    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString cause; // the reason after "Could not read “<file>”: "; empty: read
    };
    const Case cases[] = {
        {"11000 x 11000 16-bit planes",
         deflatedPlanes(11000, 11000, 16, {few, few, few}),
         QStringLiteral("it claims 11000 x 11000 pixels but holds only 51 bytes of picture data")},
        {"14000 x 14000 8-bit planes",
         deflatedPlanes(14000, 14000, 8, {few, few, few}),
         QStringLiteral("it claims 14000 x 14000 pixels but holds only 51 bytes of picture data")},
        {"one pixel in a tile of 2048 x 4096",
         tifffixture::build(oneTile),
         QStringLiteral("it claims 1 x 1 pixels in tiles of 2048 x 4096 but holds only 17 bytes "
                        "of picture data")},
        {"2048 x 2048 planes packed as tightly as Deflate packs",
         deflatedPlanes(
             2048, 2048, 8, {flat(qRed(colour)), flat(qGreen(colour)), flat(qBlue(colour))}),
         {}},
    };
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.tif"));
    QFile smallFile(small);
    const QByteArray smallBytes = deflatedPlanes(16, 16, 8, {few, few, few});
    ASSERT_TRUE(smallFile.open(QIODevice::WriteOnly) &&
                smallFile.write(smallBytes) == smallBytes.size());
    smallFile.close();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("photo.tif"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    file.write(c.bytes) == c.bytes.size());
        file.close();
        if (!c.cause.isEmpty()) {
            const qint64 growth =
                testenv::peakGrowthOf([&] { photoloader::decode(shell::fileItem(small)); },
                                      [&] { photoloader::decode(shell::fileItem(path)); });
            ASSERT_GE(growth, 0) << "the child's peak memory cannot be read";
            EXPECT_LT(growth, 4 << 20)
                << c.bytes.size() << " bytes took " << (growth >> 20) << " MB";
            if (growth >= 4 << 20)
                continue;
        }
        const auto decoded = photoloader::decode(shell::fileItem(path));
        if (!c.cause.isEmpty()) {
            EXPECT_FALSE(decoded.image);
            EXPECT_EQ(decoded.reason.toStdString(),
                      "Could not read “photo.tif”: " + c.cause.toStdString());
            continue;
        }
        ASSERT_TRUE(decoded.image) << decoded.reason.toStdString();
        QImage expected(2048, 2048, QImage::Format_RGB32);
        expected.fill(colour);
        EXPECT_TRUE(decoded.image->PictureValue().convertToFormat(QImage::Format_RGB32) ==
                    expected);
    }
}
