/*
 * Tests the CoreGraphics helpers: rectangle getters and centre, degree-to-radian conversion,
 * packing rectangles and affine transforms into byte buffers of floats, mapping button states to
 * theme colours, and reducing image sizes to small aspect ratios. Packed buffers are turned back
 * into float vectors by floatsOf and compared element by element.
 */
#include "imaging/coregraphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace CoreGraphics;

namespace {

// Only whole floats are copied, and a trailing partial float is dropped: 18 bytes give 4 floats.
std::vector<float> floatsOf(const QByteArray &buffer)
{
    std::vector<float> v(size_t(buffer.size()) / sizeof(float));
    std::memcpy(v.data(), buffer.constData(), v.size() * sizeof(float));
    return v;
}

} // namespace

TEST(CGRect, GettersAndCentre)
{
    const CGRect r = CGRectMake(10, 20, 30, 40);
    EXPECT_EQ(r.Left(), 10);
    EXPECT_EQ(r.Top(), 20);
    EXPECT_EQ(r.Width(), 30);
    EXPECT_EQ(r.Height(), 40);
    EXPECT_EQ(r.Bottom(), 60);
    EXPECT_EQ(r.Center(), CGPointMake(25, 40));
    // Odd sizes keep their half.
    EXPECT_EQ(CGRectMake(0, 0, 5, 3).Center(), CGPointMake(2.5f, 1.5f));
}

TEST(CoreGraphics, RadianRoundsOnceToFloat)
{
    struct Case
    {
        float degrees, radians;
    };
    const Case cases[] = {
        {0, 0.0f}, {90, 1.5707964f}, {180, 3.1415927f}, {270, 4.712389f}, {-90, -1.5707964f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.degrees);
        // The comparison is exact, so Radian must match these float constants bit for bit; for
        // example, 90 degrees gives 1.5707964f.
        EXPECT_EQ(Radian(c.degrees), c.radians);
    }
}

TEST(CoreGraphics, RectangleBufferFlipsOnlyForAPositiveHeight)
{
    const CGRect r = CGRectMake(10, 20, 30, 40);
    // With a height of 100 the top flips to 100 - 20 - 40 = 40, while a zero or negative height
    // leaves the rectangle as it is.
    EXPECT_EQ(floatsOf(HIRect(r, 100)), (std::vector<float>{10, 40, 30, 40}));
    EXPECT_EQ(floatsOf(HIRect(r, 0)), (std::vector<float>{10, 20, 30, 40}));
    EXPECT_EQ(floatsOf(HIRect(r, -5)), (std::vector<float>{10, 20, 30, 40}));
    EXPECT_EQ(HIRectMake(10, 20, 30, 40, 100), HIRect(r, 100));
    // The buffer holds four floats of 4 bytes each.
    EXPECT_EQ(HIRect(r, 100).size(), 16);
    EXPECT_EQ(CGRectFromHIRect(HIRect(r, 0)), r);
}

TEST(CoreGraphics, TransformBufferLayout)
{
    EXPECT_EQ(floatsOf(MakeCGAffineTransform(1, 0, 0, 1, 0, 0)),
              (std::vector<float>{1, 0, 0, 1, 0, 0}));
    const CGAffineTransform t{1.5f, 2, 3, 4, 5, 6};
    const QByteArray block = MemoryBlock(t);
    // The block holds six floats of 4 bytes each, in the order the transform was built.
    ASSERT_EQ(block.size(), 24);
    EXPECT_EQ(floatsOf(block), (std::vector<float>{1.5f, 2, 3, 4, 5, 6}));
}

TEST(CoreGraphics, ThemeColourOfButtonState)
{
    // Any state outside 0 to 2, including -1, maps to colour 0.
    const std::pair<int, int> cases[] = {{0, 13}, {1, 12}, {2, 14}, {3, 0}, {-1, 0}};
    for (const auto &[state, colour] : cases)
        EXPECT_EQ(HIStateToThemeColor(state), colour) << "state " << state;
}

TEST(AspectRatioAsCGSize, ReducesToSmallNumbers)
{
    struct Case
    {
        int width, height;
        float rw, rh;
    };
    // 4000 x 4001 comes back unreduced, and 1000 x 600 shows that the result need not be whole
    // numbers.
    const Case cases[] = {
        {3000, 2000, 3, 2},
        {2000, 3000, 2, 3},
        {4000, 3000, 4, 3},
        {640, 480, 4, 3},
        {1920, 1080, 16, 9},
        {1280, 1024, 5, 4},
        {1024, 1280, 8, 10},
        {2400, 3000, 8, 10},
        {1000, 1000, 1, 1},
        {1000, 600, 2.5f, 1.5f},
        {4000, 4001, 4000, 4001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const CGSize s = ImageIO::AspectRatioAsCGSize(c.width, c.height);
        EXPECT_EQ(s.width, c.rw);
        EXPECT_EQ(s.height, c.rh);
    }
    // 3008 x 2000 reduces only to approximate values, so it is checked within a tolerance.
    const CGSize odd = ImageIO::AspectRatioAsCGSize(3008, 2000);
    EXPECT_NEAR(odd.width, 2.984, 0.001);
    EXPECT_NEAR(odd.height, 1.984, 0.001);
}

TEST(AspectRatioAsCGSize, NeverDividesByZero)
{
    // A reduced step of 0 (10 x 5: 5 / 7 drops to 0) and zero or negative sides give the
    // unreduced size instead of infinities or not-a-number.
    struct Case
    {
        int width, height;
        float rw, rh;
    };
    const Case cases[] = {
        {10, 5, 10, 5}, {5, 10, 5, 10}, {0, 1, 0, 1}, {3, 0, 3, 0}, {0, 0, 1, 1}, {-4, 6, -4, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const CGSize s = ImageIO::AspectRatioAsCGSize(c.width, c.height);
        EXPECT_EQ(s.width, c.rw);
        EXPECT_EQ(s.height, c.rh);
    }
}
