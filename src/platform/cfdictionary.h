#pragma once

// A system dictionary keyed by strings: the base of the image property dictionary and its groups.
//
// Entries are enumerated in insertion order; an index is a 0-based position in that order and stays
// meaningful only while the dictionary is unchanged.

#include "platform/cfstring.h"
#include "platform/cftype.h"

#include "os/cfcollections.h"

#include <QString>

#include <memory>

class Collection;
class Dictionary;
class Pair;

class CFDictionary : public CFType
{
public:
    // A new empty mutable dictionary; Mutable is true.
    CFDictionary();
    // Over an existing reference (see CFType); Mutable is false even when the dictionary is
    // mutable.
    CFDictionary(CFTypeRef ref, bool retain);

    // True only for a wrapper that made its own dictionary with CFDictionary().
    bool Mutable = false;

    virtual CFIndex Count() const;
    // NilObjectException for a nil key (as for every operation taking a key).
    virtual bool HasKey(const std::shared_ptr<CFString> &key) const;
    // The key at a 0-based position, in a wrapper of its own; nullptr outside 0..Count()-1.
    virtual std::shared_ptr<CFString> Key(CFIndex index) const;
    // The entry at a position in display form: (key or the title MakeReadable gave, value).
    // nullptr outside 0..Count()-1.
    virtual std::shared_ptr<Pair> ReadableValue(CFIndex index);
    // The display text of the entry under key; empty when the key is absent.
    virtual QString ReadableValue(const std::shared_ptr<CFString> &key);
    // A new mutable dictionary with the same entries (values shared); the caller owns it.
    virtual CFMutableDictionaryRef CreateMutableCopy() const;
    // A new immutable dictionary with the same entries (values shared); the caller owns it.
    virtual CFDictionaryRef CreateCopy() const;
    // A new framework Dictionary: key text -> native value (CFType::CreateVariant).
    virtual std::shared_ptr<Dictionary> DictionaryValue() const;
    // Borrowed; nullptr when absent.
    virtual CFTypeRef GetValue(const std::shared_ptr<CFString> &key) const;
    // The value under the key that the system string constant of that name holds (such as
    // "kCGImagePropertyTIFFSoftware"); borrowed; nullptr when absent or when no constant has
    // that name.
    virtual CFTypeRef GetkValue(const QString &constantName) const;
    // Removes the entry when there is one.
    virtual void Remove(const std::shared_ptr<CFString> &key);
    // The dictionary takes its own references to key and value; a nil value removes nothing and
    // stores nothing. Ignored (with a console warning) on an immutable dictionary.
    virtual void SetValue(const std::shared_ptr<CFString> &key, CFTypeRef value);
    void SetValue(const std::shared_ptr<CFString> &key, const std::shared_ptr<CFType> &value);
    // A deep copy the caller owns: nested dictionaries and arrays become new mutable ones; strings,
    // numbers (in their stored type), Booleans, data and dates are kept as they are; a time zone
    // becomes its name, other classes what their registered native value converts back to (a URL
    // its text, a colour an opaque colour). Any other value, at any depth, raises
    // NilObjectException and nothing is leaked.
    virtual CFMutableDictionaryRef CreateMutableClone() const;

    CFDictionaryRef dictionaryRef() const { return static_cast<CFDictionaryRef>(Handle()); }

    // The text cut at every delimiter into trimmed fields; an empty delimiter gives the whole
    // text as the one item.
    static std::shared_ptr<Collection> strToCol(const QString &text, const QString &delimiter);
    // The items' texts joined by the delimiter; empty for a nil or empty collection.
    static QString strFromCollection(const std::shared_ptr<Collection> &items,
                                     const QString &delimiter);
    static qint32 CFDictionaryGetTypeID();
    static std::shared_ptr<CFDictionary> Create(CFTypeRef ref, bool retain);
    // A new mutable dictionary from a framework Dictionary, values converted by
    // CFType::CreateWithVariant. NilObjectException for a nil dictionary or a value that does not
    // convert.
    static std::shared_ptr<CFDictionary> CreateWithDictionary(const std::shared_ptr<Dictionary> &d);

    // Number formats of ReadableValue: the sign only when negative, no leading zero, at most
    // `decimals` fraction digits without trailing zeros, no point for a whole number ("3", "2.5",
    // "-.25", "" for 0).
    static QString formatReadableNumber(double value, int decimals);
    // True when the value is a number or a text that reads as one (blanks around it, an optional
    // sign, digits with at most one point, an optional exponent: "2.50" yes, "1/250" no).
    static bool isReadableNumber(const Variant &value);

    // The display hook of ReadableValue: may replace the key (with a title) and the value (with a
    // text, number, collection or wrapper). Returns false when the class does not handle it; the
    // base class handles nothing.
    virtual bool MakeReadable(std::shared_ptr<CFString> &key, Variant &value);

private:
    Variant readableValue(std::shared_ptr<CFString> &key, CFTypeRef raw);
};
