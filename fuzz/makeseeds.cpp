// Makes the seed photos of the image fuzz targets:
//
//   fuzz_makeseeds <output folder> <photo>...
//
// Each photo that decodes is written small (at most 48 pixels on its longer side) as JPEG, TIFF
// and PNG with its properties, so the seeds carry real cameras' metadata in a few kilobytes. A
// photo of at most kKeepWhole bytes is also kept as it is (its own structure: maker notes,
// damaged blocks); of a larger one the first kHead bytes are kept, enough for the structure of
// its headers.
#include "fuzzsupport.h"

#include "imaging/cgimage.h"
#include "imaging/cgimagedestination.h"
#include "imaging/cgimagesource.h"
#include "platform/cfdata.h"

#include "framework/folderitem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

constexpr qint64 kKeepWhole = 128 * 1024;
constexpr qint64 kHead = 64 * 1024;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output folder> <photo>...\n", argv[0]);
        return 2;
    }
    fuzz::initialize();
    const QString out = QFile::decodeName(argv[1]);
    QDir().mkpath(out);
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        const QString path = QFile::decodeName(argv[i]);
        const QString stem =
            QFileInfo(path).dir().dirName() + QLatin1Char('_') + QFileInfo(path).completeBaseName();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const QByteArray original = file.size() <= kKeepWhole ? file.readAll() : file.read(kHead);
        written += writeFile(out + QLatin1Char('/') + stem + QStringLiteral(".orig"), original);

        const auto source = CGImageSource::CreateWithFile(FolderItem::Create(path));
        const std::shared_ptr<CGImage> photo = source ? source->Image(0) : nullptr;
        if (!photo)
            continue;
        const double scale = 48.0 / std::max(photo->Width(), photo->Height());
        std::shared_ptr<CGImage> small =
            scale >= 1 ? photo->Clone()
                       : photo->setSize(std::max(1, int(photo->Width() * scale)),
                                        std::max(1, int(photo->Height() * scale)),
                                        8);
        if (!small)
            continue;
        small->Properties = photo->Properties;
        for (const char *type : {"public.jpeg", "public.tiff", "public.png"}) {
            CGImageDestination destination;
            destination.Add(small);
            if (const auto data = destination.GetCFData(QString::fromLatin1(type), 0.8f)) {
                const QString name = stem + QLatin1Char('.') + QString::fromLatin1(type + 7);
                written += writeFile(out + QLatin1Char('/') + name, data->StringValue());
            }
        }
    }
    std::printf("%d seed files in %s\n", written, argv[1]);
    return written > 0 ? 0 : 1;
}
