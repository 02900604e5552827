/*
 * Each constructor copies its bytes into a new system data object through createData, and each
 * reader copies all the bytes back out into a QByteArray. MemoryBlock is built from StringValue.
 * The static Create and ConvertToString accept a null reference, while CreateWithMemoryBlock
 * rejects a nil block.
 */
#include "platform/cfdata.h"

#include "framework/memoryblock.h"
#include "framework/nilcheck.h"

namespace {

// Copies the bytes, so the new data object shares no storage with the QByteArray; the caller owns
// the returned reference, which the constructors adopt without another retain.
CFDataRef createData(const QByteArray &bytes)
{
    return CFDataCreate(
        nullptr, reinterpret_cast<const std::uint8_t *>(bytes.constData()), bytes.size());
}

} // namespace

CFData::CFData(const QByteArray &bytes)
    : CFType(nullptr, false)
{
    // A wrapper made from empty bytes keeps no Handle, unlike CreateWithVariant, which makes a
    // data object even for empty bytes.
    if (!bytes.isEmpty())
        adoptHandle(createData(bytes));
}

CFData::CFData(const std::shared_ptr<::MemoryBlock> &block)
    : CFType(nullptr, false)
{
    if (block)
        adoptHandle(createData(block->bytes()));
}

QByteArray CFData::StringValue() const
{
    const CFDataRef data = dataRef();
    // A reference of another type gives empty bytes instead of reading it as data.
    if (CFGetTypeID(data) != ::CFDataGetTypeID())
        return QByteArray();
    const CFIndex length = CFDataGetLength(data);
    // The buffer is left uninitialised because CFDataGetBytes fills the whole range 0..length.
    QByteArray bytes(length, Qt::Uninitialized);
    CFDataGetBytes(data, makeCFRange(0, length), reinterpret_cast<std::uint8_t *>(bytes.data()));
    return bytes;
}

std::shared_ptr<::MemoryBlock> CFData::MemoryBlock() const
{
    return std::make_shared<::MemoryBlock>(StringValue());
}

qint32 CFData::CFDataGetTypeID()
{
    return static_cast<qint32>(::CFDataGetTypeID());
}

std::shared_ptr<CFData> CFData::CreateMutable(CFIndex capacity, CFAllocatorRef allocator)
{
    return std::make_shared<CFData>(CFDataCreateMutable(allocator, capacity), false);
}

QByteArray CFData::ConvertToString(CFTypeRef ref, bool retain)
{
    return ref ? CFData(ref, retain).StringValue() : QByteArray();
}

std::shared_ptr<CFData> CFData::CreateWithMemoryBlock(const std::shared_ptr<::MemoryBlock> &block)
{
    // Unlike the block constructor, which leaves a nil block without a Handle, checked raises
    // NilObjectException here before any data is made.
    return Create(createData(checked(block).bytes()), false);
}

std::shared_ptr<CFData> CFData::Create(CFTypeRef ref, bool retain)
{
    return ref ? std::make_shared<CFData>(ref, retain) : nullptr;
}
