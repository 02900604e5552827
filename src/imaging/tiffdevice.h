#pragma once

#include <tiffio.h>

#include <QIODevice>

// libtiff's client procedures over an open QIODevice (the handle), for the TIFF writer's files and
// the TIFF reader's and damage check's reads alike.
namespace tiffdevice {

inline tsize_t read(thandle_t h, tdata_t data, tsize_t size)
{
    return tsize_t(static_cast<QIODevice *>(h)->read(static_cast<char *>(data), size));
}

inline tsize_t write(thandle_t h, tdata_t data, tsize_t size)
{
    return tsize_t(static_cast<QIODevice *>(h)->write(static_cast<const char *>(data), size));
}

inline toff_t seek(thandle_t h, toff_t offset, int whence)
{
    auto *device = static_cast<QIODevice *>(h);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = device->pos();
    else if (whence == SEEK_END)
        base = device->size();
    const qint64 target = base + qint64(offset);
    if (target < 0 || !device->seek(target))
        return toff_t(-1);
    return toff_t(target);
}

inline toff_t size(thandle_t h)
{
    return toff_t(static_cast<QIODevice *>(h)->size());
}

inline tsize_t noWrite(thandle_t, tdata_t, tsize_t)
{
    return -1;
}

inline int keepOpen(thandle_t)
{
    return 0;
}

// Not mapped: a file cut short while mapped would end the program.
inline int noMap(thandle_t, tdata_t *, toff_t *)
{
    return 0;
}

inline void noUnmap(thandle_t, tdata_t, toff_t) {}

// Opens `device` for reading, its errors and warnings given to the handlers with their data rather
// than to the process's; the device stays open after TIFFClose. Null when libtiff cannot read it.
inline TIFF *openForReading(QIODevice &device, TIFFErrorHandlerExtR onError, void *errorData,
                            TIFFErrorHandlerExtR onWarning, void *warningData)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, errorData);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, warningData);
    TIFF *tif = TIFFClientOpenExt(
        "picture", "r", &device, read, noWrite, seek, keepOpen, size, noMap, noUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

} // namespace tiffdevice
