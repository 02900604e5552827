#pragma once

// Small helpers shared by the drawing-context tests: bitmaps, colours and pixel probes.

#include "imaging/cgcolor.h"
#include "imaging/cgcontext.h"
#include "imaging/cgimage.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>

namespace cgtest {

// An 8-bit bitmap with alpha, cleared to transparent.
inline std::shared_ptr<CGContext> bitmap(int width, int height)
{
    return CGContext::CreateWithWidthHeightAlpha(width, height, true, 8);
}

// The context's pixels so far, as 8-bit ARGB (premultiplied), top row first.
inline QImage pixelsOf(const std::shared_ptr<CGContext> &context)
{
    const std::shared_ptr<CGImage> image = context->CreateCGImage(nullptr);
    if (!image)
        return QImage();
    return image->PictureValue().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

inline std::shared_ptr<CGColor> rgb(float r, float g, float b, float a = 1)
{
    return CGColor::RGB(r, g, b, a);
}

inline bool painted(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) > 0;
}

inline CGRect rect(float x, float y, float w, float h)
{
    return CGRect{CGPoint{x, y}, CGSize{w, h}};
}

// The un-premultiplied colour at a pixel.
inline QColor colorAt(const QImage &image, int x, int y)
{
    return QColor::fromRgba(qUnpremultiply(image.pixel(x, y)));
}

// Runs a test with the class-wide LegacyMode set and puts it back afterwards.
class LegacyModeTest : public ::testing::Test
{
protected:
    void SetUp() override { CGContext::setLegacyMode(true); }
    void TearDown() override { CGContext::setLegacyMode(false); }
};

} // namespace cgtest
