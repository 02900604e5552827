// A photo from a file, opened as the program opens the photos it is given: the input is written
// to a file and read through an image source made from the file's URL.
#include "fuzzsupport.h"

#include "imaging/cgimagesource.h"
#include "platform/cfurl.h"

#include "framework/folderitem.h"

#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No extension: the reader must pick its decoder by the content.
    static const QString path = fuzz::workFolder() + QStringLiteral("/photo");
    {
        QFile file(path);
        fuzz::require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write input");
        fuzz::require(file.write(reinterpret_cast<const char *>(data), qint64(size)) ==
                          qint64(size),
                      "cannot write input");
    }
    const auto url = CFURL::CreateWithFolderitem(FolderItem::Create(path));
    fuzz::require(url != nullptr, "no URL for the input file");
    fuzz::readPhoto(CGImageSource::CreateWithURL(url->Handle()));
    return 0;
}
