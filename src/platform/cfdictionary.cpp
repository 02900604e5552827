/*
 * Wraps a system dictionary with string keys. Positional access rebuilds the key list on each
 * call. The display path turns each value into a wrapper Variant and lets the MakeReadable hook of
 * a subclass rename or replace it. It then formats numbers and collections as text. Deep cloning
 * goes through cloneValue, which recurses into nested containers and falls back to a round trip
 * through CFType's native conversions. That fallback raises NilObjectException for values without
 * a native form.
 */
#include "platform/cfdictionary.h"

#include "platform/cfarray.h"
#include "platform/cftimezone.h"
#include "platform/systemkeys.h"

#include "framework/collection.h"
#include "framework/dictionary.h"
#include "framework/nilcheck.h"
#include "framework/pair.h"
#include "os/cfconstants.h"
#include "os/cfvalues.h"
#include "os/cftime.h"

#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace {

// Uses the standard CFType callbacks, so the dictionary retains its keys and values and releases
// them when it is destroyed.
CFMutableDictionaryRef newMutableDictionary()
{
    return CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// The value to store in a deep copy for value (a new reference the caller owns), following what
// the native conversion keeps: nested containers become new mutable ones, immutable values are
// shared, a zone becomes its name, another layer's class goes through its native value.
// NilObjectException for a value without a native form.
CFTypeRef cloneValue(CFTypeRef value)
{
    // Returns a +1 reference in every branch. Immutable scalars are shared by retaining them,
    // while containers are rebuilt recursively.
    const CFTypeID t = CFGetTypeID(value);
    if (t == ::CFStringGetTypeID() || t == ::CFNumberGetTypeID() || t == ::CFBooleanGetTypeID() ||
        t == ::CFDataGetTypeID() || t == ::CFDateGetTypeID())
        return CFRetain(value);
    if (t == ::CFDictionaryGetTypeID()) {
        CFMutableDictionaryRef copy = newMutableDictionary();
        try {
            // Each cloned value is released right after insertion because the dictionary has
            // retained it. If a nested clone throws, releasing the partial copy also drops
            // everything already stored in it.
            for (const auto &[k, v] : static_cast<CFDictionaryRef>(value)->entries()) {
                CFTypeRef cloned = cloneValue(v);
                CFDictionarySetValue(copy, k, cloned);
                CFRelease(cloned);
            }
        } catch (...) {
            CFRelease(copy);
            throw;
        }
        return copy;
    }
    if (t == ::CFArrayGetTypeID()) {
        CFMutableArrayRef copy = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        try {
            for (CFTypeRef v : static_cast<CFArrayRef>(value)->values()) {
                CFTypeRef cloned = cloneValue(v);
                CFArrayAppendValue(copy, cloned);
                CFRelease(cloned);
            }
        } catch (...) {
            CFRelease(copy);
            throw;
        }
        return copy;
    }
    // CFTimeZoneGetName returns a borrowed name, so it is retained to give the caller an owned
    // reference.
    if (t == ::CFTimeZoneGetTypeID())
        return CFRetain(CFTimeZoneGetName(static_cast<CFTimeZoneRef>(value)));
    // Reads value with retain true because the value is borrowed. A nil native value makes
    // CreateWithVariant return nullptr, and checked then throws. The result is retained so the
    // caller's reference outlives the temporary wrapper.
    const std::shared_ptr<CFType> converted =
        CFType::CreateWithVariant(CFType::CreateVariant(value, true));
    return CFRetain(checked(converted).Operator_Convert());
}

// "2.50" and "-1e3" read as numbers; "1/250", "" and "1,000" do not.
bool textIsNumber(const QString &text)
{
    // Compiled once and shared by all calls. Besides the shown cases, ".5" and "5." match, while
    // "1e", "+" and "--2" do not.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    return pattern.match(text).hasMatch();
}

double readableDouble(const Variant &value)
{
    return value.Type() == Variant::Kind::String ? value.StringValue().trimmed().toDouble()
                                                 : value.DoubleValue();
}

// The text of a value that is no number: text as it is, a wrapper as its description.
QString readableText(const Variant &value)
{
    // A CFString wrapper gives its text; any other wrapper gives its Description. A non-wrapper
    // object gives empty text.
    if (auto wrapper = value.ObjectValue<CFType>()) {
        if (auto string = std::dynamic_pointer_cast<CFString>(wrapper))
            return string->StringValue();
        return checked(wrapper->Description()).StringValue();
    }
    if (value.IsObject())
        return QString();
    return value.StringValue();
}

} // namespace

CFDictionary::CFDictionary()
    : CFType(nullptr, false)
    , Mutable(true)
{
    adoptHandle(newMutableDictionary());
}

CFDictionary::CFDictionary(CFTypeRef ref, bool retain)
    : CFType(ref, retain)
{}

CFIndex CFDictionary::Count() const
{
    return CFDictionaryGetCount(dictionaryRef());
}

bool CFDictionary::HasKey(const std::shared_ptr<CFString> &key) const
{
    return CFDictionaryContainsKey(dictionaryRef(), checked(key).Operator_Convert());
}

// Every call fetches all keys, so walking every index costs quadratic time. Positions follow the
// order CFDictionaryGetKeysAndValues reports. The borrowed key is wrapped with retain true.
std::shared_ptr<CFString> CFDictionary::Key(CFIndex index) const
{
    const CFIndex n = Count();
    if (index < 0 || index >= n)
        return nullptr;
    std::vector<const void *> keys(static_cast<std::size_t>(n));
    CFDictionaryGetKeysAndValues(dictionaryRef(), keys.data(), nullptr);
    return std::make_shared<CFString>(keys[static_cast<std::size_t>(index)], true);
}

std::shared_ptr<Pair> CFDictionary::ReadableValue(CFIndex index)
{
    std::shared_ptr<CFString> key = Key(index);
    if (!key)
        return nullptr;
    // readableValue may swap key for a title, and the Pair takes the key as it stands after that
    // call.
    const Variant value = readableValue(key, GetValue(key));
    return Pair::Create(Variant(key), value);
}

QString CFDictionary::ReadableValue(const std::shared_ptr<CFString> &key)
{
    if (!HasKey(key))
        return QString();
    // Copied into a non-const pointer because readableValue can replace the key through its
    // reference; the replaced title is then discarded.
    std::shared_ptr<CFString> title = key;
    return readableText(readableValue(title, GetValue(key)));
}

Variant CFDictionary::readableValue(std::shared_ptr<CFString> &key, CFTypeRef raw)
{
    // Values stay wrappers from CreateCorrectCFType, not native values, so MakeReadable sees the
    // system object. Readable numbers get 4 decimals. Collection items (1-based) are joined with
    // ", " and numeric items get 3 decimals, so items 0.125 and "1/250" give ".125, 1/250".
    Variant value = raw ? CreateCorrectCFType(raw, true) : Variant();
    MakeReadable(key, value);
    if (isReadableNumber(value)) {
        value = formatReadableNumber(readableDouble(value), 4);
    } else if (auto items = value.ObjectValue<Collection>()) {
        QStringList parts;
        for (int i = 1; i <= items->Count(); ++i) {
            const Variant item = items->Item(i);
            parts << (isReadableNumber(item) ? formatReadableNumber(readableDouble(item), 3)
                                             : readableText(item));
        }
        value = parts.join(QStringLiteral(", "));
    }
    return value;
}

bool CFDictionary::MakeReadable(std::shared_ptr<CFString> &, Variant &)
{
    return false;
}

CFMutableDictionaryRef CFDictionary::CreateMutableCopy() const
{
    // Count() is passed as the capacity hint.
    return CFDictionaryCreateMutableCopy(nullptr, Count(), dictionaryRef());
}

CFDictionaryRef CFDictionary::CreateCopy() const
{
    return CFDictionaryCreateCopy(nullptr, dictionaryRef());
}

std::shared_ptr<Dictionary> CFDictionary::DictionaryValue() const
{
    auto result = Dictionary::Create();
    const CFIndex n = Count();
    std::vector<const void *> keys(static_cast<std::size_t>(n));
    std::vector<const void *> values(static_cast<std::size_t>(n));
    // Keys and values come from one call, so their positions line up index by index.
    CFDictionaryGetKeysAndValues(dictionaryRef(), keys.data(), values.data());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // A key that is no string is written as its description, so no entry is lost.
        const QString keyText = CFGetTypeID(keys[i]) == ::CFStringGetTypeID()
                                    ? CFString::ConvertToString(keys[i], true)
                                    : CFType(keys[i], true).Description()->StringValue();
        result->setValue(keyText, CreateVariant(values[i], true));
    }
    return result;
}

CFTypeRef CFDictionary::GetValue(const std::shared_ptr<CFString> &key) const
{
    return CFDictionaryGetValue(dictionaryRef(), checked(key).Operator_Convert());
}

CFTypeRef CFDictionary::GetkValue(const QString &constantName) const
{
    // Registers the system key constants before looking up a name, so the lookup does not depend
    // on anything else having registered them.
    systemkeys::registerAll();
    const CFTypeRef key = os::constantNamed(constantName.toStdString());
    if (!key)
        return nullptr;
    return CFDictionaryGetValue(dictionaryRef(), key);
}

void CFDictionary::Remove(const std::shared_ptr<CFString> &key)
{
    // HasKey runs checked on the key first, so a nil key throws before key is dereferenced.
    if (HasKey(key))
        CFDictionaryRemoveValue(const_cast<CFMutableDictionaryRef>(dictionaryRef()),
                                key->Operator_Convert());
}

void CFDictionary::SetValue(const std::shared_ptr<CFString> &key, CFTypeRef value)
{
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(dictionaryRef()),
                         checked(key).Operator_Convert(),
                         value);
}

void CFDictionary::SetValue(const std::shared_ptr<CFString> &key,
                            const std::shared_ptr<CFType> &value)
{
    SetValue(key, value ? value->Operator_Convert() : nullptr);
}

CFMutableDictionaryRef CFDictionary::CreateMutableClone() const
{
    // A handle that is not a dictionary gives a new empty mutable dictionary rather than an
    // exception.
    if (CFGetTypeID(Handle()) != ::CFDictionaryGetTypeID())
        return newMutableDictionary();
    // cloneValue of a dictionary always returns a new mutable dictionary, which is what makes this
    // cast hold.
    return static_cast<CFMutableDictionaryRef>(const_cast<void *>(cloneValue(Handle())));
}

std::shared_ptr<Collection> CFDictionary::strToCol(const QString &text, const QString &delimiter)
{
    auto items = Collection::Create();
    if (delimiter.isEmpty()) {
        items->Add(text);
        return items;
    }
    // Empty fields are kept: "a, b,,c" split at "," gives "a", "b", "" and "c", and empty text
    // gives one empty item.
    for (const QString &field : text.split(delimiter))
        items->Add(field.trimmed());
    return items;
}

QString CFDictionary::strFromCollection(const std::shared_ptr<Collection> &items,
                                        const QString &delimiter)
{
    if (!items || items->Count() == 0)
        return QString();
    // The first item is written without a delimiter, and the items are counted from 1.
    QString text = items->Item(1).StringValue();
    for (int i = 2; i <= items->Count(); ++i)
        text += delimiter + items->Item(i).StringValue();
    return text;
}

qint32 CFDictionary::CFDictionaryGetTypeID()
{
    return static_cast<qint32>(::CFDictionaryGetTypeID());
}

std::shared_ptr<CFDictionary> CFDictionary::Create(CFTypeRef ref, bool retain)
{
    return ref ? std::make_shared<CFDictionary>(ref, retain) : nullptr;
}

std::shared_ptr<CFDictionary>
CFDictionary::CreateWithDictionary(const std::shared_ptr<Dictionary> &d)
{
    // A nil dictionary raises before any result is built.
    const Dictionary &source = checked(d);
    auto result = std::make_shared<CFDictionary>();
    for (const Dictionary::Entry &entry : source) {
        const auto key = std::make_shared<CFString>(entry.key.StringValue());
        // A value that does not convert raises part-way; the partly filled result is freed with
        // its shared pointer.
        result->SetValue(key, checked(CreateWithVariant(entry.value)).Operator_Convert());
    }
    return result;
}

QString CFDictionary::formatReadableNumber(double value, int decimals)
{
    // NaN and infinities skip the trimming rules and use QString::number's own text.
    if (!std::isfinite(value))
        return QString::number(value);
    // Formats the absolute value so the sign is added last: -0.25 with 4 decimals gives "0.2500",
    // then ".25", then "-.25". A tiny negative such as -0.00001 rounds to "", so no sign is added.
    QString text = QString::number(std::fabs(value), 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    if (text.startsWith(QLatin1String("0")))
        text.remove(0, 1); // no leading zero: "0.25" is ".25", "0" is ""
    if (value < 0 && !text.isEmpty())
        text.prepend(u'-');
    return text;
}

bool CFDictionary::isReadableNumber(const Variant &value)
{
    // A value the Variant reports as numeric counts at once; only string values are checked
    // against the pattern.
    if (value.IsNumeric())
        return true;
    return value.Type() == Variant::Kind::String && textIsNumber(value.StringValue());
}
