/*
 * Implements numbers, the two Boolean constants and byte buffers as runtime objects, with the
 * functions that create, read and compare them. A number stores either a 64-bit integer or a
 * double, chosen by whether its CFNumberType is a float type. Conversions and comparisons that mix
 * integers and doubles go through exactInteger, compareExactly or integerFrom, which report
 * whether the value was kept exactly. Data objects wrap a QByteArray and carry a mutable flag that
 * the writing functions check. The Booleans are static objects whose destructors never run.
 */
#include "os/cfvalues.h"

#include <QHash>

#include <cmath>
#include <cstring>
#include <limits>

namespace os {

namespace {

bool isNumber(CFTypeRef ref)
{
    return CFGetTypeID(ref) == kNumberTypeId;
}

bool isData(CFTypeRef ref)
{
    return CFGetTypeID(ref) == kDataTypeId;
}

bool isBoolean(CFTypeRef ref)
{
    return CFGetTypeID(ref) == kBooleanTypeId;
}

// The two Booleans are never destroyed: static destructors of other parts may still release them.
union ImmortalBoolean {
    constexpr explicit ImmortalBoolean(bool value)
        : object(value)
    {}
    // A union member is not destroyed automatically, and this empty destructor does not destroy it
    // either. BooleanObject's destructor therefore never runs, and the constants stay usable
    // during static destruction.
    ~ImmortalBoolean() {}
    BooleanObject object;
};

// constinit forces constant initialisation, so both objects exist before any dynamic initialiser
// can reach kCFBooleanTrue or kCFBooleanFalse.
constinit ImmortalBoolean s_true(true);
constinit ImmortalBoolean s_false(false);

bool isFloatType(CFIndex type)
{
    switch (type) {
    case kCFNumberFloat32Type:
    case kCFNumberFloat64Type:
    case kCFNumberFloatType:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
        return true;
    default:
        return false;
    }
}

template<class T> T readAs(const void *value)
{
    T v;
    // memcpy rather than a pointer cast reads the value from an address of any alignment.
    std::memcpy(&v, value, sizeof v);
    return v;
}

template<class T> void writeAs(void *out, T v)
{
    std::memcpy(out, &v, sizeof v);
}

// 2^63 exactly: the first double above every 64-bit integer.
constexpr double kTwoTo63 = 9223372036854775808.0;

// The double as a 64-bit integer, when it is exactly one.
bool exactInteger(double d, std::int64_t &out)
{
    // The accepted range is [-2^63, 2^63), and both bounds are exact doubles.
    if (!(d >= -kTwoTo63 && d < kTwoTo63)) // NaN fails too
        return false;
    out = static_cast<std::int64_t>(d);
    // True only when converting back gives the same double: 3.0 gives 3, while 3.5 fails.
    return static_cast<double>(out) == d;
}

// Orders an integer against a double without rounding the integer (NaN compares equal).
CFComparisonResult compareExactly(std::int64_t i, double d)
{
    // Callers that need NaN to be unequal check for it themselves, as NumberObject::equals does.
    if (std::isnan(d))
        return kCFCompareEqualTo;
    if (d >= kTwoTo63)
        return kCFCompareLessThan;
    if (d < -kTwoTo63)
        return kCFCompareGreaterThan;
    // The whole parts are compared first, and the fraction breaks a tie. For i = 3 and d = 3.5,
    // trunc gives 3, which equals i, and d lies above it, so the integer is less. For i = -3 and d
    // = -3.5, trunc gives -3 and d lies below it, so the integer is greater.
    const double whole = std::trunc(d);
    const auto w = static_cast<std::int64_t>(whole);
    if (i != w)
        return i < w ? kCFCompareLessThan : kCFCompareGreaterThan;
    return d > whole ? kCFCompareLessThan : (d < whole ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

// Converts to an integer type of the given width; false when the value does not fit or has a
// fraction. The result is clamped into the type's range.
template<class T> bool integerFrom(const NumberObject &n, T &out)
{
    if (n.isFloat()) {
        const double d = n.real();
        if (std::isnan(d)) {
            out = 0;
            return false;
        }
        // Both bounds are powers of two, so exact: the range is [lo, -lo).
        const double lo = static_cast<double>(std::numeric_limits<T>::min());
        if (d < lo) {
            out = std::numeric_limits<T>::min();
            return false;
        }
        // For std::int8_t the range is [-128, 128): 200.0 stores 127 and returns false.
        if (d >= -lo) {
            out = std::numeric_limits<T>::max();
            return false;
        }
        out = static_cast<T>(d);
        // A fraction fails the round trip after truncation: 127.5 stores 127 and returns false.
        return static_cast<double>(out) == d;
    }
    const std::int64_t i = n.integer();
    // Integers out of range clamp to the nearest bound: 300 into std::int8_t stores 127 and
    // returns false.
    if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        out = std::numeric_limits<T>::min();
        return false;
    }
    if (i > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        out = std::numeric_limits<T>::max();
        return false;
    }
    out = static_cast<T>(i);
    return true;
}

} // namespace

NumberObject::NumberObject(CFNumberType type, const void *value)
    : Object(kNumberTypeId)
    , m_type(type)
{
    // The sign of the size picks the storage. Integer types select by width, and narrower ones are
    // sign-extended into the 64-bit field. Float sizes are negated, so Float32 (4) reads a float
    // at -4 and Float64 (8) reads a double at -8. A size of 0 reads nothing, but CFNumberCreate
    // rejects such types before construction.
    switch (numberTypeSize(type) * (isFloatType(type) ? -1 : 1)) {
    case 1:
        m_int = readAs<std::int8_t>(value);
        break;
    case 2:
        m_int = readAs<std::int16_t>(value);
        break;
    case 4:
        m_int = readAs<std::int32_t>(value);
        break;
    case 8:
        m_int = readAs<std::int64_t>(value);
        break;
    case -4:
        m_real = readAs<float>(value);
        break;
    case -8:
        m_real = readAs<double>(value);
        break;
    default:
        break;
    }
}

bool NumberObject::isFloat() const
{
    return isFloatType(m_type);
}

bool NumberObject::equals(const Object &other) const
{
    const auto &o = static_cast<const NumberObject &>(other);
    if (!isFloat() && !o.isFloat())
        return m_int == o.m_int;
    if (isFloat() && o.isFloat())
        return m_real == o.m_real;
    // An integer equals a double only when the double is exactly that integer.
    const double d = isFloat() ? m_real : o.m_real;
    const std::int64_t i = isFloat() ? o.m_int : m_int;
    // compareExactly treats NaN as equal, so NaN is excluded here; otherwise it would equal any
    // integer.
    return !std::isnan(d) && compareExactly(i, d) == kCFCompareEqualTo;
}

CFHashCode NumberObject::hash() const
{
    // Equal numbers of different kinds hash alike: whole floats hash as their integer.
    if (isFloat()) {
        // 9.2e18 lies below 2^63, so the cast to qint64 cannot overflow. A whole float such as 3.0
        // then hashes like the integer 3, matching equals.
        if (std::trunc(m_real) == m_real && std::fabs(m_real) < 9.2e18)
            return static_cast<CFHashCode>(qHash(static_cast<qint64>(m_real)));
        return static_cast<CFHashCode>(qHash(m_real));
    }
    return static_cast<CFHashCode>(qHash(static_cast<qint64>(m_int)));
}

QString NumberObject::description() const
{
    // 17 significant digits are enough to read any double back exactly.
    return isFloat() ? QString::number(m_real, 'g', 17) : QString::number(m_int);
}

QString BooleanObject::description() const
{
    return m_value ? QStringLiteral("true") : QStringLiteral("false");
}

DataObject::DataObject(QByteArray bytes, bool isMutable)
    : Object(kDataTypeId)
    , m_bytes(std::move(bytes))
    , m_mutable(isMutable)
{}

bool DataObject::equals(const Object &other) const
{
    return m_bytes == static_cast<const DataObject &>(other).m_bytes;
}

CFHashCode DataObject::hash() const
{
    // Hashes at most the first 80 bytes, mixed with the length, so long buffers hash in bounded
    // time. Equal bytes always give equal hashes.
    return static_cast<CFHashCode>(qHash(m_bytes.left(80)) ^ static_cast<size_t>(m_bytes.size()));
}

QString DataObject::description() const
{
    // Shows at most 24 bytes in hex: the bytes 01 02 03 give "<3 bytes: 010203>", and longer data
    // ends with "...".
    return QStringLiteral("<%1 bytes: %2%3>")
        .arg(m_bytes.size())
        .arg(QString::fromLatin1(m_bytes.left(24).toHex()))
        .arg(m_bytes.size() > 24 ? QStringLiteral("...") : QString());
}

CFTypeID numberTypeId()
{
    return kNumberTypeId;
}

CFTypeID booleanTypeId()
{
    return kBooleanTypeId;
}

CFTypeID dataTypeId()
{
    return kDataTypeId;
}

// 0 marks an unknown type, which CFNumberCreate and CFNumberGetValue reject.
CFIndex numberTypeSize(CFIndex type)
{
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return 1;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return 2;
    case kCFNumberSInt32Type:
    case kCFNumberFloat32Type:
    case kCFNumberIntType:
    case kCFNumberLongType:
    case kCFNumberFloatType:
        return 4;
    case kCFNumberSInt64Type:
    case kCFNumberFloat64Type:
    case kCFNumberLongLongType:
    case kCFNumberDoubleType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
    case kCFNumberCGFloatType:
        return 8;
    default:
        return 0;
    }
}

CFNumberRef createNumber(std::int64_t value)
{
    // value is a local variable; NumberObject's constructor reads it immediately, so the pointer
    // need not outlive the call.
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
}

CFNumberRef createNumber(double value)
{
    return CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
}

CFDataRef createData(const QByteArray &bytes)
{
    return new DataObject(bytes, false);
}

QByteArray dataBytes(CFTypeRef ref)
{
    const auto *d = objectOfType<DataObject>(ref, kDataTypeId);
    return d ? d->bytes() : QByteArray();
}

} // namespace os

using os::isBoolean;
using os::isData;
using os::isNumber;

const CFBooleanRef kCFBooleanTrue = &os::s_true.object;
const CFBooleanRef kCFBooleanFalse = &os::s_false.object;

CFTypeID CFNumberGetTypeID()
{
    return os::kNumberTypeId;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void *value)
{
    // value must point to at least numberTypeSize(type) readable bytes.
    if (!value || os::numberTypeSize(type) == 0)
        return nullptr;
    return new os::NumberObject(type, value);
}

CFNumberType CFNumberGetType(CFNumberRef number)
{
    // 0 stands in this code for no type and is returned for a non-number.
    return isNumber(number) ? number->type() : CFNumberType(0);
}

CFIndex CFNumberGetByteSize(CFNumberRef number)
{
    return isNumber(number) ? os::numberTypeSize(number->type()) : 0;
}

bool CFNumberIsFloatType(CFNumberRef number)
{
    return isNumber(number) && number->isFloat();
}

bool CFNumberGetValue(CFNumberRef number, CFNumberType type, void *value)
{
    if (!isNumber(number) || !value || os::numberTypeSize(type) == 0)
        return false;
    const os::NumberObject &n = *number;
    if (os::isFloatType(type)) {
        // An integer is first widened to double. Both float targets then check whether the stored
        // value gives back the original.
        const double d = n.isFloat() ? n.real() : static_cast<double>(n.integer());
        std::int64_t back = 0;
        if (os::numberTypeSize(type) == 4) {
            const auto f = static_cast<float>(d);
            os::writeAs(value, f);
            if (!n.isFloat())
                return os::exactInteger(f, back) && back == n.integer();
            // A NaN stays NaN as a float and counts as exact. Any other double must survive
            // narrowing unchanged, so 0.1 returns false.
            return std::isnan(d) || static_cast<double>(f) == d;
        }
        os::writeAs(value, d);
        // A stored double always writes exactly. An integer must round-trip, so 2^53 + 1 returns
        // false.
        return n.isFloat() || (os::exactInteger(d, back) && back == n.integer());
    }
    bool exact = false;
    // The clamped or truncated value is written even when the result is false.
    switch (os::numberTypeSize(type)) {
    case 1: {
        std::int8_t v;
        exact = os::integerFrom(n, v);
        os::writeAs(value, v);
        break;
    }
    case 2: {
        std::int16_t v;
        exact = os::integerFrom(n, v);
        os::writeAs(value, v);
        break;
    }
    case 4: {
        std::int32_t v;
        exact = os::integerFrom(n, v);
        os::writeAs(value, v);
        break;
    }
    default: {
        std::int64_t v;
        exact = os::integerFrom(n, v);
        os::writeAs(value, v);
        break;
    }
    }
    return exact;
}

CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void *)
{
    // A non-number orders before any number, and two non-numbers compare equal.
    if (!isNumber(a) || !isNumber(b))
        return isNumber(a) ? kCFCompareGreaterThan
                           : (isNumber(b) ? kCFCompareLessThan : kCFCompareEqualTo);
    if (!a->isFloat() && !b->isFloat())
        return a->integer() < b->integer()
                   ? kCFCompareLessThan
                   : (a->integer() > b->integer() ? kCFCompareGreaterThan : kCFCompareEqualTo);
    if (a->isFloat() && b->isFloat()) {
        const double x = a->real();
        const double y = b->real();
        // A NaN is neither less nor greater than anything, so it compares equal to every value.
        return x < y ? kCFCompareLessThan : (x > y ? kCFCompareGreaterThan : kCFCompareEqualTo);
    }
    if (!a->isFloat())
        return os::compareExactly(a->integer(), b->real());
    // With the float on the left, the comparison is done from the integer's side and then its sign
    // is flipped.
    return static_cast<CFComparisonResult>(-os::compareExactly(b->integer(), a->real()));
}

CFTypeID CFBooleanGetTypeID()
{
    return os::kBooleanTypeId;
}

bool CFBooleanGetValue(CFBooleanRef boolean)
{
    return isBoolean(boolean) && boolean->value();
}

CFTypeID CFDataGetTypeID()
{
    return os::kDataTypeId;
}

CFDataRef CFDataCreate(CFAllocatorRef, const std::uint8_t *bytes, CFIndex length)
{
    // A null pointer is accepted only with length 0, which gives empty data.
    if (length < 0 || (!bytes && length > 0))
        return nullptr;
    return new os::DataObject(QByteArray(reinterpret_cast<const char *>(bytes), length), false);
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef data)
{
    if (!isData(data))
        return nullptr;
    return new os::DataObject(data->bytes(), false);
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity)
{
    auto *d = new os::DataObject(QByteArray(), true);
    // Reserves space only; the length stays 0 until bytes are appended or CFDataSetLength is
    // called.
    if (capacity > 0)
        d->bytes().reserve(capacity);
    return d;
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef data)
{
    // A reference that is not data gives an empty mutable data object.
    return new os::DataObject(isData(data) ? data->bytes() : QByteArray(), true);
}

CFIndex CFDataGetLength(CFDataRef data)
{
    return isData(data) ? data->bytes().size() : 0;
}

const std::uint8_t *CFDataGetBytePtr(CFDataRef data)
{
    return isData(data) ? reinterpret_cast<const std::uint8_t *>(data->bytes().constData())
                        : nullptr;
}

std::uint8_t *CFDataGetMutableBytePtr(CFMutableDataRef data)
{
    // Immutable data yields nullptr, so no caller can write through this pointer.
    if (!isData(data) || !data->isMutable())
        return nullptr;
    return reinterpret_cast<std::uint8_t *>(data->bytes().data());
}

void CFDataGetBytes(CFDataRef data, CFRange range, std::uint8_t *buffer)
{
    if (!isData(data) || !buffer || range.length <= 0)
        return;
    const CFIndex size = data->bytes().size();
    // The range is clipped to the data, and the copy lands at the matching offset in buffer. With
    // 10 bytes and range {8, 5}, bytes 8 and 9 go to buffer[0] and buffer[1]. With range {-2, 4},
    // bytes 0 and 1 go to buffer[2] and buffer[3]. Parts of buffer outside the clipped range are
    // left untouched.
    const CFIndex from = std::max<CFIndex>(range.location, 0);
    const CFIndex to = std::min<CFIndex>(range.location + range.length, size);
    if (from >= to)
        return;
    std::memcpy(buffer + (from - range.location),
                data->bytes().constData() + from,
                static_cast<std::size_t>(to - from));
}

void CFDataAppendBytes(CFMutableDataRef data, const std::uint8_t *bytes, CFIndex length)
{
    if (!isData(data) || !data->isMutable() || !bytes || length <= 0)
        return;
    data->bytes().append(reinterpret_cast<const char *>(bytes), length);
}

void CFDataSetLength(CFMutableDataRef data, CFIndex length)
{
    if (!isData(data) || !data->isMutable() || length < 0)
        return;
    const CFIndex old = data->bytes().size();
    data->bytes().resize(length);
    if (length > old)
        std::memset(data->bytes().data() + old, 0, static_cast<std::size_t>(length - old));
}
