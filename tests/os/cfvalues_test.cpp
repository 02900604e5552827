/*
 * Tests number and data values. Each number keeps the type tag it was created with and reports
 * that tag's byte size and whether it is floating. Numbers convert to other types on request, with
 * a result telling whether the conversion was exact, and they compare and hash by value across
 * types. Data objects keep zero bytes, copy out only the part of a range that lies inside them,
 * and grow only when created mutable. The number helper packs a double into a buffer in the layout
 * its type tag expects, choosing the width with os::numberTypeSize, so one table of doubles can
 * drive a case for every tag.
 */
#include "os/cfvalues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

CFNumberRef number(CFNumberType type, double value)
{
    // Eight zeroed bytes fit the widest type; narrower types fill only the leading bytes.
    unsigned char buffer[8] = {};
    switch (os::numberTypeSize(type)) {
    case 1: {
        const auto v = static_cast<std::int8_t>(value);
        std::memcpy(buffer, &v, 1);
        break;
    }
    case 2: {
        const auto v = static_cast<std::int16_t>(value);
        std::memcpy(buffer, &v, 2);
        break;
    }
    case 4:
        // A 4-byte tag holds either a single-precision float or a 32-bit integer, and the tag
        // decides how the double is converted before its bytes are copied.
        if (CFNumberType(type) == kCFNumberFloat32Type || type == kCFNumberFloatType) {
            const auto v = static_cast<float>(value);
            std::memcpy(buffer, &v, 4);
        } else {
            const auto v = static_cast<std::int32_t>(value);
            std::memcpy(buffer, &v, 4);
        }
        break;
    // Every other size is written as 8 bytes. Double-like tags copy the value unchanged, and the
    // rest go through int64.
    default:
        if (type == kCFNumberFloat64Type || type == kCFNumberDoubleType ||
            type == kCFNumberCGFloatType) {
            std::memcpy(buffer, &value, 8);
        } else {
            const auto v = static_cast<std::int64_t>(value);
            std::memcpy(buffer, &v, 8);
        }
    }
    return CFNumberCreate(nullptr, type, buffer);
}

} // namespace

TEST(CFNumbers, EveryTypeKeepsItsTagSizeAndValue)
{
    struct Case
    {
        CFNumberType type;
        CFIndex size;
        double value;
        bool isFloat;
    };
    // The size column expects Long to take 4 bytes and CFIndex and NSInteger 8. Every value is
    // exact in a double, so reading it back as Float64 must return it unchanged (0.5 and 2.25 are
    // exact even as 4-byte floats).
    const Case cases[] = {
        {kCFNumberSInt8Type, 1, -7, false},
        {kCFNumberSInt16Type, 2, -300, false},
        {kCFNumberSInt32Type, 4, 70000, false},
        {kCFNumberSInt64Type, 8, -5e12, false},
        {kCFNumberFloat32Type, 4, 0.5, true},
        {kCFNumberFloat64Type, 8, 0.1, true},
        {kCFNumberCharType, 1, 65, false},
        {kCFNumberShortType, 2, 1000, false},
        {kCFNumberIntType, 4, 1000, false},
        {kCFNumberLongType, 4, -2, false},
        {kCFNumberLongLongType, 8, -5, false},
        {kCFNumberFloatType, 4, 2.25, true},
        {kCFNumberDoubleType, 8, 1e300, true},
        {kCFNumberCFIndexType, 8, 1e15, false},
        {kCFNumberNSIntegerType, 8, 3, false},
        {kCFNumberCGFloatType, 8, 0.25, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        CFNumberRef n = number(c.type, c.value);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(CFNumberGetType(n), c.type);
        EXPECT_EQ(CFNumberGetByteSize(n), c.size);
        EXPECT_EQ(CFNumberIsFloatType(n), c.isFloat);
        double back = 0;
        EXPECT_TRUE(CFNumberGetValue(n, kCFNumberFloat64Type, &back));
        EXPECT_EQ(back, c.value);
        CFRelease(n);
    }
    const double any = 1;
    // Type codes that are not accepted give null instead of a number.
    EXPECT_EQ(CFNumberCreate(nullptr, CFNumberType(0), &any), nullptr);
    EXPECT_EQ(CFNumberCreate(nullptr, CFNumberType(17), &any), nullptr);
}

TEST(CFNumbers, LossyReadsReportFailureAndClamp)
{
    struct Case
    {
        CFNumberType stored;
        double value;
        CFNumberType wanted;
        bool exact;
        std::int64_t read; // as the wanted integer type gives it
    };
    // A read outside the wanted type's range clamps to its limit and reports false: 4294967301
    // read as SInt32 gives 2147483647. A fraction is dropped and also reports false, so 5.5 gives
    // 5, while 2147483647.0 fits SInt32 exactly and reports true.
    const Case cases[] = {
        {kCFNumberSInt64Type, 4294967301.0, kCFNumberSInt32Type, false, 2147483647},
        {kCFNumberSInt64Type, -4294967301.0, kCFNumberSInt32Type, false, -2147483648LL},
        {kCFNumberSInt32Type, 300, kCFNumberSInt8Type, false, 127},
        {kCFNumberSInt32Type, 100, kCFNumberSInt8Type, true, 100},
        {kCFNumberFloat64Type, 5.5, kCFNumberSInt32Type, false, 5},
        {kCFNumberFloat64Type, -5.0, kCFNumberSInt64Type, true, -5},
        // 2^63 is one past the largest 64-bit integer; -2^63 is the smallest one.
        {kCFNumberFloat64Type,
         9223372036854775808.0,
         kCFNumberSInt64Type,
         false,
         std::numeric_limits<std::int64_t>::max()},
        {kCFNumberFloat64Type,
         -9223372036854775808.0,
         kCFNumberSInt64Type,
         true,
         std::numeric_limits<std::int64_t>::min()},
        {kCFNumberFloat64Type, 2147483647.0, kCFNumberSInt32Type, true, 2147483647},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " as type " << c.wanted);
        CFNumberRef n = number(c.stored, c.value);
        std::int64_t out = 0;
        bool exact = false;
        // The wanted type's size picks a variable of matching width for the call to write into.
        // 8-byte types write straight into out.
        switch (os::numberTypeSize(c.wanted)) {
        case 1: {
            std::int8_t v = 0;
            exact = CFNumberGetValue(n, c.wanted, &v);
            out = v;
            break;
        }
        case 4: {
            std::int32_t v = 0;
            exact = CFNumberGetValue(n, c.wanted, &v);
            out = v;
            break;
        }
        default:
            exact = CFNumberGetValue(n, c.wanted, &out);
        }
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(out, c.read);
        CFRelease(n);
    }
}

TEST(CFNumbers, EqualValuesOfDifferentTypesAreEqualKeys)
{
    CFNumberRef three = number(kCFNumberSInt16Type, 3);
    CFNumberRef threeDouble = number(kCFNumberFloat64Type, 3.0);
    CFNumberRef threeAndHalf = number(kCFNumberFloat64Type, 3.5);
    EXPECT_TRUE(CFEqual(three, threeDouble));
    // Int16 3 and Float64 3.0 must hash alike so that either one finds the other as a dictionary
    // key.
    EXPECT_EQ(CFHash(three), CFHash(threeDouble));
    EXPECT_FALSE(CFEqual(three, threeAndHalf));
    // CFNumberCompare orders by value across storage types, so 3 sorts below 3.5 and equal to 3.0.
    EXPECT_EQ(CFNumberCompare(three, threeAndHalf, nullptr), kCFCompareLessThan);
    EXPECT_EQ(CFNumberCompare(threeAndHalf, three, nullptr), kCFCompareGreaterThan);
    EXPECT_EQ(CFNumberCompare(three, threeDouble, nullptr), kCFCompareEqualTo);
    for (CFNumberRef n : {three, threeDouble, threeAndHalf})
        CFRelease(n);
}

TEST(CFNumbers, LargeIntegersAndFloatsMeetOnlyWhenExactlyEqual)
{
    // Integers above 2^53 have no exact double: reading them as one loses digits, and a double
    // close by is a different number.
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const std::int64_t oddAbove53 = (std::int64_t(1) << 53) + 1;
    const double twoTo53 = 9007199254740992.0;
    CFNumberRef big = CFNumberCreate(nullptr, kCFNumberSInt64Type, &largest);
    CFNumberRef odd = CFNumberCreate(nullptr, kCFNumberSInt64Type, &oddAbove53);
    CFNumberRef near = CFNumberCreate(nullptr, kCFNumberFloat64Type, &twoTo53);
    double read = 0;
    // The largest int64 rounds up to 2^63 as a double. The read reports false but still stores the
    // rounded value.
    EXPECT_FALSE(CFNumberGetValue(big, kCFNumberFloat64Type, &read));
    EXPECT_EQ(read, 9223372036854775808.0);
    EXPECT_FALSE(CFNumberGetValue(odd, kCFNumberFloat64Type, &read));
    // Converting 2^53 + 1 to a double would make it equal to 2^53. Equality and compare therefore
    // have to work exactly, and they find the integer larger.
    EXPECT_FALSE(CFEqual(odd, near));
    EXPECT_EQ(CFNumberCompare(odd, near, nullptr), kCFCompareGreaterThan);
    EXPECT_EQ(CFNumberCompare(near, odd, nullptr), kCFCompareLessThan);
    for (CFNumberRef n : {big, odd, near})
        CFRelease(n);
}

TEST(CFData, KeepsZeroBytesAndCopiesOnlyTheRangeInside)
{
    const std::uint8_t bytes[] = {0x00, 0x41, 0x00, 0x42, 0xFF};
    CFDataRef data = CFDataCreate(nullptr, bytes, 5);
    EXPECT_EQ(CFDataGetLength(data), 5);
    std::uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    CFDataGetBytes(data, makeCFRange(3, 5), out); // reaches 3 bytes past the end
    // Only indexes 3 and 4 exist, so two bytes are copied and the rest of out keeps its 0xEE fill.
    EXPECT_EQ(out[0], 0x42);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0xEE); // untouched
    // The same five bytes are given with an explicit length so the embedded zeros survive. The
    // result must equal and hash like the data built above.
    CFDataRef other = os::createData(QByteArray("\x00\x41\x00\x42\xFF", 5));
    EXPECT_TRUE(CFEqual(data, other));
    EXPECT_EQ(CFHash(data), CFHash(other));
    CFRelease(data);
    CFRelease(other);
}

TEST(CFData, MutableDataGrowsAndImmutableDataDoesNot)
{
    CFMutableDataRef growable = CFDataCreateMutable(nullptr, 0);
    const std::uint8_t chunk[] = {1, 2, 3};
    // A thousand appends of 3 bytes grow the data from a capacity of 0 to 3000 bytes.
    for (int i = 0; i < 1000; ++i)
        CFDataAppendBytes(growable, chunk, 3);
    EXPECT_EQ(CFDataGetLength(growable), 3000);
    CFDataSetLength(growable, 3002);
    // Setting the length two past the end fills the new bytes with zeros, so index 3001 reads 0.
    EXPECT_EQ(CFDataGetBytePtr(growable)[3001], 0);
    CFDataRef fixed = CFDataCreate(nullptr, chunk, 3);
    // Appending to immutable data is ignored, and its mutable byte pointer is null.
    CFDataAppendBytes(const_cast<CFMutableDataRef>(fixed), chunk, 3);
    EXPECT_EQ(CFDataGetLength(fixed), 3);
    EXPECT_EQ(CFDataGetMutableBytePtr(const_cast<CFMutableDataRef>(fixed)), nullptr);
    CFRelease(growable);
    CFRelease(fixed);
}

TEST(CFData, LengthsBeyondSinglePrecisionStayExact)
{
    // 2^24 + 1 bytes: a length that a single-precision float would round to 2^24.
    const CFIndex length = (CFIndex(1) << 24) + 1;
    QByteArray big(length, '\0');
    // Only the last byte is marked, so reading it back shows that the full length was copied.
    big[qsizetype(length - 1)] = 'Z';
    CFDataRef data = os::createData(big);
    EXPECT_EQ(CFDataGetLength(data), length);
    QByteArray out(length, 'x');
    CFDataGetBytes(
        data, makeCFRange(0, CFDataGetLength(data)), reinterpret_cast<std::uint8_t *>(out.data()));
    EXPECT_EQ(out.back(), 'Z');
    CFRelease(data);
}
