#include "platform/cfdictionary.h"
#include "platform/cfstring.h"
#include "platform/cftype.h"

#include "os/cfstrings.h"

#include <gtest/gtest.h>

namespace {

// An object type with a hash above 2^31, to see how Hash() hands it on.
class BigHash final : public os::Object
{
public:
    BigHash()
        : Object(os::registerType("TestBigHash"))
    {}
    CFHashCode hash() const override { return 0xFFFFFFFEU; }
};

// A fresh string with one reference, owned by the test.
CFStringRef freshString()
{
    return os::createString(QStringLiteral("owned"));
}

} // namespace

TEST(CFType, RetainFalseTakesOverTheCallersReference)
{
    CFStringRef s = freshString();
    CFRetain(s); // the test's own observer reference
    {
        CFType wrapper(s, false);
        EXPECT_EQ(CFGetRetainCount(s), 2);
    }
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);
}

TEST(CFType, RetainTrueAddsAReferenceAndGivesItBack)
{
    CFStringRef s = freshString();
    {
        CFType wrapper(s, true);
        EXPECT_EQ(wrapper.RetainCount(), 2);
        // Lending the handle changes nothing.
        EXPECT_EQ(wrapper.Operator_Convert(), static_cast<CFTypeRef>(s));
        EXPECT_EQ(wrapper.Operator_Convert(), wrapper.Handle());
        EXPECT_EQ(wrapper.RetainCount(), 2);
    }
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);
}

TEST(CFType, DescriptionIsANewOwnedStringEachTime)
{
    CFStringRef s = freshString();
    CFType wrapper(s, false);
    const std::shared_ptr<CFString> first = wrapper.Description();
    const std::shared_ptr<CFString> second = wrapper.Description();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->StringValue(), QStringLiteral("owned"));
    EXPECT_EQ(first->RetainCount(), 1); // only the wrapper owns it
    EXPECT_EQ(wrapper.RetainCount(), 1);
}

TEST(CFType, ANilReferenceGivesAValidEmptyWrapper)
{
    for (bool retain : {false, true}) {
        CFType wrapper(nullptr, retain);
        EXPECT_EQ(wrapper.Handle(), nullptr);
        EXPECT_EQ(wrapper.RetainCount(), 0);
        EXPECT_EQ(wrapper.TypeID(), 0);
        EXPECT_EQ(wrapper.Hash(), 0);
        ASSERT_NE(wrapper.Description(), nullptr);
        EXPECT_EQ(wrapper.Description()->Handle(), nullptr);
    }
}

TEST(CFType, TypeIDAndHashComeFromTheObject)
{
    CFDictionary dictionary;
    EXPECT_EQ(dictionary.TypeID(), CFDictionary::CFDictionaryGetTypeID());
    CFType big(new BigHash, false);
    EXPECT_EQ(big.Hash(), -2); // the unsigned code bit for bit
    EXPECT_EQ(big.TypeID(), static_cast<qint32>(os::registerType("TestBigHash")));
}
