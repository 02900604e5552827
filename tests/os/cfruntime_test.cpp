/*
 * Checks the object runtime shared by every CF type. The tests cover reference counting through
 * creation, retain and release, tolerance of null references, the registry that maps type names to
 * ids, exact counting under concurrent use, named constants that stray releases cannot free, and
 * typed accessors handed an object of another type. Probe is a minimal os::Object subclass whose
 * destructor sets a flag owned by the test, which lets a test see the exact release that deletes
 * an object. Constants are looked up by name in two ways: constantNamed returns the object, and
 * dataPointerForName returns the address of the variable or table behind the name.
 */
#include "os/corefoundation.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// An object that records its own deletion.
class Probe final : public os::Object
{
public:
    // Asks the registry for the TestProbe id, which returns the same id for every Probe since a
    // name maps to a single id.
    explicit Probe(bool *deleted)
        : Object(os::registerType("TestProbe"))
        , m_deleted(deleted)
    {}
    // Writes through the pointer given at construction, so the flag must outlive the Probe.
    ~Probe() override { *m_deleted = true; }

private:
    bool *m_deleted;
};

} // namespace

TEST(CFRuntime, LastReleaseDeletesAndNotBefore)
{
    bool deleted = false;
    // A new object starts at count 1, owned by its creator, with no retain needed.
    CFTypeRef probe = new Probe(&deleted);
    EXPECT_EQ(CFGetRetainCount(probe), 1);
    EXPECT_EQ(CFRetain(probe), probe);
    EXPECT_EQ(CFGetRetainCount(probe), 2);
    // Going from 2 to 1 must not delete. Only the release that reaches zero runs the destructor.
    CFRelease(probe);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(CFGetRetainCount(probe), 1);
    CFRelease(probe);
    EXPECT_TRUE(deleted);
}

TEST(CFRuntime, NullReferencesAreHarmless)
{
    EXPECT_EQ(CFRetain(nullptr), nullptr);
    CFRelease(nullptr);
    // With null, the count reads 0, the type id reads as not-a-type and the hash reads 0, instead
    // of failing.
    EXPECT_EQ(CFGetRetainCount(nullptr), 0);
    EXPECT_EQ(CFGetTypeID(nullptr), kCFNotATypeID);
    EXPECT_EQ(CFHash(nullptr), 0U);
    EXPECT_EQ(CFCopyDescription(nullptr), nullptr);
    // Two nulls compare equal, while null against a real object is unequal.
    EXPECT_TRUE(CFEqual(nullptr, nullptr));
    EXPECT_FALSE(CFEqual(kCFBooleanTrue, nullptr));
}

TEST(CFRuntime, TypeRegistryGivesOneIdPerName)
{
    const CFTypeID colour = os::registerType("TestColour");
    const CFTypeID font = os::registerType("TestFont");
    EXPECT_NE(colour, font);
    // Registering a name again returns its existing id instead of issuing a new one.
    EXPECT_EQ(os::registerType("TestColour"), colour);
    for (CFTypeID builtin : {CFStringGetTypeID(),
                             CFNumberGetTypeID(),
                             CFBooleanGetTypeID(),
                             CFDataGetTypeID(),
                             CFArrayGetTypeID(),
                             CFDictionaryGetTypeID(),
                             CFDateGetTypeID(),
                             CFTimeZoneGetTypeID()}) {
        EXPECT_NE(builtin, colour);
        EXPECT_NE(builtin, font);
    }
    EXPECT_EQ(os::typeName(colour), QStringLiteral("TestColour"));
    EXPECT_EQ(os::typeName(CFDictionaryGetTypeID()), QStringLiteral("CFDictionary"));
    // An id the test never registered has an empty name.
    EXPECT_TRUE(os::typeName(99999).isEmpty());
}

TEST(CFRuntime, CountsAreExactUnderConcurrentRetainAndRelease)
{
    CFStringRef shared = os::createString(QStringLiteral("shared"));
    std::vector<std::thread> threads;
    // Eight threads each run 20000 balanced retain/release pairs. If the updates raced, the final
    // count would drift away from 1 or the string could be freed while still in use.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; ++i) {
                CFRetain(shared);
                CFRelease(shared);
            }
        });
    // Joining every thread before the check ensures all pairs have finished.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(CFGetRetainCount(shared), 1);
    CFRelease(shared);
}

TEST(CFConstants, BooleansCountUpAndDownButAreNeverFreed)
{
    // The count is compared against its own starting value, because other code may already hold
    // references to the constant.
    const CFIndex before = CFGetRetainCount(kCFBooleanTrue);
    CFRetain(kCFBooleanTrue);
    EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), before + 1);
    CFRelease(kCFBooleanTrue);
    EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), before);
    // Releases the program does not own cannot free the constant.
    for (int i = 0; i < 5; ++i)
        CFRelease(kCFBooleanFalse);
    // The only requirement is that the count stays at 1 or above, however many extra releases were
    // made.
    EXPECT_GE(CFGetRetainCount(kCFBooleanFalse), 1);
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_EQ(os::constantNamed("kCFBooleanTrue"), kCFBooleanTrue);
}

TEST(CFConstants, RegisteredStringsAreFoundByName)
{
    // Creates the string once and binds it to the name, and constantNamed then returns that same
    // object.
    CFStringRef key = os::registerStringConstant("kTestPropertyExifDictionary", "{Exif}");
    EXPECT_EQ(os::stringText(key), QStringLiteral("{Exif}"));
    EXPECT_EQ(os::constantNamed("kTestPropertyExifDictionary"), key);
    // The data pointer is the address of the variable holding the constant.
    const auto *slot =
        static_cast<const CFTypeRef *>(os::dataPointerForName("kTestPropertyExifDictionary"));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, key);
    // A second registration keeps the first.
    EXPECT_EQ(os::registerStringConstant("kTestPropertyExifDictionary", "{Exif}"), key);
    // Unregistered names give null from both lookups.
    EXPECT_EQ(os::constantNamed("kNoSuchConstant"), nullptr);
    EXPECT_EQ(os::dataPointerForName("kNoSuchConstant"), nullptr);
    EXPECT_EQ(os::constantNamed(""), nullptr);
}

TEST(CFConstants, CallbackTablesAreDataSymbolsNotObjects)
{
    // Looking up a callback table by name gives the address of the program's own table.
    // constantNamed returns null for these tables because they are not objects.
    EXPECT_EQ(os::dataPointerForName("kCFTypeArrayCallBacks"), &kCFTypeArrayCallBacks);
    EXPECT_EQ(os::dataPointerForName("kCFTypeDictionaryKeyCallBacks"),
              &kCFTypeDictionaryKeyCallBacks);
    EXPECT_EQ(os::dataPointerForName("kCFTypeDictionaryValueCallBacks"),
              &kCFTypeDictionaryValueCallBacks);
    EXPECT_EQ(os::constantNamed("kCFTypeArrayCallBacks"), nullptr);
}

TEST(CFConstants, ObjectConstantsSurviveTheirCreatorsRelease)
{
    // The registry takes the object it is handed; the name may already be registered by an earlier
    // run of this test in the same process, and then the first object stays the constant.
    const CFTypeRef kept =
        os::registerObjectConstant("kTestSeven", os::createNumber(std::int64_t(7)));
    ASSERT_NE(kept, nullptr);
    CFRelease(kept); // releases by callers that never owned it cannot free a constant
    CFRelease(kept);
    EXPECT_EQ(os::constantNamed("kTestSeven"), kept);
    std::int64_t value = 0;
    // Read as SInt64 the constant gives back exactly 7, so the read reports success.
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(kept), kCFNumberSInt64Type, &value));
    EXPECT_EQ(value, 7);

    // A second registration of the name keeps the first object and lets go of the one handed in.
    const CFTypeRef other = os::createNumber(std::int64_t(8));
    // The extra retain lets the test watch the count. Registration lets go of the handed-in object
    // once, taking it from 2 to 1, and the final release frees it.
    CFRetain(other);
    EXPECT_EQ(os::registerObjectConstant("kTestSeven", other), kept);
    EXPECT_EQ(CFGetRetainCount(other), 1);
    CFRelease(other);
}

TEST(CFRuntime, TypedFunctionsIgnoreObjectsOfAnotherType)
{
    // A reader handed a value of an unexpected type gets the empty answer, never a crash.
    CFStringRef text = os::createString(QStringLiteral("not a container"));
    // The casts only relabel the pointer. Each accessor below is expected to notice that the
    // object is a string and give its empty answer: 0, null, false or 0.0.
    const auto *asArray = reinterpret_cast<CFArrayRef>(text);
    const auto *asDictionary = reinterpret_cast<CFDictionaryRef>(text);
    EXPECT_EQ(CFArrayGetCount(asArray), 0);
    EXPECT_EQ(CFArrayGetValueAtIndex(asArray, 0), nullptr);
    // Appending to the non-array must leave the string as it is.
    CFArrayAppendValue(const_cast<CFMutableArrayRef>(asArray), kCFBooleanTrue);
    EXPECT_EQ(CFDictionaryGetCount(asDictionary), 0);
    EXPECT_EQ(CFDictionaryGetValue(asDictionary, text), nullptr);
    EXPECT_EQ(CFDataGetLength(reinterpret_cast<CFDataRef>(text)), 0);
    EXPECT_EQ(CFDateGetAbsoluteTime(reinterpret_cast<CFDateRef>(text)), 0.0);
    EXPECT_EQ(CFTimeZoneGetName(reinterpret_cast<CFTimeZoneRef>(text)), nullptr);
    EXPECT_FALSE(CFBooleanGetValue(reinterpret_cast<CFBooleanRef>(text)));
    std::int32_t i = 1;
    EXPECT_FALSE(CFNumberGetValue(reinterpret_cast<CFNumberRef>(text), kCFNumberSInt32Type, &i));
    EXPECT_EQ(CFStringGetLength(reinterpret_cast<CFStringRef>(kCFBooleanTrue)), 0);
    // None of the calls above kept a reference to the string, so one release frees it.
    EXPECT_EQ(CFGetRetainCount(text), 1);
    CFRelease(text);
}
