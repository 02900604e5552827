#pragma once

#include <tiffio.h>

#include <QIODevice>

// libtiff's client procedures over an open QIODevice (the handle), for the TIFF writer's files and
// the TIFF damage check's reads alike.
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

} // namespace tiffdevice
