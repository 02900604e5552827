/*
 * Specifies the framework's Variant value and the containers built on it. Variant picks a Kind
 * from its constructor argument and converts between numbers, text, booleans, bytes, dates,
 * colours and objects on request. It throws TypeMismatchException where no conversion exists.
 * Equality and hash compare numbers by exact value across kinds but keep text, bytes and booleans
 * apart. Dictionary follows those equality rules for its keys and keeps insertion order;
 * Collection counts from one and matches string keys regardless of case; Pair holds two Variants
 * and itself travels inside a Variant as an object.
 */
#include "framework/collection.h"
#include "framework/dictionary.h"
#include "framework/exceptions.h"
#include "framework/pair.h"
#include "framework/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Variant, ConstructorsPickTheKindTheCallerMeans)
{
    struct Case
    {
        Variant value;
        Variant::Kind kind;
    };
    // Unsigned 4000000000 does not fit Int32, so it becomes Int64. A null shared_ptr gives Nil
    // rather than an empty Object, and a QByteArray stays Bytes while a C string becomes String.
    const Case cases[] = {
        {Variant(), Variant::Kind::Nil},
        {Variant(true), Variant::Kind::Boolean},
        {Variant(42), Variant::Kind::Int32},
        {Variant(qint64(1) << 40), Variant::Kind::Int64},
        {Variant(4000000000u), Variant::Kind::Int64},
        {Variant(0.8f), Variant::Kind::Single},
        {Variant(0.8), Variant::Kind::Double},
        {Variant("abc"), Variant::Kind::String},
        {Variant(QStringLiteral("abc")), Variant::Kind::String},
        {Variant(QByteArray("\x00\x01", 2)), Variant::Kind::Bytes},
        {Variant(Date(2001, 1, 1)), Variant::Kind::Date},
        {Variant(Color(1, 2, 3)), Variant::Kind::Color},
        {Variant(std::make_shared<Dictionary>()), Variant::Kind::Object},
        {Variant(std::shared_ptr<Dictionary>()), Variant::Kind::Nil},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Variant::kindName(c.kind));
        EXPECT_EQ(c.value.Type(), c.kind);
    }
}

TEST(Variant, ReadsTextNumbersAndBooleansAcrossKinds)
{
    struct Case
    {
        Variant value;
        qint32 integer;
        double real;
        QString text;
        bool boolean;
    };
    // Text is read as a number from its leading numeric part after leading blanks: "12abc" gives
    // 12, and " 3.5 " gives 3.5, which truncates to 3. An &h prefix marks hexadecimal, so "&hFF"
    // is 255. A double too large for Int32 saturates at its maximum. "TRUE" reads as true even
    // though its number is 0, while "abc" is false.
    const Case cases[] = {
        {Variant(), 0, 0, QString(), false},
        {Variant(true), 1, 1, "True", true},
        {Variant(false), 0, 0, "False", false},
        {Variant(42), 42, 42, "42", true},
        {Variant(-2.7), -2, -2.7, "-2.7", true},       // floating to integer truncates
        {Variant(0.8f), 0, double(0.8f), "0.8", true}, // a single shows its own shortest text
        {Variant(1e20), std::numeric_limits<qint32>::max(), 1e20, "1e+20", true},
        {Variant("12abc"), 12, 12, "12abc", true},
        {Variant(" 3.5 "), 3, 3.5, " 3.5 ", true},
        {Variant("&hFF"), 255, 255, "&hFF", true},
        {Variant("abc"), 0, 0, "abc", false},
        {Variant("TRUE"), 0, 0, "TRUE", true},
        {Variant(QByteArray("7")), 7, 7, "7", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(c.value.IntegerValue(), c.integer);
        EXPECT_DOUBLE_EQ(c.value.DoubleValue(), c.real);
        EXPECT_EQ(c.value.StringValue(), c.text);
        EXPECT_EQ(c.value.BooleanValue(), c.boolean);
    }
}

TEST(Variant, SixtyFourBitValuesSurviveAsInt64AndKeepTheirLowBitsAsInt32)
{
    // 2^32 + 5 keeps all its bits as Int64, but as Int32 only the low 32 bits survive, giving 5;
    // NaN reads as the integer 0.
    const qint64 big = (qint64(1) << 32) + 5;
    const Variant v(big);
    EXPECT_EQ(v.Int64Value(), big);
    EXPECT_EQ(v.IntegerValue(), 5);
    EXPECT_EQ(v.StringValue(), QStringLiteral("4294967301"));
    EXPECT_EQ(Variant(4294967295u).Int64Value(), 4294967295LL);
    EXPECT_EQ(Variant(std::nan("")).IntegerValue(), 0);
}

TEST(Variant, BytesStayBytesAndTextConvertsThroughUtf8)
{
    const QByteArray binary("\x00\xff\x41", 3);
    const Variant v(binary);
    EXPECT_EQ(v.BytesValue(), binary);
    // Text becomes bytes as UTF-8, and bytes become text by decoding them as UTF-8.
    EXPECT_EQ(Variant(QStringLiteral("é")).BytesValue(), QByteArray("\xc3\xa9"));
    EXPECT_EQ(Variant(QByteArray("\xc3\xa9")).StringValue(), QStringLiteral("é"));
    // Bytes and text with the same content are different values.
    EXPECT_FALSE(Variant(QByteArray("AB")) == Variant("AB"));
}

TEST(Variant, ImpossibleConversionsRaiseTypeMismatch)
{
    // An object has no text, number or date form, yet it reads as true. Nil has no date either,
    // but gives an empty optional instead of throwing.
    const Variant object(std::make_shared<Collection>());
    EXPECT_THROW(object.StringValue(), TypeMismatchException);
    EXPECT_THROW(object.IntegerValue(), TypeMismatchException);
    EXPECT_THROW(object.DateValue(), TypeMismatchException);
    EXPECT_TRUE(object.BooleanValue());
    EXPECT_THROW(Variant(Color(1, 2, 3)).DateValue(), TypeMismatchException);
    EXPECT_THROW(Variant("not a date").DateValue(), TypeMismatchException);
    EXPECT_FALSE(Variant().DateValue().has_value());
}

TEST(Variant, DatesAndColoursConvert)
{
    // This number and this date convert into each other in both directions. A colour reads as the
    // integer 0xRRGGBB, and an integer or #rrggbb text reads back as a colour.
    const Date d(2001, 1, 1, 0, 0, 0);
    EXPECT_EQ(Variant(d).StringValue(), QStringLiteral("2001-01-01 00:00:00"));
    EXPECT_DOUBLE_EQ(Variant(d).DoubleValue(), 3061152000.0);
    EXPECT_EQ(Variant("2001-01-01 00:00:00").DateValue(), d);
    EXPECT_EQ(Variant(3061152000.0).DateValue(), d);
    EXPECT_EQ(Variant(Color(255, 0, 16)).IntegerValue(), 0xFF0010);
    EXPECT_EQ(Variant(0x00FF00).ColorValue(), Color(0, 255, 0));
    EXPECT_EQ(Variant("#0000ff").ColorValue(), Color(0, 0, 255));
}

TEST(Variant, ObjectsComeBackAsTheirOwnClassOrABaseOnly)
{
    // Plain does not derive from Object, so it comes back only as itself. A Dictionary comes back
    // as itself or as its base Object, but not as the unrelated Collection.
    struct Plain
    {
        int n = 4;
    };
    auto dict = std::make_shared<Dictionary>();
    const Variant v(dict);
    EXPECT_EQ(v.ObjectValue<Dictionary>(), dict);
    EXPECT_EQ(v.ObjectValue<Object>(), dict);
    EXPECT_EQ(v.ObjectValue<Collection>(), nullptr);
    EXPECT_TRUE(v.IsA<Dictionary>());
    EXPECT_FALSE(v.IsA<Pair>());

    auto plain = std::make_shared<Plain>();
    const Variant p(plain);
    EXPECT_EQ(p.ObjectValue<Plain>(), plain);
    EXPECT_EQ(p.ObjectValue<Dictionary>(), nullptr);
    EXPECT_EQ(p.ObjectValue<Object>(), nullptr);
    EXPECT_EQ(Variant(42).ObjectValue<Dictionary>(), nullptr);
}

TEST(Variant, EqualityComparesNumbersByValueAndTextExactly)
{
    struct Case
    {
        Variant a, b;
        bool equal;
    };
    // Numbers compare by exact value across kinds. 16777217 has no exact float, so it differs from
    // 16777216.0f. The largest qint64, 2^63 - 1, differs from the double 2^63, while the smallest,
    // -2^63, is exact and equal. Text never equals a number, letter case counts, and two distinct
    // objects differ.
    const Case cases[] = {
        {Variant(1), Variant(1.0), true},
        {Variant(1), Variant(qint64(1)), true},
        {Variant(0.5f), Variant(0.5), true},
        {Variant(1), Variant("1"), false},
        {Variant("A"), Variant("a"), false},
        {Variant(), Variant(), true},
        {Variant(true), Variant(1), false},
        {Variant(std::make_shared<Collection>()), Variant(std::make_shared<Collection>()), false},
        // 2^53 + 1 has no exact double: the nearest one, 2^53, is another number.
        {Variant::fromInt64((1LL << 53) + 1), Variant(9007199254740992.0), false},
        {Variant::fromInt64(1LL << 53), Variant(9007199254740992.0), true},
        {Variant::fromInt64(std::numeric_limits<qint64>::max()),
         Variant(9223372036854775808.0),
         false},
        {Variant(16777217), Variant(16777216.0f), false},
        {Variant::fromInt64(std::numeric_limits<qint64>::min()),
         Variant(-9223372036854775808.0),
         true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Equal values must hash alike, so that, for instance, 3 and 3.0 can stand for the same
        // Dictionary key.
        if (c.equal) {
            EXPECT_EQ(c.a.hash(), c.b.hash());
        }
    }
}

TEST(Dictionary, KeepsInsertionOrderThroughReplaceAndRemove)
{
    // "b" is replaced in place, "a" is removed and "c" is appended, leaving keys "b", 3 and "c" at
    // positions 0 to 2.
    Dictionary d;
    d.setValue("b", 1);
    d.setValue("a", 2);
    d.setValue(3, "three");
    d.setValue("b", 10); // keeps its place
    d.Remove("a");
    d.setValue("c", 4);
    ASSERT_EQ(d.Count(), 3);
    EXPECT_EQ(d.Key(0), Variant("b"));
    EXPECT_EQ(d.Key(1), Variant(3));
    EXPECT_EQ(d.Key(2), Variant("c"));
    EXPECT_EQ(d.Value("b"), Variant(10));
    EXPECT_EQ(d.Value(3.0), Variant("three")); // 3 and 3.0 are the same key
    EXPECT_EQ(d.Value("c"), Variant(4));
    EXPECT_EQ(d.Values().first(), Variant(10));
}

TEST(Dictionary, MissingKeysAndPositionsRaise)
{
    // Missing keys throw on Value and Remove, but Lookup returns the fallback given. Positions
    // count from zero, so with one entry both 1 and -1 are out of bounds. The value 1 is not a
    // key.
    Dictionary d{{"Key", 1}};
    EXPECT_THROW(d.Value("key"), KeyNotFoundException); // letter case counts
    EXPECT_THROW(d.Remove("nope"), KeyNotFoundException);
    EXPECT_THROW(d.Key(1), OutOfBoundsException);
    EXPECT_THROW(d.Key(-1), OutOfBoundsException);
    EXPECT_EQ(d.Lookup("nope", "fallback"), Variant("fallback"));
    EXPECT_TRUE(d.HasKey("Key"));
    EXPECT_FALSE(d.HasKey("1"));
}

TEST(Dictionary, CloneIsShallowAndIndependent)
{
    auto inner = std::make_shared<Dictionary>();
    Dictionary d{{"inner", Variant(inner)}, {"n", 1}};
    // The clone copies the entries but not the objects they point to. Changes to the copy leave d
    // as it was, yet both share the same inner Dictionary, and the new key is appended at position
    // 2.
    auto copy = d.Clone();
    copy->setValue("n", 2);
    copy->setValue("new", 3);
    EXPECT_EQ(d.Value("n"), Variant(1));
    EXPECT_FALSE(d.HasKey("new"));
    EXPECT_EQ(copy->Value("inner").ObjectValue<Dictionary>(), inner);
    EXPECT_EQ(copy->Key(2), Variant("new"));
}

TEST(Collection, CountsFromOneAndFindsKeysWithoutRegardToCase)
{
    // Items count from 1 and string keys match regardless of case. A missing key yields Nil, while
    // a bad index throws. Removing item 1 moves the rest down one place.
    Collection c{"a", 1};
    c.Add("x", QStringLiteral("Name"));
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(c.Item(1), Variant("a"));
    EXPECT_EQ(c.Item(2), Variant(1));
    EXPECT_EQ(c.Item(QStringLiteral("NAME")), Variant("x"));
    EXPECT_TRUE(c.Item(QStringLiteral("other")).IsNull());
    EXPECT_THROW(c.Item(0), OutOfBoundsException);
    EXPECT_THROW(c.Item(4), OutOfBoundsException);
    c.Remove(1);
    EXPECT_EQ(c.Item(1), Variant(1));
    c.Remove(QStringLiteral("name"));
    EXPECT_EQ(c.Count(), 1);
    EXPECT_THROW(c.Remove(2), OutOfBoundsException);
}

TEST(Pair, HoldsObjectsAndTravelsInAVariant)
{
    auto left = std::make_shared<Collection>();
    // The Pair from Create is wrapped as an object and found again with ObjectValue<Pair>.
    const Variant v(Pair::Create(Variant(left), "value"));
    auto pair = v.ObjectValue<Pair>();
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->Left().ObjectValue<Collection>(), left);
    EXPECT_EQ(pair->Right(), Variant("value"));
}
