/*
 * Implements the counted object base, a process-wide registry that maps type ids to class names,
 * and the generic functions that forward to an object's virtual methods. The registry is a vector
 * indexed by id and guarded by a shared mutex: lookups take it shared, and registration takes it
 * exclusively. Each object holds its own count. Release deletes the object on the last reference,
 * except for immortal objects, whose count stops at 1.
 */
#include "os/cfruntime.h"

#include "os/cfstrings.h"

#include <QHash>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace os {

namespace {

struct TypeRegistry
{
    std::shared_mutex mutex;
    std::vector<std::string> names{""}; // index = type id; 0 is no type

    // Seeded so each builtin name sits at its BuiltinTypeId: "CFString" at index 1 matches
    // kStringTypeId, and so on up to "CFTimeZone" at 8.
    TypeRegistry()
    {
        // The runtime's own types first, in the order of BuiltinTypeId.
        for (const char *name : {"CFString",
                                 "CFNumber",
                                 "CFBoolean",
                                 "CFData",
                                 "CFArray",
                                 "CFDictionary",
                                 "CFDate",
                                 "CFTimeZone"})
            names.emplace_back(name);
    }
};

// Never destroyed, so objects released by static destructors can still be described.
TypeRegistry &typeRegistry()
{
    static TypeRegistry *const registry = new TypeRegistry;
    return *registry;
}

} // namespace

CFHashCode Object::hash() const
{
    // Identity hash from the address, consistent with the default identity equals.
    return static_cast<CFHashCode>(qHash(static_cast<const void *>(this)));
}

QString Object::description() const
{
    return QStringLiteral("<%1 %2>").arg(typeName(m_type)).arg(quintptr(this), 0, 16);
}

void Object::retain() const
{
    m_count.fetch_add(1, std::memory_order_relaxed);
}

void Object::release() const
{
    if (m_immortal) {
        // The registry's own reference is never given back: the count stops at 1.
        std::int32_t current = m_count.load(std::memory_order_relaxed);
        // compare_exchange_weak reloads current when it fails, so the loop retries until it
        // decrements or sees a count of 1.
        while (current > 1 &&
               !m_count.compare_exchange_weak(current, current - 1, std::memory_order_relaxed)) {
        }
        return;
    }
    // acq_rel lets the thread dropping the last reference see every other thread's writes before
    // deleting. Retain can stay relaxed because its caller already holds a reference.
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

CFTypeID registerType(std::string_view className)
{
    TypeRegistry &registry = typeRegistry();
    {
        std::shared_lock lock(registry.mutex);
        for (std::size_t i = 1; i < registry.names.size(); ++i)
            if (registry.names[i] == className)
                return static_cast<CFTypeID>(i);
    }
    // The name is scanned again under the exclusive lock because another thread may have added it
    // between the two locks; without this, one name could get two ids.
    std::unique_lock lock(registry.mutex);
    for (std::size_t i = 1; i < registry.names.size(); ++i)
        if (registry.names[i] == className)
            return static_cast<CFTypeID>(i);
    // New ids follow the eight builtins, so the first name registered here gets 9.
    registry.names.emplace_back(className);
    return static_cast<CFTypeID>(registry.names.size() - 1);
}

QString typeName(CFTypeID type)
{
    TypeRegistry &registry = typeRegistry();
    std::shared_lock lock(registry.mutex);
    if (type == kCFNotATypeID || type >= registry.names.size())
        return QString();
    return QString::fromStdString(registry.names[type]);
}

} // namespace os

CFTypeRef CFRetain(CFTypeRef ref)
{
    if (ref)
        os::object(ref)->retain();
    return ref;
}

void CFRelease(CFTypeRef ref)
{
    if (ref)
        os::object(ref)->release();
}

CFIndex CFGetRetainCount(CFTypeRef ref)
{
    return ref ? os::object(ref)->retainCount() : 0;
}

CFTypeID CFGetTypeID(CFTypeRef ref)
{
    return ref ? os::object(ref)->typeId() : kCFNotATypeID;
}

CFHashCode CFHash(CFTypeRef ref)
{
    return ref ? os::object(ref)->hash() : 0;
}

bool CFEqual(CFTypeRef a, CFTypeRef b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    const os::Object *x = os::object(a);
    const os::Object *y = os::object(b);
    // Type ids are compared first because equals implementations static_cast the other object to
    // their own class.
    return x->typeId() == y->typeId() && x->equals(*y);
}

CFStringRef CFCopyDescription(CFTypeRef ref)
{
    return ref ? os::createString(os::object(ref)->description()) : nullptr;
}

CFStringRef CFCopyTypeIDDescription(CFTypeID type)
{
    const QString name = os::typeName(type);
    return name.isEmpty() ? nullptr : os::createString(name);
}
