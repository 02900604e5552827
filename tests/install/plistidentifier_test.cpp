#include "plistidentifier.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An Info.plist as the program's bundles write it, with dict standing for the top-level
// dictionary's element (or whatever a case puts there).
std::string plist(const std::string &dict)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           dict + "\n</plist>\n";
}

} // namespace

// The strict reader the install helper trusts gives this program's identifier only where an XML
// property-list reader finds it; markup a property list never holds gives none.
TEST(BundleIdentifierIn, ReadsTheTopLevelStringAndRefusesWhatNoPropertyListHolds)
{
    const std::string id = "com.quorvenix.Glarvin";
    const std::string key = "<key>CFBundleIdentifier</key>";
    struct Case
    {
        const char *name;
        std::string xml;
        std::string expected;
    };
    const Case cases[] = {
        {"the plain key and string",
         plist("<dict>" + key + "<string>" + id + "</string></dict>"),
         id},
        {"character references and whitespace before the end of tags",
         plist("<dict >\n  <key >CFBundleIdentifier</key >\n  <string>com&#x2e;quorvenix&#46;"
               "Glarvin</string\t>\n</dict>"),
         id},
        {"an element inside the string",
         plist("<dict>" + key + "<string><x/>" + id + "</string></dict>"),
         ""},
        {"an element inside the key",
         plist("<dict><key><x/>CFBundleIdentifier</key><string>" + id + "</string></dict>"),
         ""},
        {"a second top-level dict that names this program",
         plist("<dict></dict><dict>" + key + "<string>" + id + "</string></dict>"),
         ""},
        {"junk inside the string's end tag",
         plist("<dict>" + key + "<string>" + id + "</string junk></dict>"),
         ""},
        {"a slash inside an end tag",
         plist("<dict>" + key + "<string>" + id + "</string/></dict>"),
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(installhelper::bundleIdentifierIn(c.xml), c.expected);
    }
}
