#pragma once

#include <QImage>

namespace effects {

// True for the 32-bit layouts the kernels work on directly (RGB32, ARGB32, ARGB32 premultiplied).
bool is32Bit(const QImage &picture);

// The picture itself when it is 32-bit, else a copy converted to RGB32 (no alpha channel) or to
// ARGB32 premultiplied (with one). A null picture stays null.
QImage as32Bit(const QImage &picture);

// A new 32-bit picture as the program creates one: opaque white. Pixels are written by the
// workers that first fill them, so fresh memory is touched by the threads that will use it.
// Null when the size is empty or the memory cannot be had.
QImage newPicture(int width, int height, QImage::Format format = QImage::Format_RGB32);

// An uninitialised picture of the size, for a kernel (or a decoder) that writes every pixel itself.
// Large pictures take their memory from the picture pool: in 2 MB-aligned blocks advised to use
// huge pages, so that first touching a photo-size buffer costs a few faults instead of one per
// 4 KB page, and a block freed by one picture is reused by the next of its size. Null when the size
// is empty or the memory cannot be had. Any thread.
QImage uninitialisedPicture(int width, int height, QImage::Format format = QImage::Format_RGB32);

// Frees the blocks the picture pool keeps for reuse (the pool keeps at most kPoolBytes of them).
// Any thread; pictures alive keep their memory.
void releasePooledPictures();
// The bytes of freed blocks the pool keeps for reuse.
qsizetype pooledPictureBytes();
// How many of the freed blocks the pool keeps are of the size a new picture of width x height
// takes, so that pictures of that size made next reuse them instead of new memory (none for a
// picture small enough to be left to QImage).
int pooledPictures(int width, int height, QImage::Format format = QImage::Format_RGB32);
inline constexpr qsizetype kPoolBytes = qsizetype(256) << 20;

// Runs kernel(in, out) from the source (as 32-bit) into a new picture of its size and layout;
// null for a null source or when the memory cannot be had.
template<typename Kernel> QImage intoNewPicture(const QImage &source, Kernel kernel)
{
    const QImage in = as32Bit(source);
    QImage out = uninitialisedPicture(in.width(), in.height(), in.format());
    if (!out.isNull())
        kernel(in, out);
    return out;
}

// Runs kernel(picture, picture) on the picture's own pixels (converted to 32-bit first when it is
// not); nothing for a null picture.
template<typename Kernel> void inPlace(QImage &picture, Kernel kernel)
{
    if (picture.isNull())
        return;
    if (!is32Bit(picture))
        picture = as32Bit(picture);
    kernel(picture, picture);
}

} // namespace effects

namespace effects {

// Row pointers of a picture that a kernel writes from several threads. QImage::scanLine may not be
// called concurrently (it checks for sharing on every call), so the picture is detached once, here.
class WritableRows
{
public:
    explicit WritableRows(QImage &picture)
        : m_bits(picture.bits())
        , m_stride(picture.bytesPerLine())
    {}
    uchar *operator[](int y) const { return m_bits + y * m_stride; }
    QRgb *pixels(int y) const { return reinterpret_cast<QRgb *>(m_bits + y * m_stride); }

private:
    uchar *m_bits;
    qsizetype m_stride;
};

} // namespace effects
