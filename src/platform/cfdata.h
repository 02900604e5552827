#pragma once

// System data: opaque bytes (zero bytes are ordinary content), lengths 64-bit.

#include "platform/cftype.h"

#include "os/cfvalues.h"

#include <QByteArray>

#include <memory>

class MemoryBlock;

class CFData : public CFType
{
public:
    using CFType::CFType;
    // A new data object holding all the bytes; empty bytes leave the wrapper without a Handle.
    explicit CFData(const QByteArray &bytes);
    // A new data object holding the block's bytes; a nil block leaves it without a Handle.
    explicit CFData(const std::shared_ptr<::MemoryBlock> &block);

    // All the bytes (empty without a Handle or for a reference that is no data).
    virtual QByteArray StringValue() const;
    // A new block holding all the bytes (size 0 without a Handle).
    virtual std::shared_ptr<::MemoryBlock> MemoryBlock() const;

    CFDataRef dataRef() const { return static_cast<CFDataRef>(Handle()); }

    static qint32 CFDataGetTypeID();
    // New empty growable data (the capacity is a hint).
    static std::shared_ptr<CFData> CreateMutable(CFIndex capacity = 0,
                                                 CFAllocatorRef allocator = nullptr);
    static QByteArray ConvertToString(CFTypeRef ref, bool retain);
    // NilObjectException for a nil block.
    static std::shared_ptr<CFData>
    CreateWithMemoryBlock(const std::shared_ptr<::MemoryBlock> &block);
    static std::shared_ptr<CFData> Create(CFTypeRef ref, bool retain);
};
