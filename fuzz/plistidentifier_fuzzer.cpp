// The install helper's reading of a bundle's identifier beside the program's own property-list
// reader. The helper runs as root and takes a bundle for this program's by the identifier it
// reads, so it may read one only from a list the program's reader reads, and the same one.
#include "fuzzsupport.h"

#include "plistidentifier.h"

#include "platform/propertylist.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string xml(reinterpret_cast<const char *>(data), size);
    const std::string helpers = installhelper::bundleIdentifierIn(xml);
    if (helpers.empty())
        return 0;
    const framework::Result<PlistValue> root = propertylist::parse(QByteArray::fromStdString(xml));
    if (!root)
        std::fprintf(stderr, "the program's reader: %s\n", qPrintable(root.cause()));
    fuzz::require(root.ok(), "the helper reads an identifier from a list the program refuses");
    const PlistValue *value = root->find(QStringLiteral("CFBundleIdentifier"));
    fuzz::require(value && value->type == PlistValue::Type::StringValue,
                  "the helper reads an identifier where the program finds no string");
    if (value->string.toStdString() != helpers)
        std::fprintf(stderr,
                     "the helper: \"%s\"\nthe program: \"%s\"\n",
                     helpers.c_str(),
                     qPrintable(value->string));
    fuzz::require(value->string.toStdString() == helpers,
                  "the helper reads another identifier than the program");
    return 0;
}
