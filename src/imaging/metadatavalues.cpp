/*
 * Converts metadata-library values to property values and back, chosen by a tag row's Kind.
 * convert sends each Kind to a helper (text, raw bytes, version digits, GPS degrees or time, XMP
 * rationals) and leaves Auto to byType; every numeric element goes through number. valueText goes
 * the other way, building the text that the library's read parses, and uses rationalText for each
 * rational. sameValue compares an old and a new value, allowing a tolerance for doubles.
 */
#include "metadatavalues.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace metadataio {

namespace {

// TIFF float and double count as well, so number gives a double for them through toFloat.
bool isRational(Exiv2::TypeId type)
{
    return type == Exiv2::unsignedRational || type == Exiv2::signedRational ||
           type == Exiv2::tiffFloat || type == Exiv2::tiffDouble;
}

// Element i as a property value: a double for rational or float types, where a zero denominator
// gives 0.0, and otherwise an int, or a qlonglong for unsigned longs above INT_MAX.
QVariant number(const Exiv2::Value &value, long i)
{
    if (isRational(value.typeId())) {
        // toRational gives signed halves, which turn unsigned ones above 2^31 negative.
        if (const auto *u = dynamic_cast<const Exiv2::URationalValue *>(&value)) {
            // at() throws std::out_of_range when i is past the stored pairs.
            const Exiv2::URational r = u->value_.at(size_t(i));
            return QVariant(r.second == 0 ? 0.0 : double(r.first) / double(r.second));
        }
        // Signed rationals come here, and so do unsigned ones not held as URationalValue; for
        // example, -1/3 gives -0.333.
        if (value.typeId() == Exiv2::unsignedRational || value.typeId() == Exiv2::signedRational) {
            const Exiv2::Rational r = value.toRational(i);
            if (r.second == 0)
                return QVariant(0.0);
            return QVariant(double(r.first) / double(r.second));
        }
        // TIFF float and double are read through toFloat, so they carry only float precision.
        return QVariant(double(value.toFloat(i)));
    }
    const qlonglong n = qlonglong(value.toLong(i));
    // An unsigned long such as 3000000000 would overflow int, so it is kept as a 64-bit number.
    if (value.typeId() == Exiv2::unsignedLong && n > std::numeric_limits<int>::max())
        return QVariant(qlonglong(uint32_t(value.toLong(i))));
    return QVariant(int(n));
}

// Auto turns these through toString; undefined bytes are handled separately in byType.
bool isTextType(Exiv2::TypeId type)
{
    return type == Exiv2::asciiString || type == Exiv2::string || type == Exiv2::xmpText ||
           type == Exiv2::date || type == Exiv2::time || type == Exiv2::comment ||
           type == Exiv2::langAlt || type == Exiv2::xmpBag || type == Exiv2::xmpSeq ||
           type == Exiv2::xmpAlt;
}

// Multi-byte types are copied little-endian. An empty value skips the copy and gives an empty
// array.
QByteArray rawBytes(const Exiv2::Value &value)
{
    QByteArray bytes(int(value.size()), Qt::Uninitialized);
    if (!bytes.isEmpty())
        value.copy(reinterpret_cast<Exiv2::byte *>(bytes.data()), Exiv2::littleEndian);
    return bytes;
}

} // namespace

// Trailing NULs are chopped before trimming because trimmed() does not treat NUL as a blank, so
// "Canon\0\0" becomes "Canon".
QString toText(const std::string &s)
{
    QString text = QString::fromUtf8(s.data(), int(s.size()));
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text.trimmed();
}

namespace {

// "0230" as [2, 3]: the digits without a leading zero and without trailing zeros past two.
QVariant versionDigits(const Exiv2::Value &value)
{
    QVariantList digits;
    const QByteArray bytes = rawBytes(value);
    for (char c : bytes) {
        if (c >= '0' && c <= '9')
            digits.append(int(c - '0'));
    }
    // "0230" yields 0,2,3,0; the leading zero goes, then one trailing zero, leaving [2, 3]. "0100"
    // leaves [1, 0]. Non-digit bytes are skipped.
    if (!digits.isEmpty() && digits.constFirst().toInt() == 0)
        digits.removeFirst();
    while (digits.size() > 2 && digits.constLast().toInt() == 0)
        digits.removeLast();
    return digits;
}

QVariant numbers(const Exiv2::Value &value)
{
    QVariantList list;
    for (long i = 0; i < value.count(); ++i)
        list.append(number(value, i));
    return list;
}

// Degrees, minutes and seconds as one number of degrees.
QVariant degrees(const Exiv2::Value &value)
{
    // An empty value gives an invalid QVariant.
    if (value.count() < 1)
        return {};
    double total = 0;
    double scale = 1;
    // At most three numbers, each divided by 60 to the power i: 40, 26, 46.8 gives 40 + 26/60 +
    // 46.8/3600 = 40.4463.
    for (long i = 0; i < value.count() && i < 3; ++i, scale *= 60)
        total += number(value, i).toDouble() / scale;
    return total;
}

// "hh:mm:ss.ss"; fewer than three numbers are shown as they came.
QVariant gpsTime(const Exiv2::Value &value)
{
    if (value.count() < 3)
        return toText(value.toString());
    // Hours and minutes are unsigned rationals up to 2^32: rounded in 64 bits, never as int.
    auto whole = [&](long i) {
        const double v = number(value, i).toDouble();
        // Non-finite or huge values become 0, so llround stays defined.
        return std::isfinite(v) && std::abs(v) < 1e15 ? qlonglong(std::llround(v)) : 0;
    };
    const double s = number(value, 2).toDouble();
    // 14, 5, 9.5 gives "14:05:09.50".
    return QStringLiteral("%1:%2:%3")
        .arg(whole(0), 2, 10, QLatin1Char('0'))
        .arg(whole(1), 2, 10, QLatin1Char('0'))
        .arg(s, 5, 'f', 2, QLatin1Char('0')); // "05.50": two digits before the point
}

// "1/3 5" as one number or a list; text that is not rationals is shown as it came.
QVariant xmpRationals(const Exiv2::Value &value)
{
    QVariantList values;
    const QStringList parts = toText(value.toString()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const qsizetype slash = part.indexOf(QLatin1Char('/'));
        bool okN = false;
        bool okD = true;
        // With no slash, left(-1) returns the whole part and the denominator stays 1.
        const double n = part.left(slash).toDouble(&okN);
        const double d = slash < 0 ? 1.0 : part.mid(slash + 1).toDouble(&okD);
        if (!okN || !okD)
            return toText(value.toString());
        // "17/1 40/1 0/0 0/0" gives [17, 40, 0, 0]; a zero denominator counts as 0.
        values.append(d == 0 ? 0.0 : n / d);
    }
    if (values.isEmpty())
        return {};
    return values.size() == 1 ? values.constFirst() : QVariant(values);
}

// By the value's own type: text (a number for XMP text that is one), bytes, or numbers.
QVariant byType(const Exiv2::Value &value)
{
    const long count = value.count();
    // An undefined value with one element is a number, and with more it is raw bytes. Only XMP
    // text that parses as an int becomes a number; other text types stay text even when numeric.
    if (isTextType(value.typeId()) || value.typeId() == Exiv2::undefined) {
        if (value.typeId() == Exiv2::undefined && count == 1)
            return number(value, 0);
        if (value.typeId() == Exiv2::undefined)
            return rawBytes(value);
        const QString text = toText(value.toString());
        bool ok = false;
        const int n = text.toInt(&ok);
        return (ok && value.typeId() == Exiv2::xmpText) ? QVariant(n) : QVariant(text);
    }
    if (count == 1)
        return number(value, 0);
    return numbers(value);
}

} // namespace

QVariant convert(const Exiv2::Value &value, Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return toText(value.toString());
    case Kind::Data:
        return rawBytes(value);
    case Kind::Comment:
        if (const auto *comment = dynamic_cast<const Exiv2::CommentValue *>(&value))
            return toText(comment->comment());
        return toText(value.toString());
    case Kind::Version:
        return versionDigits(value);
    case Kind::Bytes:
        return numbers(value);
    case Kind::Degrees:
        return degrees(value);
    case Kind::GpsTime:
        return gpsTime(value);
    case Kind::Texts:
        // Each value yields a one-element list.
        return QVariantList{toText(value.toString())};
    case Kind::XmpRationals:
        return xmpRationals(value);
    case Kind::Auto:
        break;
    }
    return byType(value);
}

// 1/60 gives "1/60", 2.0 gives "2/1" and 2.5 gives "2500000/1000000". A non-finite value gives
// "0/1", and a negative fraction in the unsigned case is clamped to 0.
QString rationalText(double v, bool isSigned)
{
    if (!std::isfinite(v))
        v = 0;
    if (isSigned) {
        const Exiv2::Rational r = Exiv2::floatToRationalCast(float(v));
        return QStringLiteral("%1/%2").arg(r.first).arg(r.second);
    }
    // Whole numbers and simple fractions (1/60 s) stay exact; everything else keeps six digits.
    if (v > 0 && v < 1 && std::abs(1 / v - std::round(1 / v)) < 1e-6)
        return QStringLiteral("1/%1").arg(qlonglong(std::llround(1 / v)));
    // The 4e9 bound keeps the numerator below 2^32.
    if (std::abs(v - std::round(v)) < 1e-9 && std::abs(v) < 4e9)
        return QStringLiteral("%1/1").arg(qlonglong(std::llround(v)));
    return QStringLiteral("%1/1000000").arg(qlonglong(std::llround(std::max(0.0, v) * 1e6)));
}

QString valueText(const QVariant &value, Kind kind, Exiv2::TypeId type)
{
    // Rational types go through rationalText. A double for any other type is rounded to a whole
    // number, because the library reads integer text for those types.
    auto one = [&](const QVariant &v) {
        if (type == Exiv2::unsignedRational || type == Exiv2::signedRational)
            return rationalText(v.toDouble(), type == Exiv2::signedRational);
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
            return QString::number(qlonglong(std::llround(v.toDouble())));
        return v.toString();
    };
    switch (kind) {
    case Kind::Version: {
        // [2, 2, 1] is "0221": two digits of major version, then two of minor.
        const QVariantList parts = value.toList();
        // [2, 3] gives "02", then "3", padded to "0230", and is written as the bytes "48 50 51
        // 48".
        QString digits =
            QStringLiteral("%1").arg(parts.value(0).toInt() % 100, 2, 10, QLatin1Char('0'));
        for (int i = 1; i < parts.size() && digits.size() < 4; ++i)
            digits += QString::number(parts.at(i).toInt() % 10);
        while (digits.size() < 4)
            digits += QLatin1Char('0');
        QStringList bytes;
        for (QChar c : digits)
            bytes << QString::number(c.unicode());
        return bytes.join(QLatin1Char(' '));
    }
    case Kind::Degrees: {
        // The sign is dropped. NaN fails the comparison and gives an empty text, so the tag is not
        // written. For 40.4463 this gives d=40, m=26 and s≈46.68, which is "40/1 26/1
        // 46680000/1000000".
        double v = std::abs(value.toDouble());
        if (!(v < 4294967296.0))
            return {}; // no number, or more degrees than the rational can hold: not written
        const qlonglong d = qlonglong(v);
        v = (v - d) * 60;
        const int m = int(v);
        const double s = (v - m) * 60;
        return QStringLiteral("%1/1 %2/1 %3/1000000")
            .arg(d)
            .arg(m)
            .arg(qlonglong(std::llround(s * 1e6)));
    }
    case Kind::GpsTime: {
        // "14:05:09.50" gives "14/1 5/1 9500000/1000000".
        const QStringList parts = value.toString().split(QLatin1Char(':'));
        QStringList out;
        for (const QString &part : parts)
            out << rationalText(part.toDouble(), false);
        return out.join(QLatin1Char(' '));
    }
    case Kind::Comment:
        // The library's comment value reads the charset= prefix as the character set of the text
        // that follows.
        return QStringLiteral("charset=Unicode ") + value.toString();
    default:
        break;
    }
    // Each element of a list is converted alone, and the results are joined with spaces, which is
    // how multi-value tags are read.
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant &v : value.toList())
            out << one(v);
        return out.join(QLatin1Char(' '));
    }
    return one(value);
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    // When either side is a double, the two are compared as numbers relative to x, so 0.1+0.2
    // matches 0.3; a side that does not convert makes them differ. Any other pair uses QVariant
    // equality.
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double) {
        bool okA = false;
        bool okB = false;
        const double x = a.toDouble(&okA);
        const double y = b.toDouble(&okB);
        return okA && okB && std::abs(x - y) <= 1e-9 * std::max(1.0, std::abs(x));
    }
    return a == b;
}

} // namespace metadataio
