/*
 * Converts Qt property trees to Core Foundation objects and back, recursing through lists and
 * nested maps. createDictionary and createArray call createValue for each element, which
 * dispatches on the variant's type and recurses back into them; tree and valueOf do the reverse by
 * Core Foundation type id. A value with no counterpart gives null or an invalid variant, and the
 * containers drop it, so no container built here holds either. Every object created here is the
 * caller's to release.
 */
#include "propertytree.h"

#include <vector>

namespace propertytree {

namespace {

// Declared ahead because createArray and createValue call each other for nested lists.
CFTypeRef createValue(const QVariant &value);

CFArrayRef createArray(const QVariantList &list)
{
    // The list's size is only an upper bound on the capacity, since items createValue cannot
    // convert are skipped. The type callbacks retain each appended value, so releasing v right
    // after leaves the array as its owner.
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, list.size(), &kCFTypeArrayCallBacks);
    for (const QVariant &item : list) {
        if (CFTypeRef v = createValue(item)) {
            CFArrayAppendValue(array, v);
            CFRelease(v);
        }
    }
    // The mutable array is copied into an immutable one and released, so the caller only ever owns
    // the immutable copy.
    CFArrayRef copy = CFArrayCreateCopy(nullptr, array);
    CFRelease(array);
    return copy;
}

CFTypeRef createValue(const QVariant &value)
{
    // UInt goes to a 64-bit number because its range exceeds a signed 32-bit one; 3000000000u, for
    // example, is stored as 64 bits and read back as a qlonglong.
    switch (value.typeId()) {
    case QMetaType::Bool:
        // The shared Boolean constants are retained so that the caller can release them like any
        // created value.
        return CFRetain(value.toBool() ? kCFBooleanTrue : kCFBooleanFalse);
    case QMetaType::Int: {
        const qint32 n = value.toInt();
        return CFNumberCreate(nullptr, kCFNumberSInt32Type, &n);
    }
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const qint64 n = value.toLongLong();
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &n);
    }
    case QMetaType::Float: {
        const float f = value.toFloat();
        return CFNumberCreate(nullptr, kCFNumberFloat32Type, &f);
    }
    case QMetaType::Double: {
        const double d = value.toDouble();
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &d);
    }
    case QMetaType::QString:
        return os::createString(value.toString());
    case QMetaType::QByteArray:
        return os::createData(value.toByteArray());
    case QMetaType::QVariantList:
        return createArray(value.toList());
    case QMetaType::QVariantMap:
        return createDictionary(value.toMap());
    // Any other type gives null, a QStringList among them (createStringArray converts one first),
    // and the containers skip it.
    default:
        return nullptr;
    }
}

QVariant valueOf(CFTypeRef ref)
{
    const CFTypeID type = CFGetTypeID(ref);
    if (type == CFStringGetTypeID())
        return os::stringText(ref);
    if (type == CFBooleanGetTypeID())
        return bool(CFBooleanGetValue(static_cast<CFBooleanRef>(ref)));
    if (type == CFDataGetTypeID())
        return os::dataBytes(ref);
    if (type == CFNumberGetTypeID()) {
        const auto number = static_cast<CFNumberRef>(ref);
        // Any floating number comes back as a double, so a Float written here reads back as a
        // double.
        if (CFNumberIsFloatType(number)) {
            double d = 0;
            CFNumberGetValue(number, kCFNumberFloat64Type, &d);
            return d;
        }
        qint64 n = 0;
        CFNumberGetValue(number, kCFNumberSInt64Type, &n);
        // A number of four bytes or fewer comes back as an int, matching the Int case of
        // createValue; wider ones become qlonglong.
        if (CFNumberGetByteSize(number) <= 4)
            return qint32(n);
        return qlonglong(n);
    }
    if (type == CFArrayGetTypeID()) {
        const auto array = static_cast<CFArrayRef>(ref);
        QVariantList list;
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
            const QVariant v = valueOf(CFArrayGetValueAtIndex(array, i));
            // Elements of unsupported kinds are left out, so the list can be shorter than the
            // array.
            if (v.isValid())
                list.append(v);
        }
        return list;
    }
    if (type == CFDictionaryGetTypeID())
        return tree(static_cast<CFDictionaryRef>(ref));
    return {};
}

} // namespace

// Entries whose value cannot be converted are skipped before a key is made. The callbacks retain
// both key and value, so both are released after insertion. The mutable dictionary is then copied
// into an immutable one.
CFDictionaryRef createDictionary(const QVariantMap &entries)
{
    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(
        nullptr, entries.size(), &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        CFTypeRef value = createValue(it.value());
        if (!value)
            continue;
        CFStringRef key = os::createString(it.key());
        CFDictionarySetValue(dictionary, key, value);
        CFRelease(key);
        CFRelease(value);
    }
    CFDictionaryRef copy = CFDictionaryCreateCopy(nullptr, dictionary);
    CFRelease(dictionary);
    return copy;
}

CFArrayRef createStringArray(const QStringList &strings)
{
    // Each string becomes a QVariant holding a QString, so every element takes the string case of
    // createValue.
    return createArray(QVariantList(strings.begin(), strings.end()));
}

QVariantMap tree(CFDictionaryRef dictionary)
{
    QVariantMap entries;
    if (!dictionary)
        return entries;
    const CFIndex n = CFDictionaryGetCount(dictionary);
    // Both buffers are sized to the count, and CFDictionaryGetKeysAndValues fills them in matching
    // order.
    std::vector<const void *> keys(static_cast<size_t>(n));
    std::vector<const void *> values(static_cast<size_t>(n));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (CFIndex i = 0; i < n; ++i) {
        // Keys that are not strings are skipped because a QVariantMap is keyed by strings.
        if (CFGetTypeID(keys[size_t(i)]) != CFStringGetTypeID())
            continue;
        const QVariant v = valueOf(values[size_t(i)]);
        if (v.isValid())
            entries.insert(os::stringText(keys[size_t(i)]), v);
    }
    return entries;
}

} // namespace propertytree
