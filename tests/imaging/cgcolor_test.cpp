/*
 * Checks CGColor, a wrapper around a platform colour reference, together with CGColorSpace. Each
 * fixture test first runs imaging::initialize() and reads components straight from the reference
 * through componentsOf. The factories build colours in the generic RGB space, and RGB divides
 * every colour channel by 255 once any of them exceeds 1. Text is parsed as hexadecimal RRGGBB
 * with optional alpha, black and white are cached, theme colours follow the application's
 * QPalette, and the CFType conversions recognise a colour's handle.
 */
#include "imaging/cgcolor.h"
#include "imaging/cgcolorspace.h"
#include "imaging/imagingstartup.h"

#include "framework/exceptions.h"
#include "platform/cfstring.h"

#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <vector>

namespace {

class CGColorTest : public ::testing::Test
{
protected:
    void SetUp() override { imaging::initialize(); }
};

// Copies the components in order, as many as the reference reports, so a grey colour yields two
// values and an RGB one yields four.
std::vector<float> componentsOf(const CGColor &c)
{
    const float *p = CGColorGetComponents(c.colorRef());
    return std::vector<float>(p, p + CGColorGetNumberOfComponents(c.colorRef()));
}

} // namespace

TEST_F(CGColorTest, FactoriesAndTheZeroTo255Rule)
{
    struct Case
    {
        const char *what;
        std::shared_ptr<CGColor> colour;
        std::vector<float> components;
    };
    // Only colour channels scale: (255, 128, 0) becomes (1, 128/255, 0), 1.5 alone becomes
    // 1.5/255, and (1, 1, 1) is already in range. For the framework colour, the 0.25 passed in
    // becomes the alpha instead of the Color's fourth value.
    const Case cases[] = {
        {"grey", CGColor::Grey(0.6f, 1), {0.6f, 0.6f, 0.6f, 1}},
        {"bytes", CGColor::RGB(255, 128, 0, 1), {1, 128 / 255.0f, 0, 1}},
        {"one above 1 scales all", CGColor::RGB(1.5f, 0, 0, 1), {1.5f / 255, 0, 0, 1}},
        {"alpha never scales", CGColor::RGB(1, 1, 1, 0.5f), {1, 1, 1, 0.5f}},
        {"yuv grey", CGColor::YUV(0.5f, 0, 0, 1), {0.5f, 0.5f, 0.5f, 1}},
        {"framework colour",
         std::make_shared<CGColor>(Color(255, 0, 51, 7), 0.25f),
         {1, 0, 0.2f, 0.25f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.colour->Handle(), nullptr);
        EXPECT_EQ(componentsOf(*c.colour), c.components);
        EXPECT_EQ(CGColorGetColorSpace(c.colour->colorRef()),
                  CGColorSpace::GenericRGB()->spaceRef());
    }
    // 0.6 of 255 gives 153 for each channel. StringValue writes RRGGBBAA in upper case.
    EXPECT_EQ(CGColor::Grey(0.6f, 1)->ColorValue(), Color(153, 153, 153));
    EXPECT_EQ(CGColor::RGB(255, 128, 0, 1)->StringValue(), QStringLiteral("FF8000FF"));
}

TEST_F(CGColorTest, HexadecimalTextBothWays)
{
    struct Case
    {
        QString text;
        std::vector<float> components;
    };
    const float orange = 128 / 255.0f;
    // Empty text gives all zeros, alpha included. Blanks and an &h or &H prefix are skipped. Six
    // digits give full alpha and eight set it, and digits past eight are ignored. A lone seventh
    // digit is read as alpha 08, and an unreadable pair such as zz reads as 0.
    const Case cases[] = {
        {QString(), {0, 0, 0, 0}},
        {QStringLiteral("00FF00"), {0, 1, 0, 1}},
        {QStringLiteral("&h0000FF80"), {0, 0, 1, orange}},
        {QStringLiteral("FF8000"), {1, orange, 0, 1}},
        {QStringLiteral("&HFF8000"), {1, orange, 0, 1}},
        {QStringLiteral("  ff8000 \t"), {1, orange, 0, 1}},
        {QStringLiteral("FF800080"), {1, orange, 0, orange}},
        {QStringLiteral("FF8000801234"), {1, orange, 0, orange}},
        {QStringLiteral("FF80008"), {1, orange, 0, 8 / 255.0f}}, // a lone seventh digit
        {QStringLiteral("zz8000"), {0, orange, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(componentsOf(*CGColor::Create(c.text)), c.components);
    }
    EXPECT_EQ(CGColor::Black()->StringValue(), QStringLiteral("000000FF"));
    EXPECT_EQ(CGColor::White()->StringValue(), QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(CGColor::Create(QStringLiteral("12AB34CD"))->StringValue(),
              QStringLiteral("12AB34CD"));
}

TEST_F(CGColorTest, CachedBlackAndWhite)
{
    // White and Black return the same object on each call, while Grey builds a new one each time.
    EXPECT_EQ(CGColor::White(), CGColor::White());
    EXPECT_EQ(CGColor::Black(), CGColor::Black());
    EXPECT_NE(CGColor::Grey(0.5f, 1), CGColor::Grey(0.5f, 1));
    // A theme brush or text colour the theme does not know is the cached black itself.
    EXPECT_EQ(CGColor::ThemeColor(-12345), CGColor::Black());
    EXPECT_EQ(CGColor::TextColor(-12345), CGColor::Black());
}

TEST_F(CGColorTest, LumaAndChroma)
{
    // Red weighs 0.299 in luminance, blue alone gives U = 0.436 and red alone gives V = 0.615, and
    // every grey has zero chroma.
    EXPECT_EQ(CGColor::White()->Luminance(), 1.0f);
    EXPECT_FLOAT_EQ(CGColor::RGB(1, 0, 0, 1)->Luminance(), 0.299f);
    for (float level : {0.0f, 0.3f, 1.0f}) {
        EXPECT_NEAR(CGColor::Grey(level, 1)->ChromaU(), 0, 1e-6) << level;
        EXPECT_NEAR(CGColor::Grey(level, 1)->ChromaV(), 0, 1e-6) << level;
    }
    EXPECT_FLOAT_EQ(CGColor::RGB(0, 0, 1, 1)->ChromaU(), 0.436f);
    EXPECT_FLOAT_EQ(CGColor::RGB(1, 0, 0, 1)->ChromaV(), 0.615f);
}

TEST_F(CGColorTest, ThemeColoursFollowThePalette)
{
    // The palette is changed only while the three colours are read, and it is restored before the
    // checks so it is back whatever they find. Index 48 follows WindowText, 32 Window and 15 Base.
    const QPalette saved = QGuiApplication::palette();
    QPalette themed = saved;
    themed.setColor(QPalette::WindowText, QColor::fromRgba64(65535, 0, 0));
    themed.setColor(QPalette::Window, QColor(0, 0, 255));
    themed.setColor(QPalette::Base, QColor(0, 255, 0));
    QGuiApplication::setPalette(themed);
    const auto text = CGColor::TextColor(48);
    const auto window = CGColor::ThemeColor(32);
    const auto list = CGColor::ThemeColor(15);
    QGuiApplication::setPalette(saved);
    EXPECT_EQ(componentsOf(*text), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(componentsOf(*window), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(componentsOf(*list), (std::vector<float>{0, 1, 0, 1}));
}

TEST_F(CGColorTest, ReadersOfAColourWithFewerComponents)
{
    // A grey colour wrapped from elsewhere: the readers take what is there and read the rest as 0.
    const float grey[2] = {0.5f, 1};
    // The colour is created directly in the grey space. The readers go by position, so Red gets
    // the grey level 0.5, Green gets the alpha 1, and Blue reads 0 because the reference has no
    // third component. toQColor instead treats the colour as grey.
    const auto space = CGColorSpace::GenericGrey();
    const CGColor colour(CGColorCreate(space->spaceRef(), grey), false);
    EXPECT_EQ(colour.Red(), 0.5f);
    EXPECT_EQ(colour.Green(), 1.0f);
    EXPECT_EQ(colour.Blue(), 0.0f);
    EXPECT_EQ(colour.Alpha(), 1.0f);
    EXPECT_EQ(colour.toQColor(), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1));
    // A wrapper around no reference still produces text: eight zero digits.
    const CGColor none(nullptr, false);
    EXPECT_EQ(none.StringValue(), QStringLiteral("00000000"));
}

TEST_F(CGColorTest, PlatformConversionsKnowColours)
{
    // Wrapping a colour handle through CFType gives a CGColor that shares the same handle.
    // Converting it gives back the framework Color, and a Variant holding a Color becomes a
    // platform object of the colour type.
    const auto colour = CGColor::RGB(255, 0, 51, 1);
    const Variant wrapped = CFType::CreateCorrectCFType(colour->Handle(), true);
    const auto asColour = wrapped.ObjectValue<CGColor>();
    ASSERT_NE(asColour, nullptr);
    EXPECT_EQ(asColour->Handle(), colour->Handle());
    EXPECT_EQ(CFType::CreateVariant(colour->Handle(), true).ColorValue(), Color(255, 0, 51));
    const auto made = CFType::CreateWithVariant(Variant(Color(0, 255, 0)));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->TypeID(), CGColor::CGColorGetTypeID());
    // The colour made from Color(0, 255, 0) has full alpha.
    EXPECT_EQ(CGColor(made->Handle(), true).StringValue(), QStringLiteral("00FF00FF"));
}

TEST(CGColorSpace, SharedDeviceSpacesAndNames)
{
    // initialize is called here directly because this test does not use the fixture.
    imaging::initialize();
    // Generic RGB is shared between calls, while generic grey is made anew each time; the generic
    // RGB space has no name.
    EXPECT_EQ(CGColorSpace::GenericRGB(), CGColorSpace::GenericRGB());
    EXPECT_NE(CGColorSpace::GenericGrey(), CGColorSpace::GenericGrey());
    EXPECT_EQ(CGColorSpace::GenericRGB()->NumberOfComponents(), 3);
    EXPECT_EQ(CGColorSpace::GenericGrey()->NumberOfComponents(), 1);
    EXPECT_EQ(CGColorSpace::GenericRGB()->Name(), QString());

    struct Case
    {
        const char *name;
        const char *display;
        int components;
    };
    // Each known constant maps to a display name and a component count. A name outside the table
    // that can still be created keeps the constant itself as its name. An unknown name gives
    // nullptr, a nil name throws, and wrapping a nil reference gives nullptr.
    const Case cases[] = {
        {"kCGColorSpaceSRGB", "sRGB IEC61966-2.1", 3},
        {"kCGColorSpaceGenericRGBLinear", "Apple Linear RGB", 3},
        {"kCGColorSpaceGenericGray", "Apple Gray", 1},
        {"kCGColorSpaceGenericCMYK", "Apple CMYK", 4},
        {"kCGColorSpaceAdobeRGB1998", "Adobe RGB", 3},
        {"kCGColorSpaceDisplayP3", "kCGColorSpaceDisplayP3", 3}, // outside the table: as it is
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto space =
            CGColorSpace::CreateWithName(std::make_shared<CFString>(QString::fromLatin1(c.name)));
        ASSERT_NE(space, nullptr);
        EXPECT_EQ(space->Name(), QString::fromLatin1(c.display));
        EXPECT_EQ(space->NumberOfComponents(), c.components);
    }
    EXPECT_EQ(CGColorSpace::CreateWithName(std::make_shared<CFString>(QStringLiteral("kNoSuch"))),
              nullptr);
    EXPECT_THROW(CGColorSpace::CreateWithName(nullptr), NilObjectException);
    EXPECT_EQ(CGColorSpace::Create(nullptr, true), nullptr);
}
