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

// An uninitialised picture of the size, for a kernel that writes every pixel itself.
QImage uninitialisedPicture(int width, int height, QImage::Format format = QImage::Format_RGB32);

} // namespace effects
