#pragma once

// Our small Core Foundation runtime: counted system objects, a type registry, and the generic
// object functions (retain, release, type id, hash, equality, description).
//
// Ownership follows the system rules the whole program is written against: a function whose name
// contains Create or Copy returns a reference the caller owns and must give back with CFRelease;
// a function whose name contains Get returns a borrowed reference, valid while its owner lives.
// Reference counts are atomic, so a reference may be retained and released on any thread; the
// containers themselves are not locked and are shared between threads only when nobody changes
// them.

#include <QString>

#include <atomic>
#include <cstdint>
#include <string_view>

using CFTypeRef = const void *;
using CFTypeID = std::uint32_t;
using CFIndex = std::int64_t; // every length, count and position is 64-bit
using CFHashCode = std::uint32_t;
using CFAllocatorRef = const void *; // accepted for the familiar signatures; always the default

// A range of positions. Both fields are exact 64-bit integers.
struct CFRange
{
    CFIndex location = 0;
    CFIndex length = 0;
};

inline CFRange makeCFRange(CFIndex location, CFIndex length)
{
    return CFRange{location, length};
}

enum CFComparisonResult : CFIndex {
    kCFCompareLessThan = -1,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1
};

// The id no object has; CFGetTypeID of a null reference gives it.
constexpr CFTypeID kCFNotATypeID = 0;

namespace os {
class StringObject;
}
using CFStringRef = const os::StringObject *;
using CFMutableStringRef = os::StringObject *;

namespace os {

// Ids of the runtime's own types; registerType() hands out the ids after these.
enum BuiltinTypeId : CFTypeID {
    kStringTypeId = 1,
    kNumberTypeId,
    kBooleanTypeId,
    kDataTypeId,
    kArrayTypeId,
    kDictionaryTypeId,
    kDateTypeId,
    kTimeZoneTypeId,
};

// Base of every object of the runtime. A new object starts with one reference, owned by whoever
// created it. Subclasses (ours here; URLs and bundles in platform/, images, colours and fonts in
// imaging/) register a type id once with registerType() and pass it to this constructor.
class Object
{
public:
    // An immortal object is a constant of the system: its count still goes up and down, but it is
    // never deleted (whoever made it keeps the last reference for the life of the process).
    constexpr explicit Object(CFTypeID type, bool immortal = false)
        : m_type(type)
        , m_immortal(immortal)
    {}
    virtual ~Object() = default;
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    CFTypeID typeId() const { return m_type; }

    // Equality and hash for objects of the same type id; the defaults are identity.
    virtual bool equals(const Object &other) const { return this == &other; }
    virtual CFHashCode hash() const;
    // Human-readable text of the object, for CFCopyDescription.
    virtual QString description() const;

    void retain() const;
    // Gives back one reference; the last one deletes the object unless it is immortal.
    void release() const;
    std::int32_t retainCount() const { return m_count.load(std::memory_order_relaxed); }

    void makeImmortal() { m_immortal = true; }
    bool isImmortal() const { return m_immortal; }

private:
    const CFTypeID m_type;
    mutable std::atomic<std::int32_t> m_count{1};
    bool m_immortal = false;
};

// Registers a type by class name and returns its id; registering a name again returns the id it
// already has. Thread-safe; ids are never reused.
CFTypeID registerType(std::string_view className);
// The class name a type was registered with; empty for an unknown id.
QString typeName(CFTypeID type);

// The object behind a reference; nullptr for nullptr.
inline const Object *object(CFTypeRef ref)
{
    return static_cast<const Object *>(ref);
}

// The object behind a reference when it has the given type; nullptr otherwise (also for nullptr).
template<class T> const T *objectOfType(CFTypeRef ref, CFTypeID type)
{
    const Object *o = object(ref);
    return (o && o->typeId() == type) ? static_cast<const T *>(o) : nullptr;
}

template<class T> T *mutableObjectOfType(CFTypeRef ref, CFTypeID type)
{
    return const_cast<T *>(objectOfType<T>(ref, type));
}

} // namespace os

// Adds one reference and returns ref. A null reference is returned unchanged.
CFTypeRef CFRetain(CFTypeRef ref);
// Gives back one reference. A null reference is ignored.
void CFRelease(CFTypeRef ref);
// The number of references; 0 for a null reference.
CFIndex CFGetRetainCount(CFTypeRef ref);
// The object's type id; kCFNotATypeID for a null reference.
CFTypeID CFGetTypeID(CFTypeRef ref);
// Hash consistent with CFEqual; 0 for a null reference.
CFHashCode CFHash(CFTypeRef ref);
// True when both are the same object, or of one type and equal by value. Null equals only null.
bool CFEqual(CFTypeRef a, CFTypeRef b);
// A new string describing the object (caller owns it); nullptr for a null reference.
CFStringRef CFCopyDescription(CFTypeRef ref);
// A new string holding the registered class name of a type (caller owns it); nullptr when unknown.
CFStringRef CFCopyTypeIDDescription(CFTypeID type);
