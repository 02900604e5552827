/*
 * Keeps entries in a vector for insertion order and a hash map from key to vector position for
 * lookup. Each mutating method keeps the two in step, so every key in m_index points at the entry
 * holding that key.
 */
#include "dictionary.h"

#include "framework/exceptions.h"

Dictionary::Dictionary(std::initializer_list<Entry> entries)
{
    for (const Entry &e : entries)
        setValue(e.key, e.value);
}

std::shared_ptr<Dictionary> Dictionary::Clone() const
{
    // The copied index positions stay valid because the entry vector is copied in the same order.
    auto copy = std::make_shared<Dictionary>();
    copy->m_entries = m_entries;
    copy->m_index = m_index;
    return copy;
}

bool Dictionary::HasKey(const Variant &key) const
{
    return m_index.find(key) != m_index.end();
}

Variant Dictionary::Value(const Variant &key) const
{
    const auto it = m_index.find(key);
    // Object keys are named "<object>" in the message rather than by their text.
    if (it == m_index.end())
        throw KeyNotFoundException(
            QStringLiteral("No such key: %1")
                .arg(key.IsObject() ? QStringLiteral("<object>") : key.StringValue()));
    return m_entries[it->second].value;
}

void Dictionary::setValue(const Variant &key, const Variant &value)
{
    const auto it = m_index.find(key);
    // An existing key keeps its position and only its value changes, so enumeration order is
    // unaffected.
    if (it != m_index.end()) {
        m_entries[it->second].value = value;
        return;
    }
    // The key is indexed first, at the position its entry is about to take. With 3 entries the new
    // key maps to 3, and push_back then places the entry there.
    m_index.emplace(key, m_entries.size());
    m_entries.push_back({key, value});
}

Variant Dictionary::Lookup(const Variant &key, const Variant &fallback) const
{
    const auto it = m_index.find(key);
    return it == m_index.end() ? fallback : m_entries[it->second].value;
}

void Dictionary::Remove(const Variant &key)
{
    const auto it = m_index.find(key);
    if (it == m_index.end())
        throw KeyNotFoundException(
            QStringLiteral("No such key: %1")
                .arg(key.IsObject() ? QStringLiteral("<object>") : key.StringValue()));
    // The position is read before erase invalidates the iterator.
    const size_t position = it->second;
    m_index.erase(it);
    // Erasing shifts each later entry down by one, so their index positions are off by one until
    // reindexFrom runs. Removing position 1 of 4 entries moves entries 2 and 3 to positions 1 and
    // 2.
    m_entries.erase(m_entries.begin() + qsizetype(position));
    reindexFrom(position);
}

void Dictionary::Clear()
{
    m_entries.clear();
    m_index.clear();
}

void Dictionary::reindexFrom(size_t position)
{
    // Rewrites the position of each entry from position onward, one hash update per entry.
    // Removing near the front of a large dictionary is therefore linear in its size.
    for (size_t i = position; i < m_entries.size(); ++i)
        m_index[m_entries[i].key] = i;
}

Variant Dictionary::Key(int index) const
{
    // On an empty dictionary every index is rejected, and the message reads "outside 0..-1".
    if (index < 0 || index >= Count())
        throw OutOfBoundsException(
            QStringLiteral("Dictionary index %1 outside 0..%2").arg(index).arg(Count() - 1));
    return m_entries[size_t(index)].key;
}

Variant Dictionary::ValueAt(int index) const
{
    if (index < 0 || index >= Count())
        throw OutOfBoundsException(
            QStringLiteral("Dictionary index %1 outside 0..%2").arg(index).arg(Count() - 1));
    return m_entries[size_t(index)].value;
}

QList<Variant> Dictionary::Keys() const
{
    QList<Variant> keys;
    keys.reserve(Count());
    for (const Entry &e : m_entries)
        keys.append(e.key);
    return keys;
}

QList<Variant> Dictionary::Values() const
{
    QList<Variant> values;
    values.reserve(Count());
    for (const Entry &e : m_entries)
        values.append(e.value);
    return values;
}
