/*
 * Tests the free functions of the CoreFoundation namespace through the alias cf: system constants
 * and data symbols by name, range building, the system version and user name, a handle as an
 * integer, file type and kind through a replaceable type service, help book registration and page
 * display, and ending the program at once. The file-kind and help tests use a fixture with a
 * temporary home folder; the help tests also build a throwaway main bundle, capture opened links
 * and shown dialogs through recorders, and read the system log. Each fixture resets the global it
 * sets, the type service or the main bundle folder, in TearDown.
 */
#include "platform/corefoundation.h"

#include "framework/dialogs.h"
#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "framework/linkopener.h"
#include "framework/systemlog.h"
#include "os/cfvalues.h"
#include "platform/cfbundleref.h"
#include "platform/cfpreferences.h"
#include "platform/preferencestore.h"
#include "platform/prefs.h"
#include "support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <limits>
#include <pwd.h>
#include <unistd.h>

namespace cf = CoreFoundation;

TEST(SystemConstants, KeysCarryTheTextsStoredFilesUse)
{
    struct Case
    {
        const char *name, *text;
    };
    // Symbol names and key texts can differ in spelling, as Orginal against Original, so the table
    // fixes the exact text for each name.
    const Case cases[] = {
        {"kCGImagePropertyExifDictionary", "{Exif}"},
        {"kCGImagePropertyExifAuxDictionary", "{ExifAux}"},
        {"kCGImagePropertyTIFFDictionary", "{TIFF}"},
        {"kCGImagePropertyIPTCDictionary", "{IPTC}"},
        {"kCGImagePropertyGPSDictionary", "{GPS}"},
        {"kCGImagePropertyJFIFDictionary", "{JFIF}"},
        {"kCGImagePropertyTIFFMake", "Make"},
        {"kCGImagePropertyOrientation", "Orientation"},
        {"kCGImagePropertyExifFocalLenIn35mmFilm", "FocalLenIn35mmFilm"},
        {"kCGImagePropertyExifSubsecTimeOrginal", "SubsecTimeOriginal"},
        {"kCGImagePropertyIPTCByline", "By-line"},
        {"kCGImagePropertyIPTCCaptionAbstract", "Caption/Abstract"},
        {"kCGImageDestinationLossyCompressionQuality",
         "kCGImageDestinationLossyCompressionQuality"},
        {"kCGImageSourceThumbnailMaxPixelSize", "kCGImageSourceThumbnailMaxPixelSize"},
        {"kUTTypeData", "public.data"},
        {"kUTTagClassFilenameExtension", "public.filename-extension"},
        {"kUTTagClassOSType", "com.apple.ostype"},
        {"kMDItemWhereFroms", "kMDItemWhereFroms"},
        {"kCTFontAttributeName", "NSFont"},
        {"kCTForegroundColorAttributeName", "CTForegroundColor"},
        {"kLSItemQuarantineProperties", "LSItemQuarantineProperties"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cf::k(QString::fromLatin1(c.name))->StringValue(), QString::fromUtf8(c.text));
    }
}

TEST(SystemConstants, AnUnknownNameRaisesTheExactMessage)
{
    struct Case
    {
        QString name, message;
    };
    // The message must quote the name exactly, an empty name included, and carry error number 0.
    const Case cases[] = {
        {QStringLiteral("kCGImagePropertyNoSuchKey"),
         QStringLiteral("No such Const as \"kCGImagePropertyNoSuchKey\" in com.apple.carbon")},
        {QString(), QStringLiteral("No such Const as \"\" in com.apple.carbon")},
        // Names are case-sensitive symbols.
        {QStringLiteral("kcgimagepropertyexifdictionary"),
         QStringLiteral("No such Const as \"kcgimagepropertyexifdictionary\" in com.apple.carbon")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // NilObjectException is caught first so it counts as a failure even if it derives from
        // RuntimeException, which the second handler would otherwise accept.
        try {
            cf::k(c.name);
            ADD_FAILURE() << "no exception";
        } catch (const NilObjectException &) {
            ADD_FAILURE() << "a nil-object exception instead of a runtime exception";
        } catch (const RuntimeException &e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.ErrorNumber(), 0);
        }
    }
}

TEST(SystemConstants, EveryCallGivesANewWrapperOfTheSameConstant)
{
    const auto a = cf::k(QStringLiteral("kCFBooleanTrue"));
    const qint32 count = a->RetainCount();
    const auto b = cf::k(QStringLiteral("kCFBooleanTrue"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Handle(), b->Handle());
    EXPECT_EQ(a->Handle(), kCFBooleanTrue);
    EXPECT_EQ(b->RetainCount(), count + 1);
}

TEST(SystemConstants, DataSymbolsHaveAddresses)
{
    // Named data symbols resolve to an address and an unknown name to null.
    EXPECT_NE(cf::CConP(QStringLiteral("kCFTypeArrayCallBacks")), nullptr);
    EXPECT_NE(cf::CConP(QStringLiteral("kCFTypeDictionaryKeyCallBacks")), nullptr);
    EXPECT_EQ(cf::CConP(QStringLiteral("kNoSuchSymbol")), nullptr);
    // A callback table holds no object: k gives a wrapper without one instead of reading garbage.
    EXPECT_EQ(cf::k(QStringLiteral("kCFTypeArrayCallBacks"))->Handle(), nullptr);
}

TEST(SystemServices, RangesVersionAndUser)
{
    const CFRange r = cf::CFRangeMake(3, 10);
    EXPECT_EQ(r.location, 3);
    EXPECT_EQ(r.length, 10);
    // 16777217.0f already rounds to 16777216, so the location passed is 33554432; only the length
    // is checked, and 2.9 truncates to 2.
    EXPECT_EQ(cf::CFRangeMake(16777217.0f * 2, 2.9f).length, 2);
    // Beyond the 64-bit range a position saturates; it never wraps to the other sign.
    const CFRange far = cf::CFRangeMake(1e30f, -1e30f);
    EXPECT_EQ(far.location, std::numeric_limits<CFIndex>::max());
    EXPECT_EQ(far.length, std::numeric_limits<CFIndex>::min());
    EXPECT_GE(cf::SystemVersion(), 0x1070);

    const passwd *me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    // With true the name must equal the account name the password database gives for the current
    // user; with false only a non-null handle is required.
    EXPECT_EQ(cf::CopyUserName(true)->StringValue(), QString::fromLocal8Bit(me->pw_name));
    EXPECT_TRUE(cf::CopyUserName(false)->Handle());
}

TEST(SystemServices, HandleToIntegerKeepsTheWholeAddress)
{
    CFTypeRef ref = os::createNumber(std::int64_t(5));
    EXPECT_EQ(cf::HandleToInteger(nullptr, true), 0);
    // The whole pointer width is compared, so a 64-bit address must not be cut to 32 bits.
    EXPECT_EQ(cf::HandleToInteger(ref, true), reinterpret_cast<qintptr>(ref));
    // A count of 2 means the call with true kept a reference of its own, which the second
    // CFRelease balances.
    EXPECT_EQ(CFGetRetainCount(ref), 2);
    CFRelease(ref);
    CFRelease(ref);
}

namespace {

class FileKindTest : public testenv::TempHomeTest
{
protected:
    void TearDown() override
    {
        // Restores an empty service before the base tear-down, so the next test starts without
        // one, as WithoutATypeServiceFilesHaveNoType expects.
        cf::setFileTypeService({});
        testenv::TempHomeTest::TearDown();
    }
    std::shared_ptr<FolderItem> make(const QString &name, const QByteArray &bytes)
    {
        const QString path = home().home() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return FolderItem::Create(path);
    }
};

} // namespace

TEST_F(FileKindTest, KindComesFromTheTypeThenTheDesktop)
{
    // The type function maps .jpg to public.jpeg, any other extension to dyn plus that extension,
    // and a name without a dot to no type; the description function knows only public.jpeg.
    cf::setFileTypeService({[](const FolderItem &item) -> QString {
                                const QString ext = item.Name().section(QLatin1Char('.'), -1);
                                if (!item.Name().contains(QLatin1Char('.')))
                                    return QString();
                                return ext == QLatin1String("jpg") ? QStringLiteral("public.jpeg")
                                                                   : QStringLiteral("dyn.") + ext;
                            },
                            [](const QString &id) {
                                return id == QLatin1String("public.jpeg")
                                           ? QStringLiteral("JPEG image")
                                           : QString();
                            }});
    const auto jpeg = make(QStringLiteral("a.jpg"), "x");
    EXPECT_EQ(cf::UTType(jpeg), QStringLiteral("public.jpeg"));
    EXPECT_EQ(cf::Kind(jpeg), QStringLiteral("JPEG image"));

    // A type without description: the desktop's kind of the file.
    const auto text = make(QStringLiteral("notes.txt"), "hello");
    EXPECT_EQ(cf::UTType(text), QStringLiteral("dyn.txt"));
    // Only non-empty and not Unknown is required, since the desktop's wording depends on the
    // system.
    EXPECT_FALSE(cf::Kind(text).isEmpty());
    EXPECT_NE(cf::Kind(text), QStringLiteral("Unknown"));

    // No type at all, no file, no item.
    EXPECT_EQ(cf::Kind(make(QStringLiteral("README"), "x")), QStringLiteral("Unknown"));
    // A path with no file gives Unknown, as a null item does, while UTType refuses a null item by
    // throwing.
    EXPECT_EQ(cf::Kind(FolderItem::Create(home().home() + QStringLiteral("/gone.tif"))),
              QStringLiteral("Unknown"));
    EXPECT_EQ(cf::Kind(nullptr), QStringLiteral("Unknown"));
    EXPECT_THROW(cf::UTType(nullptr), NilObjectException);
}

TEST_F(FileKindTest, WithoutATypeServiceFilesHaveNoType)
{
    const auto jpeg = make(QStringLiteral("a.jpg"), "x");
    EXPECT_EQ(cf::UTType(jpeg), QString());
    EXPECT_EQ(cf::Kind(jpeg), QStringLiteral("Unknown"));
}

namespace {

class HelpBookTest : public testenv::TempHomeTest
{
protected:
    void SetUp() override
    {
        testenv::TempHomeTest::SetUp();
        // Cleared after the base set-up so each test sees only the entries its own calls write.
        framework::clearSystemLog();
    }
    void TearDown() override
    {
        setMainBundleFolder(QString());
        testenv::TempHomeTest::TearDown();
    }

    // A main bundle with the program's real help pages; helpKeys is the Info text about the book.
    QString makeBundle(const QByteArray &helpKeys, bool withPages = true)
    {
        const QString folder = home().path() + QStringLiteral("/Help.app");
        QDir().mkpath(folder + QStringLiteral("/Contents/Resources/GlarvinHelp"));
        QFile info(folder + QStringLiteral("/Contents/Info.plist"));
        EXPECT_TRUE(info.open(QIODevice::WriteOnly));
        // The caller's helpKeys text is spliced into the same dict, so empty bytes give a bundle
        // without a book name.
        info.write("<plist><dict><key>CFBundleIdentifier</key><string>org.example.Help</string>" +
                   helpKeys + "</dict></plist>");
        info.close();
        // Passing false leaves the help folder empty so that registration fails.
        if (withPages) {
            const QString source =
                testenv::sourceDir() + QStringLiteral("/resources/bundle/GlarvinHelp");
            for (const QString &name : QDir(source).entryList(QDir::Files))
                QFile::copy(source + QLatin1Char('/') + name,
                            folder + QStringLiteral("/Contents/Resources/GlarvinHelp/") + name);
        }
        // Makes this folder the main bundle for the help calls; TearDown clears it again.
        setMainBundleFolder(folder);
        return folder + QStringLiteral("/Contents/Resources/GlarvinHelp");
    }

    static QStringList logTexts()
    {
        QStringList out;
        for (const auto &entry : framework::systemLogEntries())
            out << entry.text;
        return out;
    }
};

// Names the book and the resources folder holding its pages, the folder makeBundle fills.
const QByteArray kBook = "<key>CFBundleHelpBookName</key><string>Glarvin Help</string>"
                         "<key>CFBundleHelpBookFolder</key><string>GlarvinHelp</string>";

} // namespace

TEST_F(HelpBookTest, PagesOpenInTheBrowserAtTheirAnchor)
{
    const QString book = makeBundle(kBook);
    auto links = std::make_shared<LinkRecorder>();
    ScopedLinkOpener opener(links);
    cf::AppleHelpRegister();
    ASSERT_TRUE(cf::HelpBookName());
    EXPECT_EQ(cf::HelpBookName()->StringValue(), QStringLiteral("Glarvin Help"));

    cf::AppleHelpDisplayPage(QStringLiteral("GettingStarted.html"), QStringLiteral("save"));
    cf::AppleHelpDisplayPage(QStringLiteral("howDoITakeHDRPhotos.html"), QString());
    // The main window's help button asks for the book without a page: its start page.
    cf::AppleHelpDisplayPage(QString(), QString());
    ASSERT_EQ(links->opened().size(), 3);
    // Symbolic links in the temporary path are resolved, so the display must open pages by their
    // resolved location.
    const QString canonical = QFileInfo(book).canonicalFilePath();
    // The anchor becomes the fragment, as in GettingStarted.html#save.
    EXPECT_EQ(
        links->opened()[0],
        QUrl(QUrl::fromLocalFile(canonical + QStringLiteral("/GettingStarted.html")).toString() +
             QStringLiteral("#save")));
    EXPECT_EQ(links->opened()[1].toLocalFile(),
              canonical + QStringLiteral("/howDoITakeHDRPhotos.html"));
    // An empty anchor adds no fragment at all, not an empty one.
    EXPECT_FALSE(links->opened()[1].hasFragment());
    // An empty page name opens index.html.
    EXPECT_EQ(links->opened()[2].toLocalFile(), canonical + QStringLiteral("/index.html"));
    // A successful display writes nothing to the log.
    EXPECT_TRUE(logTexts().isEmpty()) << logTexts().join('\n').toStdString();
}

TEST_F(HelpBookTest, PagesOutsideTheBookAreRefusedAndLogged)
{
    makeBundle(kBook);
    auto links = std::make_shared<LinkRecorder>();
    ScopedLinkOpener opener(links);
    cf::AppleHelpRegister();
    cf::AppleHelpDisplayPage(QStringLiteral("Missing.html"), QString());
    cf::AppleHelpDisplayPage(QStringLiteral("../../Info.plist"), QString());
    // Both a missing page and a path climbing out of the book log error -2 and open nothing.
    EXPECT_TRUE(links->opened().isEmpty());
    EXPECT_EQ(
        logTexts(),
        (QStringList{
            QStringLiteral("Unable to display the help page \"Missing.html\"; Error: -2"),
            QStringLiteral("Unable to display the help page \"../../Info.plist\"; Error: -2")}));

    // No browser takes the page: the user is told which page, and why.
    auto dialogs = std::make_shared<ScriptedDialogAnswerer>();
    ScopedDialogPresenter presenter(dialogs);
    links->setResult(false);
    // Cleared so only the entry from the next call is checked.
    framework::clearSystemLog();
    cf::AppleHelpDisplayPage(QStringLiteral("index.html"), QString());
    EXPECT_EQ(
        logTexts(),
        QStringList{QStringLiteral("Unable to display the help page \"index.html\"; Error: -1")});
    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_EQ(dialogs->shown()[0].message, QStringLiteral("Unable to open the help."));
    // The page was still recorded, and the dialog's explanation must contain its fully encoded
    // URL.
    EXPECT_TRUE(dialogs->shown()[0].explanation.contains(
        links->opened().last().toString(QUrl::FullyEncoded)))
        << dialogs->shown()[0].explanation.toStdString();
}

TEST_F(HelpBookTest, WithoutABookNameNothingIsRegisteredAndTheUserIsTold)
{
    makeBundle(QByteArray());
    auto dialogs = std::make_shared<ScriptedDialogAnswerer>();
    ScopedDialogPresenter presenter(dialogs);
    auto links = std::make_shared<LinkRecorder>();
    ScopedLinkOpener opener(links);
    cf::AppleHelpRegister();
    // Without a book name registration leaves the name null and logs nothing.
    EXPECT_EQ(cf::HelpBookName(), nullptr);
    EXPECT_TRUE(logTexts().isEmpty());
    cf::AppleHelpDisplayPage(QStringLiteral("GettingStarted.html"), QString());
    ASSERT_EQ(dialogs->shown().size(), 1);
    // Asking for a page then shows this dialog, with its own wording, instead of opening a link.
    EXPECT_EQ(dialogs->shown()[0].message, QStringLiteral("Unable to Display the help."));
    EXPECT_TRUE(links->opened().isEmpty());
}

TEST_F(HelpBookTest, ABookWithoutPagesLogsItsRegistrationFailure)
{
    makeBundle(kBook, false);
    auto links = std::make_shared<LinkRecorder>();
    ScopedLinkOpener opener(links);
    cf::AppleHelpRegister();
    // With an empty book folder registration logs error -2, yet the book name is still set.
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("Unable to Register Help Book; Error: -2")});
    ASSERT_TRUE(cf::HelpBookName());
    cf::AppleHelpDisplayPage(QStringLiteral("index.html"), QString());
    EXPECT_TRUE(links->opened().isEmpty());
    // Displaying a page then fails too, adding a second log entry and opening nothing.
    EXPECT_EQ(logTexts().size(), 2);
}

TEST(HelpPages, EveryLinkBetweenThePagesLeadsToAPageThatExists)
{
    const QDir book(testenv::sourceDir() + QStringLiteral("/resources/bundle/GlarvinHelp"));
    for (const char *required : {"index.html", "GettingStarted.html", "howDoITakeHDRPhotos.html"})
        EXPECT_TRUE(book.exists(QString::fromLatin1(required))) << required;
    // Group 1 takes the target before any # and group 2 the anchor after it; an href that is only
    // an anchor does not match, since group 1 needs at least one character.
    static const QRegularExpression link(QStringLiteral("href=\"([^\"#]+)(?:#([^\"]*))?\""));
    for (const QString &name : book.entryList({QStringLiteral("*.html")})) {
        QFile page(book.filePath(name));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        for (auto m = link.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            const QString target = match.captured(1);
            SCOPED_TRACE((name + QStringLiteral(" -> ") + target).toStdString());
            EXPECT_TRUE(book.exists(target));
            if (!match.captured(2).isEmpty()) {
                QFile other(book.filePath(target));
                ASSERT_TRUE(other.open(QIODevice::ReadOnly));
                // Each anchor must match an id attribute in the target page, written with double
                // quotes.
                EXPECT_TRUE(other.readAll().contains("id=\"" + match.captured(2).toUtf8() + "\""));
            }
        }
    }
}

TEST(KillApplication, EndsAtOnceWithStatus173AndWithoutSavingPreferences)
{
    testenv::TempHome home;
    const QString folder = home.path() + QStringLiteral("/Kill.app");
    QDir().mkpath(folder + QStringLiteral("/Contents"));
    QFile info(folder + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write("<plist><dict><key>CFBundleIdentifier</key><string>org.example.Kill</string>"
               "</dict></plist>");
    info.close();
    // Computed before the death test so the parent can check the file the child's preferences
    // would be saved to.
    const QString prefsFile = preferencestore::domainFile(QStringLiteral("org.example.Kill"));

    // The fast style forks without rerunning the program, so the bundle and temporary home made
    // above are already in place in the child.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The child sets the bundle, resets preferences, changes one and writes a line to stderr
    // before ending; the pattern must find that line in its stderr.
    EXPECT_EXIT(
        {
            setMainBundleFolder(folder);
            CFPreferences::resetForTesting();
            Prefs::setStrength(12);
            std::fputs("last words\n", stderr);
            cf::killApplication();
        },
        testing::ExitedWithCode(173),
        "last words");
    // No preferences file may appear, so the preference set in the child was never written.
    EXPECT_FALSE(QFile::exists(prefsFile));
}
