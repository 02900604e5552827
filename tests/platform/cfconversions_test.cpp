/*
 * Tests conversions between system objects and Variant values. CreateCorrectCFType picks a wrapper
 * class by the object's type id, CreateWithVariant builds the matching system object from a
 * Variant, and CreateVariant turns a system object back into a native value. A test colour type is
 * added through a WrapperClass holding a name, a type id function and three conversion functions.
 * Nested dictionaries and collections convert at every depth, and round trips keep each Variant's
 * kind. The retain flag decides whether a conversion adds its own reference or takes over the
 * caller's.
 */
#include "platform/cfarray.h"
#include "platform/cfboolean.h"
#include "platform/cfdata.h"
#include "platform/cfdate.h"
#include "platform/cfdictionary.h"
#include "platform/cfnumber.h"
#include "platform/cfstring.h"
#include "platform/cftimezone.h"

#include "framework/collection.h"
#include "framework/dictionary.h"

#include <gtest/gtest.h>

namespace {

// A colour object and its wrapper class, as the imaging layer registers them at start-up.
class TestColourObject final : public os::Object
{
public:
    // Object receives the registered id, so CFGetTypeID on this object reports the test colour
    // type.
    explicit TestColourObject(const Color &c)
        : Object(typeId())
        , colour(c)
    {}
    // Ids from separate calls are compared across the tests, so the same name must give the same
    // id each time.
    static CFTypeID typeId() { return os::registerType("TestColour"); }
    Color colour;
};

class TestColour : public CFType
{
public:
    using CFType::CFType;
};

void registerTestColour()
{
    CFType::WrapperClass colour;
    colour.name = QStringLiteral("TestColour");
    colour.typeID = &TestColourObject::typeId;
    colour.wrap = [](CFTypeRef ref, bool retain) {
        return std::make_shared<TestColour>(ref, retain);
    };
    colour.toVariant = [](CFTypeRef ref) {
        // The cast depends on the wrapper class having been chosen by this type id, so only test
        // colour objects reach it.
        return Variant(static_cast<const TestColourObject *>(os::object(ref))->colour);
    };
    // Any kind other than Color gives nil. The new object is built from red, green and blue only,
    // so alpha is dropped, and its initial reference is handed to the wrapper with retain false,
    // which leaves a count of 1.
    colour.fromVariant = [](const Variant &value) -> std::shared_ptr<CFType> {
        if (value.Type() != Variant::Kind::Color)
            return nullptr;
        const Color c = value.ColorValue();
        return std::make_shared<TestColour>(
            new TestColourObject(Color(c.Red(), c.Green(), c.Blue())), false);
    };
    CFType::registerWrapperClass(colour);
}

// A type registered without a wrapper class, used to check the fallback to a plain CFType and that
// CreateVariant gives a null Variant for it.
class Opaque final : public os::Object
{
public:
    Opaque()
        : Object(os::registerType("TestOpaqueThing"))
    {}
};

} // namespace

TEST(CFConversions, CreateCorrectCFTypePicksTheClassByTypeId)
{
    registerTestColour();
    CFStringRef text = os::createString(QStringLiteral("t"));
    CFDateRef date = CFDateCreate(nullptr, 0);
    CFMutableDictionaryRef nested = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    CFTypeRef colour = new TestColourObject(Color(1, 2, 3));
    CFTypeRef opaque = new Opaque;

    // A non-null ObjectValue of the given class shows the wrapper is of that class.
    EXPECT_NE(CFType::CreateCorrectCFType(text, true).ObjectValue<CFString>(), nullptr);
    EXPECT_NE(CFType::CreateCorrectCFType(nested, true).ObjectValue<CFDictionary>(), nullptr);
    EXPECT_NE(CFType::CreateCorrectCFType(colour, true).ObjectValue<TestColour>(), nullptr);
    EXPECT_NE(CFType::CreateCorrectCFType(kCFBooleanFalse, true).ObjectValue<CFBoolean>(), nullptr);
    // Dates and types no class claims get a plain wrapper that still knows its type id.
    for (CFTypeRef plain : {CFTypeRef(date), opaque}) {
        const auto wrapper = CFType::CreateCorrectCFType(plain, true).ObjectValue<CFType>();
        ASSERT_NE(wrapper, nullptr);
        const CFType &object = *wrapper;
        // typeid of the dereferenced object gives its dynamic type, so this checks that no
        // subclass was chosen.
        EXPECT_EQ(typeid(object), typeid(CFType));
        EXPECT_EQ(wrapper->TypeID(), static_cast<qint32>(CFGetTypeID(plain)));
    }
    EXPECT_TRUE(CFType::CreateCorrectCFType(nullptr, true).IsNull());
    // Each object still holds only the reference from its creation, so every wrapper made with
    // retain true gave back what it added once its Variant was destroyed.
    for (CFTypeRef r : {CFTypeRef(text), CFTypeRef(date), CFTypeRef(nested), colour, opaque}) {
        EXPECT_EQ(CFGetRetainCount(r), 1);
        CFRelease(r);
    }
}

TEST(CFConversions, CreateCorrectCFTypeFollowsTheRetainFlag)
{
    CFStringRef text = os::createString(QStringLiteral("t"));
    {
        // With retain true the wrapper adds a reference (1 to 2) and drops it when the scope ends.
        // With retain false it takes over the reference from the CFRetain just before it, so the
        // count is 2 in both scopes and 1 after each.
        const Variant borrowed = CFType::CreateCorrectCFType(text, true);
        EXPECT_EQ(CFGetRetainCount(text), 2);
    }
    EXPECT_EQ(CFGetRetainCount(text), 1);
    CFRetain(text);
    {
        const Variant owned = CFType::CreateCorrectCFType(text, false);
        EXPECT_EQ(CFGetRetainCount(text), 2);
    }
    EXPECT_EQ(CFGetRetainCount(text), 1);
    CFRelease(text);
}

TEST(CFConversions, CreateWithVariantMakesTheMatchingSystemObject)
{
    registerTestColour();
    struct Case
    {
        const char *what;
        Variant value;
        CFTypeID type; // 0: no object
    };
    // "12" stays a string, since the Variant's kind decides and not what the text looks like. 1 <<
    // 40 does not fit in 32 bits and still gives a number, while a wrapper or nil gives no object.
    const Case cases[] = {
        {"text that reads as a number", Variant("12"), CFStringGetTypeID()},
        {"integer", Variant(12), CFNumberGetTypeID()},
        {"64-bit integer", Variant::fromInt64(1LL << 40), CFNumberGetTypeID()},
        {"Boolean", Variant(true), CFBooleanGetTypeID()},
        {"bytes", Variant::fromBytes(QByteArray("\x00\x01", 2)), CFDataGetTypeID()},
        {"date", Variant(Date(2026, 1, 2)), CFDateGetTypeID()},
        {"colour", Variant(Color(10, 20, 30, 40)), TestColourObject::typeId()},
        {"wrapper", Variant(std::make_shared<CFString>("w")), 0},
        {"nil", Variant(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::shared_ptr<CFType> made = CFType::CreateWithVariant(c.value);
        if (c.type == 0) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(CFGetTypeID(made->Handle()), c.type);
        if (c.type != CFBooleanGetTypeID()) { // the shared constants have other holders
            EXPECT_EQ(made->RetainCount(), 1);
        }
    }
    // A colour comes back opaque.
    const auto colour = CFType::CreateWithVariant(Variant(Color(10, 20, 30, 40)));
    // Alpha 40 goes in and 255 comes back, because fromVariant keeps only red, green and blue.
    EXPECT_EQ(CFType::CreateVariant(colour->Handle(), true).ColorValue().Alpha(), 255);
}

TEST(CFConversions, ContainersConvertToAnyDepth)
{
    auto inner = std::make_shared<Dictionary>();
    inner->setValue("Level", 2);
    auto outer = std::make_shared<Dictionary>();
    outer->setValue("Inner", inner);
    outer->setValue(
        "List",
        std::make_shared<Collection>(std::initializer_list<Variant>{
            "a", 1, std::make_shared<Collection>(std::initializer_list<Variant>{true})}));
    const std::shared_ptr<CFType> made = CFType::CreateWithVariant(Variant(outer));
    ASSERT_NE(made, nullptr);
    const auto d = CFDictionary::Create(made->Handle(), true);
    const auto innerSystem =
        CFDictionary::Create(d->GetValue(std::make_shared<CFString>("Inner")), true);
    ASSERT_NE(innerSystem, nullptr);
    EXPECT_EQ(CFNumber::ConvertToInteger(innerSystem->GetValue(std::make_shared<CFString>("Level")),
                                         true),
              2);
    const auto list = CFArray::Create(d->GetValue(std::make_shared<CFString>("List")), true);
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(CFGetTypeID(list->GetValue(0)), CFStringGetTypeID());
    EXPECT_EQ(CFGetTypeID(list->GetValue(1)), CFNumberGetTypeID());
    EXPECT_EQ(CFGetTypeID(list->GetValue(2)), CFArrayGetTypeID());

    const Variant back = CFType::CreateVariant(made->Handle(), true);
    const auto backList = back.ObjectValue<Dictionary>()->Value("List").ObjectValue<Collection>();
    // Item(3) of the list is the inner collection and Item(1) is its only value, since collections
    // count from 1.
    EXPECT_EQ(backList->Item(3).ObjectValue<Collection>()->Item(1), Variant(true));
}

TEST(CFConversions, CreateVariantGivesNativeValues)
{
    const std::uint8_t ab[] = {0x41, 0x42};
    CFDataRef data = CFDataCreate(nullptr, ab, 2);
    // Retain false takes over the reference CFDataCreate returned, so no release follows.
    const Variant bytes = CFType::CreateVariant(data, false);
    EXPECT_EQ(bytes.Type(), Variant::Kind::Bytes); // bytes stay bytes, never text
    EXPECT_EQ(bytes.BytesValue(), QByteArray("AB"));

    CFStringRef name = os::createString(QStringLiteral("Asia/Tokyo"));
    CFTimeZoneRef zone = CFTimeZoneCreateWithName(nullptr, name, false);
    // A time zone reads back as its name; it is passed with retain false, so that conversion
    // consumes the zone's reference.
    EXPECT_EQ(CFType::CreateVariant(zone, false), Variant("Asia/Tokyo"));
    CFRelease(name);

    EXPECT_TRUE(CFType::CreateVariant(nullptr, false).IsNull());
    EXPECT_TRUE(CFType::CreateVariant(nullptr, true).IsNull());
}

TEST(CFConversions, CreateVariantWithRetainFalseConsumesEveryType)
{
    CFStringRef text = os::createString(QStringLiteral("t"));
    CFTypeRef opaque = new Opaque;
    // For the string and for the unwrapped type alike, retain true leaves the count at 2 and
    // retain false drops the extra reference. This holds even though the second value converts to
    // a null Variant.
    for (CFTypeRef r : {CFTypeRef(text), opaque}) {
        CFRetain(r);
        ASSERT_EQ(CFGetRetainCount(r), 2);
        CFType::CreateVariant(r, true);
        EXPECT_EQ(CFGetRetainCount(r), 2);
        CFType::CreateVariant(r, false);
        EXPECT_EQ(CFGetRetainCount(r), 1);
    }
    EXPECT_TRUE(CFType::CreateVariant(opaque, true).IsNull());
    CFRelease(text);
    CFRelease(opaque);
}

TEST(CFConversions, RoundTripsKeepTheKind)
{
    const Variant values[] = {
        Variant("text"),
        Variant(7),
        Variant::fromInt64(-(1LL << 35)),
        Variant(2.5),
        Variant(true),
        Variant::fromBytes(QByteArray("\x00\xFF", 2)),
        Variant::fromBytes(QByteArray()),
        Variant(QString()),
        Variant(Date(2026, 12, 14, 8, 5, 9)),
    };
    for (const Variant &v : values) {
        SCOPED_TRACE(Variant::kindName(v.Type()));
        const std::shared_ptr<CFType> made = CFType::CreateWithVariant(v);
        ASSERT_NE(made, nullptr);
        const Variant back = CFType::CreateVariant(made->Handle(), true);
        // The kind is checked separately from equality, so a value that comes back as another kind
        // fails even if it compares equal.
        EXPECT_EQ(back.Type(), v.Type());
        EXPECT_EQ(back, v);
    }
}

// Inside containers, empty bytes still become a data element and a dictionary key, whereas
// CFData(QByteArray()) on its own makes no object.
TEST(CFConversions, EmptyBytesKeepTheirPlaceInContainers)
{
    const CFArray array(std::make_shared<Collection>(
        std::initializer_list<Variant>{Variant::fromBytes(QByteArray()), 5}));
    ASSERT_EQ(array.Count(), 2);
    EXPECT_EQ(CFGetTypeID(array.GetValue(0)), CFDataGetTypeID());
    EXPECT_EQ(CFNumber::ConvertToInteger(array.GetValue(1), true), 5);

    auto note = std::make_shared<Dictionary>();
    note->setValue("Note", Variant::fromBytes(QByteArray()));
    EXPECT_TRUE(
        CFDictionary::CreateWithDictionary(note)->HasKey(std::make_shared<CFString>("Note")));
}
