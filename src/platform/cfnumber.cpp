/*
 * Wraps system numbers in both directions: the constructor picks the stored type from the
 * Variant's kind, and every reader goes through readNumber, which yields a Variant of Int32, Int64
 * or Double. Each accessor converts that Variant to its own precision and gives 0 when nothing can
 * be read. The static helpers read through a temporary wrapper, so retain false gives up the
 * caller's reference.
 */
#include "platform/cfnumber.h"

#include <cmath>
#include <limits>

namespace {

// The value of a number read in its own type; false when there is none.
bool readNumber(CFNumberRef number, Variant &out)
{
    // A null handle or one of another type counts as no value, which the accessors turn into 0 or
    // nil instead of reading a foreign object.
    if (!number || CFGetTypeID(number) != ::CFNumberGetTypeID())
        return false;
    const CFNumberType type = CFNumberGetType(number);
    // Every floating type is read as 64-bit, so a 32-bit float widens exactly.
    if (CFNumberIsFloatType(number)) {
        double d = 0;
        if (!CFNumberGetValue(number, kCFNumberFloat64Type, &d))
            return false;
        out = Variant(d);
        return true;
    }
    std::int64_t i = 0;
    if (!CFNumberGetValue(number, kCFNumberSInt64Type, &i))
        return false;
    // Only the 8-byte types keep Int64; the narrower ones fit in 32 bits, e.g. a 16-bit -5 reads
    // as i = -5 and becomes Int32 -5.
    if (os::numberTypeSize(type) == 8)
        out = Variant::fromInt64(i);
    else
        out = Variant(static_cast<qint32>(i));
    return true;
}

} // namespace

CFNumber::CFNumber(const Variant &value)
    : CFType(nullptr, false)
{
    switch (value.Type()) {
    case Variant::Kind::Double: {
        const double d = value.DoubleValue();
        adoptHandle(CFNumberCreate(nullptr, kCFNumberFloat64Type, &d));
        break;
    }
    case Variant::Kind::Int32: {
        const std::int32_t i = value.IntegerValue();
        adoptHandle(CFNumberCreate(nullptr, kCFNumberSInt32Type, &i));
        break;
    }
    case Variant::Kind::Int64: {
        const std::int64_t i = value.Int64Value();
        adoptHandle(CFNumberCreate(nullptr, kCFNumberSInt64Type, &i));
        break;
    }
    case Variant::Kind::Single: {
        const float f = value.SingleValue();
        adoptHandle(CFNumberCreate(nullptr, kCFNumberFloat32Type, &f));
        break;
    }
    default:
        break;
    }
}

Variant CFNumber::NumberValue() const
{
    Variant v;
    return readNumber(numberRef(), v) ? v : Variant();
}

qint32 CFNumber::IntegerValue() const
{
    Variant v;
    if (!readNumber(numberRef(), v))
        return 0;
    if (v.Type() == Variant::Kind::Int64)
        return static_cast<qint32>(static_cast<quint32>(v.Int64Value() & 0xffffffffLL));
    return v.IntegerValue(); // Int32 as it is; Double truncated toward zero, saturated
}

float CFNumber::SingleValue() const
{
    Variant v;
    if (!readNumber(numberRef(), v))
        return 0;
    return static_cast<float>(v.DoubleValue());
}

double CFNumber::DoubleValue() const
{
    Variant v;
    if (!readNumber(numberRef(), v))
        return 0;
    // Int64 is converted directly, so 2^53 + 1 rounds to 2^53.
    return v.Type() == Variant::Kind::Int64 ? static_cast<double>(v.Int64Value()) : v.DoubleValue();
}

qint32 CFNumber::CFNumberGetTypeID()
{
    return static_cast<qint32>(::CFNumberGetTypeID());
}

std::shared_ptr<CFNumber> CFNumber::Create(CFTypeRef ref, bool retain)
{
    // A null ref gives nullptr rather than a wrapper without a Handle.
    return ref ? std::make_shared<CFNumber>(ref, retain) : nullptr;
}

qint32 CFNumber::ConvertToInteger(CFTypeRef ref, bool retain)
{
    // The temporary is destroyed before returning, so with retain false the caller's reference is
    // released here.
    return ref ? CFNumber(ref, retain).IntegerValue() : 0;
}

float CFNumber::ConvertToSingle(CFTypeRef ref, bool retain)
{
    return ref ? CFNumber(ref, retain).SingleValue() : 0.0f;
}

double CFNumber::ConvertToDouble(CFTypeRef ref, bool retain)
{
    return ref ? CFNumber(ref, retain).DoubleValue() : 0.0;
}
