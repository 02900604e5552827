/*
 * Each item is stored as a Slot of value and optional key in one vector, in the order added.
 * Positions are 1-based: checkIndex rejects anything outside 1..Count() before index - 1 picks the
 * slot. Key lookups scan from the front, skip slots without a key, ignore letter case and stop at
 * the first match.
 */
#include "collection.h"

#include "framework/exceptions.h"

Collection::Collection(std::initializer_list<Variant> items)
{
    for (const Variant &v : items)
        Add(v);
}

void Collection::Add(const Variant &value, const QString &key)
{
    // Duplicate keys are not rejected; Item(key) and Remove(key) then only ever reach the earliest
    // of them.
    m_items.push_back({value, key});
}

void Collection::checkIndex(int index) const
{
    if (index < 1 || index > Count())
        throw OutOfBoundsException(
            QStringLiteral("Collection index %1 outside 1..%2").arg(index).arg(Count()));
}

Variant Collection::Item(int index) const
{
    checkIndex(index);
    // Position 1 is slot 0, and Count() is the last slot.
    return m_items[size_t(index - 1)].value;
}

void Collection::setItem(int index, const Variant &value)
{
    checkIndex(index);
    m_items[size_t(index - 1)].value = value;
}

Variant Collection::Item(const QString &key) const
{
    for (const Slot &s : m_items) {
        // Slots added without a key never match, so an empty key finds nothing even when unkeyed
        // items exist.
        if (!s.key.isEmpty() && s.key.compare(key, Qt::CaseInsensitive) == 0)
            return s.value;
    }
    return Variant();
}

void Collection::Remove(int index)
{
    checkIndex(index);
    m_items.erase(m_items.begin() + (index - 1));
}

void Collection::Remove(const QString &key)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (!it->key.isEmpty() && it->key.compare(key, Qt::CaseInsensitive) == 0) {
            m_items.erase(it);
            return;
        }
    }
}
