#pragma once

#include "framework/object.h"
#include "framework/variant.h"

#include <QString>

#include <memory>
#include <vector>

// The framework's list of variants, counted from 1. Items may carry a text key, looked up without
// regard to letter case. Held by std::shared_ptr (a reference object).
class Collection : public Object
{
public:
    Collection() = default;
    Collection(std::initializer_list<Variant> items);
    Collection(const Collection &) = delete;
    Collection &operator=(const Collection &) = delete;

    static std::shared_ptr<Collection> Create() { return std::make_shared<Collection>(); }

    int Count() const { return int(m_items.size()); }
    // Appends at the end (position Count()).
    void Add(const Variant &value, const QString &key = QString());
    // Item at a 1-based position; OutOfBoundsException outside 1..Count().
    Variant Item(int index) const;
    void setItem(int index, const Variant &value);
    // The first item with that key (letter case ignored); nil when there is none.
    Variant Item(const QString &key) const;
    // Removes the item at a 1-based position; OutOfBoundsException outside 1..Count().
    void Remove(int index);
    // Removes the first item with that key; nothing when there is none.
    void Remove(const QString &key);

private:
    struct Slot
    {
        Variant value;
        QString key;
    };
    void checkIndex(int index) const;

    std::vector<Slot> m_items;
};
