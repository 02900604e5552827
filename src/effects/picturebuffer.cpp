#include "picturebuffer.h"

#include "parallelrows.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace effects {

bool is32Bit(const QImage &picture)
{
    switch (picture.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return true;
    default:
        return false;
    }
}

QImage as32Bit(const QImage &picture)
{
    if (picture.isNull() || is32Bit(picture))
        return picture;
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
}

namespace {

constexpr size_t kHugePageBytes = size_t(2) << 20;
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23; // the value since Linux 5.14, for older headers
#endif
// Pictures below this size are left to QImage's own allocation.
constexpr qsizetype kLargePictureBytes = qsizetype(4) << 20;

struct Block
{
    void *memory;
    size_t bytes;
};

// Freed blocks by size. Made once and never destroyed: pictures may be freed while the program
// exits.
struct Pool
{
    std::mutex mutex;
    std::multimap<size_t, void *> blocks;
    size_t bytes = 0;
};

Pool &pool()
{
    static Pool *const instance = new Pool;
    return *instance;
}

// Makes every page of a fresh block present, a share of the block on each core. The first touch of
// fresh memory is the kernel clearing it, which on virtual machines costs more than most kernels'
// work on the pixels; a decoder that writes a photo row by row would otherwise pay it alone on one
// core. Asking the kernel to populate a range costs much less there than one fault a page; kernels
// that cannot (before Linux 5.14) get their pages touched.
void faultIn(void *memory, size_t bytes)
{
    constexpr size_t kPage = 4096;
    auto *base = static_cast<char *>(memory);
    const int chunks = int(bytes / kHugePageBytes);
    parallelRows(
        chunks,
        [&](int c0, int c1) {
            const size_t begin = size_t(c0) * kHugePageBytes;
            const size_t end = size_t(c1) * kHugePageBytes;
            if (madvise(base + begin, end - begin, kPopulateWrite) == 0)
                return;
            for (size_t at = begin; at < end; at += kPage)
                static_cast<volatile char *>(base)[at] = 0;
        },
        1);
}

void *takeBlock(size_t bytes)
{
    Pool &p = pool();
    {
        const std::lock_guard<std::mutex> lock(p.mutex);
        const auto it = p.blocks.find(bytes);
        if (it != p.blocks.end()) {
            void *memory = it->second;
            p.blocks.erase(it);
            p.bytes -= bytes;
            return memory;
        }
    }
    void *memory = std::aligned_alloc(kHugePageBytes, bytes);
    if (memory) {
        madvise(memory, bytes, MADV_HUGEPAGE); // advice only: without huge pages it still works
        faultIn(memory, bytes);
    }
    return memory;
}

void giveBack(void *info)
{
    const Block *block = static_cast<const Block *>(info);
    Pool &p = pool();
    {
        const std::lock_guard<std::mutex> lock(p.mutex);
        while (!p.blocks.empty() && p.bytes + block->bytes > size_t(kPoolBytes)) {
            const auto oldest = p.blocks.begin();
            std::free(oldest->second);
            p.bytes -= oldest->first;
            p.blocks.erase(oldest);
        }
        if (block->bytes <= size_t(kPoolBytes)) {
            p.blocks.emplace(block->bytes, block->memory);
            p.bytes += block->bytes;
        } else {
            std::free(block->memory);
        }
    }
    delete block;
}

// The bytes of one row of a picture of the width, as QImage lays it out.
qsizetype bytesPerLine(int width, QImage::Format format)
{
    return ((qsizetype(width) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32) * 4;
}

// The pool block a picture of the size takes; 0 when it is left to QImage (small, or a size
// whose bytes overflow).
size_t blockBytes(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return 0;
    const qsizetype line = bytesPerLine(width, format);
    const qsizetype bytes = line * height;
    if (bytes < kLargePictureBytes || bytes / height != line)
        return 0;
    return (size_t(bytes) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

} // namespace

QImage uninitialisedPicture(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return QImage();
    const size_t bytes = blockBytes(width, height, format);
    if (bytes == 0)
        return QImage(width, height, format);
    void *memory = takeBlock(bytes);
    if (!memory)
        return QImage();
    auto *block = new Block{memory, bytes};
    QImage picture(static_cast<uchar *>(memory),
                   width,
                   height,
                   bytesPerLine(width, format),
                   format,
                   giveBack,
                   block);
    if (picture.isNull())
        giveBack(block);
    return picture;
}

void releasePooledPictures()
{
    Pool &p = pool();
    const std::lock_guard<std::mutex> lock(p.mutex);
    for (const auto &[bytes, memory] : p.blocks)
        std::free(memory);
    p.blocks.clear();
    p.bytes = 0;
}

qsizetype pooledPictureBytes()
{
    Pool &p = pool();
    const std::lock_guard<std::mutex> lock(p.mutex);
    return qsizetype(p.bytes);
}

int pooledPictures(int width, int height, QImage::Format format)
{
    const size_t bytes = blockBytes(width, height, format);
    if (bytes == 0)
        return 0;
    Pool &p = pool();
    const std::lock_guard<std::mutex> lock(p.mutex);
    return int(p.blocks.count(bytes));
}

QImage newPicture(int width, int height, QImage::Format format)
{
    QImage picture = uninitialisedPicture(width, height, format);
    if (picture.isNull())
        return picture;
    const qsizetype bytes = qsizetype(width) * 4;
    uchar *bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    parallelRows(
        height,
        [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                std::memset(bits + y * stride, 0xff, size_t(bytes));
        },
        64);
    return picture;
}

} // namespace effects
