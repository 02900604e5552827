/*
 * Implements the typed readers and writers over system values. Each reader first checks the
 * value's runtime type ID against the kind the field expects, and only then converts it through
 * the platform wrapper's Convert function; any other value gives the empty result. Each writer
 * looks its key up by constant name and stores a newly made wrapper object under it. Keys named by
 * a constant come from CoreFoundation::k, while keys given as literal text are built as new
 * CFString wrappers.
 */
#include "propertyaccess.h"

#include "cgimageproperties.h"
#include "metadatadate.h"

#include "framework/collection.h"
#include "platform/cfarray.h"
#include "platform/cfboolean.h"
#include "platform/cfdata.h"
#include "platform/cfnumber.h"
#include "platform/corefoundation.h"

namespace metadata {

std::shared_ptr<CFString> constantKey(const char *name)
{
    return CoreFoundation::k(QString::fromLatin1(name));
}

CFTypeRef byName(const CFDictionary &dictionary, const char *constantName)
{
    return dictionary.GetkValue(QString::fromLatin1(constantName));
}

std::shared_ptr<CFString> textKey(const char *text)
{
    return std::make_shared<CFString>(QString::fromUtf8(text));
}

CFTypeRef referenceIn(const Variant &value)
{
    const auto wrapper = value.ObjectValue<CFType>();
    // ObjectValue yields no wrapper for nil or for a native value, and that case maps to nullptr.
    return wrapper ? wrapper->Handle() : nullptr;
}

void makeNative(Variant &value)
{
    if (value.IsA<CFType>())
        value = CFType::CreateVariant(referenceIn(value), true);
}

bool isString(CFTypeRef value)
{
    // The null check comes first, so a missing value reads as "not a string" rather than having
    // its type ID queried.
    return value && CFGetTypeID(value) == CFTypeID(CFString::CFStringGetTypeID());
}

bool isNumber(CFTypeRef value)
{
    return value && CFGetTypeID(value) == CFTypeID(CFNumber::CFNumberGetTypeID());
}

bool isArray(CFTypeRef value)
{
    return value && CFGetTypeID(value) == CFTypeID(CFArray::CFArrayGetTypeID());
}

bool isDictionary(CFTypeRef value)
{
    return value && CFGetTypeID(value) == CFTypeID(CFDictionary::CFDictionaryGetTypeID());
}

QString textOf(CFTypeRef value)
{
    return isString(value) ? CFString::ConvertToString(value, true) : QString();
}

QString textOrListOf(CFTypeRef value)
{
    // A non-array goes through textOf, so a single string yields its text and any other kind
    // yields "".
    if (!isArray(value))
        return textOf(value);
    QStringList texts;
    const auto array = static_cast<CFArrayRef>(value);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        const QString text = textOf(CFArrayGetValueAtIndex(array, i));
        // Elements that are not strings, or that are empty, are skipped, so ["a", 5, "", "b"]
        // gives "a, b" with no doubled separator.
        if (!text.isEmpty())
            texts << text;
    }
    return texts.join(QStringLiteral(", "));
}

QByteArray bytesOf(CFTypeRef value)
{
    const bool isData = value && CFGetTypeID(value) == CFTypeID(CFData::CFDataGetTypeID());
    return isData ? CFData::ConvertToString(value, true) : QByteArray();
}

qint32 integerOf(CFTypeRef value)
{
    return isNumber(value) ? CFNumber::ConvertToInteger(value, true) : 0;
}

float singleOf(CFTypeRef value)
{
    return isNumber(value) ? CFNumber::ConvertToSingle(value, true) : 0.0f;
}

bool booleanOf(CFTypeRef value)
{
    const bool isBoolean = value && CFGetTypeID(value) == CFTypeID(CFBoolean::CFBooleanGetTypeID());
    // Only an actual Boolean object can give true; a number 1 stored under the key reads as false.
    return isBoolean && CFBoolean::ConvertToBoolean(value, true);
}

std::shared_ptr<Collection> listOf(CFTypeRef value)
{
    return isArray(value) ? CFArray::ConvertToCollection(value, true) : nullptr;
}

std::optional<Date> dateOf(CFTypeRef value)
{
    // Cameras without a set clock write "0000:00:00 00:00:00" (or blanks): no date, not year 1.
    if (!isString(value) || parseDateText(CFString::ConvertToString(value, true)).year == 0)
        return std::nullopt;
    // Reached only for a string whose leading year field reads as a non-zero number; an all-zero
    // or blank text returned nil above.
    return CGImageProperties::ZvDate(CFString::Create(value, true));
}

void setText(CFDictionary &dictionary, const char *constantName, const QString &text)
{
    dictionary.SetValue(constantKey(constantName), std::make_shared<CFString>(text));
}

void setInteger(CFDictionary &dictionary, const char *constantName, qint32 value)
{
    dictionary.SetValue(constantKey(constantName), std::make_shared<CFNumber>(Variant(value)));
}

void setSingle(CFDictionary &dictionary, const char *constantName, float value)
{
    dictionary.SetValue(constantKey(constantName), std::make_shared<CFNumber>(Variant(value)));
}

void setBoolean(CFDictionary &dictionary, const char *constantName, bool value)
{
    dictionary.SetValue(constantKey(constantName), std::make_shared<CFBoolean>(value));
}

void setBytes(CFDictionary &dictionary, const char *constantName, const QByteArray &bytes)
{
    const auto key = constantKey(constantName);
    // Removing the entry instead of storing empty data means a later bytesOf finds no key, and it
    // reads that as empty too.
    if (bytes.isEmpty())
        dictionary.Remove(key);
    else
        dictionary.SetValue(key, std::make_shared<CFData>(bytes));
}

void setList(CFDictionary &dictionary, const char *constantName,
             const std::shared_ptr<Collection> &items)
{
    dictionary.SetValue(constantKey(constantName), std::make_shared<CFArray>(items));
}

void setDate(CFDictionary &dictionary, const char *constantName, const std::optional<Date> &date)
{
    const auto key = constantKey(constantName);
    // The key is fetched before the date is converted, so an unknown constant name raises its
    // lookup exception even when the date is nil.
    dictionary.SetValue(key, CGImageProperties::MDDate(date));
}

} // namespace metadata
