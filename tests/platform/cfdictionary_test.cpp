/*
 * Exercises the dictionary wrapper from outside: setting, reading, removing and listing entries in
 * insertion order, converting to and from native dictionaries and collections, deep cloning, and
 * turning values into display text through an overridable hook. Every key comes from the key
 * helper as a new string wrapper, so each lookup tests matching by text and not by wrapper
 * identity. Readable swaps the display hook for a settable function plus a call counter, so tests
 * choose what the hook yields and see whether it ran. Opaque supplies a value of a type the deep
 * clone has no conversion for.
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
#include "framework/exceptions.h"
#include "framework/pair.h"
#include "os/cfconstants.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Two calls with the same text give distinct wrappers, so a later lookup only succeeds if the
// dictionary compares keys by content.
std::shared_ptr<CFString> key(const char *text)
{
    return std::make_shared<CFString>(text);
}

// A dictionary whose display hook is a function, counting its calls.
class Readable : public CFDictionary
{
public:
    // Left empty, the hook replaces nothing and reports false.
    std::function<void(std::shared_ptr<CFString> &, Variant &)> handler;
    int calls = 0;

    // Counts every call, with or without a handler, lets the handler rewrite key and value in
    // place, and returns true only when a handler is set.
    bool MakeReadable(std::shared_ptr<CFString> &k, Variant &value) override
    {
        ++calls;
        if (handler)
            handler(k, value);
        return bool(handler);
    }
};

// An object type no wrapper class and no native value stand for (like an image or a bundle).
class Opaque final : public os::Object
{
public:
    Opaque()
        : Object(os::registerType("TestOpaque"))
    {}
};

} // namespace

TEST(CFDictionary, AnEmptyMutableDictionaryTakesAndDropsEntries)
{
    CFDictionary d;
    EXPECT_TRUE(d.Mutable);
    EXPECT_EQ(d.Count(), 0);
    EXPECT_FALSE(d.HasKey(key("Make")));
    d.SetValue(key("Make"), std::make_shared<CFString>("Canon"));
    EXPECT_EQ(d.Count(), 1);
    // Retain true here because GetValue lends its reference and the conversion must not release
    // it.
    EXPECT_EQ(CFString::ConvertToString(d.GetValue(key("Make")), true), QStringLiteral("Canon"));
    d.Remove(key("Make"));
    // Removing a missing key is expected to be a no-op rather than an error.
    d.Remove(key("Make")); // absent: nothing happens
    EXPECT_EQ(d.Count(), 0);
    // A missing key reads as a null reference, not an exception.
    EXPECT_EQ(d.GetValue(key("Make")), nullptr);
    // Each of these four calls refuses a null key with NilObjectException, reads as well as
    // writes.
    EXPECT_THROW(d.HasKey(nullptr), NilObjectException);
    EXPECT_THROW(d.SetValue(nullptr, CFTypeRef(kCFBooleanTrue)), NilObjectException);
    EXPECT_THROW(d.GetValue(nullptr), NilObjectException);
    EXPECT_THROW(d.ReadableValue(std::shared_ptr<CFString>()), NilObjectException);
}

TEST(CFDictionary, AWrapperOverAReferenceIsNeverMarkedMutable)
{
    CFDictionary own;
    // Even though the underlying copy is mutable, a wrapper made over an existing reference
    // reports Mutable false, so the flag reflects how the wrapper was made and not the object.
    const std::shared_ptr<CFDictionary> over = CFDictionary::Create(own.CreateMutableCopy(), false);
    EXPECT_FALSE(over->Mutable);
    // A null reference yields no wrapper at all rather than an empty one.
    EXPECT_EQ(CFDictionary::Create(nullptr, false), nullptr);
}

TEST(CFDictionary, KeysAndDictionaryValueFollowInsertionOrder)
{
    CFDictionary d;
    d.SetValue(key("Orientation"), std::make_shared<CFNumber>(Variant(6)));
    d.SetValue(key("Make"), std::make_shared<CFString>("Nikon"));
    d.SetValue(key("Flash"), std::make_shared<CFBoolean>(false));
    // Positions are zero-based and follow the order of first insertion (Orientation, Make, Flash),
    // not key order.
    EXPECT_EQ(d.Key(0)->StringValue(), QStringLiteral("Orientation"));
    EXPECT_EQ(d.Key(2)->StringValue(), QStringLiteral("Flash"));
    // Position 3 is one past the last of three entries and gives null instead of throwing.
    EXPECT_EQ(d.Key(3), nullptr);
    EXPECT_EQ(d.Key(0)->RetainCount(), 2); // the wrapper's own reference and the dictionary's
    const std::shared_ptr<Dictionary> native = d.DictionaryValue();
    ASSERT_EQ(native->Count(), 3);
    // The native copy keeps the same order, so its position 1 holds the second key set.
    EXPECT_EQ(native->Key(1), Variant("Make"));
    EXPECT_EQ(native->Value("Orientation"), Variant(6));
    EXPECT_EQ(native->Value("Make"), Variant("Nikon"));
    EXPECT_EQ(native->Value("Flash"), Variant(false));
}

TEST(CFDictionary, GetkValueLooksTheKeyUpByItsConstantName)
{
    // Registers the symbol name against the key text, so the lookup below resolves to Software;
    // before that entry is set the lookup finds nothing.
    os::registerStringConstant("kCGImagePropertyTIFFSoftware", "Software");
    CFDictionary tiff;
    EXPECT_EQ(tiff.GetkValue("kCGImagePropertyTIFFSoftware"), nullptr);
    tiff.SetValue(key("Software"), std::make_shared<CFString>("Glarvin 1.0"));
    const CFTypeRef software = tiff.GetkValue("kCGImagePropertyTIFFSoftware");
    EXPECT_EQ(CFString::ConvertToString(software, true), QStringLiteral("Glarvin 1.0"));
    EXPECT_EQ(CFGetRetainCount(software), 1); // borrowed
    // An unregistered constant name gives null rather than throwing.
    EXPECT_EQ(tiff.GetkValue("kNoSuchSystemKey"), nullptr);
}

TEST(CFDictionary, ReadableValueOfAnAbsentKeyIsEmptyWithoutAskingTheHook)
{
    Readable d;
    d.handler = [](std::shared_ptr<CFString> &, Variant &value) {
        value = "x";
    };
    // An absent key yields empty text, and the counter stays at zero even though the handler would
    // have supplied x.
    EXPECT_EQ(d.ReadableValue(key("Missing")), QString());
    EXPECT_EQ(d.calls, 0);
}

TEST(CFDictionary, WithoutAHandlerTheValueStaysAWrapper)
{
    CFDictionary d;
    d.SetValue(key("ISO"), std::make_shared<CFNumber>(Variant(200)));
    // The indexed form returns a Pair of key and value; since the base hook replaces nothing, the
    // right side still holds the CFNumber wrapper.
    const std::shared_ptr<Pair> entry = d.ReadableValue(CFIndex(0));
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->Right().ObjectValue<CFNumber>(), nullptr); // no number formatting
    EXPECT_EQ(entry->Left().ObjectValue<CFString>()->StringValue(), QStringLiteral("ISO"));
    EXPECT_EQ(d.ReadableValue(CFIndex(1)), nullptr);
}

TEST(CFDictionary, ReadableValueFormatsWhatTheHandlerGives)
{
    struct Case
    {
        const char *what;
        Variant given;
        QString shown;
    };
    const auto list = [](std::initializer_list<Variant> items) {
        return Variant(std::make_shared<Collection>(items));
    };
    // Each case sets what the handler yields and the text expected back: 1.23456 rounds to four
    // places as 1.2346, -0.25 loses its leading zero as -.25, 0 shows as empty text, numeric text
    // 2.50 is reformatted to 2.5 while 1/250 stays, and list items are joined with a comma and
    // space, 0.12345 appearing as .123.
    const Case cases[] = {
        {"3", Variant(3), "3"},
        {"2.5", Variant(2.5), "2.5"},
        {"1.23456", Variant(1.23456), "1.2346"},
        {"-0.25", Variant(-0.25), "-.25"},
        {"0", Variant(0), ""},
        {"64-bit", Variant::fromInt64(5000000000LL), "5000000000"},
        {"text 2.50", Variant("2.50"), "2.5"},
        {"text 1/250", Variant("1/250"), "1/250"},
        {"list of numbers", list({Variant(1), Variant(2.5), Variant(0.12345)}), "1, 2.5, .123"},
        {"list of texts", list({Variant("a"), Variant("b")}), "a, b"},
        {"empty list", list({}), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Readable d;
        d.SetValue(key("FNumber"), std::make_shared<CFNumber>(Variant(8)));
        // Captures the case by reference; this is safe because the handler is only called during
        // this iteration.
        d.handler = [&](std::shared_ptr<CFString> &, Variant &value) {
            value = c.given;
        };
        EXPECT_EQ(d.ReadableValue(key("FNumber")), c.shown);
        // The indexed form must give the same text, wrapped as a Variant on the pair's right side.
        EXPECT_EQ(d.ReadableValue(CFIndex(0))->Right(), Variant(c.shown));
    }
}

TEST(CFDictionary, OnlyTheIndexedFormReturnsTheHandlersTitle)
{
    Readable d;
    d.SetValue(key("ExposureTime"), std::make_shared<CFNumber>(Variant(0.004)));
    d.handler = [](std::shared_ptr<CFString> &k, Variant &value) {
        k = std::make_shared<CFString>("Exposure Time");
        value = "1/250";
    };
    const std::shared_ptr<Pair> entry = d.ReadableValue(CFIndex(0));
    EXPECT_EQ(entry->Left().ObjectValue<CFString>()->StringValue(),
              QStringLiteral("Exposure Time"));
    EXPECT_EQ(entry->Right(), Variant("1/250"));
    // The key form returns only the formatted value; the title the handler set is visible only
    // through the indexed form.
    EXPECT_EQ(d.ReadableValue(key("ExposureTime")), QStringLiteral("1/250"));
}

TEST(CFDictionary, DeepCloneComesBackIdenticalAndIndependent)
{
    // Photo properties as a reader delivers them: nested groups, a list, binary data with zero
    // bytes, a 64-bit integer beyond 32 bits, a 32-bit float, a date.
    CFDictionary properties;
    auto exif = std::make_shared<CFDictionary>();
    exif->SetValue(key("MakerNote"), std::make_shared<CFData>(QByteArray("\x00\x01\x00\xFE", 4)));
    exif->SetValue(key("ShutterCount"),
                   std::make_shared<CFNumber>(Variant::fromInt64(5000000000LL)));
    exif->SetValue(key("FNumber"), std::make_shared<CFNumber>(Variant(2.8f)));
    exif->SetValue(key("ISOSpeedRatings"),
                   std::make_shared<CFArray>(
                       std::make_shared<Collection>(std::initializer_list<Variant>{Variant(100)})));
    auto gps = std::make_shared<CFDictionary>();
    gps->SetValue(key("Latitude"), std::make_shared<CFNumber>(Variant(52.52)));
    exif->SetValue(key("{GPS}"), gps);
    properties.SetValue(key("{Exif}"), exif);
    properties.SetValue(key("Orientation"), std::make_shared<CFNumber>(Variant(1)));
    properties.SetValue(key("HasAlpha"), std::make_shared<CFBoolean>(true));
    properties.SetValue(key("DateTime"), std::make_shared<CFDate>(Date(2026, 7, 1, 12, 30, 15)));

    // Retain false hands the clone's reference to the wrapper, which is why the count below is
    // exactly 1 and nothing is left over.
    const std::shared_ptr<CFDictionary> clone =
        CFDictionary::Create(properties.CreateMutableClone(), false);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->RetainCount(), 1);
    // CFEqual compares contents recursively, so this one check covers every nested group, the
    // bytes, the numbers and the date.
    EXPECT_TRUE(CFEqual(clone->Handle(), properties.Handle()));

    // GetValue lends its reference, so the wrapper retains it rather than taking it over.
    const auto clonedExif = CFDictionary::Create(clone->GetValue(key("{Exif}")), true);
    EXPECT_NE(clonedExif->Handle(), exif->Handle()); // a new group
    EXPECT_EQ(CFData::ConvertToString(clonedExif->GetValue(key("MakerNote")), true),
              QByteArray("\x00\x01\x00\xFE", 4));
    const auto shutter = static_cast<CFNumberRef>(clonedExif->GetValue(key("ShutterCount")));
    // 5000000000 exceeds the 32-bit maximum of 2147483647, so the clone must keep the 64-bit
    // stored type to keep the value.
    EXPECT_EQ(CFNumberGetType(shutter), kCFNumberSInt64Type);
    EXPECT_EQ(CFNumber(shutter, true).NumberValue(), Variant::fromInt64(5000000000LL));
    // The 32-bit float must not be widened to a double in the copy.
    EXPECT_EQ(CFNumberGetType(static_cast<CFNumberRef>(clonedExif->GetValue(key("FNumber")))),
              kCFNumberFloat32Type);
    EXPECT_EQ(CFGetTypeID(clone->GetValue(key("DateTime"))), CFDateGetTypeID());

    // The nested copies are mutable and changing them leaves the original alone.
    const auto clonedGps = CFDictionary::Create(clonedExif->GetValue(key("{GPS}")), true);
    // The cloned GPS group grows to two entries while the original keeps one, so nested
    // dictionaries were copied and not shared.
    clonedGps->SetValue(key("Altitude"), std::make_shared<CFNumber>(Variant(34.0)));
    EXPECT_EQ(clonedGps->Count(), 2);
    EXPECT_EQ(gps->Count(), 1);
    const auto clonedIso = CFArray::Create(clonedExif->GetValue(key("ISOSpeedRatings")), true);
    // Same check for the nested array: the clone gains an item while the original still has one.
    clonedIso->AddValue(std::make_shared<CFNumber>(Variant(200)));
    EXPECT_EQ(CFArray::Create(exif->GetValue(key("ISOSpeedRatings")), true)->Count(), 1);
}

TEST(CFDictionary, DeepCloneTurnsZonesIntoNamesAndRefusesOpaqueValues)
{
    CFDictionary d;
    CFStringRef zoneName = os::createString(QStringLiteral("Europe/Berlin"));
    d.SetValue(
        key("Zone"),
        CFTimeZone(CFTimeZoneCreateWithName(nullptr, zoneName, false), false).Operator_Convert());
    CFRelease(zoneName);
    const auto clone = CFDictionary::Create(d.CreateMutableClone(), false);
    // In the clone the time zone comes back as its name string.
    EXPECT_EQ(CFString::ConvertToString(clone->GetValue(key("Zone")), true),
              QStringLiteral("Europe/Berlin"));

    // An opaque value deep inside fails the whole copy, and nothing made so far leaks.
    auto inner = std::make_shared<CFDictionary>();
    inner->SetValue(key("Text"), std::make_shared<CFString>("kept"));
    inner->SetValue(key("Image"), std::make_shared<CFType>(new Opaque, false));
    d.SetValue(key("Inner"), inner);
    // The opaque value sits one level down, yet the outer call is the one that throws.
    EXPECT_THROW(d.CreateMutableClone(), NilObjectException);
}

TEST(CFDictionary, CreateWithDictionaryConvertsEveryValueOrFails)
{
    auto native = std::make_shared<Dictionary>();
    native->setValue("Name", "HDR");
    native->setValue(
        "Size",
        std::make_shared<Collection>(std::initializer_list<Variant>{Variant(10), Variant(20)}));
    auto nested = std::make_shared<Dictionary>();
    nested->setValue("Bytes", Variant::fromBytes(QByteArray("\x00\x7F", 2)));
    native->setValue("Nested", nested);
    // Converting back must restore each value: text, the two-item collection, and the nested
    // dictionary with its bytes, zero byte included.
    const std::shared_ptr<CFDictionary> d = CFDictionary::CreateWithDictionary(native);
    EXPECT_TRUE(d->Mutable);
    ASSERT_EQ(d->Count(), 3);
    const std::shared_ptr<Dictionary> back = d->DictionaryValue();
    EXPECT_EQ(back->Value("Name"), Variant("HDR"));
    // Collection items count from 1, so Item(2) is the second element, 20.
    EXPECT_EQ(back->Value("Size").ObjectValue<Collection>()->Item(2), Variant(20));
    EXPECT_EQ(back->Value("Nested").ObjectValue<Dictionary>()->Value("Bytes"),
              Variant::fromBytes(QByteArray("\x00\x7F", 2)));

    EXPECT_THROW(CFDictionary::CreateWithDictionary(nullptr), NilObjectException);
    // An empty Variant has no counterpart, so one such entry fails the whole conversion instead of
    // being skipped.
    native->setValue("Nothing", Variant());
    EXPECT_THROW(CFDictionary::CreateWithDictionary(native), NilObjectException);
}

TEST(CFDictionary, TextsSplitAndJoinOnDelimiters)
{
    struct SplitCase
    {
        QString text, delimiter;
        QStringList items;
    };
    // Pieces are trimmed of spaces (a, b ,c gives a, b, c), an empty delimiter leaves the text
    // whole, and two delimiters in a row give an empty piece between them.
    const SplitCase splits[] = {{"a, b ,c", ",", {"a", "b", "c"}},
                                {"a,b", "", {"a,b"}},
                                {"one", ";", {"one"}},
                                {"x;;y", ";", {"x", "", "y"}}};
    for (const SplitCase &c : splits) {
        SCOPED_TRACE(c.text.toStdString());
        const std::shared_ptr<Collection> items = CFDictionary::strToCol(c.text, c.delimiter);
        ASSERT_EQ(items->Count(), c.items.size());
        // Item is 1-based while QStringList is 0-based, hence i + 1.
        for (int i = 0; i < items->Count(); ++i)
            EXPECT_EQ(items->Item(i + 1).StringValue(), c.items[i]);
    }
    const auto ab = std::make_shared<Collection>(std::initializer_list<Variant>{"a", "b"});
    EXPECT_EQ(CFDictionary::strFromCollection(ab, "; "), QStringLiteral("a; b"));
    // An empty collection and a null one both give empty text rather than throwing.
    EXPECT_EQ(CFDictionary::strFromCollection(std::make_shared<Collection>(), "; "), QString());
    EXPECT_EQ(CFDictionary::strFromCollection(nullptr, "; "), QString());
}
