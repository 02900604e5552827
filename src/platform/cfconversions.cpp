// The conversions between native values and system objects (CFType's shared operations).

#include "platform/cftype.h"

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

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

// Registry of wrapper classes added by other layers; the shared mutex lets lookups run side by
// side while registration takes it exclusively.
struct WrapperClasses
{
    std::shared_mutex mutex;
    std::vector<CFType::WrapperClass> classes;
};

WrapperClasses &wrapperClasses()
{
    // A function-local static is built on first use, so a registration made during another file's
    // static initialisation still finds the registry ready.
    static WrapperClasses registry;
    return registry;
}

// A copy of the registered class whose type id is type, if any (copied so no lock is held while
// its functions run: they may convert nested values).
bool findClass(CFTypeID type, CFType::WrapperClass &out)
{
    WrapperClasses &r = wrapperClasses();
    std::shared_lock lock(r.mutex);
    for (const CFType::WrapperClass &c : r.classes) {
        // A class without a typeID function is skipped; when several classes match, the first
        // registered one wins.
        if (c.typeID && c.typeID() == type) {
            out = c;
            return true;
        }
    }
    return false;
}

// The class list is copied under the shared lock, then each class's fromVariant is tried in
// registration order and the first non-null wrapper wins; nullptr when no class claims the value.
std::shared_ptr<CFType> fromRegistered(const Variant &value)
{
    std::vector<CFType::WrapperClass> classes;
    {
        WrapperClasses &r = wrapperClasses();
        std::shared_lock lock(r.mutex);
        classes = r.classes;
    }
    for (const CFType::WrapperClass &c : classes)
        if (c.fromVariant)
            if (auto wrapper = c.fromVariant(value))
                return wrapper;
    return nullptr;
}

template<class T> std::shared_ptr<CFType> wrap(CFTypeRef ref, bool retain)
{
    return std::make_shared<T>(ref, retain);
}

} // namespace

// A class whose name is already registered is replaced in place, keeping its position in the
// search order; a new name is appended, so it is tried after all earlier classes.
void CFType::registerWrapperClass(const WrapperClass &wrapperClass)
{
    WrapperClasses &r = wrapperClasses();
    std::unique_lock lock(r.mutex);
    for (WrapperClass &c : r.classes) {
        if (c.name == wrapperClass.name) {
            c = wrapperClass;
            return;
        }
    }
    r.classes.push_back(wrapperClass);
}

// Built-in system types are matched first, then registered classes, then a plain CFType wrapper;
// the retain flag is passed unchanged to whichever wrapper is made, and a null ref gives a nil
// Variant.
Variant CFType::CreateCorrectCFType(CFTypeRef ref, bool retain)
{
    if (!ref)
        return Variant();
    const CFTypeID t = CFGetTypeID(ref);
    if (t == ::CFStringGetTypeID())
        return Variant(wrap<CFString>(ref, retain));
    if (t == ::CFDataGetTypeID())
        return Variant(wrap<CFData>(ref, retain));
    if (t == ::CFNumberGetTypeID())
        return Variant(wrap<CFNumber>(ref, retain));
    if (t == ::CFTimeZoneGetTypeID())
        return Variant(wrap<CFTimeZone>(ref, retain));
    if (t == ::CFBooleanGetTypeID())
        return Variant(wrap<CFBoolean>(ref, retain));
    if (t == ::CFDictionaryGetTypeID())
        return Variant(wrap<CFDictionary>(ref, retain));
    if (t == ::CFArrayGetTypeID())
        return Variant(wrap<CFArray>(ref, retain));
    // A registered class without a wrap function counts as no match.
    WrapperClass registered;
    if (findClass(t, registered) && registered.wrap)
        return Variant(registered.wrap(ref, retain));
    // Dates and every type no class claims.
    return Variant(wrap<CFType>(ref, retain));
}

// Converts a native value into a new wrapper: scalars map to fixed wrapper classes, Nil gives
// nullptr, and colours and unknown objects go to the registered classes. Dictionaries are tried
// before collections.
std::shared_ptr<CFType> CFType::CreateWithVariant(const Variant &value)
{
    switch (value.Type()) {
    case Variant::Kind::Nil:
        return nullptr;
    case Variant::Kind::Boolean:
        return std::make_shared<CFBoolean>(value.BooleanValue());
    case Variant::Kind::String:
        return std::make_shared<CFString>(value.StringValue());
    case Variant::Kind::Bytes: {
        // Empty bytes too make a data object, so no entry of a container goes missing.
        const QByteArray bytes = value.BytesValue();
        return std::make_shared<CFData>(
            CFDataCreate(
                nullptr, reinterpret_cast<const std::uint8_t *>(bytes.constData()), bytes.size()),
            false);
    }
    case Variant::Kind::Date:
        return std::make_shared<CFDate>(*value.DateValue());
    case Variant::Kind::Color:
        return fromRegistered(value);
    case Variant::Kind::Int32:
    case Variant::Kind::Int64:
    case Variant::Kind::Single:
    case Variant::Kind::Double:
        // All four numeric kinds go to the same CFNumber constructor, which receives the whole
        // Variant.
        return std::make_shared<CFNumber>(value);
    case Variant::Kind::Object:
        break;
    }
    if (auto dictionary = value.ObjectValue<Dictionary>())
        return CFDictionary::CreateWithDictionary(dictionary);
    if (auto collection = value.ObjectValue<Collection>())
        return std::make_shared<CFArray>(collection);
    // An object that is already a wrapper gives nullptr, so callers using checked raise
    // NilObjectException for it.
    if (value.IsA<CFType>())
        return nullptr; // a wrapper is no native value
    return fromRegistered(value);
}

// The reverse of CreateWithVariant. Each branch builds a stack wrapper over ref with the same
// retain flag, reads the native value and drops the wrapper on return. Data becomes bytes and
// arrays become collections.
Variant CFType::CreateVariant(CFTypeRef ref, bool retain)
{
    if (!ref)
        return Variant();
    const CFTypeID t = CFGetTypeID(ref);
    if (t == ::CFStringGetTypeID())
        return CFString(ref, retain).StringValue();
    if (t == ::CFDataGetTypeID())
        return Variant::fromBytes(CFData(ref, retain).StringValue());
    if (t == ::CFNumberGetTypeID())
        return CFNumber(ref, retain).NumberValue();
    if (t == ::CFBooleanGetTypeID())
        return CFBoolean(ref, retain).BooleanValue();
    if (t == ::CFDictionaryGetTypeID())
        return Variant(CFDictionary(ref, retain).DictionaryValue());
    if (t == ::CFArrayGetTypeID())
        return Variant(CFArray(ref, retain).CollectionValue());
    // A time zone reads back as its name text, so converting that value again gives a string, not
    // a zone.
    if (t == ::CFTimeZoneGetTypeID())
        return CFTimeZone(ref, retain).Name()->StringValue();
    if (t == ::CFDateGetTypeID()) {
        const std::optional<Date> date = CFDate(ref, retain).DateValue();
        return date ? Variant(*date) : Variant();
    }
    // Another layer's class, or no native value; either way the flag means the same.
    const CFType temporary(ref, retain);
    WrapperClass registered;
    // toVariant gets only ref; the retain flag is handled by the temporary wrapper made just
    // above.
    if (findClass(t, registered) && registered.toVariant)
        return registered.toVariant(ref);
    return Variant();
}
