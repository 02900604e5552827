#pragma once

// A system array of objects. Positions count from 0 here; framework collections from 1.

#include "platform/cftype.h"

#include "os/cfcollections.h"

#include <memory>

class Collection;

class CFArray : public CFType
{
public:
    using CFType::CFType;
    // A new mutable array of the items converted by CreateWithVariant (a nil collection gives an
    // empty one). An item that does not convert raises NilObjectException; the array made so far
    // is released with the wrapper.
    explicit CFArray(const std::shared_ptr<Collection> &items, CFAllocatorRef allocator = nullptr);

    // The element at a 0-based position, borrowed; nullptr outside 0..Count()-1.
    virtual CFTypeRef GetValue(CFIndex index) const;
    // A new collection of the elements' native values (an element without one gives a nil item).
    virtual std::shared_ptr<Collection> CollectionValue() const;
    // Appends the value's object (the array takes its own reference). NilObjectException for nil.
    virtual void AddValue(const std::shared_ptr<CFType> &value);
    virtual CFIndex Count() const;

    CFArrayRef arrayRef() const { return static_cast<CFArrayRef>(Handle()); }

    static qint32 CFArrayGetTypeID();
    static std::shared_ptr<CFArray> CreateMutable(CFIndex capacity = 0,
                                                  CFAllocatorRef allocator = nullptr);
    static std::shared_ptr<CFArray> Create(CFTypeRef ref, bool retain);
    // Nil for a null ref (not an empty collection).
    static std::shared_ptr<Collection> ConvertToCollection(CFTypeRef ref, bool retain);
};
