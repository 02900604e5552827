/*
 * Implements system arrays and dictionaries as runtime objects. ArrayObject keeps a vector of
 * retained references. DictionaryObject keeps a vector of retained key/value pairs in insertion
 * order, plus an unordered_map from each key to its position in that vector, hashed by CFHash and
 * compared by CFEqual. The free C-style functions check their argument's type ID, return an empty
 * result or do nothing for other objects, refuse changes to immutable containers with a warning,
 * and otherwise forward to the object's methods. References are taken when an element is appended,
 * inserted or set, and dropped on removal, clear or destruction.
 */
#include "os/cfcollections.h"

#include "os/cfstrings.h"

#include <QDebug>
#include <QStringList>

namespace {

bool isArray(CFTypeRef ref)
{
    return CFGetTypeID(ref) == os::kArrayTypeId;
}

bool isDictionary(CFTypeRef ref)
{
    return CFGetTypeID(ref) == os::kDictionaryTypeId;
}

CFTypeRef retainCallBack(CFAllocatorRef, CFTypeRef value)
{
    return CFRetain(value);
}

void releaseCallBack(CFAllocatorRef, CFTypeRef value)
{
    CFRelease(value);
}

bool equalCallBack(CFTypeRef a, CFTypeRef b)
{
    return CFEqual(a, b);
}

void warnImmutable(const char *what)
{
    // Returns void so callers can warn and leave in one `return warnImmutable(...)` statement.
    qWarning("Attempt to change an immutable %s ignored", what);
}

QString describe(CFTypeRef ref)
{
    // A null element is described as "(null)" instead of being dereferenced.
    return ref ? os::object(ref)->description() : QStringLiteral("(null)");
}

} // namespace

// The field order follows the callback structs: version 0, then retain, release, description,
// equality and, for keys, hash. These tables are registered by name in the constant registry.
const CFArrayCallBacks kCFTypeArrayCallBacks = {
    0, retainCallBack, releaseCallBack, CFCopyDescription, equalCallBack};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {
    0, retainCallBack, releaseCallBack, CFCopyDescription, equalCallBack, CFHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {
    0, retainCallBack, releaseCallBack, CFCopyDescription, equalCallBack};

namespace os {

ArrayObject::ArrayObject(bool isMutable)
    : Object(kArrayTypeId)
    , m_mutable(isMutable)
{}

ArrayObject::~ArrayObject()
{
    // Drops exactly the one reference taken for each element when it was appended or inserted.
    for (CFTypeRef v : m_values)
        CFRelease(v);
}

void ArrayObject::append(CFTypeRef value)
{
    m_values.push_back(CFRetain(value));
}

void ArrayObject::insert(CFIndex index, CFTypeRef value)
{
    // An out-of-range position is clamped to the end: with 3 elements, an index of -1 or 7 becomes
    // 3, which appends.
    if (index < 0 || index > static_cast<CFIndex>(m_values.size()))
        index = static_cast<CFIndex>(m_values.size());
    m_values.insert(m_values.begin() + index, CFRetain(value));
}

void ArrayObject::removeAt(CFIndex index)
{
    // An out-of-range removal is ignored without a warning.
    if (index < 0 || index >= static_cast<CFIndex>(m_values.size()))
        return;
    // The element is taken out of the vector before it is released, so the array never holds a
    // reference that the release may have freed.
    CFTypeRef v = m_values[static_cast<std::size_t>(index)];
    m_values.erase(m_values.begin() + index);
    CFRelease(v);
}

void ArrayObject::clear()
{
    // Swapping empties m_values first, so the array is already empty while its old elements are
    // being released.
    std::vector<CFTypeRef> old;
    old.swap(m_values);
    for (CFTypeRef v : old)
        CFRelease(v);
}

bool ArrayObject::equals(const Object &other) const
{
    // The cast is unchecked: other must be an ArrayObject.
    const auto &o = static_cast<const ArrayObject &>(other);
    if (m_values.size() != o.m_values.size())
        return false;
    // Elements are compared pairwise by position, so the same elements in a different order
    // compare unequal.
    for (std::size_t i = 0; i < m_values.size(); ++i)
        if (!CFEqual(m_values[i], o.m_values[i]))
            return false;
    return true;
}

QString ArrayObject::description() const
{
    QStringList items;
    for (CFTypeRef v : m_values)
        items << describe(v);
    // Each element's description is joined, giving "(x, y)" for two elements and "()" for an empty
    // array.
    return QStringLiteral("(") + items.join(QStringLiteral(", ")) + QStringLiteral(")");
}

DictionaryObject::DictionaryObject(bool isMutable)
    : Object(kDictionaryTypeId)
    , m_mutable(isMutable)
{}

DictionaryObject::~DictionaryObject()
{
    // Reuses clear, which releases every key and value once.
    clear();
}

CFTypeRef DictionaryObject::value(CFTypeRef key, bool *found) const
{
    // A null key maps straight to end(), so the hash and equality functors never see null.
    const auto it = key ? m_index.find(key) : m_index.end();
    if (found)
        *found = it != m_index.end();
    // The map stores a position into m_entries, and the value is read from there.
    return it == m_index.end() ? nullptr : m_entries[it->second].second;
}

void DictionaryObject::set(CFTypeRef key, CFTypeRef value)
{
    // Null keys and null values are ignored, so no entry ever holds null.
    if (!key || !value)
        return;
    const auto it = m_index.find(key);
    if (it != m_index.end()) {
        // Replacing keeps the entry's position.
        CFTypeRef &slot = m_entries[it->second].second;
        CFTypeRef old = slot;
        // The new value is retained before the old one is released, so setting the same object
        // again cannot free it in between.
        slot = CFRetain(value);
        CFRelease(old);
        return;
    }
    m_entries.emplace_back(CFRetain(key), CFRetain(value));
    // The map's key is the retained key stored in the entry, so it lives as long as the entry
    // does; the new entry's position is size - 1.
    m_index.emplace(m_entries.back().first, m_entries.size() - 1);
}

void DictionaryObject::remove(CFTypeRef key)
{
    const auto it = key ? m_index.find(key) : m_index.end();
    if (it == m_index.end())
        return;
    const std::size_t pos = it->second;
    // The pair is copied out because the erase below would invalidate it.
    const auto entry = m_entries[pos];
    // The map entry is erased before the key is released, so the map never hashes a freed key.
    m_index.erase(it);
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(pos));
    // Every later position shifts down by one: removing position 1 of 4 moves the entries at 2 and
    // 3 to 1 and 2. This costs one pass over the map.
    for (auto &[k, p] : m_index)
        if (p > pos)
            --p;
    CFRelease(entry.first);
    CFRelease(entry.second);
}

void DictionaryObject::clear()
{
    // m_index refers to the same key pointers, so it is cleared together with the swap, before any
    // key is released.
    std::vector<std::pair<CFTypeRef, CFTypeRef>> old;
    old.swap(m_entries);
    m_index.clear();
    for (const auto &[k, v] : old) {
        CFRelease(k);
        CFRelease(v);
    }
}

bool DictionaryObject::equals(const Object &other) const
{
    // The cast is unchecked: other must be a DictionaryObject.
    const auto &o = static_cast<const DictionaryObject &>(other);
    if (m_entries.size() != o.m_entries.size())
        return false;
    // Keys are unique, so equal sizes plus finding every key with a CFEqual value in other means
    // equal contents, whatever the insertion order.
    for (const auto &[k, v] : m_entries) {
        bool found = false;
        CFTypeRef ov = o.value(k, &found);
        if (!found || !CFEqual(v, ov))
            return false;
    }
    return true;
}

QString DictionaryObject::description() const
{
    QStringList items;
    for (const auto &[k, v] : m_entries)
        items << describe(k) + QStringLiteral(" = ") + describe(v);
    // Produces "{k = v; k2 = v2}", or "{}" when there are no entries.
    return QStringLiteral("{") + items.join(QStringLiteral("; ")) + QStringLiteral("}");
}

} // namespace os

CFTypeID CFArrayGetTypeID()
{
    return os::kArrayTypeId;
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void **values, CFIndex count,
                         const CFArrayCallBacks *)
{
    // The result is immutable and the callback table is ignored. Null elements are skipped, so the
    // array can hold fewer than count values; a null values pointer gives an empty array.
    auto *a = new os::ArrayObject(false);
    for (CFIndex i = 0; values && i < count; ++i)
        if (values[i])
            a->append(values[i]);
    return a;
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef array)
{
    auto *a = new os::ArrayObject(false);
    // A source that is not an array yields an empty copy. Otherwise the elements are shared, each
    // with one more reference.
    if (isArray(array))
        for (CFTypeRef v : array->values())
            a->append(v);
    return a;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks *)
{
    // The capacity and callbacks are ignored; the array grows as needed.
    return new os::ArrayObject(true);
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef array)
{
    auto *a = new os::ArrayObject(true);
    if (isArray(array))
        for (CFTypeRef v : array->values())
            a->append(v);
    return a;
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    return isArray(array) ? static_cast<CFIndex>(array->values().size()) : 0;
}

CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    if (!isArray(array) || index < 0 || index >= static_cast<CFIndex>(array->values().size()))
        return nullptr;
    // The reference is borrowed; no retain is taken for the caller.
    return array->values()[static_cast<std::size_t>(index)];
}

void CFArrayAppendValue(CFMutableArrayRef array, CFTypeRef value)
{
    if (!isArray(array) || !value)
        return;
    // Only a genuine array that is immutable warns; a non-array returns silently.
    if (!array->isMutable())
        return warnImmutable("array");
    array->append(value);
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, CFTypeRef value)
{
    if (!isArray(array) || !value)
        return;
    if (!array->isMutable())
        return warnImmutable("array");
    array->insert(index, value);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index)
{
    if (!isArray(array))
        return;
    if (!array->isMutable())
        return warnImmutable("array");
    array->removeAt(index);
}

void CFArrayRemoveAllValues(CFMutableArrayRef array)
{
    if (!isArray(array))
        return;
    if (!array->isMutable())
        return warnImmutable("array");
    array->clear();
}

CFTypeID CFDictionaryGetTypeID()
{
    return os::kDictionaryTypeId;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void **keys, const void **values,
                                   CFIndex count, const CFDictionaryKeyCallBacks *,
                                   const CFDictionaryValueCallBacks *)
{
    auto *d = new os::DictionaryObject(false);
    // Each pair goes through set, so pairs with null are skipped and a duplicate key replaces the
    // earlier value in the earlier position. Keys {a, b, a} with values {1, 2, 3} give a = 3, b =
    // 2, in that order.
    for (CFIndex i = 0; keys && values && i < count; ++i)
        d->set(keys[i], values[i]);
    return d;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef dictionary)
{
    auto *d = new os::DictionaryObject(false);
    if (isDictionary(dictionary))
        for (const auto &[k, v] : dictionary->entries())
            d->set(k, v);
    return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex,
                                                 const CFDictionaryKeyCallBacks *,
                                                 const CFDictionaryValueCallBacks *)
{
    return new os::DictionaryObject(true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex,
                                                     CFDictionaryRef dictionary)
{
    auto *d = new os::DictionaryObject(true);
    if (isDictionary(dictionary))
        for (const auto &[k, v] : dictionary->entries())
            d->set(k, v);
    return d;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    return isDictionary(dictionary) ? static_cast<CFIndex>(dictionary->entries().size()) : 0;
}

bool CFDictionaryContainsKey(CFDictionaryRef dictionary, CFTypeRef key)
{
    // found stays false for a non-dictionary, so such an argument reports no key.
    bool found = false;
    if (isDictionary(dictionary))
        dictionary->value(key, &found);
    return found;
}

CFTypeRef CFDictionaryGetValue(CFDictionaryRef dictionary, CFTypeRef key)
{
    return isDictionary(dictionary) ? dictionary->value(key) : nullptr;
}

bool CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary, CFTypeRef key, CFTypeRef *value)
{
    bool found = false;
    CFTypeRef v = isDictionary(dictionary) ? dictionary->value(key, &found) : nullptr;
    // *value is left untouched when the key is absent.
    if (found && value)
        *value = v;
    return found;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void **keys,
                                  const void **values)
{
    if (!isDictionary(dictionary))
        return;
    // Writes one slot per entry in insertion order, so each non-null array needs
    // CFDictionaryGetCount elements.
    std::size_t i = 0;
    for (const auto &[k, v] : dictionary->entries()) {
        if (keys)
            keys[i] = k;
        if (values)
            values[i] = v;
        ++i;
    }
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, CFTypeRef key, CFTypeRef value)
{
    if (!isDictionary(dictionary))
        return;
    if (!dictionary->isMutable())
        return warnImmutable("dictionary");
    dictionary->set(key, value);
}

void CFDictionaryAddValue(CFMutableDictionaryRef dictionary, CFTypeRef key, CFTypeRef value)
{
    // A present key returns silently even on an immutable dictionary. An absent key reaches
    // CFDictionarySetValue, which warns if the dictionary is immutable.
    if (!isDictionary(dictionary) || CFDictionaryContainsKey(dictionary, key))
        return;
    CFDictionarySetValue(dictionary, key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, CFTypeRef key)
{
    if (!isDictionary(dictionary))
        return;
    if (!dictionary->isMutable())
        return warnImmutable("dictionary");
    dictionary->remove(key);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dictionary)
{
    if (!isDictionary(dictionary))
        return;
    if (!dictionary->isMutable())
        return warnImmutable("dictionary");
    dictionary->clear();
}
