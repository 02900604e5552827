#pragma once

// System numbers, the two Booleans and byte data.

#include "os/cfruntime.h"

#include <QByteArray>

namespace os {
class NumberObject;
class BooleanObject;
class DataObject;
} // namespace os

using CFNumberRef = const os::NumberObject *;
using CFBooleanRef = const os::BooleanObject *;
using CFDataRef = const os::DataObject *;
using CFMutableDataRef = os::DataObject *;

// Number types. The platform's long (10) is 32 bits wide, as on the system the stored files were
// written on; the index, integer and float types (14-16) are 64 bits wide like CFIndex.
enum CFNumberType : CFIndex {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
    kCFNumberNSIntegerType = 15,
    kCFNumberCGFloatType = 16,
};

namespace os {

class NumberObject final : public Object
{
public:
    // value points at a native-order value of the type's byte size.
    NumberObject(CFNumberType type, const void *value);
    CFNumberType type() const { return m_type; }
    bool isFloat() const;
    std::int64_t integer() const { return m_int; }
    double real() const { return m_real; }
    bool equals(const Object &other) const override;
    CFHashCode hash() const override;
    QString description() const override;

private:
    CFNumberType m_type;
    std::int64_t m_int = 0; // integer types
    double m_real = 0;      // floating-point types (a 32-bit float is stored already rounded)
};

class BooleanObject final : public Object
{
public:
    constexpr explicit BooleanObject(bool value)
        : Object(kBooleanTypeId, true)
        , m_value(value)
    {}
    bool value() const { return m_value; }
    QString description() const override;

private:
    bool m_value;
};

class DataObject final : public Object
{
public:
    DataObject(QByteArray bytes, bool isMutable);
    const QByteArray &bytes() const { return m_bytes; }
    QByteArray &bytes() { return m_bytes; }
    bool isMutable() const { return m_mutable; }
    bool equals(const Object &other) const override;
    CFHashCode hash() const override;
    QString description() const override;

private:
    QByteArray m_bytes;
    bool m_mutable;
};

CFTypeID numberTypeId();
CFTypeID booleanTypeId();
CFTypeID dataTypeId();

// Byte size of a number type; 0 for a number outside 1-16.
CFIndex numberTypeSize(CFIndex type);

// Convenience for our own code: new objects the caller owns.
CFNumberRef createNumber(std::int64_t value); // 64-bit integer (type 4)
CFNumberRef createNumber(double value);       // 64-bit float (type 6)
CFDataRef createData(const QByteArray &bytes);
// The bytes of a data reference; empty for nullptr or a reference that is no data.
QByteArray dataBytes(CFTypeRef ref);

} // namespace os

// The two shared Boolean objects; immortal, registered as the constants "kCFBooleanTrue" and
// "kCFBooleanFalse".
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

CFTypeID CFNumberGetTypeID();
// A new number of the type from value (a native-order value of the type's size); nullptr for a type
// outside 1-16 or a null value.
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void *value);
CFNumberType CFNumberGetType(CFNumberRef number);
CFIndex CFNumberGetByteSize(CFNumberRef number);
bool CFNumberIsFloatType(CFNumberRef number);
// Writes the number converted to type into value (the type's byte size). False when the
// conversion loses range or a fraction; the converted (clamped or truncated) value is written
// all the same.
bool CFNumberGetValue(CFNumberRef number, CFNumberType type, void *value);
CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void *context);

CFTypeID CFBooleanGetTypeID();
bool CFBooleanGetValue(CFBooleanRef boolean);

CFTypeID CFDataGetTypeID();
// A new immutable data object with a copy of length bytes.
CFDataRef CFDataCreate(CFAllocatorRef allocator, const std::uint8_t *bytes, CFIndex length);
CFDataRef CFDataCreateCopy(CFAllocatorRef allocator, CFDataRef data);
// A new empty growable data object; the capacity is only a hint.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef allocator, CFIndex capacity);
CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity,
                                         CFDataRef data);
CFIndex CFDataGetLength(CFDataRef data);
const std::uint8_t *CFDataGetBytePtr(CFDataRef data);
std::uint8_t *CFDataGetMutableBytePtr(CFMutableDataRef data);
// Copies the bytes of range into buffer; a range reaching outside the data copies only the part
// inside it.
void CFDataGetBytes(CFDataRef data, CFRange range, std::uint8_t *buffer);
void CFDataAppendBytes(CFMutableDataRef data, const std::uint8_t *bytes, CFIndex length);
void CFDataSetLength(CFMutableDataRef data, CFIndex length);
