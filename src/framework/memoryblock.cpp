/*
 * Holds a byte buffer and reads and writes integers, floats and byte strings at offsets within it,
 * in the block's byte order (m_littleEndian). Every access first passes check, which throws
 * OutOfBoundsException for any range outside the buffer, so nothing is read or written in part.
 * The typed getters and setters all go through the read and write templates, which move the bytes
 * via an unsigned integer of the same width.
 */
#include "memoryblock.h"

#include "framework/exceptions.h"

#include <QtEndian>

#include <bit>
#include <cstring>

// The buffer is built before the body runs, so a negative size first gives an empty buffer and
// then throws.
MemoryBlock::MemoryBlock(qsizetype size)
    : m_bytes(size < 0 ? 0 : size, '\0')
{
    if (size < 0)
        throw OutOfBoundsException(QStringLiteral("A memory block cannot have %1 bytes").arg(size));
}

MemoryBlock::MemoryBlock(const QByteArray &bytes)
    : m_bytes(bytes)
{}

// The copy keeps the byte order as well as the bytes.
std::shared_ptr<MemoryBlock> MemoryBlock::Clone() const
{
    auto copy = std::make_shared<MemoryBlock>(m_bytes);
    copy->m_littleEndian = m_littleEndian;
    return copy;
}

void MemoryBlock::setSize(qsizetype size)
{
    if (size < 0)
        throw OutOfBoundsException(QStringLiteral("A memory block cannot have %1 bytes").arg(size));
    const qsizetype old = m_bytes.size();
    // Bytes added by resize are not set, so they are zeroed here; shrinking drops bytes from the
    // end.
    m_bytes.resize(size);
    if (size > old)
        std::memset(m_bytes.data() + old, 0, size_t(size - old));
}

void MemoryBlock::check(qsizetype offset, qsizetype length) const
{
    // Compares length with the room left after offset, so offset + length is never formed and
    // cannot overflow. For a 10-byte block, offset 8 with length 4 throws (4 > 2), while offset 10
    // with length 0 passes.
    if (offset < 0 || length < 0 || offset > m_bytes.size() || length > m_bytes.size() - offset)
        throw OutOfBoundsException(
            QStringLiteral("%1 bytes at offset %2 lie outside a block of %3 bytes")
                .arg(length)
                .arg(offset)
                .arg(m_bytes.size()));
}

template<typename T> T MemoryBlock::read(qsizetype offset) const
{
    check(offset, sizeof(T));
    using U =
        std::conditional_t<sizeof(T) == 8,
                           quint64,
                           std::conditional_t<sizeof(T) == 4,
                                              quint32,
                                              std::conditional_t<sizeof(T) == 2, quint16, quint8>>>;
    // memcpy reads at any alignment. The raw value is swapped from the block's order to the
    // host's, and bit_cast then gives T, so a float goes through quint32 and a double through
    // quint64. Bytes 01 02 read as quint16 give 0x0201 little-endian and 0x0102 big-endian.
    U raw;
    std::memcpy(&raw, m_bytes.constData() + offset, sizeof raw);
    raw = m_littleEndian ? qFromLittleEndian(raw) : qFromBigEndian(raw);
    return std::bit_cast<T>(raw);
}

template<typename T> void MemoryBlock::write(qsizetype offset, T value)
{
    check(offset, sizeof(T));
    using U =
        std::conditional_t<sizeof(T) == 8,
                           quint64,
                           std::conditional_t<sizeof(T) == 4,
                                              quint32,
                                              std::conditional_t<sizeof(T) == 2, quint16, quint8>>>;
    // Mirrors read: the value's bits are put into the block's order and then copied in.
    U raw = std::bit_cast<U>(value);
    raw = m_littleEndian ? qToLittleEndian(raw) : qToBigEndian(raw);
    std::memcpy(m_bytes.data() + offset, &raw, sizeof raw);
}

qint8 MemoryBlock::Int8Value(qsizetype offset) const
{
    return read<qint8>(offset);
}
quint8 MemoryBlock::UInt8Value(qsizetype offset) const
{
    return read<quint8>(offset);
}
qint16 MemoryBlock::Int16Value(qsizetype offset) const
{
    return read<qint16>(offset);
}
quint16 MemoryBlock::UInt16Value(qsizetype offset) const
{
    return read<quint16>(offset);
}
qint32 MemoryBlock::Int32Value(qsizetype offset) const
{
    return read<qint32>(offset);
}
quint32 MemoryBlock::UInt32Value(qsizetype offset) const
{
    return read<quint32>(offset);
}
qint64 MemoryBlock::Int64Value(qsizetype offset) const
{
    return read<qint64>(offset);
}
quint64 MemoryBlock::UInt64Value(qsizetype offset) const
{
    return read<quint64>(offset);
}
float MemoryBlock::SingleValue(qsizetype offset) const
{
    return read<float>(offset);
}
double MemoryBlock::DoubleValue(qsizetype offset) const
{
    return read<double>(offset);
}

void MemoryBlock::setInt8Value(qsizetype offset, qint8 value)
{
    write(offset, value);
}
void MemoryBlock::setUInt8Value(qsizetype offset, quint8 value)
{
    write(offset, value);
}
void MemoryBlock::setInt16Value(qsizetype offset, qint16 value)
{
    write(offset, value);
}
void MemoryBlock::setUInt16Value(qsizetype offset, quint16 value)
{
    write(offset, value);
}
void MemoryBlock::setInt32Value(qsizetype offset, qint32 value)
{
    write(offset, value);
}
void MemoryBlock::setUInt32Value(qsizetype offset, quint32 value)
{
    write(offset, value);
}
void MemoryBlock::setInt64Value(qsizetype offset, qint64 value)
{
    write(offset, value);
}
void MemoryBlock::setUInt64Value(qsizetype offset, quint64 value)
{
    write(offset, value);
}
void MemoryBlock::setSingleValue(qsizetype offset, float value)
{
    write(offset, value);
}
void MemoryBlock::setDoubleValue(qsizetype offset, double value)
{
    write(offset, value);
}

QByteArray MemoryBlock::StringValue(qsizetype offset, qsizetype length) const
{
    check(offset, length);
    // Returns the bytes as stored, NULs included.
    return m_bytes.mid(offset, length);
}

QByteArray MemoryBlock::CString(qsizetype offset) const
{
    // Length 0 lets offset equal the size, which gives an empty result.
    check(offset, 0);
    // With no NUL, the text runs to the end of the block.
    const qsizetype end = m_bytes.indexOf('\0', offset);
    return m_bytes.mid(offset, (end < 0 ? m_bytes.size() : end) - offset);
}

void MemoryBlock::setStringValue(qsizetype offset, const QByteArray &bytes)
{
    // Copies only the given bytes, with no terminator; the block never grows, so a string running
    // past its end throws and writes nothing.
    check(offset, bytes.size());
    std::memcpy(m_bytes.data() + offset, bytes.constData(), size_t(bytes.size()));
}
