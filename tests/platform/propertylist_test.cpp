/*
 * Tests the property list module: parsing XML text into PlistValue trees, serializing them back,
 * writing files, converting to and from CF objects, and the two readers readGeneral and
 * readDirect, along with DictionaryBuilder and PlistValue's own storage. Many tests go round trip,
 * parsing, serializing and parsing again, then compare text or values. The reader tests compare
 * both readers' trees through dump(), which prints every stored detail, so any difference between
 * them shows. kSample supplies one value of each kind and is shared by several tests.
 */
#include "platform/propertylist.h"

#include "platform/plistreaders.h"

#include "os/cfcollections.h"
#include "os/cfstrings.h"
#include "os/cfvalues.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Holds one value of every kind, entity and non-ASCII text in Name, base64 split across lines with
// tabs inside Bytes, and an empty dictionary.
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
    const auto root = propertylist::parse(kSample);
    // A failed parse converts to false and explains itself through cause(); on success it
    // dereferences to the root value.
    ASSERT_TRUE(root) << root.cause().toStdString();
    ASSERT_EQ(root->type, PlistValue::Type::DictionaryValue);
    // &amp; becomes a plain ampersand, and the curly quotes pass through unchanged as UTF-8.
    EXPECT_EQ(root->find("Name")->string, QStringLiteral("Glärvin & “friends”"));
    EXPECT_EQ(root->find("Strength")->integer, -42);
    EXPECT_DOUBLE_EQ(root->find("Gamma")->real, 2.2);
    EXPECT_TRUE(root->find("On")->boolean);
    EXPECT_EQ(root->find("Off")->type, PlistValue::Type::BooleanValue);
    EXPECT_FALSE(root->find("Off")->boolean);
    // The trailing Z puts the date in UTC, so it equals a QDateTime built in Qt::UTC.
    EXPECT_EQ(root->find("When")->date, QDateTime(QDate(2012, 12, 31), QTime(23, 59, 30), Qt::UTC));
    EXPECT_EQ(root->find("Bytes")->data, QByteArray("\x00\x01\x02\xff", 4));
    const PlistValue *size = root->find("Size");
    ASSERT_EQ(size->array.size(), 3u);
    EXPECT_EQ(size->array[2].integer, 300);
    EXPECT_EQ(root->find("Empty")->type, PlistValue::Type::DictionaryValue);
    // find returns null for a key that is not present.
    EXPECT_EQ(root->find("Missing"), nullptr);
}

TEST(PropertyList, WrittenTextReadsBackUnchanged)
{
    const auto root = propertylist::parse(kSample);
    ASSERT_TRUE(root);
    const QByteArray text = propertylist::serialize(*root);
    const auto again = propertylist::parse(text);
    ASSERT_TRUE(again);
    // Serializing the re-parsed tree gives the same bytes, so the writer's output is stable over a
    // round trip.
    EXPECT_EQ(propertylist::serialize(*again), text);
    EXPECT_EQ(again->find("Name")->string, root->find("Name")->string);
    EXPECT_EQ(again->find("When")->date, root->find("When")->date);
    EXPECT_EQ(again->find("Bytes")->data, root->find("Bytes")->data);
}

// A carriage return was written as it is, and the reader made it (and CR LF) a line feed: a text
// in the preferences changed with every save. Found by fuzzing.
TEST(PropertyList, LineEndsInTextsAndKeysSurviveWriting)
{
    // Bare CR, CR LF and mixes of them: an XML reader turns raw CR and CR LF into LF, so the
    // writer must put them out in a form that normalisation leaves alone.
    const QString texts[] = {QStringLiteral("a\rb"),
                             QStringLiteral("a\r\nb"),
                             QStringLiteral("\r"),
                             QStringLiteral("a\nb\r\r\n")};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        PlistValue root = PlistValue::makeDictionary();
        // The same text serves as key and value, so both paths through the writer are checked.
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
    // Each case must fail with a non-empty cause. The overflow case has 20 digits, more than the
    // 19 of the largest 64-bit integer.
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
        const auto parsed = propertylist::parse(c.text);
        EXPECT_FALSE(parsed);
        EXPECT_FALSE(parsed.cause().isEmpty());
    }
}

TEST(PropertyList, RefusesNestingBeyondTheLimit)
{
    // 200 levels is well past the 64 that the reader tests below accept.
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
    // A control character becomes U+FFFD and a tab is kept; each lone or misordered surrogate
    // becomes one U+FFFD, and only a proper pair survives as it is.
    const QChar high(0xD800);
    const QChar low(0xDC00);
    const struct
    {
        const char *what;
        QString text;
        QString readBack;
    } cases[] = {
        {"control character", QStringLiteral("a\u0001b\tc"), QStringLiteral("a\uFFFDb\tc")},
        // Found by fuzzing (a list in UTF-7): the writer put out broken markup for these.
        {"lone high surrogate",
         QStringLiteral("a") + high + QStringLiteral("b"),
         QStringLiteral("a\uFFFDb")},
        {"lone low surrogate at the end", QStringLiteral("a") + low, QStringLiteral("a\uFFFD")},
        {"surrogates in the wrong order", QString(low) + high, QStringLiteral("\uFFFD\uFFFD")},
        {"a pair", QString(high) + low, QString(high) + low},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PlistValue root = PlistValue::makeDictionary();
        root.insert(c.text, PlistValue::fromString(c.text));
        const auto again = propertylist::parse(propertylist::serialize(root));
        ASSERT_TRUE(again);
        ASSERT_EQ(again->dictionary.size(), 1u);
        EXPECT_EQ(again->dictionary[0].key, c.readBack);
        EXPECT_EQ(again->dictionary[0].value.string, c.readBack);
    }
}

TEST(PropertyList, WriteFileReplacesAtomicallyWithOwnerOnlyMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("domain.plist");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // An existing file gives writeFile something to replace.
    old.write("old");
    old.close();

    PlistValue root = PlistValue::makeDictionary();
    root.insert("Strength", PlistValue::fromInteger(75));
    const framework::Status written = propertylist::writeFile(path, root);
    ASSERT_TRUE(written) << written.cause().toStdString();
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask leaves only the permissions, which must grant read and write to the owner only.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Only domain.plist may remain in the folder, so nothing written beside it for the replacement
    // is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"domain.plist"});

    // An independent reader agrees.
    QProcess xmllint;
    // The XPath picks the first integer after the Strength key.
    xmllint.start("xmllint",
                  {"--xpath", "string(//key[.='Strength']/following-sibling::integer[1])", path});
    ASSERT_TRUE(xmllint.waitForFinished(10000));
    EXPECT_EQ(xmllint.readAllStandardOutput().trimmed(), "75");
}

TEST(PropertyList, WriteFileFailsInAMissingFolder)
{
    // The folder does not exist, so the write must fail with a cause.
    const framework::Status written =
        propertylist::writeFile("/nonexistent-folder/x.plist", PlistValue::makeArray());
    EXPECT_FALSE(written);
    EXPECT_FALSE(written.cause().isEmpty());
}

TEST(PropertyList, ObjectsConvertBothWays)
{
    const auto root = propertylist::parse(kSample);
    ASSERT_TRUE(root);
    // createObject returns an owned CF object, released below once converted back.
    CFTypeRef object = propertylist::createObject(*root);
    ASSERT_EQ(CFGetTypeID(object), CFDictionaryGetTypeID());
    // os::createString gives an owned string, released right after the lookup.
    CFStringRef key = os::createString("Size");
    CFTypeRef size = CFDictionaryGetValue(static_cast<CFDictionaryRef>(object), key);
    CFRelease(key);
    ASSERT_EQ(CFGetTypeID(size), CFArrayGetTypeID());
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(size)), 3);

    const auto back = propertylist::fromObject(object);
    CFRelease(object);
    ASSERT_TRUE(back);
    // Equal serializations show that the CF round trip keeps every kind in kSample.
    EXPECT_EQ(propertylist::serialize(*back), propertylist::serialize(*root));
}

TEST(PropertyList, ObjectsThatNoFileCanHoldGiveNothing)
{
    // A dictionary keyed by a number is no property list.
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    // The dictionary has no callbacks, so it does not retain n, and n is released only after d is
    // no longer used.
    CFNumberRef n = os::createNumber(std::int64_t(1));
    CFDictionarySetValue(d, n, n);
    // A number as a key has no property list form, and neither does a null object.
    EXPECT_FALSE(propertylist::fromObject(d));
    CFRelease(n);
    CFRelease(d);
    EXPECT_FALSE(propertylist::fromObject(nullptr));
}

TEST(PropertyList, ALargeDictionaryKeepsItsOrderAndALaterKeyReplacesInPlace)
{
    // Large enough that a key search per entry would take minutes.
    constexpr int kKeys = 200000;
    // 200,000 keys, then k7 a second time at the end: the count stays 200,000 and k7 keeps index 7
    // with the new string.
    QByteArray xml = "<plist><dict>";
    // About 40 bytes per entry is reserved up front, so the text is not reallocated many times
    // while it is built.
    xml.reserve(kKeys * 40);
    for (int i = 0; i < kKeys; ++i)
        xml += "<key>k" + QByteArray::number(i) + "</key><integer>" + QByteArray::number(i) +
               "</integer>";
    xml += "<key>k7</key><string>again</string></dict></plist>";
    const auto root = propertylist::parse(xml);
    ASSERT_TRUE(root) << root.cause().toStdString();
    ASSERT_EQ(root->dictionary.size(), std::size_t(kKeys));
    EXPECT_EQ(root->dictionary[7].key, QStringLiteral("k7"));
    EXPECT_EQ(root->dictionary[7].value.string, QStringLiteral("again"));
    EXPECT_EQ(root->dictionary[kKeys - 1].key, QStringLiteral("k%1").arg(kKeys - 1));
    EXPECT_EQ(root->dictionary[kKeys - 1].value.integer, kKeys - 1);

    // And back through system objects, as the preference store keeps them.
    CFTypeRef object = propertylist::createObject(*root);
    const auto back = propertylist::fromObject(object);
    CFRelease(object);
    // The conversion through CF objects must keep all entries, too.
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
    // Year 0 in UTC comes from shifting 00:30 at +01:00 back an hour; year 10000 is past four
    // digits; the third case is an invalid QDateTime.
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
        // The date sits inside an array under "when", so the check reaches nested values;
        // unwritable is true and serialize gives empty text rather than partial output.
        ASSERT_TRUE(propertylist::unwritable(root));
        EXPECT_TRUE(propertylist::serialize(root).isEmpty());
        // A valid file is written first, so the failing write has one to keep, and the cause must
        // name the "when" key.
        ASSERT_TRUE(propertylist::writeFile(path, PlistValue::makeArray()));
        const framework::Status written = propertylist::writeFile(path, root);
        EXPECT_FALSE(written);
        EXPECT_TRUE(written.cause().contains(QStringLiteral("\"when\"")))
            << written.cause().toStdString();
        EXPECT_TRUE(propertylist::readFile(path)) << "the old file stays";
    }
}

namespace {

// Every stored detail of a value, so two readers' results compare exactly (line ends included).
QString dump(const PlistValue &v)
{
    const auto text = [](const QString &s) {
        QString out = QStringLiteral("\"");
        for (const QChar c : s)
            out += c.unicode() < 0x20
                       ? QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar('0'))
                       : QString(c);
        return out + QStringLiteral("\"");
    };
    switch (v.type) {
    case PlistValue::Type::StringValue:
        return text(v.string);
    case PlistValue::Type::IntegerValue:
        return QStringLiteral("int %1").arg(v.integer);
    case PlistValue::Type::RealValue:
        // Seventeen significant digits are enough to tell any two distinct doubles apart.
        return QStringLiteral("real %1").arg(v.real, 0, 'g', 17);
    case PlistValue::Type::BooleanValue:
        return v.boolean ? QStringLiteral("true") : QStringLiteral("false");
    case PlistValue::Type::DateValue:
        // Milliseconds since the epoch compare the instant, whatever zone the date was read in.
        return QStringLiteral("date %1").arg(v.date.toMSecsSinceEpoch());
    case PlistValue::Type::DataValue:
        return QStringLiteral("data %1").arg(QString::fromLatin1(v.data.toHex()));
    case PlistValue::Type::ArrayValue: {
        QStringList items;
        for (const PlistValue &item : v.array)
            items += dump(item);
        return QStringLiteral("[%1]").arg(items.join(QStringLiteral(", ")));
    }
    case PlistValue::Type::DictionaryValue: {
        QStringList entries;
        for (const auto &[key, item] : v.dictionary)
            entries += text(key) + QStringLiteral(": ") + dump(item);
        return QStringLiteral("{%1}").arg(entries.join(QStringLiteral(", ")));
    }
    }
    return QString();
}

QByteArray inPlist(const QByteArray &body)
{
    // Wraps a body in a plist element with a version attribute.
    return "<plist version=\"1.0\">" + body + "</plist>";
}

// A dictionary and an array large enough to make the reader plan their room, with comments,
// nested values and a repeated key among the entries.
QByteArray largeNestedList()
{
    // Taking i modulo 2500 repeats keys k0 to k499 for i from 2500 to 2999, so the dictionary ends
    // with 2501 entries including "list". Every seventh entry is a nested dictionary followed by a
    // comment holding a key tag that must be ignored.
    QByteArray body = "<dict>";
    for (int i = 0; i < 3000; ++i) {
        body += "<key>k" + QByteArray::number(i % 2500) + "</key>";
        if (i % 7 == 0)
            body += "<dict><key>in</key><array><integer>" + QByteArray::number(i) +
                    "</integer></array></dict><!-- <key>no</key> -->";
        else
            body += "<string>v" + QByteArray::number(i) + "</string>";
    }
    body += "<key>list</key><array>";
    for (int i = 0; i < 2000; ++i)
        body += i % 5 == 0 ? QByteArray("<true/>") : "<real>" + QByteArray::number(i) + ".5</real>";
    return inPlist(body + "</array></dict>");
}

} // namespace

// The forms property lists are written in are read straight from their bytes, to the very values
// the general XML reader gives.
TEST(PropertyListReaders, FilesAsTheyAreWrittenReadStraightFromTheirBytes)
{
    // The writer's own output, with markup characters, a date, 300 bytes of data and a small real,
    // must also be taken by the direct reader.
    PlistValue written = PlistValue::makeDictionary();
    written.insert(QStringLiteral("text"),
                   PlistValue::fromString(QStringLiteral("<a & b> \"c\" 'd' é")));
    written.insert(QStringLiteral("when"),
                   PlistValue::fromDate(QDateTime(QDate(1999, 3, 4), QTime(5, 6, 7), Qt::UTC)));
    written.insert(QStringLiteral("bytes"), PlistValue::fromData(QByteArray(300, '\xA5')));
    written.insert(QStringLiteral("real"), PlistValue::fromReal(-1.25e-7));

    const struct
    {
        const char *what;
        QByteArray text;
    } cases[] = {
        {"every value type", kSample},
        {"as this program writes it", propertylist::serialize(written)},
        {"byte-order mark, doctype, comments",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8' standalone='no'?>\n<!-- made by hand "
         "-->\n<!DOCTYPE plist PUBLIC \"-//Example//DTD PLIST 1.0//EN\" "
         "\"http://example.com/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><!-- x "
         "--><dict><!-- y --><key>a</key><!-- z --><true/></dict></plist><!-- end -->\n"},
        {"doctype with a system identifier",
         "<!DOCTYPE plist SYSTEM 'x.dtd' >" + inPlist("<true/>")},
        {"line ends of other systems",
         inPlist("<dict>\r\n<key>a\r\nb</key>\r\n<string>c\rd\r\n\ne\r</string></dict>\r\n")},
        {"references",
         inPlist(
             "<array><string>&lt;&gt;&amp;&quot;&apos;&#233;&#xE9;&#x1F600;&#13;&#10;&#9;</string>"
             "</array>")},
        {"blanks inside tags and empty elements",
         inPlist("<dict ><key >a</key ><true /><key/><string/><key>b</key><false></false>"
                 "<key>c</key><true> </true><key>d</key><array/><key>e</key><dict/>"
                 "<key>f</key><data/></dict >")},
        {"attributes",
         inPlist("<dict a='1' b=\"2\" xmlns=\"urn:x\"><key c = '>'>k</key><string "
                 "d=\"\">v</string></dict>")},
        {"numbers and dates",
         inPlist("<array><integer> 42 </integer><integer>+7</integer><integer>-0</integer>"
                 "<integer>9223372036854775807</integer><real>1e3</real><real> -0.5 </real>"
                 "<date> 2012-12-31T23:59:30Z </date><data>\n\tAAEC\n\t/w==\n</data></array>")},
        {"brackets in text", inPlist("<string>a]b]]c]] >d]</string>")},
        // Found by fuzzing: the direct reader dropped U+FEFF at the start of a text.
        {"zero-width no-break spaces starting texts",
         inPlist("<dict><key>\xEF\xBB\xBF\xEF\xBB\xBFk</key><string>\xEF\xBB\xBF</string>"
                 "<key>e</key><string>&amp;\xEF\xBB\xBF</string></dict>")},
        {"a later key replaces an earlier one in its place",
         inPlist("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer>"
                 "<key>a</key><dict><key>x</key><true/></dict></dict>")},
        {"nested to the limit",
         inPlist(QByteArray(64, '*').replace("*", "<array>") + "<true/>" +
                 QByteArray(64, '*').replace("*", "</array>"))},
        {"large dictionary and array", largeNestedList()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both readers must succeed; a refusal by readDirect alone counts as a failure, and dump()
        // compares the two results in full.
        const auto general = propertylist::readers::readGeneral(c.text);
        ASSERT_TRUE(general) << general.cause().toStdString();
        const auto direct = propertylist::readers::readDirect(c.text);
        ASSERT_TRUE(direct) << "left to the general reader";
        EXPECT_EQ(dump(*direct), dump(*general));
    }
}

// The direct reader declines whatever it does not fully check, so it never takes over a damaged
// file: each of these is refused by the general reader and must not be read directly.
TEST(PropertyListReaders, TheDirectReaderTakesNothingTheGeneralOneRefuses)
{
    // For every case the general reader must fail with a cause, and the direct reader must fail
    // too.
    const struct
    {
        const char *what;
        QByteArray text;
    } cases[] = {
        {"]]> in text", inPlist("<string>a]]>b</string>")},
        {"control character", inPlist("<string>a\x01b</string>")},
        {"control character in a comment", inPlist("<!-- \x02 --><true/>")},
        {"character U+FFFE", inPlist("<string>\xEF\xBF\xBE</string>")},
        {"reference to a nul", inPlist("<string>&#0;</string>")},
        {"reference to a surrogate", inPlist("<string>&#xD800;</string>")},
        {"reference past the last character", inPlist("<string>&#x110000;</string>")},
        {"undeclared entity", inPlist("<string>&nbsp;</string>")},
        {"reference without end", inPlist("<string>&amp b</string>")},
        {"bare ampersand", inPlist("<string>a & b</string>")},
        {"mismatched end tag", inPlist("<string>a</key>")},
        {"end tag of a longer name", inPlist("<string>a</strings>")},
        {"repeated attribute", inPlist("<dict a='1' a='2'></dict>")},
        {"attribute without quotes", inPlist("<dict a=1></dict>")},
        {"attributes without a blank between", inPlist("<dict a='1'b='2'></dict>")},
        {"< in an attribute", inPlist("<dict a='<'></dict>")},
        {"undeclared prefix", inPlist("<x:string>a</x:string>")},
        {"undeclared attribute prefix", inPlist("<dict x:a='1'></dict>")},
        {"double hyphen in a comment", inPlist("<!-- a -- b --><true/>")},
        {"comment ending in a hyphen", inPlist("<!-- a ---><true/>")},
        // Found by fuzzing: the direct reader took these, as XML allows, the general one not.
        {"< in the system identifier", "<!DOCTYPE plist SYSTEM \"a<b\">" + inPlist("<true/>")},
        {"< in the system identifier after a public one",
         "<!DOCTYPE plist PUBLIC \"-//A//EN\" \"x\n<key>\">" + inPlist("<true/>")},
        {"attribute name that is no UTF-8", inPlist("<dict a\x96='1'></dict>")},
        {"document type name starting with a hyphen", "<!DOCTYPE -plist>" + inPlist("<true/>")},
        {"attribute name starting with a digit", inPlist("<dict 1a='1'></dict>")},
        {"declaration not at the start", " <?xml version=\"1.0\"?>" + inPlist("<true/>")},
        {"declaration without version", "<?xml encoding=\"UTF-8\"?>" + inPlist("<true/>")},
        {"declaration out of order",
         "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?>" + inPlist("<true/>")},
        {"text after the root", inPlist("<true/>") + "x"},
        {"second root", inPlist("<true/>") + inPlist("<true/>")},
        {"text between elements", inPlist("<dict>x<key>a</key><true/></dict>")},
        {"text in a Boolean", inPlist("<true>x</true>")},
        {"key without value", inPlist("<dict><key>a</key></dict>")},
        {"value without key", inPlist("<dict><string>a</string></dict>")},
        {"key in an array", inPlist("<array><key>a</key></array>")},
        {"plist inside plist", inPlist(inPlist("<true/>"))},
        {"empty plist", "<plist></plist>"},
        {"element in a string", inPlist("<string>a<b/></string>")},
        {"integer text", inPlist("<integer>12 apples</integer>")},
        {"integer overflow", inPlist("<integer>9223372036854775808</integer>")},
        {"date text", inPlist("<date>2012-13-45T99:00:00Z</date>")},
        {"base64 text", inPlist("<data>!!!</data>")},
        {"unknown element", inPlist("<colour>red</colour>")},
        {"cut short", kSample.left(kSample.size() - 12)},
        {"cut inside a tag", kSample.left(kSample.indexOf("<integer>") + 4)},
        {"nested beyond the limit",
         inPlist(QByteArray(66, '*').replace("*", "<array>") +
                 QByteArray(66, '*').replace("*", "</array>"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto general = propertylist::readers::readGeneral(c.text);
        EXPECT_FALSE(general);
        EXPECT_FALSE(general.cause().isEmpty());
        EXPECT_FALSE(propertylist::readers::readDirect(c.text));
    }
}

// Below and above the size from which the builder keeps an index, a key given again replaces the
// earlier value in its place, and a value filled in place starts empty.
TEST(DictionaryBuilder, ALaterKeyReplacesTheEarlierValueInItsPlace)
{
    // Sizes 15, 16 and 17 fall on either side of the size from which the builder keeps an index,
    // so both lookup paths are tried.
    for (const int size : {2, 15, 16, 17, 100}) {
        SCOPED_TRACE(size);
        propertylist::DictionaryBuilder builder;
        for (int i = 0; i < size; ++i) {
            PlistValue inner = PlistValue::makeDictionary();
            inner.insert(QStringLiteral("n"), PlistValue::fromInteger(i));
            builder.insert(QStringLiteral("k%1").arg(i), std::move(inner));
        }
        builder.insert(QStringLiteral("k0"), PlistValue::fromString(QStringLiteral("first again")));
        PlistValue &last = builder.entry(QStringLiteral("k%1").arg(size - 1));
        // entry() on an existing key returns the slot reset to a default PlistValue, which dumps
        // as an empty string.
        EXPECT_EQ(dump(last), QStringLiteral("\"\"")) << "starts as a default value";
        last = PlistValue::fromInteger(-1);
        builder.entry(QStringLiteral("new")) = PlistValue::fromBoolean(true);

        const PlistValue dictionary = builder.take();
        ASSERT_EQ(dictionary.dictionary.size(), std::size_t(size + 1));
        EXPECT_EQ(dictionary.dictionary[0].key, QStringLiteral("k0"));
        EXPECT_EQ(dictionary.dictionary[0].value.string, QStringLiteral("first again"));
        // With two entries, index 1 is the last one, already replaced by -1 above, so there is no
        // "n" to check.
        if (size > 2) {
            EXPECT_EQ(dictionary.dictionary[1].value.find(QStringLiteral("n"))->integer, 1);
        }
        EXPECT_EQ(dictionary.dictionary[std::size_t(size - 1)].value.integer, -1);
        EXPECT_EQ(dictionary.dictionary[std::size_t(size)].key, QStringLiteral("new"));

        // Taken, the builder starts over with nothing of the old keys.
        builder.insert(QStringLiteral("k0"), PlistValue::fromBoolean(true));
        // After take() the builder holds only the one key inserted since.
        EXPECT_EQ(builder.take().dictionary.size(), 1u);
    }
}

// A value keeps only its own kind's member; copies, moves and assignments between any two kinds
// carry the whole value over, including one taken from inside the value it replaces.
TEST(PlistValueStorage, ValuesOfEveryKindCopyMoveAndReplaceEachOther)
{
    PlistValue nested = PlistValue::makeDictionary();
    nested.insert(QStringLiteral("list"), PlistValue::makeArray());
    nested.insert(QStringLiteral("text"), PlistValue::fromString(QStringLiteral("inner")));
    PlistValue list = PlistValue::makeArray();
    list.array.push_back(PlistValue::fromData(QByteArray("\x01\x02", 2)));
    list.array.push_back(nested);
    // Each kind appears once, along with a default value and two nested values, so every pair of
    // kinds is assigned both ways below.
    const PlistValue kinds[] = {
        PlistValue(),
        PlistValue::fromString(QStringLiteral("text")),
        PlistValue::fromInteger(-3),
        PlistValue::fromReal(0.5),
        PlistValue::fromBoolean(true),
        PlistValue::fromDate(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC)),
        PlistValue::fromData(QByteArray(100, 'x')),
        list,
        nested,
    };
    for (const PlistValue &from : kinds) {
        SCOPED_TRACE(dump(from).toStdString());
        PlistValue copy(from);
        EXPECT_EQ(dump(copy), dump(from));
        PlistValue moved(std::move(copy));
        EXPECT_EQ(dump(moved), dump(from));
        for (const PlistValue &to : kinds) {
            PlistValue target(to);
            target = from;
            EXPECT_EQ(dump(target), dump(from));
            target = PlistValue(to);
            EXPECT_EQ(dump(target), dump(to));
        }
        const PlistValue &same = moved;
        // Assigning a value to itself through a reference must leave it unchanged.
        moved = same;
        EXPECT_EQ(dump(moved), dump(from));
    }

    // The value's own item or entry replaces it.
    PlistValue outer = list;
    // The source is a child of the target itself, so it must be moved out before the target's old
    // array is destroyed.
    outer = std::move(outer.array[1]);
    EXPECT_EQ(dump(outer), dump(nested));
    // The same case with a copy taken from the value's own dictionary entry.
    outer = outer.dictionary[1].value;
    EXPECT_EQ(outer.string, QStringLiteral("inner"));

    // Scalars read as empty, 0 and false in the members of the other scalar kinds.
    const PlistValue number = PlistValue::fromInteger(7);
    // Each scalar keeps only its own member; the other members read as empty, 0 or false.
    EXPECT_TRUE(number.string.isEmpty());
    EXPECT_EQ(PlistValue::fromString(QStringLiteral("7")).integer, 0);
    EXPECT_FALSE(PlistValue::fromReal(1).boolean);
}
