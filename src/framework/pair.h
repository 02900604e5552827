#pragma once

#include "framework/object.h"
#include "framework/variant.h"

#include <memory>

// Two variants that belong together (label and value, key and value). Immutable once made. Held by
// std::shared_ptr when it is stored in a Variant or may be nil.
class Pair : public Object
{
public:
    Pair(const Variant &left, const Variant &right)
        : m_left(left)
        , m_right(right)
    {}
    static std::shared_ptr<Pair> Create(const Variant &left, const Variant &right)
    {
        return std::make_shared<Pair>(left, right);
    }

    const Variant &Left() const { return m_left; }
    const Variant &Right() const { return m_right; }

private:
    Variant m_left;
    Variant m_right;
};
