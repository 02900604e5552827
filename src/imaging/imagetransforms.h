#pragma once

#include <QImage>

// Pixel work behind the image object: the bitmap formats, orientation baking, resizing, rotation
// and the conversion of tagged pictures into the device RGB space. Every function returns a new
// picture and leaves its argument alone; all may run on any thread.
namespace imaging {

// The format of a bitmap at 8 or 16 bits per component, with alpha (premultiplied) or without:
// ARGB32_Premultiplied / RGB32 at 8 bits, RGBA64_Premultiplied / RGBX64 at 16.
QImage::Format bitmapFormat(bool alpha, int bitsPerComponent);

// The default depth of a new bitmap (bits per component) when a caller passes -1.
constexpr int kDefaultBitsPerComponent = 16;

// Turns and mirrors the pixels as the EXIF orientation code says (2 to 8), so that the result is
// upright, converting to `format`. Exact: every output pixel is one input pixel. Orientations 5 to
// 8 swap width and height. Codes outside 2..8 return the pixels unturned.
QImage orientedUpright(const QImage &source, int orientation, QImage::Format format);

// Stretches to width x height whatever the proportions (smooth scaling), converting to `format`.
// A null picture when a side is 0 or below.
QImage resized(const QImage &source, int width, int height, QImage::Format format);

// Turns by `degrees` about the centre, counter-clockwise as seen for a positive angle. The result
// is H x W for 90, -90 and 270 and W x H for every other angle (corners then fall outside). Quarter
// and half turns are exact; other angles are drawn smoothly on a cleared (transparent black)
// bitmap.
QImage rotated(const QImage &source, int degrees, QImage::Format format);

// A picture tagged with a colour profile converted into the device RGB space (sRGB), keeping its
// depth (16-bit pictures are converted at 16 bits). Untagged and sRGB pictures come back as they
// are. The image reader calls this for every decoded picture.
QImage toDeviceRGB(const QImage &picture);

} // namespace imaging
