/*
 * Tests the MacRoman byte table and string creation, conversion and comparison. Strings are built
 * either from QString through os::createString or from bytes in a named encoding. They are read
 * back as QString through os::stringText, or as C strings through CFStringGetCString. The checks
 * confirm that each route refuses bytes or characters its encoding cannot hold, and that lengths
 * count UTF-16 units.
 */
#include "os/cfstrings.h"
#include "os/macroman.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QString textOf(CFStringRef s)
{
    return os::stringText(s);
}

} // namespace

TEST(MacRoman, HighBytesDecodeThroughTheTableAndEncodeBack)
{
    struct Case
    {
        unsigned char byte;
        char16_t unicode;
    };
    // Each pair is a byte and the code point it must decode to. The first checks that an ASCII
    // byte passes through unchanged; the rest sample the upper half.
    const Case cases[] = {{0x41, u'A'},
                          {0x80, 0x00C4},
                          {0x8E, 0x00E9},
                          {0xA5, 0x2022},
                          {0xCA, 0x00A0},
                          {0xDB, 0x20AC},
                          {0xF0, 0xF8FF},
                          {0xFF, 0x02C7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << int(c.byte));
        EXPECT_EQ(os::fromMacRoman(QByteArray(1, char(c.byte))), QString(QChar(c.unicode)));
    }
    QByteArray all;
    // All 256 bytes decode to exactly 256 characters, and encoding them back must give the same
    // bytes, so no two bytes map to the same character.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString decoded = os::fromMacRoman(all);
    ASSERT_EQ(decoded.size(), 256);
    QByteArray back;
    ASSERT_TRUE(os::toMacRoman(decoded, back));
    EXPECT_EQ(back, all);
    EXPECT_FALSE(os::toMacRoman(QStringLiteral("\u4E2D"), back)); // no MacRoman byte for it
}

TEST(CFStrings, BytesAreDecodedInTheirEncodingOrRefused)
{
    struct Case
    {
        const char *bytes;
        CFStringEncoding encoding;
        bool valid;
        QString text;
    };
    const Case cases[] = {
        {"\x8E", kCFStringEncodingMacRoman, true, QStringLiteral("\u00E9")},
        {"\xC3\xA9", kCFStringEncodingUTF8, true, QStringLiteral("\u00E9")},
        {"\xC3", kCFStringEncodingUTF8, false, QString()}, // cut sequence
        {"\xE9", kCFStringEncodingISOLatin1, true, QStringLiteral("\u00E9")},
        {"\xE9", kCFStringEncodingASCII, false, QString()},
        {"abc", 0x12345, false, QString()}, // unknown encoding
    };
    // For refused input the string is null. textOf must then give an empty QString and the release
    // must accept null, so one loop handles both outcomes.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        CFStringRef s = CFStringCreateWithCString(nullptr, c.bytes, c.encoding);
        EXPECT_EQ(s != nullptr, c.valid);
        EXPECT_EQ(textOf(s), c.text);
        CFRelease(s);
    }
}

TEST(CFStrings, CStringStopsAtTheFirstZeroButBytesKeepIt)
{
    // The literal holds an embedded zero, and the C-string constructor stops there, giving length
    // 2. CreateWithBytes takes an explicit count of 3 and keeps the zero as a character.
    CFStringRef cut = CFStringCreateWithCString(nullptr, "ab\0cd", kCFStringEncodingUTF8);
    EXPECT_EQ(CFStringGetLength(cut), 2);
    const std::uint8_t bytes[] = {'a', 0, 'b'};
    CFStringRef whole = CFStringCreateWithBytes(nullptr, bytes, 3, kCFStringEncodingUTF8, false);
    EXPECT_EQ(CFStringGetLength(whole), 3);
    CFRelease(cut);
    CFRelease(whole);
}

TEST(CFStrings, UTF8OutputFitsTheAdvertisedSizeAndFailsWhenTooSmall)
{
    // Two characters outside the BMP (two UTF-16 units each, four UTF-8 bytes each) and one accent.
    const QString text = QStringLiteral("\U0001F600\u00E9\U0001F4F7");
    CFStringRef s = os::createString(text);
    const CFIndex units = CFStringGetLength(s);
    // Length counts UTF-16 units: 2 + 1 + 2 = 5.
    EXPECT_EQ(units, 5);
    // The advertised maximum for 5 units must cover the 10 UTF-8 bytes actually needed (4 + 2 +
    // 4), and the buffer adds one byte for the terminating zero.
    const CFIndex max = CFStringGetMaximumSizeForEncoding(units, kCFStringEncodingUTF8);
    std::vector<char> buffer(static_cast<std::size_t>(max + 1), 'x');
    ASSERT_TRUE(CFStringGetCString(s, buffer.data(), max + 1, kCFStringEncodingUTF8));
    EXPECT_EQ(QString::fromUtf8(buffer.data()), text);
    EXPECT_EQ(std::strlen(buffer.data()), 10U);
    // Exactly the bytes plus the zero fits; one less does not, and leaves an empty buffer.
    EXPECT_TRUE(CFStringGetCString(s, buffer.data(), 11, kCFStringEncodingUTF8));
    EXPECT_FALSE(CFStringGetCString(s, buffer.data(), 10, kCFStringEncodingUTF8));
    // The failed call leaves a zero in the first byte, so a caller that ignores the result sees an
    // empty string rather than a cut one.
    EXPECT_EQ(buffer[0], '\0');
    // A character MacRoman cannot hold fails the conversion.
    EXPECT_FALSE(CFStringGetCString(s, buffer.data(), max + 1, kCFStringEncodingMacRoman));
    CFRelease(s);
}

TEST(CFStrings, CompareIsLiteralUnlessAskedToFoldCase)
{
    struct Case
    {
        const char *a, *b;
        CFStringCompareFlags flags;
        CFComparisonResult expected;
    };
    // Without flags, 'A' sorts before 'a', following code-unit order. The case-insensitive flag
    // makes them equal.
    const Case cases[] = {{"abc", "abd", 0, kCFCompareLessThan},
                          {"abd", "abc", 0, kCFCompareGreaterThan},
                          {"abc", "abc", 0, kCFCompareEqualTo},
                          {"A", "a", 0, kCFCompareLessThan},
                          {"A", "a", kCFCompareCaseInsensitive, kCFCompareEqualTo}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        CFStringRef a = os::createString(QString::fromUtf8(c.a));
        CFStringRef b = os::createString(QString::fromUtf8(c.b));
        EXPECT_EQ(CFStringCompare(a, b, c.flags), c.expected);
        CFRelease(a);
        CFRelease(b);
    }
}

TEST(CFStrings, EqualTextsAreEqualAndHashAlike)
{
    CFStringRef a = os::createString(QStringLiteral("Make"));
    CFStringRef b = CFStringCreateWithCString(nullptr, "Make", kCFStringEncodingASCII);
    // These are two separate objects holding the same text. Equality and hash go by content, which
    // is what lets either one find the other as a dictionary key.
    EXPECT_NE(static_cast<CFTypeRef>(a), static_cast<CFTypeRef>(b));
    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_EQ(CFHash(a), CFHash(b));
    // A string's description is its own text, returned as a new string that the caller releases.
    CFStringRef description = CFCopyDescription(a);
    EXPECT_EQ(textOf(description), QStringLiteral("Make"));
    CFRelease(description);
    CFRelease(a);
    CFRelease(b);
}
