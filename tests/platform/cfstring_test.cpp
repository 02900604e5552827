/*
 * Pins how the string wrapper converts between Qt text and system strings: empty text still gives
 * a handle, text and bytes are cut at the first zero, untagged bytes are read as MacRoman while
 * tagged bytes follow their tag, invalid bytes give no handle, and characters beyond the Basic
 * Multilingual Plane come back whole. It also checks that Compare orders literally and that the
 * retain flag of the factories decides who keeps a reference.
 */
#include "platform/cfstring.h"

#include "framework/exceptions.h"
#include "os/cfvalues.h"

#include <gtest/gtest.h>

TEST(CFString, EmptyTextIsAValidEmptyString)
{
    CFString empty(QString{});
    EXPECT_NE(empty.Handle(), nullptr);
    EXPECT_EQ(empty.StringValue(), QString());
}

TEST(CFString, TextStopsAtTheFirstZero)
{
    CFString fromText(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"));
    EXPECT_EQ(fromText.StringValue(), QStringLiteral("ab"));
    CFString fromBytes(QByteArray("ab\0cd", 5));
    EXPECT_EQ(fromBytes.StringValue(), QStringLiteral("ab"));
}

TEST(CFString, UntaggedBytesAreMacRomanAndComeBackAsUTF8)
{
    CFString accent(QByteArray("\x8E"));
    EXPECT_EQ(accent.StringValue(), QStringLiteral("\u00E9"));
    EXPECT_EQ(accent.StringValue().toUtf8(), QByteArray("\xC3\xA9"));
    CFString tagged(QByteArray("\xC3\xA9"), kCFStringEncodingUTF8);
    EXPECT_EQ(tagged.StringValue(), QStringLiteral("\u00E9"));
}

TEST(CFString, BytesInvalidInTheirEncodingLeaveNoHandle)
{
    CFString broken(QByteArray("\xC3"), kCFStringEncodingUTF8);
    EXPECT_EQ(broken.Handle(), nullptr);
    // With no handle the text reads as empty instead of failing.
    EXPECT_EQ(broken.StringValue(), QString());
}

TEST(CFString, CharactersOutsideTheBMPComeBackWhole)
{
    const QString text = QStringLiteral("\U0001F4F7 HDR \U0001F305");
    CFString s(text);
    EXPECT_EQ(s.StringValue(), text);
    EXPECT_EQ(s.StringValue().size(), text.size()); // no trailing zeros
}

TEST(CFString, CompareIsLiteral)
{
    struct Case
    {
        const char *a, *b;
        int expected;
    };
    const Case cases[] = {
        {"abc", "abd", -1}, {"abd", "abc", 1}, {"same", "same", 0}, {"A", "a", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(CFString(c.a).Compare(std::make_shared<CFString>(c.b)), c.expected);
    }
    EXPECT_THROW(CFString("a").Compare(nullptr), NilObjectException);
}

TEST(CFString, FactoriesFollowTheRetainFlag)
{
    EXPECT_EQ(CFString::Create(nullptr, true), nullptr);
    EXPECT_EQ(CFString::ConvertToString(nullptr, false), QString());
    CFStringRef s = os::createString(QStringLiteral("borrowed"));
    EXPECT_EQ(CFString::ConvertToString(s, true), QStringLiteral("borrowed"));
    // Retain true leaves the caller's single reference untouched.
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRetain(s);
    EXPECT_EQ(CFString::ConvertToString(s, false), QStringLiteral("borrowed"));
    EXPECT_EQ(CFGetRetainCount(s), 1); // the extra reference was given up
    {
        const auto wrapper = CFString::Create(s, true);
        // A wrapper made with retain true adds one reference and gives it back when it goes out of
        // scope.
        EXPECT_EQ(CFGetRetainCount(s), 2);
    }
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);
}

TEST(CFString, AReferenceOfAnotherTypeReadsAsEmptyText)
{
    EXPECT_EQ(CFString::ConvertToString(kCFBooleanTrue, true), QString());
}
