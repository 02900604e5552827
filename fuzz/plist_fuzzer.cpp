// The property-list reader of preferences and bundle Info files. Its fast reader of the common
// forms and its general reader must agree on whatever the fast one takes. A list it accepts is
// written and read again: the second reading must accept it and give the same list, as
// preferences are read, changed and written back on every run of the program.
#include "fuzzsupport.h"

#include "platform/plistreaders.h"
#include "platform/propertylist.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

bool same(const PlistValue &a, const PlistValue &b)
{
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case PlistValue::Type::StringValue:
        return a.string == b.string;
    case PlistValue::Type::IntegerValue:
        return a.integer == b.integer;
    case PlistValue::Type::RealValue:
        return std::memcmp(&a.real, &b.real, sizeof a.real) == 0 ||
               (std::isnan(a.real) && std::isnan(b.real));
    case PlistValue::Type::BooleanValue:
        return a.boolean == b.boolean;
    case PlistValue::Type::DateValue:
        return a.date == b.date;
    case PlistValue::Type::DataValue:
        return a.data == b.data;
    case PlistValue::Type::ArrayValue:
        if (a.array.size() != b.array.size())
            return false;
        for (size_t i = 0; i < a.array.size(); ++i) {
            if (!same(a.array[i], b.array[i]))
                return false;
        }
        return true;
    case PlistValue::Type::DictionaryValue:
        if (a.dictionary.size() != b.dictionary.size())
            return false;
        for (size_t i = 0; i < a.dictionary.size(); ++i) {
            if (a.dictionary[i].key != b.dictionary[i].key ||
                !same(a.dictionary[i].value, b.dictionary[i].value))
                return false;
        }
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<PlistValue> direct = propertylist::readers::readDirect(xml)) {
        const framework::Result<PlistValue> general = propertylist::readers::readGeneral(xml);
        if (!general)
            std::fprintf(stderr, "general reader: %s\n", qPrintable(general.cause()));
        fuzz::require(general.ok(), "the fast reader takes a list the general one refuses");
        if (!same(*direct, *general))
            std::fprintf(stderr,
                         "fast reader:\n%s\ngeneral reader:\n%s\n",
                         propertylist::serialize(*direct).constData(),
                         propertylist::serialize(*general).constData());
        fuzz::require(same(*direct, *general), "the two readers read different lists");
    }
    const framework::Result<PlistValue> value = propertylist::parse(xml);
    if (!value) {
        fuzz::require(!value.cause().isEmpty(), "a refused list names no cause");
        return 0;
    }
    if (propertylist::unwritable(*value))
        return 0;
    const QByteArray written = propertylist::serialize(*value);
    fuzz::require(!written.isEmpty(), "a writable list was written empty");
    const framework::Result<PlistValue> again = propertylist::parse(written);
    if (!again)
        std::fprintf(
            stderr, "%s\nread again: %s\n", written.constData(), qPrintable(again.cause()));
    fuzz::require(again.ok(), "a written list does not read again");
    fuzz::require(propertylist::serialize(*again) == written, "a list changed on its way round");

    // Preferences hand the values out as system objects and take them back.
    if (CFTypeRef object = propertylist::createObject(*value)) {
        const std::optional<PlistValue> back = propertylist::fromObject(object);
        CFRelease(object);
        fuzz::require(back.has_value(), "a list read from a file cannot be stored back");
        fuzz::require(propertylist::serialize(*back) == written,
                      "a list changed on its way through system objects");
    }
    return 0;
}
