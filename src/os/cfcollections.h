#pragma once

// System arrays and dictionaries of objects.
//
// Both always hold their own reference to every element, key and value (the standard callbacks
// are the only ones supported: passing nullptr or a custom table behaves like the standard one, so
// a container never holds a dangling element). Keys are compared by CFEqual and hashed by CFHash.
// A dictionary enumerates its entries in insertion order; replacing the value of a key keeps the
// entry's place. Changing an immutable container does nothing (and warns on the console).

#include "os/cfruntime.h"

#include <QString>

#include <unordered_map>
#include <utility>
#include <vector>

namespace os {
class ArrayObject;
class DictionaryObject;
} // namespace os

using CFArrayRef = const os::ArrayObject *;
using CFMutableArrayRef = os::ArrayObject *;
using CFDictionaryRef = const os::DictionaryObject *;
using CFMutableDictionaryRef = os::DictionaryObject *;

using CFArrayRetainCallBack = CFTypeRef (*)(CFAllocatorRef, CFTypeRef);
using CFArrayReleaseCallBack = void (*)(CFAllocatorRef, CFTypeRef);
using CFArrayCopyDescriptionCallBack = CFStringRef (*)(CFTypeRef);
using CFArrayEqualCallBack = bool (*)(CFTypeRef, CFTypeRef);
using CFDictionaryHashCallBack = CFHashCode (*)(CFTypeRef);

struct CFArrayCallBacks
{
    CFIndex version;
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
};

struct CFDictionaryKeyCallBacks
{
    CFIndex version;
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
    CFDictionaryHashCallBack hash;
};

struct CFDictionaryValueCallBacks
{
    CFIndex version;
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
};

extern const CFArrayCallBacks kCFTypeArrayCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

namespace os {

class ArrayObject final : public Object
{
public:
    explicit ArrayObject(bool isMutable);
    ~ArrayObject() override;
    bool isMutable() const { return m_mutable; }
    const std::vector<CFTypeRef> &values() const { return m_values; }
    // Appends value with a reference of its own.
    void append(CFTypeRef value);
    void insert(CFIndex index, CFTypeRef value);
    void removeAt(CFIndex index);
    void clear();
    bool equals(const Object &other) const override;
    CFHashCode hash() const override { return static_cast<CFHashCode>(m_values.size()); }
    QString description() const override;

private:
    bool m_mutable;
    std::vector<CFTypeRef> m_values;
};

class DictionaryObject final : public Object
{
public:
    explicit DictionaryObject(bool isMutable);
    ~DictionaryObject() override;
    bool isMutable() const { return m_mutable; }
    // The entries in insertion order.
    const std::vector<std::pair<CFTypeRef, CFTypeRef>> &entries() const { return m_entries; }
    CFTypeRef value(CFTypeRef key, bool *found = nullptr) const;
    // Adds or replaces; the dictionary keeps its own references to key and value.
    void set(CFTypeRef key, CFTypeRef value);
    void remove(CFTypeRef key);
    void clear();
    bool equals(const Object &other) const override;
    CFHashCode hash() const override { return static_cast<CFHashCode>(m_entries.size()); }
    QString description() const override;

private:
    struct KeyHash
    {
        std::size_t operator()(CFTypeRef key) const { return CFHash(key); }
    };
    struct KeyEqual
    {
        bool operator()(CFTypeRef a, CFTypeRef b) const { return CFEqual(a, b); }
    };

    bool m_mutable;
    std::vector<std::pair<CFTypeRef, CFTypeRef>> m_entries;
    std::unordered_map<CFTypeRef, std::size_t, KeyHash, KeyEqual> m_index; // key -> entry position
};

} // namespace os

CFTypeID CFArrayGetTypeID();
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void **values, CFIndex count,
                         const CFArrayCallBacks *callBacks);
CFArrayRef CFArrayCreateCopy(CFAllocatorRef allocator, CFArrayRef array);
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                       const CFArrayCallBacks *callBacks);
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity,
                                           CFArrayRef array);
CFIndex CFArrayGetCount(CFArrayRef array);
// Borrowed; nullptr for a position outside 0 to count - 1.
CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
void CFArrayAppendValue(CFMutableArrayRef array, CFTypeRef value);
// A position outside 0 to count appends.
void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, CFTypeRef value);
void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index);
void CFArrayRemoveAllValues(CFMutableArrayRef array);

CFTypeID CFDictionaryGetTypeID();
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void **keys, const void **values,
                                   CFIndex count, const CFDictionaryKeyCallBacks *keyCallBacks,
                                   const CFDictionaryValueCallBacks *valueCallBacks);
// Shares the values (one more reference each); does not copy them.
CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef allocator, CFDictionaryRef dictionary);
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks *keyCallBacks,
                                                 const CFDictionaryValueCallBacks *valueCallBacks);
// The capacity is only a hint: the copy takes any number of further entries.
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity,
                                                     CFDictionaryRef dictionary);
CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
bool CFDictionaryContainsKey(CFDictionaryRef dictionary, CFTypeRef key);
// Borrowed; nullptr when absent.
CFTypeRef CFDictionaryGetValue(CFDictionaryRef dictionary, CFTypeRef key);
bool CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary, CFTypeRef key, CFTypeRef *value);
// Fills keys and values (either may be nullptr) with the borrowed entries in insertion order; each
// array must hold CFDictionaryGetCount elements.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void **keys,
                                  const void **values);
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, CFTypeRef key, CFTypeRef value);
// Adds only when the key is absent.
void CFDictionaryAddValue(CFMutableDictionaryRef dictionary, CFTypeRef key, CFTypeRef value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, CFTypeRef key);
void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dictionary);
