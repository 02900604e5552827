#include "hdrsaver.h"

#include "app/appkit2011.h"
#include "engine/memoryheadroom.h"
#include "framework/buildfacts.h"
#include "framework/date.h"
#include "framework/folderitem.h"
#include "framework/nestedloop.h"
#include "imaging/cgimage.h"
#include "imaging/cgimagedestination.h"
#include "imaging/tiffencoder.h"
#include "metadata/cgimageproperties.h"
#include "metadata/cgiptiff.h"
#include "platform/corefoundation.h"

#include <QFileDialog>

namespace hdrsaver {

namespace {

Chooser &currentChooser()
{
    static Chooser s_chooser;
    return s_chooser;
}

QString dialogChooser(QWidget *parent, const QString &suggestedName)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({QStringLiteral("JPEG image (*.jpg *.jpe *.jpeg)"),
                           QStringLiteral("TIFF image (*.tif *.tiff)")});
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    dialog.selectFile(suggestedName);
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The overwrite question is the backup offer's, which comes next.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

bool isJpeg(const QString &path)
{
    return CoreFoundation::UTType(FolderItem::Create(path)) == QLatin1String("public.jpeg");
}

// The most a large picture's file takes, in bytes a pixel, where the header and the strip tables
// are a small part of the file: at quality 0.8 a photo's JPEG well under half a byte; a TIFF at
// the most its LZW can make of any picture (noise: 1.5 times its 3 bytes a pixel).
double fileBytesPerPixel(bool jpeg)
{
    constexpr qint64 kSide = 4096;
    return jpeg ? 0.5
                : double(tiffencoder::maxFileBytes(kSide, kSide, 3, 8, tiffencoder::kLzw)) /
                      double(kSide * kSide);
}

} // namespace

std::shared_ptr<CGImageProperties> fileProperties(const std::shared_ptr<CGImage> &firstPhoto,
                                                  const QString &displayName)
{
    const std::shared_ptr<CGImageProperties> properties =
        CGImageProperties::ForNewPicture(firstPhoto ? firstPhoto->Properties : nullptr);
    std::shared_ptr<CGIPTiff> tiff = properties->Tiff(true);
    tiff->setSoftware(displayName + QLatin1Char(' ') + QStringLiteral(GLARVIN_VERSION));
    tiff->setDateTimeModified(Date());
    tiff->setImageDescription(QStringLiteral("Glarvin HDR - ") + AppKit2011::siteUrl() +
                              QStringLiteral("/glarvin/"));
    tiff->setCompression(5);
    return properties;
}

framework::Status write(const QImage &picture, const std::shared_ptr<CGImageProperties> &properties,
                        const QString &path)
{
    std::shared_ptr<FolderItem> file = FolderItem::Create(path);
    CGImageDestination destination;
    std::shared_ptr<CGImage> image = CGImage::CreateWithZvPictureIgnoreMask(picture);
    if (image)
        image->Properties = properties;
    destination.Add(image);
    const QString type = CoreFoundation::UTType(file);
    if (destination.Save(file, type, 0.8f))
        return {};
    return framework::Failure(destination.Error.isEmpty()
                                  ? CGImageDestination::kErrorFinalizeFailed()
                                  : destination.Error);
}

double writeBytesPerPixel(const QString &path)
{
    const bool jpeg = isJpeg(path);
    const int heldInMemory = jpeg ? 2 : 1;
    return (heldInMemory + (memoryheadroom::keepsFilesInMemory(path) ? 1 : 0)) *
           fileBytesPerPixel(jpeg);
}

double writeAddressBytesPerPixel(const QString &path)
{
    // Whatever the folder: a mapped file takes its size of address space on a disk as well.
    const bool jpeg = isJpeg(path);
    return (jpeg ? 3 : 2) * fileBytesPerPixel(jpeg);
}

QString chooseFile(QWidget *parent, const QString &suggestedName)
{
    const framework::NestedLoop loop;
    return currentChooser() ? currentChooser()(parent, suggestedName)
                            : dialogChooser(parent, suggestedName);
}

Chooser setChooser(Chooser chooser)
{
    return std::exchange(currentChooser(), std::move(chooser));
}

} // namespace hdrsaver
