#pragma once

#include "framework/color.h"
#include "framework/date.h"
#include "framework/object.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <typeindex>
#include <type_traits>
#include <variant>

// The framework's dynamic value. Kinds: nil, Boolean, Int32, Int64, Single, Double, String (text,
// QString), Bytes (QByteArray: binary data, kept apart from text so that bytes never pass through a
// text decoding by accident), Date, Color and Object (a shared reference to any object).
//
// Objects: a std::shared_ptr<T> of a class derived from Object (Dictionary, Collection, Pair,
// FolderItem, MemoryBlock, the CF wrappers) is stored so that ObjectValue<B>() hands it back as any
// of its bases. A shared_ptr of another class is stored with its exact type and comes back only as
// that type.
//
// Conversions (the typed getters) follow the framework:
// - nil reads as False, 0, "", empty bytes, no date, black;
// - numbers convert between each other; a floating value becomes an integer by truncation toward
//   zero, saturated at the type's range (NaN gives 0); an Int64 read as Int32 keeps its low 32
//   bits;
// - text reads as a number by its leading numeric part ("12abc" is 12, "&hFF" is 255, "abc" is 0),
//   as a Boolean True only when it is "true" (any letter case) or a non-zero number;
// - Booleans read as 1 and 0, and as "True" and "False";
// - numbers read as text in their shortest exact form ("0.8", "42", "1e+20");
// - a date reads as its SQLDateTime text and as its TotalSeconds; text in SQL form reads as a date;
// - bytes read as text decoded as UTF-8; text reads as bytes in UTF-8;
// - a colour reads as its 0xRRGGBB number and its "#rrggbb" name;
// - an object raises TypeMismatchException when read as anything but an object (and Boolean, which
//   is True), and any other impossible conversion (a colour as a date, ...) raises it too.
class Variant
{
public:
    enum class Kind {
        Nil,
        Boolean,
        Int32,
        Int64,
        Single,
        Double,
        String,
        Bytes,
        Date,
        Color,
        Object
    };

    Variant() = default;
    Variant(std::nullptr_t) {}
    Variant(bool value);
    Variant(int value);
    Variant(unsigned int value);       // Int64: every unsigned 32-bit value fits
    Variant(long value);               // Int64
    Variant(long long value);          // Int64
    Variant(unsigned long value);      // Int64 (values above INT64_MAX are saturated)
    Variant(unsigned long long value); // Int64 (values above INT64_MAX are saturated)
    Variant(float value);
    Variant(double value);
    Variant(const QString &value);
    Variant(const char *utf8);        // String
    Variant(const char16_t *text);    // String
    Variant(QLatin1String value);     // String
    Variant(const QByteArray &bytes); // Bytes
    Variant(const Date &value);
    Variant(const Color &value);
    template<typename T> Variant(const std::shared_ptr<T> &object);
    // A raw pointer would silently become a Boolean.
    template<typename T> Variant(T *) = delete;

    static Variant fromBytes(const QByteArray &bytes) { return Variant(bytes); }
    static Variant fromInt64(qint64 value) { return Variant(static_cast<long long>(value)); }

    Kind Type() const { return Kind(m_value.index()); }
    bool IsNull() const { return Type() == Kind::Nil; }
    bool IsNumeric() const;
    bool IsObject() const { return Type() == Kind::Object; }
    // True for a non-nil object that ObjectValue<T>() can return.
    template<typename T> bool IsA() const { return ObjectValue<T>() != nullptr; }

    bool BooleanValue() const;
    qint32 IntegerValue() const;
    qint64 Int64Value() const;
    float SingleValue() const;
    double DoubleValue() const;
    QString StringValue() const;
    QByteArray BytesValue() const;
    std::optional<Date> DateValue() const;
    Color ColorValue() const;
    // The object as T, or null when the value is no object or an object of another type.
    template<typename T> std::shared_ptr<T> ObjectValue() const;

    // Same kind family and value: numbers compare numerically across their kinds (Int32 1 equals
    // Double 1.0), text compares exactly (letter case counts), bytes only with bytes, objects by
    // identity. A number never equals a text.
    bool operator==(const Variant &other) const;
    size_t hash() const;

    // Name of the kind, for messages ("Int32", "String", ...).
    static const char *kindName(Kind kind);

private:
    struct ObjectRef
    {
        std::shared_ptr<Object> object; // set for classes derived from Object
        std::shared_ptr<void> other;    // set for any other class
        std::type_index type = typeid(void);
        bool operator==(const ObjectRef &o) const
        {
            return object ? object == o.object : (other == o.other && !o.object);
        }
    };

    [[noreturn]] void mismatch(const char *wanted) const;

    std::variant<std::monostate, bool, qint32, qint64, float, double, QString, QByteArray, Date,
                 Color, ObjectRef>
        m_value;
};

template<typename T> Variant::Variant(const std::shared_ptr<T> &object)
{
    if (!object)
        return;
    ObjectRef ref;
    if constexpr (std::is_base_of_v<Object, T>) {
        ref.object = object;
    } else {
        ref.other = std::const_pointer_cast<void>(std::static_pointer_cast<const void>(object));
        ref.type = typeid(T);
    }
    m_value = std::move(ref);
}

template<typename T> std::shared_ptr<T> Variant::ObjectValue() const
{
    const auto *ref = std::get_if<ObjectRef>(&m_value);
    if (!ref)
        return nullptr;
    if constexpr (std::is_base_of_v<Object, T>) {
        return std::dynamic_pointer_cast<T>(ref->object);
    } else if constexpr (std::is_same_v<std::remove_cv_t<T>, Object>) {
        return ref->object;
    } else {
        if (ref->object || ref->type != std::type_index(typeid(std::remove_cv_t<T>)))
            return nullptr;
        return std::static_pointer_cast<T>(ref->other);
    }
}

struct VariantHash
{
    size_t operator()(const Variant &v) const { return v.hash(); }
};

inline size_t qHash(const Variant &v, size_t seed = 0)
{
    return v.hash() ^ seed;
}
