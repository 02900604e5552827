#pragma once

#include "framework/object.h"
#include "framework/variant.h"

#include <QList>

#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// The framework's dictionary: Variant keys to Variant values, enumerated in insertion order
// (setting the value of an existing key keeps its place; removing a key closes the gap). Keys
// compare as Variant::operator== does: text with its letter case, numbers by value across their
// kinds. Held by std::shared_ptr (a reference object); Clone() makes a shallow copy.
class Dictionary : public Object
{
public:
    struct Entry
    {
        Variant key;
        Variant value;
    };

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);
    Dictionary(const Dictionary &) = delete;
    Dictionary &operator=(const Dictionary &) = delete;

    static std::shared_ptr<Dictionary> Create() { return std::make_shared<Dictionary>(); }
    std::shared_ptr<Dictionary> Clone() const;

    int Count() const { return int(m_entries.size()); }
    bool HasKey(const Variant &key) const;

    // The value of key; KeyNotFoundException when there is none.
    Variant Value(const Variant &key) const;
    // Adds key at the end, or replaces the value of an existing key in place.
    void setValue(const Variant &key, const Variant &value);
    // The value of key, or fallback when there is none.
    Variant Lookup(const Variant &key, const Variant &fallback) const;
    // KeyNotFoundException when the key is not there.
    void Remove(const Variant &key);
    void Clear();

    // Key and value at a 0-based position in insertion order; OutOfBoundsException outside
    // 0..Count()-1.
    Variant Key(int index) const;
    Variant ValueAt(int index) const;
    QList<Variant> Keys() const;
    QList<Variant> Values() const;

    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

private:
    void reindexFrom(size_t position);

    std::vector<Entry> m_entries;
    std::unordered_map<Variant, size_t, VariantHash> m_index;
};
