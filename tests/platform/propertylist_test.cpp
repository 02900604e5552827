#include "platform/propertylist.h"

#include "os/cfcollections.h"
#include "os/cfstrings.h"
#include "os/cfvalues.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

const QByteArray kSample = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>Name</key>
	<string>Glärvin &amp; “friends”</string>
	<key>Strength</key>
	<integer>-42</integer>
	<key>Gamma</key>
	<real>2.2</real>
	<key>On</key>
	<true/>
	<key>Off</key>
	<false/>
	<key>When</key>
	<date>2012-12-31T23:59:30Z</date>
	<key>Bytes</key>
	<data>
	AAEC
	/w==
	</data>
	<key>Size</key>
	<array>
		<integer>120</integer>
		<integer>40</integer>
		<integer>300</integer>
	</array>
	<key>Empty</key>
	<dict/>
</dict>
</plist>
)";

} // namespace

TEST(PropertyList, ReadsEveryValueType)
{
    QString error;
    const auto root = propertylist::parse(kSample, &error);
    ASSERT_TRUE(root) << error.toStdString();
    ASSERT_EQ(root->type, PlistValue::Type::DictionaryValue);
    EXPECT_EQ(root->find("Name")->string, QStringLiteral("Glärvin & “friends”"));
    EXPECT_EQ(root->find("Strength")->integer, -42);
    EXPECT_DOUBLE_EQ(root->find("Gamma")->real, 2.2);
    EXPECT_TRUE(root->find("On")->boolean);
    EXPECT_EQ(root->find("Off")->type, PlistValue::Type::BooleanValue);
    EXPECT_FALSE(root->find("Off")->boolean);
    EXPECT_EQ(root->find("When")->date, QDateTime(QDate(2012, 12, 31), QTime(23, 59, 30), Qt::UTC));
    EXPECT_EQ(root->find("Bytes")->data, QByteArray("\x00\x01\x02\xff", 4));
    const PlistValue *size = root->find("Size");
    ASSERT_EQ(size->array.size(), 3u);
    EXPECT_EQ(size->array[2].integer, 300);
    EXPECT_EQ(root->find("Empty")->type, PlistValue::Type::DictionaryValue);
    EXPECT_EQ(root->find("Missing"), nullptr);
}

TEST(PropertyList, WrittenTextReadsBackUnchanged)
{
    const auto root = propertylist::parse(kSample);
    ASSERT_TRUE(root);
    const QByteArray text = propertylist::serialize(*root);
    const auto again = propertylist::parse(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(propertylist::serialize(*again), text);
    EXPECT_EQ(again->find("Name")->string, root->find("Name")->string);
    EXPECT_EQ(again->find("When")->date, root->find("When")->date);
    EXPECT_EQ(again->find("Bytes")->data, root->find("Bytes")->data);
}

// A carriage return was written as it is, and the reader made it (and CR LF) a line feed: a text
// in the preferences changed with every save. Found by fuzzing.
TEST(PropertyList, LineEndsInTextsAndKeysSurviveWriting)
{
    const QString texts[] = {QStringLiteral("a\rb"),
                             QStringLiteral("a\r\nb"),
                             QStringLiteral("\r"),
                             QStringLiteral("a\nb\r\r\n")};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        PlistValue root = PlistValue::makeDictionary();
        root.insert(text, PlistValue::fromString(text));
        const QByteArray written = propertylist::serialize(root);
        const auto again = propertylist::parse(written);
        ASSERT_TRUE(again) << written.toStdString();
        ASSERT_EQ(again->dictionary.size(), 1u);
        EXPECT_EQ(again->dictionary[0].key, text);
        EXPECT_EQ(again->dictionary[0].value.string, text);
        EXPECT_EQ(propertylist::serialize(*again), written);
    }
}

// Every one of these is a damaged or foreign file; none may be half taken over.
TEST(PropertyList, RefusesDamagedText)
{
    const QByteArray full = kSample;
    const struct
    {
        const char *what;
        QByteArray text;
    } cases[] = {
        {"truncated in the middle", full.left(full.size() / 2)},
        {"truncated before </plist>", full.left(full.indexOf("</plist>"))},
        {"empty file", ""},
        {"not xml", "Strength = 75\n"},
        {"no plist root", "<dict><key>a</key><string>b</string></dict>"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"value without key", "<plist><dict><string>b</string></dict></plist>"},
        {"integer text", "<plist><integer>seventy</integer></plist>"},
        {"integer overflow", "<plist><integer>99999999999999999999</integer></plist>"},
        {"date text", "<plist><date>yesterday</date></plist>"},
        {"unknown element", "<plist><colour>red</colour></plist>"},
        {"two roots", "<plist><true/></plist><plist><true/></plist>"},
        {"element inside string", "<plist><string>a<b/></string></plist>"},
        {"bad base64", "<plist><data>!!!</data></plist>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_FALSE(propertylist::parse(c.text, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(PropertyList, RefusesNestingBeyondTheLimit)
{
    QByteArray deep = "<plist>";
    for (int i = 0; i < 200; ++i)
        deep += "<array>";
    for (int i = 0; i < 200; ++i)
        deep += "</array>";
    deep += "</plist>";
    EXPECT_FALSE(propertylist::parse(deep));
}

TEST(PropertyList, ControlCharactersDoNotMakeTheFileUnreadable)
{
    PlistValue root = PlistValue::makeDictionary();
    root.insert("text", PlistValue::fromString(QStringLiteral("a\u0001b\tc")));
    const auto again = propertylist::parse(propertylist::serialize(root));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->find("text")->string, QStringLiteral("a\uFFFDb\tc"));
}

TEST(PropertyList, WriteFileReplacesAtomicallyWithOwnerOnlyMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("domain.plist");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    PlistValue root = PlistValue::makeDictionary();
    root.insert("Strength", PlistValue::fromInteger(75));
    QString error;
    ASSERT_TRUE(propertylist::writeFile(path, root, &error)) << error.toStdString();
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"domain.plist"});

    // An independent reader agrees.
    QProcess xmllint;
    xmllint.start("xmllint",
                  {"--xpath", "string(//key[.='Strength']/following-sibling::integer[1])", path});
    ASSERT_TRUE(xmllint.waitForFinished(10000));
    EXPECT_EQ(xmllint.readAllStandardOutput().trimmed(), "75");
}

TEST(PropertyList, WriteFileFailsInAMissingFolder)
{
    QString error;
    EXPECT_FALSE(
        propertylist::writeFile("/nonexistent-folder/x.plist", PlistValue::makeArray(), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(PropertyList, ObjectsConvertBothWays)
{
    const auto root = propertylist::parse(kSample);
    ASSERT_TRUE(root);
    CFTypeRef object = propertylist::createObject(*root);
    ASSERT_EQ(CFGetTypeID(object), CFDictionaryGetTypeID());
    CFStringRef key = os::createString("Size");
    CFTypeRef size = CFDictionaryGetValue(static_cast<CFDictionaryRef>(object), key);
    CFRelease(key);
    ASSERT_EQ(CFGetTypeID(size), CFArrayGetTypeID());
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(size)), 3);

    const auto back = propertylist::fromObject(object);
    CFRelease(object);
    ASSERT_TRUE(back);
    EXPECT_EQ(propertylist::serialize(*back), propertylist::serialize(*root));
}

TEST(PropertyList, ObjectsThatNoFileCanHoldGiveNothing)
{
    // A dictionary keyed by a number is no property list.
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    CFNumberRef n = os::createNumber(std::int64_t(1));
    CFDictionarySetValue(d, n, n);
    EXPECT_FALSE(propertylist::fromObject(d));
    CFRelease(n);
    CFRelease(d);
    EXPECT_FALSE(propertylist::fromObject(nullptr));
}

TEST(PropertyList, ALargeDictionaryKeepsItsOrderAndALaterKeyReplacesInPlace)
{
    // Large enough that a key search per entry would take minutes.
    constexpr int kKeys = 200000;
    QByteArray xml = "<plist><dict>";
    xml.reserve(kKeys * 40);
    for (int i = 0; i < kKeys; ++i)
        xml += "<key>k" + QByteArray::number(i) + "</key><integer>" + QByteArray::number(i) +
               "</integer>";
    xml += "<key>k7</key><string>again</string></dict></plist>";
    QString error;
    const auto root = propertylist::parse(xml, &error);
    ASSERT_TRUE(root) << error.toStdString();
    ASSERT_EQ(root->dictionary.size(), std::size_t(kKeys));
    EXPECT_EQ(root->dictionary[7].key, QStringLiteral("k7"));
    EXPECT_EQ(root->dictionary[7].value.string, QStringLiteral("again"));
    EXPECT_EQ(root->dictionary[kKeys - 1].key, QStringLiteral("k%1").arg(kKeys - 1));
    EXPECT_EQ(root->dictionary[kKeys - 1].value.integer, kKeys - 1);

    // And back through system objects, as the preference store keeps them.
    CFTypeRef object = propertylist::createObject(*root);
    const auto back = propertylist::fromObject(object);
    CFRelease(object);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dictionary.size(), std::size_t(kKeys));
}

TEST(PropertyList, DatesTheFileFormCannotHoldAreNeverWrittenEmpty)
{
    const QDateTime yearZero =
        QDateTime::fromString(QStringLiteral("0001-01-01T00:30:00+01:00"), Qt::ISODate);
    ASSERT_TRUE(yearZero.isValid());
    struct Case
    {
        const char *name;
        QDateTime date;
    };
    const Case cases[] = {{"year 0 in UTC", yearZero},
                          {"year 10000", QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)},
                          {"no date", QDateTime()}};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.plist"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlistValue root = PlistValue::makeDictionary();
        PlistValue list = PlistValue::makeArray();
        list.array.push_back(PlistValue::fromDate(c.date));
        root.insert(QStringLiteral("when"), std::move(list));
        ASSERT_TRUE(propertylist::unwritable(root));
        EXPECT_TRUE(propertylist::serialize(root).isEmpty());
        ASSERT_TRUE(propertylist::writeFile(path, PlistValue::makeArray()));
        QString error;
        EXPECT_FALSE(propertylist::writeFile(path, root, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("\"when\""))) << error.toStdString();
        EXPECT_TRUE(propertylist::readFile(path)) << "the old file stays";
    }
}
