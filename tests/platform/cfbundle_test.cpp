#include "platform/cfbundle.h"

#include "framework/buildfacts.h"
#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>

namespace {

// CFBundleVersion is an integer and Numbers is an array here, so the typed accessors meet values
// of the wrong type.
const QByteArray kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>org.example.Fixture</string>
	<key>CFBundleName</key>
	<string>Fixture</string>
	<key>CFBundleShortVersionString</key>
	<string>2.5.1</string>
	<key>CFBundleHelpBookName</key>
	<string>Fixture Help</string>
	<key>NSHumanReadableCopyright</key>
	<string>© 2026 Example</string>
	<key>CFBundleVersion</key>
	<integer>412</integer>
	<key>Numbers</key>
	<array><integer>1</integer></array>
</dict>
</plist>
)";

class CFBundleTest : public testenv::TempHomeTest
{
protected:
    // A bundle folder with the given Info.plist text (none for a null text).
    QString makeBundle(const QString &name, const QByteArray &info)
    {
        const QString folder = home().path() + QLatin1Char('/') + name;
        // mkpath also creates any missing parents, so each call builds the whole Contents tree
        // under the home folder.
        QDir().mkpath(folder + QStringLiteral("/Contents/MacOS"));
        QDir().mkpath(folder + QStringLiteral("/Contents/Resources/en.lproj"));
        // Only a null QByteArray skips the file; an empty but non-null one would still write an
        // empty Info.plist.
        if (!info.isNull()) {
            QFile f(folder + QStringLiteral("/Contents/Info.plist"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(info);
        }
        return folder;
    }

    void TearDown() override
    {
        // Clearing the main bundle folder keeps the folder chosen in one test from staying the
        // main bundle in the next.
        setMainBundleFolder(QString());
        testenv::TempHomeTest::TearDown();
    }
};

} // namespace

TEST_F(CFBundleTest, ReadsTheFactsOfABundleOnDisk)
{
    const QString folder = makeBundle(QStringLiteral("Fixture.app"), kInfo);
    const auto bundle = CFBundle::CreateWithFolderitem(FolderItem::Create(folder));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->Identifier()->StringValue(), QStringLiteral("org.example.Fixture"));
    EXPECT_EQ(bundle->Name()->StringValue(), QStringLiteral("Fixture"));
    EXPECT_EQ(bundle->shortVersionString(), QStringLiteral("2.5.1"));
    EXPECT_EQ(bundle->HelpBookName()->StringValue(), QStringLiteral("Fixture Help"));
    EXPECT_EQ(bundle->Copyright()->StringValue(), QStringLiteral("© 2026 Example"));
    EXPECT_EQ(bundle->URL()->POSIXPath(), folder);
    EXPECT_EQ(bundle->TypeID(), CFBundle::CFBundleGetTypeID());
}

TEST_F(CFBundleTest, InfoValuesOfTheWrongTypeReadAsAbsent)
{
    const QString folder = makeBundle(QStringLiteral("Fixture.app"), kInfo);
    const auto bundle = CFBundle::CreateWithFolderitem(FolderItem::Create(folder));
    ASSERT_TRUE(bundle);
    // CFBundleVersion is a number here: no string, no crash.
    EXPECT_NE(bundle->GetValue(std::make_shared<CFString>("CFBundleVersion")), nullptr);
    // The raw value is present, but Version wants a string, so it gives nil rather than converting
    // the number.
    EXPECT_EQ(bundle->Version(), nullptr);

    // The name's string element matches only the bundle name, not the identifier. Swapping it for
    // true, and the short version for an array, checks the same rule for a nil wrapper and for an
    // empty QString.
    const QByteArray swapped = QByteArray(kInfo)
                                   .replace("<string>2.5.1</string>", "<array/>")
                                   .replace("<string>Fixture</string>", "<true/>");
    const QString other = makeBundle(QStringLiteral("Swapped.app"), swapped);
    const auto b = CFBundle::CreateWithFolderitem(FolderItem::Create(other));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->shortVersionString(), QString());
    EXPECT_EQ(b->Name(), nullptr);
}

TEST_F(CFBundleTest, MissingKeysGiveNilOrEmptyText)
{
    const QString folder = makeBundle(QStringLiteral("Bare.app"),
                                      "<plist><dict><key>CFBundleName</key><string>Bare</string>"
                                      "</dict></plist>");
    const auto bundle = CFBundle::CreateWithFolderitem(FolderItem::Create(folder));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->Identifier(), nullptr);
    EXPECT_EQ(bundle->Version(), nullptr);
    EXPECT_EQ(bundle->HelpBookName(), nullptr);
    EXPECT_EQ(bundle->shortVersionString(), QString());
    // A null key throws instead of reading as absent.
    EXPECT_THROW(bundle->GetValue(nullptr), NilObjectException);
}

TEST_F(CFBundleTest, OnlyFoldersWithAnInfoFileAreBundles)
{
    const QString plain = makeBundle(QStringLiteral("Plain"), QByteArray());
    EXPECT_EQ(CFBundle::CreateWithFolderitem(FolderItem::Create(plain)), nullptr);
    EXPECT_THROW(CFBundle::CreateWithFolderitem(nullptr), NilObjectException);

    // A damaged Info file still gives a bundle, only without facts.
    const QString damaged = makeBundle(QStringLiteral("Damaged.app"), kInfo.left(100));
    const auto bundle = CFBundle::CreateWithFolderitem(FolderItem::Create(damaged));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->Identifier(), nullptr);
    EXPECT_EQ(bundle->Name(), nullptr);
}

TEST_F(CFBundleTest, MainBundleIsTheChosenFolderInANewWrapperEachTime)
{
    const QString folder = makeBundle(QStringLiteral("Fixture.app"), kInfo);
    setMainBundleFolder(folder);
    const auto a = CFBundle::MainBundle();
    const auto b = CFBundle::MainBundle();
    // Each MainBundle call returns a new wrapper, so the pointers differ while both wrap the same
    // handle.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Handle(), b->Handle());
    EXPECT_EQ(a->Identifier()->StringValue(), QStringLiteral("org.example.Fixture"));
    // The lookup finds the main bundle by the identifier in its Info file; an unknown identifier
    // gives nil and a nil one throws.
    const auto found =
        CFBundle::GetBundleWithIdentifier(std::make_shared<CFString>("org.example.Fixture"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Handle(), a->Handle());
    EXPECT_EQ(CFBundle::GetBundleWithIdentifier(std::make_shared<CFString>("org.example.None")),
              nullptr);
    EXPECT_THROW(CFBundle::GetBundleWithIdentifier(nullptr), NilObjectException);
}

TEST_F(CFBundleTest, FrameworkIdentifiersAndSymbols)
{
    const auto cocoa = CFBundle::CocoaIdentifier();
    EXPECT_EQ(cocoa->StringValue(), QStringLiteral("com.apple.Cocoa"));
    // CocoaIdentifier gives a new CFString on each call, while CarbonIdentifier returns the same
    // object both times, as the two comparisons show.
    EXPECT_NE(CFBundle::CocoaIdentifier(), cocoa);
    const auto carbon = CFBundle::CarbonIdentifier();
    EXPECT_EQ(carbon->StringValue(), QStringLiteral("com.apple.Carbon"));
    EXPECT_EQ(CFBundle::CarbonIdentifier(), carbon);

    const auto framework = CFBundle::CarbonBundle();
    ASSERT_TRUE(framework);
    // Looks up exported data by symbol name: the known name gives the string "{Exif}" and an
    // unknown one gives nil.
    const CFTypeRef exif = framework->GetDataPointerForName(
        std::make_shared<CFString>("kCGImagePropertyExifDictionary"));
    EXPECT_EQ(CFString::ConvertToString(exif, true), QStringLiteral("{Exif}"));
    EXPECT_EQ(framework->GetDataPointerForName(std::make_shared<CFString>("kNoSuchKey")), nullptr);
    EXPECT_EQ(CFBundle::CocoaBundle(), nullptr);
}

TEST_F(CFBundleTest, LocalizedStringsComeFromTheResources)
{
    const QString folder = makeBundle(QStringLiteral("Fixture.app"), kInfo);
    QFile strings(folder + QStringLiteral("/Contents/Resources/en.lproj/Localizable.strings"));
    ASSERT_TRUE(strings.open(QIODevice::WriteOnly));
    // Unquoted keys and the "key"; short form belong to the syntax too; what follows them counts.
    strings.write(
        "/* Menu */\n\"File\" = \"Datei \\\"1\\\"\";\n// none\nHelp = \"Hilfe\";\n\"OK\";\n"
        "\"Edit\"=\"Bearbeiten\";\n");
    strings.close();
    const auto bundle = CFBundle::CreateWithFolderitem(FolderItem::Create(folder));
    // Asks the Localizable table for key, with value as the fallback, and unwraps the result as a
    // QString.
    auto text = [&](const char *key, const char *value) {
        return bundle
            ->LocalizedString(std::make_shared<CFString>(key),
                              std::make_shared<CFString>(value),
                              std::make_shared<CFString>("Localizable"))
            ->StringValue();
    };
    EXPECT_EQ(text("File", ""), QStringLiteral("Datei \"1\""));
    EXPECT_EQ(text("Edit", ""), QStringLiteral("Bearbeiten"));
    EXPECT_EQ(text("Help", ""), QStringLiteral("Hilfe"));
    // In its short form, "OK" maps to itself, so the table's entry wins over the fallback "Okay".
    EXPECT_EQ(text("OK", "Okay"), QStringLiteral("OK"));
    // A key missing from the table gives the fallback. When the fallback is empty, the key itself
    // comes back.
    EXPECT_EQ(text("View", "Ansicht"), QStringLiteral("Ansicht"));
    EXPECT_EQ(text("View", ""), QStringLiteral("View"));
}

TEST(CFBundleBuilt, TheBuiltBundleDeclaresItsIdentifierAndHelpBook)
{
    const QString folder = testenv::bundleDir();
    // Skips rather than fails when the build has not assembled the folder that testenv::bundleDir
    // names.
    if (!QFile::exists(folder + QStringLiteral("/Contents/Info.plist")))
        GTEST_SKIP() << "the bundle has not been assembled in " << folder.toStdString();
    const auto bundle = CFBundle::CreateWithFolderitem(FolderItem::Create(folder));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->Identifier()->StringValue(), QStringLiteral(GLARVIN_BUNDLE_IDENTIFIER));
    EXPECT_EQ(bundle->HelpBookName()->StringValue(), QStringLiteral("Glarvin Help"));
    EXPECT_EQ(bundle->Name()->StringValue(), QStringLiteral("Glarvin"));
    EXPECT_FALSE(bundle->shortVersionString().isEmpty());
}
