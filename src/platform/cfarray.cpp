/*
 * Wraps a system array for framework code, turning 1-based framework collections into 0-based
 * arrays and back; elements go in through CreateWithVariant and come out through CreateVariant.
 */
#include "platform/cfarray.h"

#include "framework/collection.h"
#include "framework/nilcheck.h"

CFArray::CFArray(const std::shared_ptr<Collection> &items, CFAllocatorRef allocator)
    : CFType(nullptr, false)
{
    // The base starts without a handle, and the new array's reference is handed over here, so the
    // wrapper owns it.
    adoptHandle(CFArrayCreateMutable(allocator, 0, &kCFTypeArrayCallBacks));
    if (!items)
        return;
    // Collection items are numbered from 1, so a three-item collection is read as Item(1) to
    // Item(3).
    for (int i = 1; i <= items->Count(); ++i)
        AddValue(CFType::CreateWithVariant(items->Item(i)));
}

CFTypeRef CFArray::GetValue(CFIndex index) const
{
    return CFArrayGetValueAtIndex(arrayRef(), index);
}

std::shared_ptr<Collection> CFArray::CollectionValue() const
{
    auto items = Collection::Create();
    const CFIndex n = Count();
    for (CFIndex i = 0; i < n; ++i)
        items->Add(CFType::CreateVariant(CFArrayGetValueAtIndex(arrayRef(), i), true));
    return items;
}

void CFArray::AddValue(const std::shared_ptr<CFType> &value)
{
    CFArrayAppendValue(const_cast<CFMutableArrayRef>(arrayRef()),
                       checked(value).Operator_Convert());
}

CFIndex CFArray::Count() const
{
    // A handle of another type counts as 0 elements instead of being read as an array.
    return CFGetTypeID(Handle()) == ::CFArrayGetTypeID() ? CFArrayGetCount(arrayRef()) : 0;
}

qint32 CFArray::CFArrayGetTypeID()
{
    return static_cast<qint32>(::CFArrayGetTypeID());
}

std::shared_ptr<CFArray> CFArray::CreateMutable(CFIndex capacity, CFAllocatorRef allocator)
{
    // The created array is already owned, so the wrapper takes it without another retain.
    return std::make_shared<CFArray>(
        CFArrayCreateMutable(allocator, capacity, &kCFTypeArrayCallBacks), false);
}

std::shared_ptr<CFArray> CFArray::Create(CFTypeRef ref, bool retain)
{
    return ref ? std::make_shared<CFArray>(ref, retain) : nullptr;
}

std::shared_ptr<Collection> CFArray::ConvertToCollection(CFTypeRef ref, bool retain)
{
    return ref ? CFArray(ref, retain).CollectionValue() : nullptr;
}
