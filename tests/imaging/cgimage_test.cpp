/*
 * Checks CGImage, a wrapper around a QImage with an optional properties dictionary. The tests
 * cover an image without pixels, the mapping of picture formats to depth and alpha codes, clones
 * that own their properties, colour space copies, crops, colour masking, snapshots without a mask
 * and images made from icons. Each test runs after imaging::initialize. Solid-colour pictures and
 * orientation-only dictionaries serve as inputs. Most results are checked through PictureValue()
 * pixels and the Orientation() read from Properties.
 */
#include "imaging/cgcolorspace.h"
#include "imaging/cgimage.h"
#include "imaging/coregraphics.h"
#include "imaging/iconregistry.h"
#include "imaging/imagingstartup.h"

#include "metadata/cgimageproperties.h"
#include "metadata/cgiptiff.h"

#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "platform/cfstring.h"

#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CGImageTest : public ::testing::Test
{
protected:
    void SetUp() override { imaging::initialize(); }
};

// Makes a picture of one colour, in 32-bit RGB unless another format is given.
QImage solid(int w, int h, QRgb colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

// Makes a mutable dictionary that holds only an orientation.
std::shared_ptr<CGImageProperties> propertiesWithOrientation(int orientation)
{
    auto p = std::make_shared<CGImageProperties>();
    p->setOrientation(orientation);
    return p;
}

} // namespace

TEST_F(CGImageTest, AnObjectWithoutImageAnswersZeroAndNil)
{
    // An image made from nullptr has no handle, and every query answers zero, null or false.
    const CGImage empty(nullptr, false);
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.Height(), 0);
    EXPECT_EQ(empty.Depth(), 0);
    EXPECT_EQ(empty.AlphaInfo(), 0);
    EXPECT_FALSE(empty.HasMask());
    EXPECT_EQ(empty.ColorSpace(), nullptr);
    EXPECT_EQ(empty.Orientation(), 0);
    EXPECT_TRUE(empty.PictureValue().isNull());
    // Cloning an empty image still gives an object, with no handle and no properties.
    const auto clone = empty.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Handle(), nullptr);
    EXPECT_EQ(clone->Properties, nullptr);
    // A colour space copy needs pixels, so the empty image throws.
    EXPECT_THROW(empty.CopyWithColorSpace(CGColorSpace::GenericGrey()), NilObjectException);
    EXPECT_EQ(empty.ApplyOrientation()->Handle(), nullptr); // orientation 0: a clone
    CGImage turned(nullptr, false);
    turned.Properties = std::make_shared<CGImageProperties>();
    turned.Properties->setOrientation(6);
    // Orientation 0 above needs no pixels, but orientation 6 needs pixels to turn, so this call
    // throws.
    EXPECT_THROW(turned.ApplyOrientation(), NilObjectException); // nothing to turn
    // Resizing nothing draws nothing into a cleared bitmap.
    const auto blank = turned.setSize(10, 10, -1);
    EXPECT_EQ(blank->Width(), 10);
    // The resized image is a 10 x 10 bitmap cleared to opaque black, with the alpha at the 16-bit
    // maximum 65535.
    EXPECT_EQ(blank->PictureValue().pixelColor(5, 5).rgba64(), QRgba64::fromRgba64(0, 0, 0, 65535));
}

TEST_F(CGImageTest, PicturesAreStoredInFourFormatsWithTheirAlphaCodes)
{
    struct Case
    {
        QImage::Format input;
        int depth, alphaInfo;
        bool mask;
    };
    // The assertions map each format to one of four layouts. 8-bit formats go to depth 32, with
    // code 2 when they have alpha and 6 when they have none. 16-bit formats go to depth 64, with
    // code 1 or 5. Alpha8 goes to depth 8 with code 7.
    const Case cases[] = {
        {QImage::Format_ARGB32_Premultiplied, 32, 2, true},
        {QImage::Format_ARGB32, 32, 2, true},
        {QImage::Format_RGB32, 32, 6, false},
        {QImage::Format_RGB888, 32, 6, false},
        {QImage::Format_Grayscale8, 32, 6, false},
        {QImage::Format_RGBA64_Premultiplied, 64, 1, true},
        {QImage::Format_RGBA64, 64, 1, true},
        {QImage::Format_RGBX64, 64, 5, false},
        {QImage::Format_Grayscale16, 64, 5, false},
        {QImage::Format_Alpha8, 8, 7, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.input);
        const auto image = CGImage::CreateWithZvPicture(solid(3, 2, 0xff336699, c.input), 0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Width(), 3);
        EXPECT_EQ(image->Height(), 2);
        EXPECT_EQ(image->Depth(), c.depth);
        EXPECT_EQ(image->AlphaInfo(), c.alphaInfo);
        EXPECT_EQ(image->HasMask(), c.mask);
        // Only the alpha-only layout, code 7, has no colour space.
        EXPECT_EQ(image->ColorSpace() != nullptr, c.alphaInfo != 7);
        EXPECT_EQ(image->Properties, nullptr);
    }
    // A null picture gives no image at all.
    EXPECT_EQ(CGImage::CreateWithZvPicture(QImage(), 0), nullptr);
}

TEST_F(CGImageTest, ClonesGetTheirOwnTopLevel)
{
    auto image = CGImage::createWithPicture(solid(4, 4, 0xff102030), propertiesWithOrientation(6));
    // The clone gets a new dictionary with the same orientation but shares equal pixels with the
    // source.
    const auto clone = image->Clone();
    ASSERT_NE(clone->Properties, nullptr);
    EXPECT_NE(clone->Properties, image->Properties);
    EXPECT_EQ(clone->Orientation(), 6);
    EXPECT_EQ(clone->PictureValue(), image->PictureValue());
    // Changing the source's dictionary afterwards leaves the clone at 6, which proves the clone's
    // top level is a copy.
    image->Properties->setOrientation(3);
    EXPECT_EQ(clone->Orientation(), 6);

    // Without properties the orientation reads 0, and both kinds of copy keep the properties null.
    image->Properties = nullptr;
    EXPECT_EQ(image->Orientation(), 0);
    EXPECT_EQ(image->Clone()->Properties, nullptr);
    EXPECT_EQ(image->CopyWithColorSpace(nullptr)->Properties, nullptr);
}

TEST_F(CGImageTest, CopyWithColorSpaceKeepsTheImagesOwnSpace)
{
    QImage wide = solid(5, 4, 0xff804020);
    wide.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const auto image = CGImage::createWithPicture(wide, propertiesWithOrientation(1));
    // The requested grey space is not applied. The copy keeps the same pixels and the picture's
    // own 3-component Adobe RGB space.
    const auto copy = image->CopyWithColorSpace(CGColorSpace::GenericGrey());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Width(), 5);
    EXPECT_EQ(copy->PictureValue().pixel(0, 0), image->PictureValue().pixel(0, 0));
    EXPECT_EQ(copy->ColorSpace()->NumberOfComponents(), 3);
    EXPECT_EQ(copy->ColorSpace()->Name(), QStringLiteral("Adobe RGB"));
    EXPECT_EQ(copy->Orientation(), 1);
}

TEST_F(CGImageTest, PartsInsideARectangle)
{
    QImage picture = solid(100, 100, 0xff000000);
    // The markers sit on the corners of the crop below: (10, 10) is its first pixel and (10 + 20 -
    // 1, 10 + 30 - 1) = (29, 39) is its last.
    picture.setPixel(10, 10, 0xffff0000);
    picture.setPixel(29, 39, 0xff00ff00);
    const auto image = CGImage::createWithPicture(picture, propertiesWithOrientation(1));
    const auto part = image->CreateWithImageInRect(CoreGraphics::CGRectMake(10, 10, 20, 30));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Width(), 20);
    EXPECT_EQ(part->Height(), 30);
    // A crop drops the properties even though the source has an orientation.
    EXPECT_EQ(part->Properties, nullptr);
    EXPECT_EQ(part->PictureValue().pixel(0, 0), 0xffff0000);
    EXPECT_EQ(part->PictureValue().pixel(19, 29), 0xff00ff00);
    // Partly outside: cut to the image.
    const auto edge = image->CreateWithImageInRect(CGRect{{90, -5}, {20, 10}});
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->Width(), 10);
    EXPECT_EQ(edge->Height(), 5);
    // A rectangle wholly outside, an empty one, a NaN origin and an infinite width each give
    // nullptr.
    EXPECT_EQ(image->CreateWithImageInRect(CGRect{{200, 200}, {10, 10}}), nullptr);
    EXPECT_EQ(image->CreateWithImageInRect(CGRect{{10, 10}, {0, 10}}), nullptr);
    EXPECT_EQ(image->CreateWithImageInRect(CGRect{{std::nanf(""), 0}, {10, 10}}), nullptr);
    EXPECT_EQ(image->CreateWithImageInRect(CGRect{{0, 0}, {INFINITY, 10}}), nullptr);
    // Far outside on any side: nothing, not the whole image.
    for (const CGRect &far : {CGRect{{1e20f, 0}, {10, 10}},
                              CGRect{{-1e20f, 0}, {10, 10}},
                              CGRect{{0, 1e20f}, {10, 10}},
                              CGRect{{0, -1e20f}, {10, 10}}}) {
        // Each origin lies far beyond the int range on one side only.
        SCOPED_TRACE(testing::Message() << far.origin.x << ", " << far.origin.y);
        EXPECT_EQ(image->CreateWithImageInRect(far), nullptr);
    }
}

TEST_F(CGImageTest, MaskingColoursMasksTheRangeWithBoundsClampedToAByte)
{
    // Pixels: the colour itself, one step off, and colours just inside the clamped bounds. Without
    // clamping, 250 + 12 would wrap to 6 and 5 - 12 to 249, and none of these would be masked.
    QImage picture(5, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(250, 5, 128));
    picture.setPixel(1, 0, qRgb(250, 5, 129));
    picture.setPixel(2, 0, qRgb(255, 0, 140));
    picture.setPixel(3, 0, qRgb(238, 17, 116));
    picture.setPixel(4, 0, qRgb(237, 17, 116));
    const auto image = CGImage::createWithPicture(picture, propertiesWithOrientation(1));

    // With tolerance 0 only pixel 0, the exact colour, turns transparent. Pixel 1 is one step off
    // in blue and stays opaque.
    const auto exact = image->CopyWithMaskingColors(Color(250, 5, 128), 0.0);
    ASSERT_EQ(exact->Width(), 5);
    EXPECT_TRUE(exact->HasMask());
    EXPECT_EQ(exact->Orientation(), 1);
    const QImage e = exact->PictureValue();
    const int exactAlpha[] = {0, 255, 255, 255, 255};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(qAlpha(e.pixel(x, 0)), exactAlpha[x]) << "tolerance 0, pixel " << x;

    const QImage wide = image->CopyWithMaskingColors(Color(250, 5, 128), 0.05)->PictureValue();
    // A tolerance of 0.05 gives a spread of 12 per channel. The bounds become red 238..255
    // (clamped from 262), green 0 (clamped from -7) ..17 and blue 116..140. So pixels 2 and 3,
    // which sit on these bounds, are masked, while pixel 4 has red 237, one below the lower bound,
    // and stays opaque.
    const int wideAlpha[] = {0, 0, 0, 0, 255};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(qAlpha(wide.pixel(x, 0)), wideAlpha[x]) << "tolerance 0.05, pixel " << x;
    // Unmasked pixels keep their colour.
    EXPECT_EQ(qRed(wide.pixel(4, 0)), 237);

    // A tolerance beyond the int range masks every colour; one that is no number only the colour.
    const QImage all = image->CopyWithMaskingColors(Color(250, 5, 128), 1e10)->PictureValue();
    const QImage none =
        image->CopyWithMaskingColors(Color(250, 5, 128), std::nan(""))->PictureValue();
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(qAlpha(all.pixel(x, 0)), 0) << "tolerance 1e10, pixel " << x;
        EXPECT_EQ(qAlpha(none.pixel(x, 0)), exactAlpha[x]) << "tolerance NaN, pixel " << x;
    }

    // Once the properties are removed, masking throws NilObjectException.
    image->Properties = nullptr;
    EXPECT_THROW(image->CopyWithMaskingColors(Color(0, 0, 0), 0), NilObjectException);
}

TEST_F(CGImageTest, PictureSnapshotsWithoutMaskKeepTheColourPixels)
{
    // A null picture gives nullptr from the factory and a null handle from the constructor.
    EXPECT_EQ(CGImage::CreateWithZvPictureIgnoreMask(QImage()), nullptr);
    EXPECT_EQ(CGImage(QImage(), true).Handle(), nullptr);

    QImage picture(100, 50, QImage::Format_ARGB32);
    // The fill is half transparent and not premultiplied. The snapshot drops the alpha and keeps
    // the stored colour 200, 100, 50 as an opaque pixel.
    picture.fill(qRgba(200, 100, 50, 128));
    const auto snapshot = CGImage::CreateWithZvPictureIgnoreMask(picture);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->Width(), 100);
    EXPECT_EQ(snapshot->Height(), 50);
    EXPECT_FALSE(snapshot->HasMask());
    EXPECT_EQ(snapshot->Properties, nullptr);
    EXPECT_EQ(snapshot->PictureValue().pixel(7, 7), qRgb(200, 100, 50));

    // The constructor's flag decides the mask: false keeps the picture's alpha, true drops it.
    const CGImage withMask(picture, false);
    EXPECT_TRUE(withMask.HasMask());
    const CGImage withoutMask(picture, true);
    EXPECT_FALSE(withoutMask.HasMask());
}

TEST_F(CGImageTest, IconImages)
{
    // Icon reference 0 gives a fully transparent square of the requested size with orientation 1.
    // A size of 0 throws instead.
    const auto blank = CGImage::CreateWithIconRef(0, 32);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->Width(), 32);
    EXPECT_EQ(blank->Height(), 32);
    EXPECT_EQ(blank->Orientation(), 1);
    EXPECT_EQ(qAlpha(blank->PictureValue().pixel(16, 16)), 0);
    EXPECT_THROW(CGImage::CreateWithIconRef(0, 0), NilObjectException);

    QPixmap red(64, 64);
    red.fill(Qt::red);
    // The 64-pixel red icon drawn at 16 is red at its centre. The registry keeps the icon until
    // release is called.
    const int32_t ref = IconRegistry::registerIcon(QIcon(red));
    const auto icon = CGImage::CreateWithIconRef(ref, 16);
    EXPECT_EQ(icon->PictureValue().pixel(8, 8), qRgb(255, 0, 0));
    EXPECT_FALSE(IconRegistry::icon(ref).isNull()) << "the caller keeps its reference";
    IconRegistry::release(ref);
    EXPECT_TRUE(IconRegistry::icon(ref).isNull());

    // A null file throws. A path that does not exist and an unknown creator and type each give
    // nullptr.
    EXPECT_THROW(CGImage::CreateWithFileIcon(nullptr, 32), NilObjectException);
    EXPECT_EQ(CGImage::CreateWithFileIcon(
                  std::make_shared<FolderItem>(QStringLiteral("/no/such/file.jpg")), 32),
              nullptr);
    EXPECT_EQ(CGImage::CreateWithCreatorAndType(QStringLiteral("????"), QStringLiteral("zzzz"), 32),
              nullptr);
}
