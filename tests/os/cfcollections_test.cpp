/*
 * Exercises the arrays and dictionaries from os/cfcollections. The tests cover how the containers
 * count references to their members, what they do with indexes outside their bounds, how immutable
 * instances ignore mutation, and how dictionaries order, replace, remove, copy and compare
 * entries. Each test builds its objects with the create functions or the str helper, checks retain
 * counts or contents, and releases every reference it took. Key order is read back through
 * keyTexts, so the order checks assert that enumeration follows insertion order.
 */
#include "os/cfcollections.h"
#include "os/cfstrings.h"
#include "os/cfvalues.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <vector>

namespace {

// Returns a new string that starts with a retain count of 1 for the caller, so each call needs a
// matching CFRelease.
CFStringRef str(const char *text)
{
    return os::createString(QString::fromUtf8(text));
}

// Sizes a buffer from the entry count and lets the dictionary fill in its keys, passing null for
// the values since only keys are compared. It then converts each key to text in the order the
// dictionary hands them out.
QStringList keyTexts(CFDictionaryRef d)
{
    std::vector<const void *> keys(static_cast<std::size_t>(CFDictionaryGetCount(d)));
    CFDictionaryGetKeysAndValues(d, keys.data(), nullptr);
    QStringList texts;
    for (const void *k : keys)
        texts << os::stringText(k);
    return texts;
}

} // namespace

TEST(CFArrays, HoldTheirOwnReferences)
{
    CFStringRef a = str("a");
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(array, a);
    CFArrayAppendValue(array, a);
    // Each append retains the string, so two appends of the same object take its count from 1 to
    // 3.
    EXPECT_EQ(CFGetRetainCount(a), 3);
    // Removing one of the two slots releases once, leaving 2.
    CFArrayRemoveValueAtIndex(array, 0);
    EXPECT_EQ(CFGetRetainCount(a), 2);
    // The copy retains the element again for its own slot (count 3), so releasing both containers
    // brings it back to the caller's single reference, 1.
    CFArrayRef copy = CFArrayCreateCopy(nullptr, array);
    EXPECT_EQ(CFGetRetainCount(a), 3);
    CFRelease(array);
    CFRelease(copy);
    EXPECT_EQ(CFGetRetainCount(a), 1);
    CFRelease(a);
}

TEST(CFArrays, PositionsOutsideTheArrayAreSafe)
{
    // Null callbacks are used here, so only the boolean constants go in, and no element's lifetime
    // depends on the array.
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, nullptr);
    CFArrayAppendValue(array, kCFBooleanTrue);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 0), kCFBooleanTrue);
    // A read at index count, or at a negative index, gives null.
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);
    // Removing at index 5 of a one-element array is ignored, so the count is still 1 before the
    // two inserts.
    CFArrayRemoveValueAtIndex(array, 5);
    CFArrayInsertValueAtIndex(array, 0, kCFBooleanFalse);
    // After both inserts the array is False, True, False, which the count of 3 and the checks at 0
    // and 2 confirm.
    CFArrayInsertValueAtIndex(array, 99, kCFBooleanFalse); // appends
    ASSERT_EQ(CFArrayGetCount(array), 3);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 0), kCFBooleanFalse);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), kCFBooleanFalse);
    // The result of CFArrayCreateCopy is immutable, so the append through a cast-away const
    // pointer must leave its count at 3.
    CFArrayRef fixed = CFArrayCreateCopy(nullptr, array);
    CFArrayAppendValue(const_cast<CFMutableArrayRef>(fixed), kCFBooleanTrue);
    EXPECT_EQ(CFArrayGetCount(fixed), 3);
    CFRelease(fixed);
    CFRelease(array);
}

TEST(CFDictionaries, EnumerateInInsertionOrderThroughReplaceAndRemove)
{
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (const char *k : {"Make", "Model", "Orientation", "Software"}) {
        CFStringRef key = str(k);
        CFDictionarySetValue(d, key, kCFBooleanTrue);
        CFRelease(key);
    }
    CFStringRef model = str("Model");
    CFDictionarySetValue(d, model, kCFBooleanFalse); // keeps its place
    // Replacing a value does not move its key, so the order still matches the insertion loop
    // above.
    EXPECT_EQ(keyTexts(d), QStringList({"Make", "Model", "Orientation", "Software"}));
    EXPECT_EQ(CFDictionaryGetValue(d, model), kCFBooleanFalse);

    CFStringRef make = str("Make");
    // Removing the first key shifts every later key one place forward in the enumeration order.
    CFDictionaryRemoveValue(d, make);
    EXPECT_EQ(keyTexts(d), QStringList({"Model", "Orientation", "Software"}));
    // Every remaining key is still found after the gap closed.
    for (const char *k : {"Model", "Orientation", "Software"}) {
        CFStringRef key = str(k);
        EXPECT_TRUE(CFDictionaryContainsKey(d, key)) << k;
        CFRelease(key);
    }
    EXPECT_FALSE(CFDictionaryContainsKey(d, make));
    // AddValue inserts only when the key is absent. Make returns at the end of the order, not in
    // its old first place, and Model keeps False.
    CFDictionaryAddValue(d, make, kCFBooleanTrue);
    CFDictionaryAddValue(d, model, kCFBooleanTrue); // present: unchanged
    EXPECT_EQ(keyTexts(d), QStringList({"Model", "Orientation", "Software", "Make"}));
    EXPECT_EQ(CFDictionaryGetValue(d, model), kCFBooleanFalse);
    CFRelease(make);
    CFRelease(model);
    CFRelease(d);
}

TEST(CFDictionaries, RetainKeysAndValuesAndReleaseThemWhenReplacedOrFreed)
{
    CFStringRef key = str("k");
    CFStringRef first = str("first");
    CFStringRef second = str("second");
    // The dictionary is created with null callbacks, yet the checks below expect it to retain both
    // key and value and to release a replaced value.
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    CFDictionarySetValue(d, key, first);
    EXPECT_EQ(CFGetRetainCount(key), 2);
    EXPECT_EQ(CFGetRetainCount(first), 2);
    // Replacing the value releases first from 2 back to 1 and retains second from 1 to 2.
    CFDictionarySetValue(d, key, second);
    EXPECT_EQ(CFGetRetainCount(first), 1);
    EXPECT_EQ(CFGetRetainCount(second), 2);
    CFDictionaryRef copy = CFDictionaryCreateCopy(nullptr, d); // shares the value
    EXPECT_EQ(CFGetRetainCount(second), 3);
    CFRelease(d);
    CFRelease(copy);
    // After both dictionaries are gone, key and second are each back to the caller's single
    // reference.
    EXPECT_EQ(CFGetRetainCount(key), 1);
    EXPECT_EQ(CFGetRetainCount(second), 1);
    for (CFStringRef s : {key, first, second})
        CFRelease(s);
}

TEST(CFDictionaries, MutableCopyTakesEntriesBeyondItsCapacityAndImmutableOnesRefuse)
{
    CFStringRef a = str("a");
    CFStringRef b = str("b");
    const void *keys[] = {a};
    const void *values[] = {kCFBooleanTrue};
    // An immutable one-entry dictionary. The set through a cast pointer below must leave its count
    // at 1.
    CFDictionaryRef fixed = CFDictionaryCreate(nullptr, keys, values, 1, nullptr, nullptr);
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(fixed), b, kCFBooleanTrue);
    EXPECT_EQ(CFDictionaryGetCount(fixed), 1);
    // The copy's capacity of 1 is already used by the copied entry, yet the next set still adds a
    // second entry, so capacity does not cap the size.
    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 1, fixed);
    CFDictionarySetValue(copy, b, kCFBooleanFalse);
    EXPECT_EQ(CFDictionaryGetCount(copy), 2);
    EXPECT_TRUE(CFEqual(copy, copy));
    // CFEqual compares contents and ignores mutability: once b is removed, the mutable copy equals
    // the immutable source.
    EXPECT_FALSE(CFEqual(copy, fixed));
    CFDictionaryRemoveValue(copy, b);
    EXPECT_TRUE(CFEqual(copy, fixed));
    CFTypeRef found = nullptr;
    // The return value reports presence, and the value itself comes back through the out pointer.
    EXPECT_TRUE(CFDictionaryGetValueIfPresent(copy, a, &found));
    EXPECT_EQ(found, kCFBooleanTrue);
    for (CFTypeRef r : {CFTypeRef(fixed), CFTypeRef(copy), CFTypeRef(a), CFTypeRef(b)})
        CFRelease(r);
}

TEST(CFDictionaries, NumberKeysMatchAcrossNumberTypes)
{
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    CFNumberRef integer = os::createNumber(std::int64_t(1));
    CFNumberRef real = os::createNumber(1.0);
    CFDictionarySetValue(d, integer, kCFBooleanTrue);
    // A key stored as integer 1 is found by a lookup with double 1.0, so hashing and equality go
    // by numeric value, not by storage type.
    EXPECT_EQ(CFDictionaryGetValue(d, real), kCFBooleanTrue);
    CFRelease(integer);
    CFRelease(real);
    CFRelease(d);
}
