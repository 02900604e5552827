/*
 * Tests that CFBoolean wrappers share the platform's two Boolean constants and hold one reference
 * each. They also test that ConvertToBoolean reads nil and other types as false, and releases its
 * argument only when retain is false.
 */
#include "platform/cfboolean.h"
#include "platform/cfstring.h"

#include "os/cfvalues.h"

#include <gtest/gtest.h>

TEST(CFBoolean, WrappersShareTheTwoConstants)
{
    CFBoolean yes(true);
    CFBoolean alsoYes(true);
    CFBoolean no(false);
    EXPECT_TRUE(yes.BooleanValue());
    EXPECT_FALSE(no.BooleanValue());
    EXPECT_EQ(yes.Operator_Convert(), alsoYes.Operator_Convert());
    EXPECT_EQ(yes.Operator_Convert(), static_cast<CFTypeRef>(kCFBooleanTrue));
    EXPECT_NE(yes.Operator_Convert(), no.Operator_Convert());
}

TEST(CFBoolean, EachWrapperHoldsOneReferenceToTheConstant)
{
    // Counts are compared with a baseline because the shared constant has holders outside this
    // test.
    const CFIndex before = CFGetRetainCount(kCFBooleanTrue);
    {
        CFBoolean yes(true);
        EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), before + 1);
    }
    EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), before);
}

TEST(CFBoolean, ConvertToBooleanConsumesOnlyWithRetainFalse)
{
    EXPECT_FALSE(CFBoolean::ConvertToBoolean(nullptr, true));
    EXPECT_FALSE(CFBoolean::ConvertToBoolean(nullptr, false));
    EXPECT_EQ(CFBoolean::Create(nullptr, false), nullptr);
    const CFIndex before = CFGetRetainCount(kCFBooleanTrue);
    EXPECT_TRUE(CFBoolean::ConvertToBoolean(kCFBooleanTrue, true));
    EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), before);
    CFRetain(kCFBooleanTrue); // a copy the caller owns, such as a preference value
    // With retain false the conversion releases its argument, so the count is back at the baseline
    // only because of the CFRetain just before.
    EXPECT_TRUE(CFBoolean::ConvertToBoolean(kCFBooleanTrue, false));
    EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), before);
}

TEST(CFBoolean, AnotherTypeReadsAsFalse)
{
    CFString text("true");
    EXPECT_FALSE(CFBoolean::ConvertToBoolean(text.Handle(), true));
    EXPECT_FALSE(CFBoolean(nullptr, false).BooleanValue());
}
