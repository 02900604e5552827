/*
 * Tests the preference store as seen through the Prefs accessors and CFPreferences, each test
 * running in its own temporary home with a generated main bundle whose identifier names the domain
 * file. SetUp installs that bundle; TearDown resets the store and clears the bundle folder before
 * the base class removes the home. restart() drops the in-memory state, so the next read comes
 * from the file as in a new run. Tests write or damage the domain file directly, then check the
 * values read, the system log, the file mode and what is left on disk after Synchronize.
 */
#include "platform/cfpreferences.h"
#include "platform/prefs.h"

#include "framework/collection.h"
#include "framework/exceptions.h"
#include "framework/systemlog.h"
#include "os/cftime.h"
#include "platform/cfbundleref.h"
#include "platform/cfnumber.h"
#include "platform/cfurl.h"
#include "platform/preferencestore.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cmath>
#include <functional>

#include <sys/stat.h>

namespace {

// One identifier is used for the generated Info.plist, the domain file name and the AppID check.
const char kIdentifier[] = "org.example.Prefs";

class PrefsTest : public testenv::TempHomeTest
{
protected:
    void SetUp() override
    {
        testenv::TempHomeTest::SetUp();
        // The bundle is in place before any test body runs, so the first Prefs call already finds
        // an identifier; useBundle also resets the store.
        useBundle(kIdentifier);
    }

    void TearDown() override
    {
        // The store is reset before the base teardown, so the next test starts with no values held
        // in memory.
        CFPreferences::resetForTesting();
        setMainBundleFolder(QString());
        testenv::TempHomeTest::TearDown();
    }

    // Makes a bundle with that identifier (none for an empty one) the main bundle.
    void useBundle(const QString &identifier)
    {
        // The bundle lives inside the temporary home and is removed with it.
        const QString folder = home().path() + QStringLiteral("/Prefs.app");
        QDir().mkpath(folder + QStringLiteral("/Contents"));
        QFile info(folder + QStringLiteral("/Contents/Info.plist"));
        EXPECT_TRUE(info.open(QIODevice::WriteOnly));
        info.write("<plist><dict>");
        // With an empty identifier the dictionary stays empty; ABundleWithoutIdentifierHasNoDomain
        // relies on this to get a bundle with no domain.
        if (!identifier.isEmpty())
            info.write("<key>CFBundleIdentifier</key><string>" + identifier.toUtf8() + "</string>");
        info.write("</dict></plist>");
        info.close();
        setMainBundleFolder(folder);
        // The reset after switching bundles makes the store look the identifier up again rather
        // than keep the one from SetUp.
        CFPreferences::resetForTesting();
    }

    // One test checks that this path is configHome() followed by "/org.example.Prefs.plist".
    QString file() const { return preferencestore::domainFile(kIdentifier); }

    void writeFile(const QByteArray &text)
    {
        // The folder is created first, because a fresh home has none.
        QDir().mkpath(QFileInfo(file()).path());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QByteArray readFile() const
    {
        QFile f(file());
        // A missing file reads as an empty array, the same result an empty file gives.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Starts over as a new run would: everything is read from the file again.
    void restart() { CFPreferences::resetForTesting(); }

    // Wraps a Variant list in the CFArray form that Prefs::setFileInfoWindowSize takes.
    static std::shared_ptr<CFArray> array(std::initializer_list<Variant> items)
    {
        return std::make_shared<CFArray>(std::make_shared<Collection>(items));
    }

    // Converts each element to an integer, so arrays can be compared as plain vectors.
    static std::vector<qint32> numbers(const std::shared_ptr<CFArray> &a)
    {
        std::vector<qint32> out;
        for (CFIndex i = 0; i < a->Count(); ++i)
            out.push_back(CFNumber::ConvertToInteger(a->GetValue(i), true));
        return out;
    }
};

} // namespace

TEST_F(PrefsTest, FirstLaunchGivesTheDefaults)
{
    // With no domain file each accessor returns its built-in default, and StringValue returns the
    // fallback the caller passes.
    EXPECT_EQ(Prefs::Strength(), 100);
    EXPECT_EQ(Prefs::lastPictureCount(), -1);
    EXPECT_EQ(Prefs::windowSize(), QString());
    EXPECT_EQ(Prefs::fileInfoWindowSize(), nullptr);
    EXPECT_EQ(CFPreferences::StringValue("never", "fallback"), QStringLiteral("fallback"));
}

TEST_F(PrefsTest, WritesAreVisibleAtOnceButReachTheDiskOnlyBySynchronize)
{
    Prefs::setStrength(0);
    Prefs::setLastPictureCount(3);
    Prefs::setWindowSize("10:20:1024:700");
    Prefs::setFileInfoWindowSize(array({120, 40, 300}));
    EXPECT_EQ(Prefs::Strength(), 0);
    EXPECT_EQ(Prefs::lastPictureCount(), 3);
    EXPECT_EQ(Prefs::windowSize(), QStringLiteral("10:20:1024:700"));
    EXPECT_EQ(numbers(Prefs::fileInfoWindowSize()), (std::vector<qint32>{120, 40, 300}));
    // The setters change only the in-memory store, so no file exists yet.
    EXPECT_FALSE(QFile::exists(file()));

    // A run that ends without synchronising loses them.
    restart();
    EXPECT_EQ(Prefs::Strength(), 100);

    Prefs::setStrength(75);
    Prefs::setWindowSize("10:20:1024:700");
    Prefs::setFileInfoWindowSize(array({120, 40, 300}));
    ASSERT_TRUE(CFPreferences::Synchronize());
    restart();
    EXPECT_EQ(Prefs::Strength(), 75);
    EXPECT_EQ(Prefs::windowSize(), QStringLiteral("10:20:1024:700"));
    const auto size = Prefs::fileInfoWindowSize();
    ASSERT_TRUE(size);
    EXPECT_EQ(numbers(size), (std::vector<qint32>{120, 40, 300}));
    // The two reads are compared as pointers, so each read must hand out a fresh wrapper rather
    // than the stored object.
    EXPECT_NE(Prefs::fileInfoWindowSize(), size); // a new wrapper each time
}

TEST_F(PrefsTest, TheStoreAndItsCallersNeverShareAValue)
{
    // The setter changes its array after storing it, and a reader changes the array it was given:
    // neither reaches the stored value, which readers on other threads see too.
    const auto sizes = array({120, 40, 300});
    Prefs::setFileInfoWindowSize(sizes);
    sizes->AddValue(std::make_shared<CFNumber>(Variant(7)));
    EXPECT_EQ(numbers(Prefs::fileInfoWindowSize()), (std::vector<qint32>{120, 40, 300}));

    const auto read = Prefs::fileInfoWindowSize();
    ASSERT_TRUE(read);
    read->AddValue(std::make_shared<CFNumber>(Variant(8)));
    EXPECT_EQ(numbers(Prefs::fileInfoWindowSize()), (std::vector<qint32>{120, 40, 300}));
}

TEST_F(PrefsTest, TheFileIsAPrivatePropertyListOthersCanRead)
{
    Prefs::setStrength(75);
    ASSERT_TRUE(CFPreferences::Synchronize());
    EXPECT_EQ(file(), home().configHome() + QStringLiteral("/org.example.Prefs.plist"));

    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    // The mask 07777 drops the file type bits, leaving the permissions, which must grant read and
    // write to the owner only.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // xmllint, an independent XML tool, picks out the integer element right after the Strength
    // key; finding 75 there shows that the file is a standard property list.
    QProcess xmllint;
    xmllint.start(
        QStringLiteral("xmllint"),
        {QStringLiteral("--xpath"),
         QStringLiteral("string(//key[.='Strength']/following-sibling::*[1][self::integer])"),
         file()});
    // The ten-second limit makes a hung tool fail the test instead of stalling it.
    ASSERT_TRUE(xmllint.waitForFinished(10000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
    EXPECT_EQ(xmllint.readAllStandardOutput().trimmed(), QByteArray("75"));
}

TEST_F(PrefsTest, AnUnreadableFileGivesDefaultsAndIsKeptAsideBySynchronize)
{
    // An unreadable file was overwritten by the next save: a store of 155,435 keys was lost so.
    Prefs::setStrength(75);
    Prefs::setWindowSize("1:2:3:4");
    ASSERT_TRUE(CFPreferences::Synchronize());
    const QByteArray good = readFile();

    struct Case
    {
        const char *name;
        QByteArray text;
        const char *aside;
    };
    // The aside suffix grows by one each round, because earlier asides stay in the folder:
    // ".unreadable", then "-2" to "-5". The last case holds 8,388,608 bytes of text plus markup,
    // which is more than the 8 MB the reader takes.
    const Case cases[] = {
        {"cut in half", good.left(good.size() / 2), ".unreadable"},
        {"no property list", QByteArray("Strength=75"), ".unreadable-2"},
        {"no dictionary", QByteArray("<plist><array/></plist>"), ".unreadable-3"},
        {"empty", QByteArray(), ".unreadable-4"},
        {"over 8 MB",
         "<plist><dict><key>big</key><string>" + QByteArray(8 * 1024 * 1024, 'a') +
             "</string></dict></plist>",
         ".unreadable-5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.text);
        restart();
        // The log is cleared after the restart, so the single entry expected below comes from the
        // file being read on the first Prefs call.
        framework::clearSystemLog();
        EXPECT_EQ(Prefs::Strength(), 100);
        EXPECT_EQ(Prefs::windowSize(), QString());
        const auto log = framework::systemLogEntries();
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log.first().text.contains(file())) << log.first().text.toStdString();
        // Setting a value writes nothing, so the damaged bytes are still in place for the check on
        // the next line.
        Prefs::setLastPictureCount(2);
        EXPECT_EQ(readFile(), c.text); // untouched until saved

        // Saving moves the damaged bytes to the aside name, and the last log entry names that
        // path.
        ASSERT_TRUE(CFPreferences::Synchronize());
        QFile aside(file() + QLatin1String(c.aside));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << "not kept aside";
        EXPECT_TRUE(aside.readAll() == c.text) << "not kept byte for byte";
        const QString keptLine = framework::systemLogEntries().last().text;
        EXPECT_TRUE(keptLine.contains(aside.fileName())) << keptLine.toStdString();
        restart();
        // The file saved in this round holds the new lastPictureCount but not Strength 75, since
        // the damaged file contributed nothing.
        EXPECT_EQ(Prefs::lastPictureCount(), 2);
        EXPECT_EQ(Prefs::Strength(), 100);
    }
    // The file replaced in this final save is readable, so no ".unreadable-6" may appear: only
    // unreadable files are kept aside.
    Prefs::setLastPictureCount(3);
    ASSERT_TRUE(CFPreferences::Synchronize());
    EXPECT_FALSE(QFile::exists(file() + QStringLiteral(".unreadable-6")))
        << "a readable file was kept aside";
}

TEST_F(PrefsTest, AWriteTheDiskRefusesFailsWithItsCauseAndKeepsTheOldFile)
{
    // With the preference text in a buffer, a full disk once replaced the file by an empty one
    // and reported success.
    Prefs::setStrength(75);
    // About 8000 characters of padding make the saved file larger than the 4096-byte limit set
    // below, so the next write cannot fit.
    CFPreferences::setStringValue(QStringLiteral("padding"), QString(8000, QLatin1Char('p')));
    ASSERT_TRUE(CFPreferences::Synchronize());
    const QByteArray good = readFile();
    framework::clearSystemLog();
    Prefs::setStrength(60);
    bool saved = true;
    {
        // While this object lives, writes past 4096 bytes fail; applied() reports whether the
        // limit could be installed.
        const testenv::FileSizeLimit full(4096);
        ASSERT_TRUE(full.applied());
        saved = CFPreferences::Synchronize();
    }
    EXPECT_FALSE(saved);
    EXPECT_TRUE(readFile() == good) << "the old file was not kept byte for byte";
    const auto log = framework::systemLogEntries();
    ASSERT_EQ(log.size(), 1);
    // The log line must name the file and carry the system's cause, "File too large".
    EXPECT_TRUE(log.first().text.contains(file()) &&
                log.first().text.contains(QLatin1String("File too large")))
        << log.first().text.toStdString();
    // Hidden files are listed too, so only the domain file may remain in its folder after the
    // failed write.
    EXPECT_EQ(QDir(QFileInfo(file()).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(file()).fileName()})
        << "a temporary file was left";
    // With the limit gone, the Strength of 60, still pending in memory, is saved.
    ASSERT_TRUE(CFPreferences::Synchronize()) << "the next save, with room, fails";
    restart();
    EXPECT_EQ(Prefs::Strength(), 60);
}

TEST_F(PrefsTest, ValuesOfTheWrongTypeReadAsAbsent)
{
    // Each key holds a type other than the one its accessor expects: a string for an integer, a
    // real for an integer, an integer for a string and a dictionary for an array.
    writeFile(R"(<plist><dict>
        <key>Strength</key><string>strong</string>
        <key>lastPictureCount</key><real>2.9</real>
        <key>windowSize</key><integer>12</integer>
        <key>FileInfoWindow.Size</key><dict><key>a</key><true/></dict>
        </dict></plist>)");
    EXPECT_EQ(Prefs::Strength(), 100);
    EXPECT_EQ(Prefs::lastPictureCount(), 2); // a number, only not an integer
    EXPECT_EQ(Prefs::windowSize(), QString());
    EXPECT_EQ(Prefs::fileInfoWindowSize(), nullptr);
}

TEST_F(PrefsTest, SettingNothingRemovesTheKey)
{
    Prefs::setStrength(42);
    // SetValue with nullptr removes the key, so the default comes back; the typed array setter and
    // CopyAppValue throw NilObjectException on null instead.
    CFPreferences::SetValue(std::make_shared<CFString>("Strength"), nullptr);
    EXPECT_EQ(Prefs::Strength(), 100);
    EXPECT_THROW(Prefs::setFileInfoWindowSize(nullptr), NilObjectException);
    EXPECT_THROW(CFPreferences::CopyAppValue(nullptr), NilObjectException);
}

TEST_F(PrefsTest, ValuesNoFileCanHoldAreRefused)
{
    const auto url = CFURL::CreateWithPath("/tmp", 0, true);
    framework::clearSystemLog();
    // A URL has no property list form: SetValue drops it with one log entry, the key reads as
    // absent, and Synchronize still succeeds.
    CFPreferences::SetValue(std::make_shared<CFString>("where"), url->Handle());
    EXPECT_EQ(CFPreferences::CopyAppValue(std::make_shared<CFString>("where")), nullptr);
    EXPECT_EQ(framework::systemLogEntries().size(), 1);
    EXPECT_TRUE(CFPreferences::Synchronize());
}

TEST_F(PrefsTest, ADateNoFileCanHoldIsRefusedAndTheOtherValuesStay)
{
    // A date some 9000 years ahead has no text in the file's date form; writing it anyway would
    // make the whole file unreadable at the next start.
    Prefs::setStrength(75);
    // Two values are tried: about 9000 years of seconds (9000 × 365.25 × 86400) and NaN; both must
    // be refused without touching Strength.
    for (double seconds : {9000 * 365.25 * 86400.0, std::nan("")}) {
        CFDateRef date = CFDateCreate(nullptr, seconds);
        CFPreferences::SetValue(std::make_shared<CFString>("until"), date);
        CFRelease(date);
    }
    EXPECT_EQ(CFPreferences::CopyAppValue(std::make_shared<CFString>("until")), nullptr);
    ASSERT_TRUE(CFPreferences::Synchronize());
    restart();
    EXPECT_EQ(Prefs::Strength(), 75);
}

TEST_F(PrefsTest, TheApplicationIdIsFilledByTheFirstWriteOrRead)
{
    CFTypeRef value = CFPreferences::CopyAppValue(std::make_shared<CFString>("Strength"));
    EXPECT_EQ(value, nullptr);
    // After a read of a missing key AppID is still null; the write below is what fills it from the
    // bundle identifier.
    EXPECT_EQ(CFPreferences::AppID(), nullptr);
    Prefs::setStrength(1);
    ASSERT_TRUE(CFPreferences::AppID());
    EXPECT_EQ(CFPreferences::AppID()->StringValue(), QString::fromLatin1(kIdentifier));
}

TEST_F(PrefsTest, ABundleWithoutIdentifierHasNoDomain)
{
    useBundle(QString());
    // Without an identifier, reads, writes and Synchronize all throw NilObjectException, and AppID
    // stays null.
    EXPECT_THROW(Prefs::Strength(), NilObjectException);
    EXPECT_THROW(Prefs::setStrength(3), NilObjectException);
    EXPECT_THROW(CFPreferences::Synchronize(), NilObjectException);
    EXPECT_EQ(CFPreferences::AppID(), nullptr);
}

TEST_F(PrefsTest, ADateOfTheFileThatNoFileCanHoldIsLeftOutAndSavingGoesOn)
{
    // Year 1 in its own zone is year 0 in UTC, which the file's date form cannot hold again.
    writeFile(R"(<plist><dict>
        <key>Strength</key><integer>75</integer>
        <key>when</key><date>0001-01-01T00:30:00+01:00</date>
        <key>dates</key><array><date>2012-12-31T23:59:30Z</date><date>0001-01-01T00:00:00+02:00</date></array>
        <key>kept</key><date>0001-01-01T00:30:00Z</date>
        </dict></plist>)");
    framework::clearSystemLog();
    // The file still loads: each unwritable date drops its whole top-level key with one log line,
    // "when" first, so "dates" goes as a whole though its first date is fine, while "kept", year 1
    // already in UTC, stays.
    EXPECT_EQ(Prefs::Strength(), 75);
    EXPECT_EQ(CFPreferences::CopyAppValue(std::make_shared<CFString>("when")), nullptr);
    EXPECT_EQ(CFPreferences::CopyAppValue(std::make_shared<CFString>("dates")), nullptr);
    const auto log = framework::systemLogEntries();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log.first().text.contains(QStringLiteral("\"when\"")))
        << log.first().text.toStdString();

    Prefs::setStrength(80);
    ASSERT_TRUE(CFPreferences::Synchronize());
    const QByteArray written = readFile();
    // The rewritten file must neither hold an empty date element nor lose the date that can be
    // written.
    EXPECT_FALSE(written.contains("<date></date>")) << written.toStdString();
    EXPECT_TRUE(written.contains("<date>0001-01-01T00:30:00Z</date>")) << written.toStdString();
    restart();
    EXPECT_EQ(Prefs::Strength(), 80);
    Prefs::setStrength(85);
    EXPECT_TRUE(CFPreferences::Synchronize()) << "a later save fails too";
}

TEST_F(PrefsTest, AFileThatIsNoRegularFileIsLeftAloneAndNeverBlocks)
{
    // A pipe at the file's place once blocked the start in open() for good; a link was followed.
    Prefs::setStrength(75);
    ASSERT_TRUE(CFPreferences::Synchronize());
    const QString elsewhere = home().path() + QStringLiteral("/elsewhere.plist");
    ASSERT_TRUE(QFile::rename(file(), elsewhere));

    struct Case
    {
        const char *name;
        std::function<bool()> make;
        const char *kind;
        bool read; // something is there to be read (a link to nothing is no file at all)
    };
    // The path is encoded once for the POSIX calls below.
    const QByteArray path = QFile::encodeName(file());
    // A FIFO, a link to the good file moved aside above, and a link to a path that does not exist.
    const Case cases[] = {
        {"named pipe", [&] { return ::mkfifo(path.constData(), 0600) == 0; }, "a named pipe", true},
        {"link to a good file",
         [&] { return QFile::link(elsewhere, file()); },
         "a symbolic link",
         true},
        {"link to nothing",
         [&] { return QFile::link(file() + "-gone", file()); },
         "a symbolic link",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's pipe or link before making this one.
        QFile::remove(file());
        ASSERT_TRUE(c.make());
        struct stat before = {};
        // lstat records the type of the link itself, not of its target.
        ASSERT_EQ(::lstat(path.constData(), &before), 0);
        restart();
        framework::clearSystemLog();
        qint32 strength = 0;
        bool saved = true;
        qint64 took = 0;
        // Opening a FIFO for reading waits for a writer, so a read that opened it would not finish
        // within the 5000 ms given here.
        EXPECT_TRUE(testenv::endsWithin(
            5000,
            file(),
            [&] {
                strength = Prefs::Strength();
                Prefs::setStrength(60);
                saved = CFPreferences::Synchronize();
            },
            &took))
            << "blocked on the file";
        // The time taken is recorded as a test property, so it shows in the reports.
        RecordProperty(c.name, QString::number(took).toStdString());
        // The linked file holds 75, so reading 100 shows the link was not followed.
        EXPECT_EQ(strength, 100) << "the defaults, not what is behind the link";
        // Synchronize refuses to put a new file in place of one that is not regular, and returns
        // false.
        EXPECT_FALSE(saved);
        const QStringList log = [] {
            QStringList texts;
            for (const auto &entry : framework::systemLogEntries())
                texts << entry.text;
            return texts;
        }();
        ASSERT_FALSE(log.isEmpty());
        for (const QString &line : log) {
            EXPECT_TRUE(line.contains(file()) && line.contains(QLatin1String(c.kind)))
                << line.toStdString();
            EXPECT_FALSE(line.contains(QLatin1String("kept aside"))) << line.toStdString();
        }
        // The log says what was done with it: left alone, not kept aside.
        const QString readLine = log.first();
        // Only the cases with something to read, the pipe and the link to a file, end their first
        // line with the left-alone wording; the dangling link must not.
        EXPECT_EQ(readLine.endsWith(QLatin1String("; starting with the defaults. It is left alone, "
                                                  "and preferences are not saved in its place.")),
                  c.read)
            << readLine.toStdString();
        struct stat after = {};
        ASSERT_EQ(::lstat(path.constData(), &after), 0);
        // Comparing S_IFMT from lstat before and after shows that a pipe stays a pipe and a link
        // stays a link.
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "not left alone";
    }
    restart();
    QFile::remove(file());
    ASSERT_TRUE(QFile::rename(elsewhere, file()));
    // The moved file still holds 75, so nothing was written through the link.
    EXPECT_EQ(Prefs::Strength(), 75) << "the file behind the link was never written";
}

TEST_F(PrefsTest, AStoreTooLargeToReadBackIsNotWrittenAndTheLastGoodFileStays)
{
    // The reader takes at most 8 MB; a store written past that came back empty at the next start.
    const QString big = QStringLiteral("big");
    // Leaving 4096 bytes below 8 MB gives room for the markup around the string, so the file stays
    // under the reader's limit and reads back.
    const qsizetype fits = 8 * 1024 * 1024 - 4096;
    Prefs::setStrength(75);
    CFPreferences::setStringValue(big, QString(fits, QLatin1Char('a')));
    ASSERT_TRUE(CFPreferences::Synchronize());
    restart();
    EXPECT_EQ(CFPreferences::StringValue(big, QString()).size(), fits) << "written, not read back";

    framework::clearSystemLog();
    // A string of 8,388,608 characters plus its markup is over the limit, so Synchronize refuses
    // it, logs the limit, and the file from the first save stays.
    CFPreferences::setStringValue(big, QString(8 * 1024 * 1024, QLatin1Char('b')));
    EXPECT_FALSE(CFPreferences::Synchronize());
    const auto log = framework::systemLogEntries();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().text.contains(file()) &&
                log.first().text.contains(QLatin1String("more than the 8388608")))
        << log.first().text.toStdString();
    restart();
    EXPECT_EQ(Prefs::Strength(), 75);
    EXPECT_EQ(CFPreferences::StringValue(big, QString()), QString(fits, QLatin1Char('a')))
        << "the last good file was not kept";
}
