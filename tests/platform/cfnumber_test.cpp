/*
 * Checks the number wrapper in both directions: a Variant must be stored as a matching system
 * number type, and a system number of any stored type must read back as the right Variant and as
 * integer, double and float. It also pins that null references and references of another type read
 * as zero or a null Variant, and that the retain flag of the static converters decides whether the
 * caller's reference is given up.
 */
#include "platform/cfnumber.h"
#include "platform/cfstring.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Creates the number from a local copy of value; the caller owns the returned reference.
template<class T> CFNumberRef systemNumber(CFNumberType type, T value)
{
    return CFNumberCreate(nullptr, type, &value);
}

} // namespace

TEST(CFNumber, MadeFromVariantsKeepsTheirKindAndValue)
{
    struct Case
    {
        Variant value;
        CFNumberType type;
        Variant::Kind readBack;
        double asDouble;
    };
    // A float is read back as a double holding its exact binary value, so 0.8f reads as
    // 0.800000011920928955078125 and not 0.8, which is why the Double cases skip the equality
    // check below.
    const Case cases[] = {
        {Variant(42), kCFNumberSInt32Type, Variant::Kind::Int32, 42.0},
        {Variant(0.8f), kCFNumberFloat32Type, Variant::Kind::Double, 0.800000011920928955078125},
        {Variant(0.1), kCFNumberFloat64Type, Variant::Kind::Double, 0.1},
        // 64-bit integers stay 64-bit, beyond the 32-bit range too.
        {Variant::fromInt64(7), kCFNumberSInt64Type, Variant::Kind::Int64, 7.0},
        {Variant::fromInt64(-1), kCFNumberSInt64Type, Variant::Kind::Int64, -1.0},
        {Variant::fromInt64((qint64(1) << 40) + 3),
         kCFNumberSInt64Type,
         Variant::Kind::Int64,
         1099511627779.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.StringValue().toStdString());
        CFNumber n(c.value);
        EXPECT_EQ(CFNumberGetType(n.numberRef()), c.type);
        EXPECT_EQ(n.NumberValue().Type(), c.readBack);
        EXPECT_TRUE(n.NumberValue() == c.value || c.readBack == Variant::Kind::Double);
        EXPECT_EQ(n.DoubleValue(), c.asDouble);
    }
    EXPECT_EQ(CFNumber(Variant(0.8f)).SingleValue(), 0.8f);
    EXPECT_EQ(CFNumber(Variant(42)).IntegerValue(), 42);
    // Text is not turned into a number, so no system number is made.
    EXPECT_EQ(CFNumber(Variant(QStringLiteral("12"))).Handle(), nullptr);
}

TEST(CFNumber, GettersReadEveryStoredType)
{
    struct Case
    {
        CFNumberRef ref;
        Variant number;
        qint32 integer;
        double real;
    };
    const qint64 big = (qint64(1) << 32) + 5;
    // IntegerValue truncates doubles toward zero (2.75 gives 2, -2.75 gives -2) and keeps only the
    // low 32 bits of a wider integer: 2^32 + 5 gives 5.
    const Case cases[] = {
        {systemNumber(kCFNumberSInt64Type, std::int64_t(big)),
         Variant::fromInt64(big),
         5,
         double(big)},
        {systemNumber(kCFNumberIntType, std::int32_t(1000)), Variant(1000), 1000, 1000.0},
        {systemNumber(kCFNumberLongLongType, std::int64_t(-5)), Variant::fromInt64(-5), -5, -5.0},
        {systemNumber(kCFNumberSInt8Type, std::int8_t(-7)), Variant(-7), -7, -7.0},
        {systemNumber(kCFNumberShortType, std::int16_t(300)), Variant(300), 300, 300.0},
        {systemNumber(kCFNumberDoubleType, 2.75), Variant(2.75), 2, 2.75},
        {systemNumber(kCFNumberFloat64Type, -2.75), Variant(-2.75), -2, -2.75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << CFNumberGetType(c.ref));
        // Retain false hands systemNumber's reference to the wrapper, which releases it when the
        // iteration ends.
        CFNumber n(c.ref, false);
        EXPECT_EQ(n.NumberValue().Type(), c.number.Type());
        EXPECT_TRUE(n.NumberValue() == c.number);
        EXPECT_EQ(n.IntegerValue(), c.integer);
        EXPECT_EQ(n.DoubleValue(), c.real);
        EXPECT_EQ(n.SingleValue(), static_cast<float>(c.real));
    }
}

TEST(CFNumber, NilAndWrongTypesReadAsZero)
{
    EXPECT_EQ(CFNumber::ConvertToInteger(nullptr, true), 0);
    EXPECT_EQ(CFNumber::ConvertToSingle(nullptr, false), 0.0f);
    EXPECT_EQ(CFNumber::ConvertToDouble(nullptr, true), 0.0);
    EXPECT_EQ(CFNumber::Create(nullptr, true), nullptr);
    // A preference or property holding text where a number was expected.
    CFString text("3");
    // A string handle lent with retain true is accepted, but every number read gives zero or a
    // null Variant.
    CFNumber wrong(text.Handle(), true);
    EXPECT_TRUE(wrong.NumberValue().IsNull());
    EXPECT_EQ(wrong.IntegerValue(), 0);
    EXPECT_EQ(wrong.DoubleValue(), 0.0);
    CFNumber none(nullptr, false);
    EXPECT_TRUE(none.NumberValue().IsNull());
}

TEST(CFNumber, ConvertersConsumeOnlyWithRetainFalse)
{
    CFNumberRef n = systemNumber(kCFNumberSInt32Type, std::int32_t(9));
    CFRetain(n);
    EXPECT_EQ(CFNumber::ConvertToInteger(n, true), 9);
    // Retain true leaves both references in place.
    EXPECT_EQ(CFGetRetainCount(n), 2);
    EXPECT_EQ(CFNumber::ConvertToDouble(n, false), 9.0);
    // Retain false gave up one reference, so the final CFRelease frees the number.
    EXPECT_EQ(CFGetRetainCount(n), 1);
    CFRelease(n);
}
