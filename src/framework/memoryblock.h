#pragma once

#include "framework/object.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>

// A raw buffer of bytes with typed access at byte offsets, used to build records for system-style
// calls (rectangles, four-character codes, 80-byte references). New blocks are zero-filled. Numbers
// are read and written in the block's byte order: little-endian by default (the native order of the
// machine), big-endian after setLittleEndian(false). Every access is checked: an offset or length
// outside the block raises OutOfBoundsException. A reference object held by std::shared_ptr, so
// holders of one block see each other's writes; nil is nullptr.
class MemoryBlock : public Object
{
public:
    explicit MemoryBlock(qsizetype size = 0);
    explicit MemoryBlock(const QByteArray &bytes);
    MemoryBlock(const MemoryBlock &) = delete;
    MemoryBlock &operator=(const MemoryBlock &) = delete;

    static std::shared_ptr<MemoryBlock> Create(qsizetype size)
    {
        return std::make_shared<MemoryBlock>(size);
    }
    std::shared_ptr<MemoryBlock> Clone() const;

    qsizetype Size() const { return m_bytes.size(); }
    // Grows (zero-filled) or shrinks the block; the bytes that stay keep their values.
    void setSize(qsizetype size);

    bool LittleEndian() const { return m_littleEndian; }
    void setLittleEndian(bool little) { m_littleEndian = little; }

    qint8 Int8Value(qsizetype offset) const;
    quint8 UInt8Value(qsizetype offset) const;
    quint8 Byte(qsizetype offset) const { return UInt8Value(offset); }
    qint16 Int16Value(qsizetype offset) const;
    quint16 UInt16Value(qsizetype offset) const;
    qint32 Int32Value(qsizetype offset) const;
    quint32 UInt32Value(qsizetype offset) const;
    qint64 Int64Value(qsizetype offset) const;
    quint64 UInt64Value(qsizetype offset) const;
    float SingleValue(qsizetype offset) const;
    double DoubleValue(qsizetype offset) const;
    // length bytes from offset, as they are.
    QByteArray StringValue(qsizetype offset, qsizetype length) const;
    // The bytes from offset up to (not including) the first zero byte, or to the end.
    QByteArray CString(qsizetype offset) const;

    void setInt8Value(qsizetype offset, qint8 value);
    void setUInt8Value(qsizetype offset, quint8 value);
    void setByte(qsizetype offset, quint8 value) { setUInt8Value(offset, value); }
    void setInt16Value(qsizetype offset, qint16 value);
    void setUInt16Value(qsizetype offset, quint16 value);
    void setInt32Value(qsizetype offset, qint32 value);
    void setUInt32Value(qsizetype offset, quint32 value);
    void setInt64Value(qsizetype offset, qint64 value);
    void setUInt64Value(qsizetype offset, quint64 value);
    void setSingleValue(qsizetype offset, float value);
    void setDoubleValue(qsizetype offset, double value);
    // Writes all of bytes at offset (the block does not grow).
    void setStringValue(qsizetype offset, const QByteArray &bytes);

    // The whole block, and direct access for calls that take a buffer.
    QByteArray bytes() const { return m_bytes; }
    char *data() { return m_bytes.data(); }
    const char *data() const { return m_bytes.constData(); }

private:
    void check(qsizetype offset, qsizetype length) const;
    template<typename T> T read(qsizetype offset) const;
    template<typename T> void write(qsizetype offset, T value);

    QByteArray m_bytes;
    bool m_littleEndian = true;
};
