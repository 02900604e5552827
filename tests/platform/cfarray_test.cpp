/*
 * Tests for the CFArray wrapper: building it from a nil or filled Collection, adding values, the
 * system type each item becomes, and the conversion back to a Collection. Retain counts are
 * checked so that a value added through a wrapper stays alive in the array after the wrapper is
 * gone. A constructor that cannot convert an item throws NilObjectException.
 */
#include "platform/cfarray.h"
#include "platform/cfboolean.h"
#include "platform/cfnumber.h"
#include "platform/cfstring.h"

#include "framework/collection.h"
#include "framework/exceptions.h"

#include <gtest/gtest.h>

TEST(CFArray, ANilCollectionGivesAnEmptyArrayThatGrows)
{
    // Two null arguments still give a usable empty array that AddValue can grow.
    CFArray frame(nullptr, nullptr);
    EXPECT_EQ(frame.Count(), 0);
    for (int v : {10, 20, 300})
        frame.AddValue(std::make_shared<CFNumber>(Variant(v)));
    ASSERT_EQ(frame.Count(), 3);
    EXPECT_EQ(CFNumber::ConvertToInteger(frame.GetValue(2), true), 300);
    // With three values, index 3 is one past the end, and the test expects null rather than an
    // exception.
    EXPECT_EQ(frame.GetValue(3), nullptr);
    EXPECT_THROW(frame.AddValue(nullptr), NilObjectException);
}

TEST(CFArray, ItemsBecomeSystemObjectsInOrderAndComeBack)
{
    const auto items = std::make_shared<Collection>(
        std::initializer_list<Variant>{Variant(1), Variant("a"), Variant(true)});
    CFArray array(items);
    ASSERT_EQ(array.Count(), 3);
    EXPECT_EQ(CFGetTypeID(array.GetValue(0)), CFNumberGetTypeID());
    EXPECT_EQ(CFGetTypeID(array.GetValue(1)), CFStringGetTypeID());
    EXPECT_EQ(CFGetTypeID(array.GetValue(2)), CFBooleanGetTypeID());
    const std::shared_ptr<Collection> back = array.CollectionValue();
    ASSERT_EQ(back->Count(), 3);
    // Collection items count from 1 while array indexes count from 0, so array element 0 comes
    // back as Item(1).
    EXPECT_EQ(back->Item(1), Variant(1)); // element 0 is item 1
    EXPECT_EQ(back->Item(2), Variant("a"));
    EXPECT_EQ(back->Item(3), Variant(true));
}

TEST(CFArray, TheArrayKeepsAValueItsWrapperDropped)
{
    const std::shared_ptr<CFArray> array = CFArray::CreateMutable(0, nullptr);
    {
        auto text = std::make_shared<CFString>("kept");
        array->AddValue(text);
        // The count is 2: one reference for the wrapper and one taken by the array in AddValue.
        // When the block ends, only the wrapper's reference goes, which leaves the 1 checked
        // below.
        EXPECT_EQ(text->RetainCount(), 2);
    }
    EXPECT_EQ(CFGetRetainCount(array->GetValue(0)), 1);
    EXPECT_EQ(CFString::ConvertToString(array->GetValue(0), true), QStringLiteral("kept"));
}

TEST(CFArray, AnItemWithoutASystemFormFailsTheConstructor)
{
    // A wrapper inside a collection is no native value; the partial array must not leak.
    const auto items = std::make_shared<Collection>(std::initializer_list<Variant>{
        Variant("first"), Variant(std::make_shared<CFString>("wrapper"))});
    EXPECT_THROW(CFArray array(items), NilObjectException);
}

TEST(CFArray, ConvertToCollectionTellsNilFromEmpty)
{
    EXPECT_EQ(CFArray::ConvertToCollection(nullptr, true), nullptr);
    EXPECT_EQ(CFArray::Create(nullptr, true), nullptr);
    CFMutableArrayRef empty = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    const std::shared_ptr<Collection> none = CFArray::ConvertToCollection(empty, false);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Count(), 0);
    // A value of another type where an array was expected reads as an empty array.
    CFString text("not a list");
    EXPECT_EQ(CFArray::ConvertToCollection(text.Handle(), true)->Count(), 0);
}
