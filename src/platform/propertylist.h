#pragma once

// The XML property-list format of bundle Info files and preference domains: a tree of strings,
// integers, reals, Booleans, dates, data, arrays and dictionaries. Reading checks the whole file
// and refuses anything it does not understand, so a damaged file is never half taken over.

#include "framework/result.h"
#include "os/cfruntime.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

// One value of a list. It holds what its kind needs and no more: the string, data, date, array
// and dictionary share their storage, so a value is 48 bytes and a dictionary entry 72, whatever
// its kind. The kind is fixed when the value is made (by the from/make functions, or by assigning
// a whole value); read only the member of that kind, apart from the string, integer, real and
// boolean, which read as empty, 0 and false on a value of another scalar kind.
struct PlistValue
{
    struct Member;

    enum class Type {
        StringValue,
        IntegerValue,
        RealValue,
        BooleanValue,
        DateValue,
        DataValue,
        ArrayValue,
        DictionaryValue
    };

    // The kind, readable as a Type; only a whole value assigned over this one changes it, as the
    // storage of the members depends on it.
    class Kind
    {
    public:
        constexpr operator Type() const noexcept { return m_type; }

    private:
        friend struct PlistValue;
        constexpr explicit Kind(Type type) noexcept
            : m_type(type)
        {}
        Type m_type;
    };

    Kind type{Type::StringValue};
    bool boolean = false;
    qint64 integer = 0;
    double real = 0;
    union {
        QString string; // also the (empty) member of integers, reals and Booleans
        QDateTime date; // UTC
        QByteArray data;
        std::vector<PlistValue> array;
        std::vector<Member> dictionary; // in file order; keys unique
    };

    PlistValue() noexcept;
    PlistValue(const PlistValue &other);
    PlistValue(PlistValue &&other) noexcept;
    PlistValue &operator=(const PlistValue &other);
    PlistValue &operator=(PlistValue &&other) noexcept;
    ~PlistValue();

    static PlistValue fromString(const QString &text);
    static PlistValue fromInteger(qint64 value);
    static PlistValue fromReal(double value);
    static PlistValue fromBoolean(bool value);
    static PlistValue fromDate(const QDateTime &value);
    static PlistValue fromData(const QByteArray &value);
    static PlistValue makeArray();
    static PlistValue makeDictionary();

    // The value under a key of a dictionary; nullptr when absent or when this is no dictionary.
    const PlistValue *find(const QString &key) const;
    // Sets or replaces the value under a key of a dictionary, keeping the key's place. Looks the
    // key up in the whole dictionary: to build a large one, see propertylist::DictionaryBuilder.
    void insert(const QString &key, PlistValue value);

private:
    // A value of the kind, with its member default-constructed.
    explicit PlistValue(Type type) noexcept;
    // Constructs the member of this value's kind from the same member of `other`.
    template<typename Other> void constructMemberFrom(Other &&other);
    void destroyMember() noexcept;
};

// One entry of a dictionary.
struct PlistValue::Member
{
    QString key;
    PlistValue value;
};

namespace propertylist {

// Fills a dictionary in time linear in its size: a key given again replaces the earlier value in
// its place, as PlistValue::insert does.
class DictionaryBuilder
{
public:
    void insert(const QString &key, PlistValue value);
    // The value under the key, for the caller to fill in place: a new default value at the end,
    // or the key's earlier value, reset to a default one in its place. Valid until the next call.
    PlistValue &entry(QString key);
    // Makes room for this many entries in all, when the caller knows roughly how many will come.
    void reserve(std::size_t entries);
    PlistValue take();

private:
    PlistValue m_dictionary = PlistValue::makeDictionary();
    // Looked up by scanning while the dictionary is small; an index of the keys' characters (which
    // stay where they are while the entries move) once it is not.
    QHash<QStringView, std::size_t> m_index;
};

// Parses an XML property list. Fails, with the reason, for text that is not one: malformed or
// truncated XML, unknown elements, a dictionary key without value, numbers or dates that do not
// parse, nesting deeper than 64 levels.
framework::Result<PlistValue> parse(const QByteArray &xml);

// Reads and parses a file of at most maxBytes bytes. Only a regular file is opened: a link is not
// followed and a named pipe never blocks the reader (refused with the reason).
framework::Result<PlistValue> readFile(const QString &path, qint64 maxBytes = 16 * 1024 * 1024);

// Why a value cannot be written in the file's form (a date outside the years 1 to 9999, or an
// invalid one, anywhere inside it), naming where; nothing when it can.
std::optional<QString> unwritable(const PlistValue &value);

// The XML text of a property list with the given root, indented with tabs; empty when the root
// is unwritable.
QByteArray serialize(const PlistValue &root);

// Writes the list to a temporary file in the target's folder, flushed to the disk, and renames it
// over the target, so a reader sees either the old or the new file; a write the disk refuses (it
// is full, a file-size limit) fails with the system's reason. The file gets the given permissions.
// An unwritable root, a text longer than maxBytes (what readFile would refuse), and a target that
// is there but is no regular file (a link, a pipe) are refused with the reason, and the old file
// stays.
framework::Status writeFile(const QString &path, const PlistValue &root, int permissions = 0600,
                            qint64 maxBytes = 16 * 1024 * 1024);

// A new system object (owned by the caller) holding the value: strings, numbers (integers as
// 64-bit, reals as double), the shared Booleans, dates, data, arrays and dictionaries.
CFTypeRef createObject(const PlistValue &value);

// The value of a system object; nothing when the object or anything inside it cannot be stored in a
// property list (a URL, a bundle, an image, a dictionary key that is no string, a date outside the
// years 1 to 9999).
std::optional<PlistValue> fromObject(CFTypeRef object);

} // namespace propertylist
