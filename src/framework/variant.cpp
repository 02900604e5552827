/*
 * Converts a Variant's stored value, held in a std::variant whose index is its kind, to each type
 * a caller asks for, and compares and hashes values across the numeric kinds. Text is read through
 * leadingNumber, which parses only a leading number. Floating values become integers by saturate,
 * which clamps them to the range. A conversion with no meaning for the kind throws
 * TypeMismatchException through mismatch. operator== and hash agree, so Int32 3, Int64 3 and
 * Double 3.0 are equal and hash alike.
 */
#include "variant.h"

#include "framework/exceptions.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// 2^63 exactly: the first double above every 64-bit integer.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Converts without undefined behaviour. NaN gives 0, and a value at or past a limit gives that
// limit; otherwise the value is truncated toward zero (3.9 gives 3). The >= matters for 64 bits:
// double(max) rounds up to 2^63, so 2^63 itself maps to max instead of overflowing the cast.
template<typename I> I saturate(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    if (v <= double(std::numeric_limits<I>::min()))
        return std::numeric_limits<I>::min();
    return I(v);
}

// std::to_chars without a precision writes the shortest text that reads back as the same value, so
// 0.1 gives "0.1" rather than a 17-digit expansion. NaN and the infinities get fixed words.
template<typename F> QString shortest(F value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

// value is always set; integer holds the exact value when isInteger, keeping all 64 bits that
// value, a double, would round.
struct ParsedNumber
{
    double value = 0;
    bool isInteger = false;
    qint64 integer = 0;
};

// The leading numeric part of a text: optional blanks, "&h"/"&o"/"&b" radix prefixes, or a decimal
// number with fraction and exponent. 0 when there is none.
ParsedNumber leadingNumber(const QString &text)
{
    const QByteArray s = text.trimmed().toLatin1();
    // s[1] | 0x20 lowercases an ASCII letter, so "&H1F" reads in base 16 as 31. The digits are
    // read unsigned and then cast, so "&hFFFFFFFFFFFFFFFF" gives -1, and parsing stops at the
    // first digit that is invalid for the base.
    if (s.size() >= 2 && s[0] == '&') {
        const char r = char(s[1] | 0x20);
        const int base = r == 'h' ? 16 : r == 'o' ? 8 : r == 'b' ? 2 : 0;
        if (base) {
            quint64 v = 0;
            std::from_chars(s.constData() + 2, s.constData() + s.size(), v, base);
            return {double(qint64(v)), true, qint64(v)};
        }
    }
    const char *begin = s.constData();
    const char *end = begin + s.size();
    // from_chars accepts a leading '-' but not '+', so the '+' is skipped here.
    if (begin != end && *begin == '+')
        ++begin;
    qint64 iv = 0;
    const auto ir = std::from_chars(begin, end, iv);
    double dv = 0;
    const auto dr = std::from_chars(begin, end, dv);
    // Neither parse found a number, as in "abc" or an empty text: value 0, not an integer.
    if (dr.ec != std::errc() && ir.ec != std::errc())
        return {};
    // The integer wins when the double parse fails or stops at the same place. So "42" and "12abc"
    // are integers, while "42.5" and "1e3" (the integer read stops at "1") are doubles.
    // "99999999999999999999" overflows qint64 and becomes the double 1e20.
    if (ir.ec == std::errc() && (dr.ec != std::errc() || ir.ptr == dr.ptr))
        return {double(iv), true, iv};
    return {dv, false, 0};
}

} // namespace

Variant::Variant(bool value)
    : m_value(std::in_place_index<1>, value)
{}
Variant::Variant(int value)
    : m_value(std::in_place_index<2>, qint32(value))
{}
// Goes to Int64, not Int32, as values above 2^31-1 would not fit.
Variant::Variant(unsigned int value)
    : m_value(std::in_place_index<3>, qint64(value))
{}
Variant::Variant(long value)
    : m_value(std::in_place_index<3>, qint64(value))
{}
Variant::Variant(long long value)
    : m_value(std::in_place_index<3>, qint64(value))
{}
// Values above qint64's maximum are clamped, not wrapped: 2^64-1 is stored as 9223372036854775807.
Variant::Variant(unsigned long value)
    : m_value(std::in_place_index<3>, value > quint64(std::numeric_limits<qint64>::max())
                                          ? std::numeric_limits<qint64>::max()
                                          : qint64(value))
{}
Variant::Variant(unsigned long long value)
    : m_value(std::in_place_index<3>, value > quint64(std::numeric_limits<qint64>::max())
                                          ? std::numeric_limits<qint64>::max()
                                          : qint64(value))
{}
Variant::Variant(float value)
    : m_value(std::in_place_index<4>, value)
{}
Variant::Variant(double value)
    : m_value(std::in_place_index<5>, value)
{}
Variant::Variant(const QString &value)
    : m_value(std::in_place_index<6>, value)
{}
Variant::Variant(const char *utf8)
    : m_value(std::in_place_index<6>, QString::fromUtf8(utf8))
{}
Variant::Variant(const char16_t *text)
    : m_value(std::in_place_index<6>, QString::fromUtf16(text))
{}
Variant::Variant(QLatin1String value)
    : m_value(std::in_place_index<6>, QString(value))
{}
Variant::Variant(const QByteArray &bytes)
    : m_value(std::in_place_index<7>, bytes)
{}
Variant::Variant(const Date &value)
    : m_value(std::in_place_index<8>, value)
{}
Variant::Variant(const Color &value)
    : m_value(std::in_place_index<9>, value)
{}

// Indexed by the Kind's integer value, so the list order must match the enumerators.
const char *Variant::kindName(Kind kind)
{
    static const char *const names[] = {"Nil",
                                        "Boolean",
                                        "Int32",
                                        "Int64",
                                        "Single",
                                        "Double",
                                        "String",
                                        "Bytes",
                                        "Date",
                                        "Color",
                                        "Object"};
    return names[int(kind)];
}

// Always throws, naming the stored kind and the wanted one, e.g. "A Color value cannot be read as
// Boolean". The readers below reach it after their switch for the kinds they cannot convert.
void Variant::mismatch(const char *wanted) const
{
    throw TypeMismatchException(QStringLiteral("A %1 value cannot be read as %2")
                                    .arg(QLatin1String(kindName(Type())), QLatin1String(wanted)));
}

bool Variant::IsNumeric() const
{
    switch (Type()) {
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Single:
    case Kind::Double:
        return true;
    default:
        return false;
    }
}

// Text is true when it reads "true" in any case after trimming, else when its leading number is
// nonzero: "2x" is true, while "false" and "" are false. Date and Color throw.
bool Variant::BooleanValue() const
{
    switch (Type()) {
    case Kind::Nil:
        return false;
    case Kind::Boolean:
        return std::get<bool>(m_value);
    case Kind::Int32:
    case Kind::Int64:
        return Int64Value() != 0;
    case Kind::Single:
    case Kind::Double:
        return DoubleValue() != 0;
    case Kind::String:
    case Kind::Bytes: {
        const QString text = StringValue().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        return DoubleValue() != 0;
    }
    case Kind::Object:
        return true;
    case Kind::Date:
    case Kind::Color:
        break;
    }
    mismatch("Boolean");
}

// Text keeps an exact integer when leadingNumber found one and otherwise saturates, so "3.9" gives
// 3 and "1e30" gives the qint64 maximum. Date gives its whole seconds, Color its rgb value, and
// Object throws.
qint64 Variant::Int64Value() const
{
    switch (Type()) {
    case Kind::Nil:
        return 0;
    case Kind::Boolean:
        return std::get<bool>(m_value) ? 1 : 0;
    case Kind::Int32:
        return std::get<qint32>(m_value);
    case Kind::Int64:
        return std::get<qint64>(m_value);
    case Kind::Single:
        return saturate<qint64>(std::get<float>(m_value));
    case Kind::Double:
        return saturate<qint64>(std::get<double>(m_value));
    case Kind::String:
    case Kind::Bytes: {
        const ParsedNumber n = leadingNumber(StringValue());
        return n.isInteger ? n.integer : saturate<qint64>(n.value);
    }
    case Kind::Date:
        return saturate<qint64>(std::get<Date>(m_value).TotalSeconds());
    case Kind::Color:
        return std::get<Color>(m_value).rgb();
    case Kind::Object:
        break;
    }
    mismatch("Int64");
}

qint32 Variant::IntegerValue() const
{
    switch (Type()) {
    case Kind::Single:
    case Kind::Double:
    case Kind::Date:
        return saturate<qint32>(DoubleValue());
    // Text saturates, unlike the default branch below, so "5000000000" gives 2147483647 while an
    // Int64 5000000000 gives 705032704.
    case Kind::String:
    case Kind::Bytes: {
        const ParsedNumber n = leadingNumber(StringValue());
        return saturate<qint32>(n.isInteger ? double(n.integer) : n.value);
    }
    default:
        // Integers outside the 32-bit range keep their low 32 bits, as a 32-bit store would.
        return qint32(quint32(quint64(Int64Value())));
    }
}

// Nil, Boolean, the integer kinds and Color go through Int64Value, so an Int64 above 2^53 is
// rounded to the nearest double.
double Variant::DoubleValue() const
{
    switch (Type()) {
    case Kind::Single:
        return std::get<float>(m_value);
    case Kind::Double:
        return std::get<double>(m_value);
    case Kind::Date:
        return std::get<Date>(m_value).TotalSeconds();
    case Kind::String:
    case Kind::Bytes:
        return leadingNumber(StringValue()).value;
    default:
        return double(Int64Value());
    }
}

float Variant::SingleValue() const
{
    return Type() == Kind::Single ? std::get<float>(m_value) : float(DoubleValue());
}

// Boolean is written "True"/"False", which BooleanValue reads back because its compare ignores
// case. Date is written in the SQL date-time form that DateValue parses back.
QString Variant::StringValue() const
{
    switch (Type()) {
    case Kind::Nil:
        return QString();
    case Kind::Boolean:
        return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Int32:
        return QString::number(std::get<qint32>(m_value));
    case Kind::Int64:
        return QString::number(std::get<qint64>(m_value));
    case Kind::Single:
        return shortest(std::get<float>(m_value));
    case Kind::Double:
        return shortest(std::get<double>(m_value));
    case Kind::String:
        return std::get<QString>(m_value);
    case Kind::Bytes:
        return QString::fromUtf8(std::get<QByteArray>(m_value));
    case Kind::Date:
        return std::get<Date>(m_value).SQLDateTime();
    case Kind::Color:
        return std::get<Color>(m_value).name();
    case Kind::Object:
        break;
    }
    mismatch("String");
}

// Stored bytes are returned unchanged rather than decoded and re-encoded through StringValue,
// whose UTF-8 decoding would replace invalid sequences.
QByteArray Variant::BytesValue() const
{
    if (Type() == Kind::Bytes)
        return std::get<QByteArray>(m_value);
    return StringValue().toUtf8();
}

// Numbers count as seconds for fromTotalSeconds. Only Nil gives nullopt; text that does not parse
// as an SQL date-time throws, as do Color, Boolean and Object.
std::optional<Date> Variant::DateValue() const
{
    switch (Type()) {
    case Kind::Nil:
        return std::nullopt;
    case Kind::Date:
        return std::get<Date>(m_value);
    case Kind::Int32:
    case Kind::Int64:
    case Kind::Single:
    case Kind::Double:
        return Date::fromTotalSeconds(DoubleValue());
    case Kind::String:
    case Kind::Bytes:
        if (auto date = Date::fromSQLDateTime(StringValue()))
            return date;
        break;
    default:
        break;
    }
    mismatch("Date");
}

// Text is first tried as a QColor name such as "#ff0000" or "red", then as a number such as
// "&hFF0000" through Int64Value. Integers keep their low 32 bits as the rgb value, and Single,
// Double, Date, Boolean and Object throw.
Color Variant::ColorValue() const
{
    switch (Type()) {
    case Kind::Nil:
        return Color();
    case Kind::Color:
        return std::get<Color>(m_value);
    case Kind::Int32:
    case Kind::Int64:
        return Color::fromRgb(quint32(Int64Value()));
    case Kind::String:
    case Kind::Bytes: {
        const QColor c(StringValue().trimmed());
        if (c.isValid())
            return Color::fromQColor(c);
        return Color::fromRgb(quint32(Int64Value()));
    }
    default:
        break;
    }
    mismatch("Color");
}

bool Variant::operator==(const Variant &other) const
{
    if (IsNumeric() && other.IsNumeric()) {
        const bool floating = Type() == Kind::Single || Type() == Kind::Double;
        const bool otherFloating = other.Type() == Kind::Single || other.Type() == Kind::Double;
        if (floating && otherFloating)
            return DoubleValue() == other.DoubleValue();
        if (!floating && !otherFloating)
            return Int64Value() == other.Int64Value();
        // An integer equals a floating value only when that value is exactly the integer: the
        // integer is not rounded to the nearest double first.
        const double d = floating ? DoubleValue() : other.DoubleValue();
        const qint64 i = floating ? other.Int64Value() : Int64Value();
        // The range check keeps the cast defined, and the round trip rejects fractions, so Double
        // 3.5 differs from Int64 3. Double 2^53 against Int64 2^53+1 is unequal too, though
        // converting that integer to double would round it to 2^53 and match.
        return d >= -kTwoTo63 && d < kTwoTo63 && qint64(d) == i && double(qint64(d)) == d;
    }
    // Other pairs compare the stored std::variant, where different kinds are unequal: String "1"
    // differs from Int32 1, and Boolean true from Int32 1.
    return m_value == other.m_value;
}

size_t Variant::hash() const
{
    if (IsNumeric()) {
        // Equal numbers of different kinds hash alike.
        const double d = DoubleValue();
        // Integer kinds hash their value as qint64, so Int32 and Int64 of the same number collide
        // on purpose.
        if (Type() == Kind::Int32 || Type() == Kind::Int64)
            return std::hash<qint64>()(Int64Value());
        // A floating value hashes as an integer only when it is whole and within range, the same
        // cases operator== equates with an integer, so Double 3.0 hashes like Int32 3.
        if (d == std::floor(d) && d >= -kTwoTo63 && d < kTwoTo63)
            return std::hash<qint64>()(qint64(d));
        // Fractions, NaN and out-of-range values equal no integer, so they hash as doubles.
        return std::hash<double>()(d);
    }
    switch (Type()) {
    case Kind::Nil:
        return 0;
    case Kind::Boolean:
        return std::get<bool>(m_value) ? 0x9e37 : 0x79b9;
    case Kind::String:
        return qHash(std::get<QString>(m_value));
    case Kind::Bytes:
        return qHash(std::get<QByteArray>(m_value)) ^ 0x5bd1e995;
    case Kind::Date:
        return std::hash<double>()(std::get<Date>(m_value).TotalSeconds()) ^ 0x27d4eb2d;
    case Kind::Color:
        return std::get<Color>(m_value).argb() ^ 0x165667b1;
    // Hashed by address: ref.object's when set, else ref.other's.
    case Kind::Object: {
        const ObjectRef &ref = std::get<ObjectRef>(m_value);
        return std::hash<const void *>()(ref.object ? static_cast<const void *>(ref.object.get())
                                                    : ref.other.get());
    }
    default:
        return 0;
    }
}
