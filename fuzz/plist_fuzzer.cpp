// The property-list reader of preferences and bundle Info files. A list it accepts is written and
// read again: the second reading must accept it and give the same list, as preferences are read,
// changed and written back on every run of the program.
#include "fuzzsupport.h"

#include "platform/propertylist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString error;
    const std::optional<PlistValue> value = propertylist::parse(
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), &error);
    if (!value) {
        fuzz::require(!error.isEmpty(), "a refused list names no cause");
        return 0;
    }
    if (propertylist::unwritable(*value))
        return 0;
    const QByteArray written = propertylist::serialize(*value);
    fuzz::require(!written.isEmpty(), "a writable list was written empty");
    const std::optional<PlistValue> again = propertylist::parse(written, &error);
    fuzz::require(again.has_value(), "a written list does not read again");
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
