/*
 * Builds property dictionaries from QVariantMaps for the tests and reads them back. nativeOf turns
 * a QVariant tree into framework Dictionary, Collection and Variant values, and
 * CFType::CreateWithVariant makes them mutable. createImmutable instead builds CF objects
 * bottom-up, so every level is immutable. The readers look up a key through a fresh CFString and
 * report the stored object, its number type, or the readable view's label and text.
 */
#include "propertyfixture.h"

#include "framework/collection.h"
#include "framework/dictionary.h"
#include "framework/pair.h"
#include "os/cfcollections.h"
#include "os/cfvalues.h"

#include <vector>

namespace propertyfixture {

namespace {

Variant nativeOf(const QVariant &value)
{
    // Nested maps and lists recurse. Any type not listed becomes text through toString.
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        auto dictionary = Dictionary::Create();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            dictionary->setValue(it.key(), nativeOf(it.value()));
        return Variant(dictionary);
    }
    case QMetaType::QVariantList: {
        auto collection = Collection::Create();
        for (const QVariant &item : value.toList())
            collection->Add(nativeOf(item));
        return Variant(collection);
    }
    case QMetaType::Int:
        return Variant(value.toInt());
    case QMetaType::Float:
        return Variant(value.toFloat());
    case QMetaType::Double:
        return Variant(value.toDouble());
    case QMetaType::Bool:
        return Variant(value.toBool());
    case QMetaType::QByteArray:
        return Variant(value.toByteArray());
    default:
        return Variant(value.toString());
    }
}

// A new immutable object for the value (owned by the caller).
CFTypeRef createImmutable(const QVariant &value)
{
    // For a non-map, the extra retain gives the caller its own reference, matching the owned
    // result of CFDictionaryCreate below.
    if (value.typeId() != QMetaType::QVariantMap) {
        const auto wrapper = CFType::CreateWithVariant(nativeOf(value));
        return CFRetain(wrapper->Handle());
    }
    const QVariantMap map = value.toMap();
    std::vector<const void *> keys;
    std::vector<const void *> values;
    for (auto it = map.begin(); it != map.end(); ++it) {
        keys.push_back(CFRetain(key(it.key())->Handle()));
        values.push_back(createImmutable(it.value()));
    }
    CFDictionaryRef made = CFDictionaryCreate(nullptr,
                                              keys.data(),
                                              values.data(),
                                              CFIndex(keys.size()),
                                              &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks);
    // The CF-type callbacks retained every key and value, so the references taken in the loop are
    // released here.
    for (size_t i = 0; i < keys.size(); ++i) {
        CFRelease(keys[i]);
        CFRelease(values[i]);
    }
    return made;
}

} // namespace

std::shared_ptr<CFDictionary> mutableDictionary(const QVariantMap &entries)
{
    const auto made = CFType::CreateWithVariant(nativeOf(entries));
    return std::make_shared<CFDictionary>(made->Handle(), true);
}

std::shared_ptr<CFDictionary> immutableDictionary(const QVariantMap &entries)
{
    return std::make_shared<CFDictionary>(createImmutable(entries), false);
}

std::shared_ptr<CFString> key(const QString &text)
{
    return std::make_shared<CFString>(text);
}

CFTypeRef stored(const CFDictionary &dictionary, const QString &keyText)
{
    return dictionary.GetValue(key(keyText));
}

long storedNumberType(const CFDictionary &dictionary, const QString &keyText)
{
    const CFTypeRef value = stored(dictionary, keyText);
    // An absent entry or a non-number gives -1, which no real number type uses.
    if (!value || CFGetTypeID(value) != CFNumberGetTypeID())
        return -1;
    return long(CFNumberGetType(static_cast<CFNumberRef>(value)));
}

Readable readable(CFDictionary &dictionary, const QString &keyText)
{
    // The label comes from the readable pair at the key's index, falling back to the left value's
    // text when it is not a CFString. The text is asked for by key. A missing key gives an empty
    // label.
    for (CFIndex i = 0; i < dictionary.Count(); ++i) {
        if (dictionary.Key(i)->StringValue() != keyText)
            continue;
        const auto pair = dictionary.ReadableValue(i);
        const auto label = pair->Left().ObjectValue<CFString>();
        return {label ? label->StringValue() : pair->Left().StringValue(),
                dictionary.ReadableValue(key(keyText))};
    }
    return {QString(), dictionary.ReadableValue(key(keyText))};
}

} // namespace propertyfixture
