#include "plistidentifier.h"

#include "platform/propertylist.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <limits>
#include <optional>
#include <string>
#include <utility>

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

// The identifier as the program reads it from its own Info.plist: nothing when its reader refuses
// the text, "" when it finds no string under the key.
std::optional<std::string> programsIdentifierIn(const std::string &xml)
{
    const auto root = propertylist::parse(QByteArray::fromStdString(xml));
    if (!root)
        return std::nullopt;
    const PlistValue *value = root->find(QStringLiteral("CFBundleIdentifier"));
    if (!value || value->type != PlistValue::Type::StringValue)
        return "";
    return value->string.toStdString();
}

} // namespace

// The strict reader the install helper trusts gives this program's identifier only where the
// program's own property-list reader finds it: each case reads the same through both.
TEST(BundleIdentifierIn, ReadsTheTopLevelStringAndRefusesWhatTheProgramsReaderRefuses)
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
        {"a byte that is not UTF-8 in another value",
         plist("<dict>" + key + "<string>" + id +
               "</string><key>CFBundleName</key><string>Gl\xffrvin</string></dict>"),
         ""},
        {"text between the dictionary's elements",
         plist("<dict>" + key + " junk <string>" + id + "</string></dict>"),
         ""},
        {"a declaration with an unquoted version",
         "<?xml version=1.0?><plist><dict>" + key + "<string>" + id + "</string></dict></plist>",
         ""},
        {"an attribute without a value",
         plist("<dict checked>" + key + "<string>" + id + "</string></dict>"),
         ""},
        {"two dashes inside a comment",
         plist("<dict><!-- one -- two -->" + key + "<string>" + id + "</string></dict>"),
         ""},
        {"an element no property list knows as a value",
         plist("<dict>" + key + "<string>" + id +
               "</string><key>LSFlags</key><flags>1</flags></dict>"),
         ""},
        {"an integer that is no number",
         plist("<dict>" + key + "<string>" + id +
               "</string><key>LSFlags</key><integer>ten</integer></dict>"),
         ""},
        {"data that is not base64",
         plist("<dict>" + key + "<string>" + id +
               "</string><key>LSIcon</key><data>not*base64</data></dict>"),
         ""},
        {"a key without a value at the end",
         plist("<dict>" + key + "<string>" + id + "</string><key>CFBundleName</key></dict>"),
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Where the helper reads no identifier, the program's reader refuses the whole text.
        if (c.expected.empty())
            EXPECT_EQ(programsIdentifierIn(c.xml), std::nullopt);
        else
            EXPECT_EQ(programsIdentifierIn(c.xml), c.expected);
        EXPECT_EQ(installhelper::bundleIdentifierIn(c.xml), c.expected);
    }
}

// Whatever values an Info.plist written by the program holds beside the identifier, in whatever
// form the program writes them, the helper still reads the identifier: its strictness refuses no
// list the program writes.
TEST(BundleIdentifierIn, ReadsTheIdentifierBesideEveryValueTheProgramWrites)
{
    PlistValue nested = PlistValue::makeDictionary();
    nested.insert(QStringLiteral("CFBundleIdentifier"), PlistValue::fromInteger(1));
    PlistValue list = PlistValue::makeArray();
    list.array = {PlistValue::fromBoolean(true),
                  PlistValue::fromBoolean(false),
                  nested,
                  PlistValue::makeArray(),
                  PlistValue::makeDictionary()};
    const std::pair<const char *, PlistValue> values[] = {
        {"CFBundleIdentifier", PlistValue::fromString(QStringLiteral("com.quorvenix.Glarvin"))},
        {"Text", PlistValue::fromString(QStringLiteral("a < b & \"c\"\r\n\t\u00e9\U0001f600"))},
        {"Empty", PlistValue::fromString(QString())},
        {"Least", PlistValue::fromInteger(std::numeric_limits<qint64>::min())},
        {"Most", PlistValue::fromInteger(std::numeric_limits<qint64>::max())},
        {"Third", PlistValue::fromReal(1.0 / 3)},
        {"Large", PlistValue::fromReal(-6.02e250)},
        {"Small", PlistValue::fromReal(1.5e-250)},
        {"Whole", PlistValue::fromReal(42)},
        {"Date", PlistValue::fromDate(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC))},
        {"Data", PlistValue::fromData(QByteArray(100, '\xa5'))},
        {"NoData", PlistValue::fromData(QByteArray())},
        {"List", list},
    };
    PlistValue root = PlistValue::makeDictionary();
    for (const auto &[key, value] : values)
        root.insert(QString::fromLatin1(key), value);
    const QByteArray written = propertylist::serialize(root);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(installhelper::bundleIdentifierIn(written.toStdString()), "com.quorvenix.Glarvin")
        << written.constData();
}
