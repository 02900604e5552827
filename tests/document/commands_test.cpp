#include "documentfixture.h"
#include "support/memoryfolder.h"
#include "support/memorygroup.h"
#include "support/threadrefusal.h"
#include "engine/aisfixtures.h"
#include "imaging/iconfixture.h"
#include "imaging/tifffixture.h"

#include "document/copylistbox.h"
#include "document/hdrsaver.h"
#include "document/maintoolbar.h"
#include "document/mainwindow.h"
#include "document/photodocument.h"
#include "document/previewcanvas.h"

#include "app/appkit2011.h"
#include "app/clipboardwatch.h"
#include "app/application.h"
#include "app/menubarview.h"
#include "app/menuitem.h"
#include "app/messageboxpresenter.h"
#include "engine/align_image_stack.h"
#include "effects/picturebuffer.h"
#include "engine/photofusionengine.h"
#include "framework/buildfacts.h"
#include "framework/folderitem.h"
#include "framework/heappolicy.h"
#include "framework/localized.h"
#include "framework/systemlog.h"
#include "imaging/cgimage.h"
#include "kit/hitoolbar.h"
#include "kit/hitoolbaritem.h"
#include "kit/ifkslider.h"
#include "kit/progress.h"
#include "platform/cfpreferences.h"
#include "platform/prefs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <sys/resource.h>

using namespace documenttest;

namespace {

// The detailed photos of the memory group rows: as large as a camera's, with the grain of a
// high-ISO photo, up to this many levels either way on every channel (their HDR's LZW file is
// 2.6-2.9 bytes a pixel).
constexpr int kDetailWidth = 6000;
constexpr int kDetailHeight = 4000;
constexpr int kDetailGrain = 20;

// Three real photos at width x height with sensor-like noise over them, as TIFF files in the
// folder (an empty list when one cannot be made).
shell::FileItemList detailedPhotos(const QTemporaryDir &dir, int width, int height)
{
    shell::FileItemList files;
    for (const char *name : {"14", "15", "16"}) {
        QImageReader reader(testenv::testdata(
            QStringLiteral("brackets/foyer_5d3/%1.jpg").arg(QLatin1String(name))));
        QImage photo = reader.read().scaled(width, height).convertToFormat(QImage::Format_RGB32);
        if (photo.isNull())
            return {};
        QRandomGenerator random(quint32(QByteArray(name).toInt()));
        for (int y = 0; y < height; ++y) {
            auto *px = reinterpret_cast<QRgb *>(photo.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const auto grain = [&random](int v) {
                    return std::clamp(
                        v + int(random.bounded(kDetailGrain * 2 + 1)) - kDetailGrain, 0, 255);
                };
                px[x] = qRgb(grain(qRed(px[x])), grain(qGreen(px[x])), grain(qBlue(px[x])));
            }
        }
        const QString file = dir.filePath(QLatin1String(name) + QStringLiteral(".tif"));
        if (!QImageWriter(file).write(photo))
            return {};
        files.push_back(shell::fileItem(file));
    }
    return files;
}

// The places of the built bundle's alignment tool, delivered into the test's data folder.
AISPlaces bundlePlaces()
{
    AISPlaces places;
    places.dataFolder = shell::application().DataFolder();
    places.resourcesFolder = shell::application().ResourcesFolder();
    places.displayName = QStringLiteral("Glarvin");
    places.homePage = AppKit2011::siteUrl();
    return places;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "key value" of every tag exiv2 lists, keyed by tag.
QMap<QString, QString> exivTags(const QString &path)
{
    QProcess exiv2;
    exiv2.start(QStringLiteral("exiv2"), {QStringLiteral("-pa"), path});
    exiv2.waitForFinished(30000);
    QMap<QString, QString> tags;
    const QStringList lines = QString::fromUtf8(exiv2.readAllStandardOutput()).split('\n');
    for (const QString &line : lines) {
        const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")));
        if (parts.size() < 4)
            continue;
        tags.insert(parts[0],
                    line.section(QRegularExpression(QStringLiteral("\\s+")), 3).trimmed());
    }
    return tags;
}

class CommandsTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        m_savedChooser = hdrsaver::setChooser([this](QWidget *, const QString &suggested) {
            suggestions << suggested;
            return saveAnswer;
        });
    }
    void TearDown() override
    {
        hdrsaver::setChooser(m_savedChooser);
        WindowTest::TearDown();
    }

    bool saveAndWait(MainWindow &w)
    {
        w.SaveMethod();
        return QTest::qWaitFor([&] { return !w.isSaving(); }, 120000);
    }

    // File > Save HDR... of a window in front, until the save has ended.
    bool saveThroughTheMenu(MainWindow &w)
    {
        choose("FileSave");
        return QTest::qWaitFor([&] { return !w.isSaving(); }, 120000);
    }

    // The one message of a refused render, its explanation starting with the text given; the
    // progress sheet closes.
    void expectRefusal(const QString &explanation)
    {
        ASSERT_EQ(dialogs->shown().size(), 1);
        const MessageDialog &refused = dialogs->shown().first();
        EXPECT_EQ(refused.message, QStringLiteral("The HDR could not be rendered."));
        EXPECT_TRUE(refused.explanation.startsWith(explanation))
            << refused.explanation.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
    }

    QString saveAnswer;
    QStringList suggestions;

private:
    hdrsaver::Chooser m_savedChooser;
};

} // namespace

TEST_F(CommandsTest, SavedFilesKeepTheFirstPhotosTagsWithTheProgramsOwn)
{
    MainWindow &w = window();
    w.AddPhotos({shell::fileItem(testenv::testdata(QStringLiteral("brackets/kitchen_70d")))}, true);
    ASSERT_EQ(w.document().count(), 5);
    w.Strength()->setValue(150);
    const QString first = testenv::testdata(QStringLiteral("brackets/kitchen_70d/10.jpg"));
    const QMap<QString, QString> source = exivTags(first);
    ASSERT_GT(source.size(), 40);

    QTemporaryDir dir;
    for (const char *name : {"kitchen.jpg", "kitchen.tif"}) {
        SCOPED_TRACE(name);
        saveAnswer = dir.filePath(QLatin1String(name));
        ASSERT_TRUE(saveAndWait(w));
        EXPECT_EQ(suggestions.last(), QStringLiteral("10, 6, 7, 8, 9.jpg"));
        ASSERT_TRUE(QFile::exists(saveAnswer));
        QImageReader reader(saveAnswer);
        EXPECT_EQ(reader.format(), QByteArray(name[8] == 'j' ? "jpeg" : "tiff"));
        EXPECT_EQ(reader.size(), QSize(1920, 1080));
        if (name[8] == 't') {
            QProcess tiffinfo;
            tiffinfo.start(QStringLiteral("tiffinfo"), {saveAnswer});
            ASSERT_TRUE(tiffinfo.waitForFinished(30000));
            EXPECT_TRUE(tiffinfo.readAllStandardOutput().contains("Compression Scheme: LZW"));
        }

        const QMap<QString, QString> saved = exivTags(saveAnswer);
        EXPECT_EQ(saved.value(QStringLiteral("Exif.Image.Software")),
                  QStringLiteral("Glarvin ") + QStringLiteral(GLARVIN_VERSION));
        EXPECT_TRUE(saved.value(QStringLiteral("Exif.Image.ImageDescription"))
                        .startsWith(QStringLiteral("Glarvin HDR - ") + AppKit2011::siteUrl() +
                                    QStringLiteral("/glarvin/")));
        EXPECT_TRUE(saved.value(QStringLiteral("Exif.Image.DateTime"))
                        .startsWith(QDate::currentDate().toString(QStringLiteral("yyyy:MM:dd"))));
        if (saved.contains(QStringLiteral("Exif.Photo.PixelXDimension"))) {
            EXPECT_EQ(saved.value(QStringLiteral("Exif.Photo.PixelXDimension")), "1920");
            EXPECT_EQ(saved.value(QStringLiteral("Exif.Photo.PixelYDimension")), "1080");
        }
        // Every tag of the first photo is there with its value, except those that describe the
        // new file (its software, date, description, structure, colour profile and thumbnail).
        const QRegularExpression replaced(QStringLiteral(
            "^Exif\\.(Thumbnail\\..*|Image\\.(Software|DateTime|ImageDescription|Compression|"
            "ImageWidth|ImageLength|StripOffsets|StripByteCounts|RowsPerStrip|BitsPerSample|"
            "SamplesPerPixel|PhotometricInterpretation|PlanarConfiguration|ExifTag|GPSTag)|"
            "Photo\\.(PixelXDimension|PixelYDimension|InteroperabilityTag))$|"
            "^Xmp\\.(photoshop\\.ICCProfile|dc\\.format)$"));
        QStringList missing;
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            if (replaced.match(it.key()).hasMatch())
                continue;
            if (saved.value(it.key()) != it.value())
                missing << it.key() + QStringLiteral(": ") + it.value() + QStringLiteral(" -> ") +
                               saved.value(it.key(), QStringLiteral("(none)"));
        }
        EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
        if (source.contains(QStringLiteral("Xmp.dc.format"))) {
            EXPECT_EQ(saved.value(QStringLiteral("Xmp.dc.format")),
                      QLatin1String(name[8] == 'j' ? "image/jpeg" : "image/tiff"));
        }
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
    EXPECT_TRUE(dialogs->shown().isEmpty());
}

TEST_F(CommandsTest, SavingOverAFileOffersABackupAndFailuresAreReportedWithTheirCause)
{
    MainWindow &w = window();
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG", "DSC08197.JPG"}),
                true);
    QTemporaryDir dir;
    saveAnswer = dir.filePath(QStringLiteral("night.jpg"));
    ASSERT_TRUE(testenv::writeFile(saveAnswer, "the user's old picture"));

    // Cancel in the backup offer: nothing is rendered or written.
    dialogs->answer(DialogButton::Cancel);
    w.SaveMethod();
    EXPECT_FALSE(w.isSaving());
    ASSERT_EQ(dialogs->shown().size(), 1);
    QFile untouched(saveAnswer);
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), QByteArray("the user's old picture"));
    untouched.close();

    // Backup: the old file is copied into the backups, then replaced.
    dialogs->clear();
    dialogs->answer(DialogButton::Action);
    ASSERT_TRUE(saveAndWait(w));
    ASSERT_EQ(dialogs->shown().size(), 1);
    QStringList backups;
    QDir root(home().dataHome() + QStringLiteral("/Backups/Glarvin"));
    for (const QString &stamp : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        backups << root.filePath(stamp + QStringLiteral("/night.jpg"));
    ASSERT_EQ(backups.size(), 1);
    QFile backup(backups.first());
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), QByteArray("the user's old picture"));
    EXPECT_EQ(QImageReader(saveAnswer).size(), QSize(200, 113));

    // A folder that vanished: the failure is shown with the writer's reason.
    dialogs->clear();
    saveAnswer = dir.filePath(QStringLiteral("gone/night.jpg"));
    ASSERT_TRUE(saveAndWait(w));
    ASSERT_EQ(dialogs->shown().size(), 1);
    const MessageDialog &failed = dialogs->shown().first();
    EXPECT_EQ(failed.message,
              QStringLiteral("The HDR could not be saved as \u201cnight.jpg\u201d."));
    EXPECT_FALSE(failed.explanation.isEmpty());
    EXPECT_FALSE(QFile::exists(saveAnswer));
    EXPECT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));

    // A failure whose writer's texts a translation left empty is still a failure: an empty
    // cause once read as success, and nothing was shown.
    QTemporaryDir resources;
    QDir().mkpath(resources.filePath(QStringLiteral("xx.lproj")));
    QFile strings(resources.filePath(QStringLiteral("xx.lproj/Localizable.strings")));
    ASSERT_TRUE(strings.open(QIODevice::WriteOnly));
    strings.write("\"CGImageDestination.kErrorCGImageDestinationIsNil\" = \"\";\n"
                  "\"CGImageDestination.kErrorFinalizeFailed\" = \"\";\n");
    strings.close();
    const QString savedResources = framework::resourcesFolder();
    framework::setResourcesFolder(resources.path());
    framework::setPreferredLanguages({QStringLiteral("xx")});
    framework::reloadLocalizations();
    dialogs->clear();
    saveAnswer = dir.filePath(QStringLiteral("night.unknown"));
    const bool ended = saveAndWait(w);
    framework::setPreferredLanguages({});
    framework::setResourcesFolder(savedResources);
    framework::reloadLocalizations();
    ASSERT_TRUE(ended);
    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_EQ(dialogs->shown().first().message,
              QStringLiteral("The HDR could not be saved as \u201cnight.unknown\u201d."));
    EXPECT_FALSE(QFile::exists(saveAnswer));
}

// The file is written on a thread of its own. When the system cannot start one (no room for its
// stack under an address-space limit, a limit on tasks), the save fails saying so and the window
// is idle again: it waited for a thread that never ran, busy for ever. The message named memory
// alone, wrong under a limit on tasks (a group's pids.max).
TEST_F(CommandsTest, ASaveWhoseWriteCannotStartAThreadFailsNamingTheCause)
{
    window().AddPhotos(
        photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG", "DSC08197.JPG"}), true);
    MainWindow &w = windowInFront();
    QTemporaryDir dir;
    saveAnswer = dir.filePath(QStringLiteral("night.jpg"));
    bool ended = false;
    {
        // The render's threads start, asked for while the engine renders; none after.
        const threadrefusal::Refusal refusal([&w] { return !w.engine().isProcessing(); });
        ended = saveThroughTheMenu(w);
        EXPECT_GT(refusal.refused(), 0);
    }
    ASSERT_TRUE(ended) << "the save still waits for its write";
    EXPECT_FALSE(w.isBusy());
    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_EQ(dialogs->shown().first().message,
              QStringLiteral("The HDR could not be saved as \u201cnight.jpg\u201d."));
    EXPECT_EQ(dialogs->shown().first().explanation,
              QStringLiteral("A thread to write the HDR could not be started: the system allows "
                             "this program no more threads, or has no room for another."));
    EXPECT_FALSE(QFile::exists(saveAnswer));
    EXPECT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));

    // With threads again the same save is made.
    dialogs->clear();
    ASSERT_TRUE(saveThroughTheMenu(w));
    EXPECT_TRUE(dialogs->shown().isEmpty());
    EXPECT_EQ(QImageReader(saveAnswer).size(), QSize(200, 113));
}

// A quit (or File > Close) while a dialog of the save is open closes the window; the dialog's
// own loop delivers the window's deletion, which waits until the dialog has returned: the save
// dialog is a child of the window held on the stack, and the save goes on with the window after.
TEST_F(CommandsTest, AWindowClosedWhileADialogOfTheSaveIsOpenGoesOnceTheDialogHasReturned)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("night.jpg"));
    ASSERT_TRUE(testenv::writeFile(existing, "the user's old picture"));
    for (const bool backupOffer : {false, true}) {
        SCOPED_TRACE(backupOffer ? "the backup offer" : "the save dialog");
        MainWindow &w = windowInFront();
        w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG"}), true);
        QPointer<MainWindow> window(&w);
        bool deletedUnderTheDialog = false;
        const auto closeUnderTheDialog = [&] {
            w.close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            deletedUnderTheDialog = window.isNull();
        };
        hdrsaver::setChooser([&](QWidget *parent, const QString &) {
            EXPECT_EQ(parent, &w);
            if (!backupOffer)
                closeUnderTheDialog();
            // The way a dialog ends when the quit ends every loop.
            return backupOffer ? existing : QString();
        });
        dialogs->clear();
        dialogs->setResponder([&](const MessageDialog &) {
            closeUnderTheDialog();
            return DialogButton::Cancel;
        });
        choose("FileSave");
        dialogs->setResponder({});
        EXPECT_EQ(dialogs->shown().size(), backupOffer ? 1 : 0);
        EXPECT_FALSE(deletedUnderTheDialog);
        ASSERT_FALSE(window.isNull());
        EXPECT_FALSE(MainWindow::isOpen());
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000))
            << "a window closed under a dialog is deleted after it";
    }
    QFile untouched(existing);
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), QByteArray("the user's old picture"));
}

// Saved through the window as JPEG and as TIFF, a photo's file says nothing false about itself,
// as exiv2, djpeg and tiffinfo read it.
TEST_F(CommandsTest, SavedFilesPointToNoMissingDirectoryHoldNoEmptyEntryAndKeepTheirUnit)
{
    const auto tiff = [](const char *make,
                         std::vector<tifffixture::Field>
                             fields,
                         std::vector<tifffixture::Directory>
                             subDirectories) {
        tifffixture::Directory photo;
        photo.fields = tifffixture::imageFields(64, 48, 8, 3, 2);
        photo.fields.push_back(tifffixture::ascii(0x010F, make));
        photo.fields.insert(photo.fields.end(), fields.begin(), fields.end());
        photo.pixels = QByteArray(64 * 48 * 3, '\x60');
        photo.subDirectories = std::move(subDirectories);
        return tifffixture::build(photo);
    };
    tifffixture::Directory emptyNote;
    emptyNote.fields = {tifffixture::shorts(0x8827, {400}), tifffixture::undefined(0x927C, {})};
    emptyNote.pointerTag = 0x8769;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(90, 120, 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPEG"));

    struct Case
    {
        const char *fault;
        QByteArray source;
        QStringList modify;   // exiv2 -M commands run on the source
        QStringList says;     // in what the tools report about every saved file, blanks made one
        QStringList saysJpeg; // and about the JPEG
        QStringList saysTiff; // and about the TIFF
        QStringList denies;   // nowhere in what they report
    };
    const Case cases[] = {
        {"a thermal camera's interoperability pointer was copied, aimed at no directory of the "
         "file",
         tiff("FLIR Systems AB", {{0xA005, 13, {8}, {}}}, {}),
         {},
         {QStringLiteral("FLIR Systems AB")},
         {},
         {},
         {QStringLiteral("0xa005"), QStringLiteral("InteroperabilityIFDOffset")}},
        {"a maker note of 0 bytes made a TIFF that libtiff refuses",
         tiff("Canon", {tifffixture::ascii(0x0110, "Canon EOS 300D DIGITAL")}, {emptyNote}),
         {},
         {QStringLiteral("Canon EOS 300D DIGITAL"), QStringLiteral("ISOSpeedRatings")},
         {},
         {},
         {QStringLiteral("MakerNote"), QStringLiteral("Null count")}},
        {"a resolution without a unit was written as pixels per inch",
         jpeg,
         {QStringLiteral("set Exif.Image.XResolution Rational 1/1"),
          QStringLiteral("set Exif.Image.YResolution Rational 1/1"),
          QStringLiteral("set Exif.Image.ResolutionUnit Short 1")},
         {QStringLiteral("Exif.Image.ResolutionUnit Short 1 none")},
         {QStringLiteral("density 1x1 0")},
         {QStringLiteral("Resolution: 1, 1 (unitless)")},
         {QStringLiteral("inch")}},
    };
    const auto report = [](const QString &program, const QStringList &arguments) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(program, arguments);
        tool.waitForFinished(60000);
        return QString::fromUtf8(tool.readAll());
    };
    QTemporaryDir dir;
    MainWindow &w = window();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        const QString source = dir.filePath(QStringLiteral("photo"));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(c.source), c.source.size());
        file.close();
        for (const QString &command : c.modify)
            report(QStringLiteral("exiv2"), {QStringLiteral("-M") + command, source});
        w.Reset();
        dialogs->clear();
        w.AddPhotos({shell::fileItem(source)}, true);
        ASSERT_EQ(w.document().count(), 1);
        for (const char *name : {"saved.jpg", "saved.tif"}) {
            SCOPED_TRACE(name);
            const bool jpegFile = QByteArray(name).endsWith(".jpg");
            saveAnswer = dir.filePath(QLatin1String(name));
            QFile::remove(saveAnswer);
            ASSERT_TRUE(saveAndWait(w));
            ASSERT_TRUE(dialogs->shown().isEmpty())
                << dialogs->shown().first().message.toStdString();
            const QString header =
                jpegFile ? report(QStringLiteral("djpeg"),
                                  {QStringLiteral("-verbose"),
                                   QStringLiteral("-outfile"),
                                   QStringLiteral("/dev/null"),
                                   saveAnswer})
                         : report(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), saveAnswer});
            // With runs of blanks made one.
            const QString all =
                (report(QStringLiteral("exiv2"), {QStringLiteral("-pa"), saveAnswer}) +
                 report(QStringLiteral("exiv2"), {QStringLiteral("-pR"), saveAnswer}) + header)
                    .simplified();
            for (const QString &text : c.says + (jpegFile ? c.saysJpeg : c.saysTiff))
                EXPECT_TRUE(all.contains(text)) << text.toStdString() << "\n" << all.toStdString();
            for (const QString &text : c.denies)
                EXPECT_FALSE(all.contains(text)) << text.toStdString() << "\n" << all.toStdString();
        }
    }
}

TEST_F(CommandsTest, ABatchWaitsForTheSaveAndClosingWaitsForTheFile)
{
    class MainWindow &w = window();
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG", "DSC08197.JPG"}),
                true);
    QTemporaryDir dir;
    saveAnswer = dir.filePath(QStringLiteral("first.jpg"));
    w.SaveMethod();
    ASSERT_EQ(w.work(), MainWindow::Work::Saving);
    EXPECT_FALSE(w.myToolBar()->Item(MainToolbar::kSaveHDR)->Enabled());
    // A second launch's photo while the HDR is rendered and written: added once the file is.
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08198.JPG"}), false);
    EXPECT_EQ(w.document().count(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.document().count() == 3; }, 120000));
    EXPECT_EQ(QImageReader(saveAnswer).size(), QSize(200, 113));
    EXPECT_EQ(w.work(), MainWindow::Work::None);

    // Closing during a save returns once the user's file is written; what waited is dropped.
    saveAnswer = dir.filePath(QStringLiteral("second.jpg"));
    w.SaveMethod();
    ASSERT_TRUE(w.isSaving());
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08199.JPG"}), false);
    QPointer<class MainWindow> window(&w);
    w.close();
    EXPECT_FALSE(MainWindow::isOpen());
    EXPECT_EQ(QImageReader(saveAnswer).size(), QSize(200, 113));
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(w.document().count(), 3);
    EXPECT_TRUE(dialogs->shown().isEmpty());
}

// A save's failure goes to the log as well as to its Stop message, and before the message shows:
// a quit that comes while the message is up closes it unread. Only failures met during a quit
// were logged.
TEST_F(CommandsTest, EverySaveFailureIsLoggedBeforeItsMessageShows)
{
    window().AddPhotos(
        photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG", "DSC08197.JPG"}), true);
    MainWindow &w = windowInFront();
    QTemporaryDir dir;
    QTemporaryDir system;
    QDir().mkpath(system.filePath(QStringLiteral("proc")));
    QFile meminfo(system.filePath(QStringLiteral("proc/meminfo")));
    ASSERT_TRUE(meminfo.open(QIODevice::WriteOnly));
    meminfo.write("MemAvailable:   1000 kB\n");
    meminfo.close();
    struct Case
    {
        const char *name;
        const char *file;
        bool shortOfMemory;
        QString message;
    };
    const Case cases[] = {
        {"the writer refuses the name",
         "night.unknown",
         false,
         QStringLiteral("The HDR could not be saved as \u201cnight.unknown\u201d.")},
        {"the render is refused",
         "night.jpg",
         true,
         QStringLiteral("The HDR could not be rendered.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        saveAnswer = dir.filePath(QLatin1String(c.file));
        dialogs->clear();
        framework::clearSystemLog();
        QStringList loggedWhenShown;
        dialogs->setResponder([&loggedWhenShown](const MessageDialog &) {
            for (const framework::SystemLogEntry &entry : framework::systemLogEntries())
                loggedWhenShown << entry.text;
            return DialogButton::Action;
        });
        if (c.shortOfMemory)
            PhotoFusionEngine::setSystemRootForTesting(system.path());
        const bool ended = saveThroughTheMenu(w);
        PhotoFusionEngine::setSystemRootForTesting(QString());
        dialogs->setResponder({});
        ASSERT_TRUE(ended);
        ASSERT_EQ(dialogs->shown().size(), 1);
        const MessageDialog &shown = dialogs->shown().first();
        EXPECT_EQ(shown.icon, MessageDialog::Icon::Stop);
        EXPECT_EQ(shown.message, c.message);
        ASSERT_FALSE(shown.explanation.isEmpty());
        EXPECT_TRUE(loggedWhenShown.contains(shown.message + QLatin1Char(' ') + shown.explanation))
            << loggedWhenShown.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFile::exists(saveAnswer));
    }
}

TEST_F(CommandsTest, ASaveNeedingMoreMemoryThanIsAvailableIsRefusedBeforeTheRender)
{
    // A 14000 x 14000 photo once rendered into swap for minutes; three at once needed 7 GB. In a
    // memory control group of 1.3 GB it passed the check on the machine's free memory and the
    // kernel killed the program.
    window().AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG"}), true);
    MainWindow &w = windowInFront();
    QTemporaryDir dir;
    const QByteArray plenty = "MemAvailable:   16777216 kB\n";
    struct Case
    {
        const char *name;
        // Files below the system root (proc/..., sys/...) and their text.
        std::vector<std::pair<const char *, QByteArray>> files;
        // What the refusal says after "pixels needs about "; nullptr: saved.
        const char *refusal;
        const char *file = "night.jpg";
    };
    const char *const machineShort = "35.9 MB of memory, but the computer has only 35.9 MB "
                                     "available. Close other programs, or use smaller photos.";
    const char *const limitShort = "35.9 MB of memory, but the memory limit this program runs "
                                   "under leaves it only 35.9 MB. Use smaller photos, or run the "
                                   "program with a higher memory limit.";
    // At the stored Strength (1) the 200 x 113 save as a JPEG needs 35,886,159 bytes: one picture
    // block of 2 MB and the writer's byte a pixel, a tenth more, and 32 MB. As a TIFF the writer
    // holds the most LZW makes of any picture, 4.5 bytes a pixel: 35,973,341 bytes.
    const Case cases[] = {
        {"free memory one kB short",
         {{"proc/meminfo", "MemAvailable:   35045 kB\n"}},
         machineShort},
        {"free memory enough", {{"proc/meminfo", "MemAvailable:   35046 kB\n"}}, nullptr},
        {"free memory enough for the JPEG, not for the TIFF",
         {{"proc/meminfo", "MemAvailable:   35100 kB\n"}},
         "36.0 MB of memory, but the computer has only 35.9 MB available. Close other programs, "
         "or use smaller photos.",
         "night.tif"},
        {"nothing known", {}, nullptr},
        {"v2 slice one byte short",
         {{"proc/meminfo", plenty},
          {"proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"sys/fs/cgroup/user.slice/memory.max", "40000000\n"},
          {"sys/fs/cgroup/user.slice/memory.current", "4113842\n"},
          {"sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
          {"sys/fs/cgroup/user.slice/app.scope/memory.current", "4113842\n"}},
         limitShort},
        {"v2 slice enough",
         {{"proc/meminfo", plenty},
          {"proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"sys/fs/cgroup/user.slice/memory.max", "40000000\n"},
          {"sys/fs/cgroup/user.slice/memory.current", "4113841\n"}},
         nullptr},
        {"v2 enough with the cache it can drop",
         {{"proc/meminfo", plenty},
          {"proc/self/cgroup", "0::/\n"},
          {"sys/fs/cgroup/memory.max", "40000000\n"},
          {"sys/fs/cgroup/memory.current", "5000000\n"},
          {"sys/fs/cgroup/memory.stat", "anon 4113841\ninactive_file 886159\n"}},
         nullptr},
        {"v1 group one byte short",
         {{"proc/meminfo", plenty},
          {"proc/self/cgroup", "5:cpu,cpuacct:/\n4:memory:/docker/abc\n0::/\n"},
          {"sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "40000000\n"},
          {"sys/fs/cgroup/memory/docker/abc/memory.usage_in_bytes", "4113842\n"}},
         limitShort},
        {"v1 group without a limit",
         {{"proc/meminfo", plenty},
          {"proc/self/cgroup", "4:memory:/docker/abc\n"},
          {"sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/docker/abc/memory.usage_in_bytes", "4113842\n"}},
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir system;
        for (const auto &[path, text] : c.files) {
            const QString file = system.filePath(QLatin1String(path));
            QDir().mkpath(QFileInfo(file).path());
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        PhotoFusionEngine::setSystemRootForTesting(system.path());
        saveAnswer = dir.filePath(QLatin1String(c.file));
        QFile::remove(saveAnswer);
        dialogs->clear();
        const bool ended = saveThroughTheMenu(w);
        PhotoFusionEngine::setSystemRootForTesting(QString());
        ASSERT_TRUE(ended);
        EXPECT_EQ(QFile::exists(saveAnswer), c.refusal == nullptr);
        if (!c.refusal) {
            EXPECT_TRUE(dialogs->shown().isEmpty());
            continue;
        }
        expectRefusal(QStringLiteral("Rendering this HDR of 200 x 113 pixels needs about ") +
                      QLatin1String(c.refusal));
    }
}

TEST_F(CommandsTest, ASaveThatFitsItsMemoryGroupIsMadeThereAndOneThatDoesNotIsRefused)
{
    // In a 2.0 GiB memory group the program holding a 14000 x 14000 photo (820 MB) was refused
    // its save, which took 880 MB in a larger group: the check asked for twice what the save takes.
    // The same ratio on a 64 MP photo: the group leaves this process 6.77 bytes a pixel beyond what
    // it holds, as 2.0 GiB left the program. A save that fits is made inside a real group, not
    // killed there, and takes less than the check counts; one that cannot fit is refused. The
    // photo is held before the group is joined: it stays charged where it was.
    constexpr int kSide = 8000;
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("large.jpg"));
    {
        QImageReader reader(testenv::testdata(QStringLiteral("brackets/foyer_5d3/14.jpg")));
        const QImage large = reader.read().scaled(kSide, kSide);
        ASSERT_TRUE(QImageWriter(photo).write(large));
    }
    window().AddPhotos({shell::fileItem(photo)}, true);
    MainWindow &w = windowInFront();
    ASSERT_EQ(w.engine().Width(), kSide);
    struct Case
    {
        const char *name;
        int strength;         // the slider's value: hundredths
        double bytesPerPixel; // the group's limit, per pixel of the photo
        // The check's figure: the save takes less; a refusal says it.
        qint64 estimate;
        const char *needs;
    };
    const Case cases[] = {
        {"fits: 6.77 bytes a pixel, as 2.0 GiB for 14000 x 14000", 100, 6.77, 387'700'000, nullptr},
        {"fits at Strength 2.5, which holds two pictures: 11 bytes a pixel",
         250,
         11.0,
         671'400'000,
         nullptr},
        {"does not fit: 3 bytes a pixel, less than the finished picture",
         100,
         3.0,
         387'700'000,
         "387.7 MB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        saveAnswer = dir.filePath(QStringLiteral("saved.jpg"));
        QFile::remove(saveAnswer);
        dialogs->clear();
        // A picture block freed before the group is joined would be reused there uncharged.
        effects::releasePooledPictures();
        testenv::MemoryGroup group(qint64(c.bytesPerPixel * kSide * kSide));
        if (!group.unavailable().isEmpty())
            GTEST_SKIP() << group.unavailable().toStdString();
        w.Strength()->setValue(c.strength);
        ASSERT_TRUE(group.join());
        ASSERT_TRUE(saveThroughTheMenu(w));
        effects::releasePooledPictures();
        EXPECT_EQ(QFile::exists(saveAnswer), c.needs == nullptr);
        if (!c.needs) {
            EXPECT_TRUE(dialogs->shown().isEmpty());
            EXPECT_EQ(QImageReader(saveAnswer).size(), QSize(kSide, kSide));
            const qint64 took = group.peak();
            EXPECT_GT(took, 0);
            EXPECT_LT(took, c.estimate) << "the save took more than the check counts";
            continue;
        }
        expectRefusal(QStringLiteral("Rendering this HDR of 8000 x 8000 pixels needs about ") +
                      QLatin1String(c.needs) +
                      QStringLiteral(" of memory, but the memory limit this program runs under "
                                     "leaves it only "));
    }
}

TEST_F(CommandsTest, DetailedPhotosAreSavedInAGroupOfTheCheckAndOnePercentOnDiskAndOnATmpfs)
{
    // Three photos with a camera's detail saved as TIFF were killed by the kernel in memory groups
    // just above the check's estimate: it counted the TIFF writer at 6 bytes a pixel, for three
    // copies of an LZW file that such photos make 2.4-2.9 bytes a pixel. Saved into a folder on a
    // tmpfs (the temporary folder, /dev/shm, the runtime folder) such saves were killed again: the
    // check left out the written file's pages, which the kernel writes out and drops on a disk but
    // must keep in a tmpfs, charged to the group of the process that writes them. The photos here
    // are real ones with sensor-like noise over them. A folder on an overlay whose upper layer is
    // a tmpfs (a live session's root, many containers' writable layer) was counted as a disk, and
    // 7 of 9 such saves were killed.  The group holds nothing when it is joined
    // (the photos are charged where they were read); its limit is the estimate and 1 % more.
    constexpr int kWidth = kDetailWidth;
    constexpr int kHeight = kDetailHeight;
    QTemporaryDir dir;
    // Room for the largest file the check allows for, and its temporary twin.
    testenv::MemoryFolder tmpfs(qint64(12) * kWidth * kHeight);
    if (!tmpfs.unavailable().isEmpty())
        GTEST_SKIP() << tmpfs.unavailable().toStdString();
    testenv::MemoryFolder overlay(qint64(12) * kWidth * kHeight,
                                  testenv::MemoryFolder::Kind::OverlayOnTmpfs);
    const shell::FileItemList files = detailedPhotos(dir, kWidth, kHeight);
    ASSERT_EQ(files.size(), 3u);
    window().AddPhotos(files, true);
    MainWindow &w = windowInFront();
    ASSERT_EQ(w.engine().Count(), 2);
    struct Case
    {
        const char *folder;
        int strength; // the slider's value: hundredths
        const char *name;
    };
    const Case cases[] = {
        {"disk", 100, "hdr.tif"},
        {"disk", 250, "hdr.tif"},
        {"tmpfs", 100, "hdr.tif"},
        {"tmpfs", 250, "hdr.tif"},
        {"tmpfs", 250, "hdr.jpg"},
        {"overlay on a tmpfs", 250, "hdr.tif"},
    };
    const QHash<QString, QString> folders = {
        {QStringLiteral("disk"), dir.path()},
        {QStringLiteral("tmpfs"), tmpfs.path()},
        {QStringLiteral("overlay on a tmpfs"), overlay.path()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.folder << " " << c.name << " at Strength " << c.strength / 100.0);
        const bool onDisk = qstrcmp(c.folder, "disk") == 0;
        if (qstrcmp(c.folder, "overlay on a tmpfs") == 0 && !overlay.unavailable().isEmpty()) {
            std::printf("%s: skipped, %s\n", c.folder, qPrintable(overlay.unavailable()));
            continue;
        }
        saveAnswer =
            folders.value(QLatin1String(c.folder)) + QLatin1Char('/') + QLatin1String(c.name);
        QFile::remove(saveAnswer);
        dialogs->clear();
        w.Strength()->setValue(c.strength);
        const qint64 estimate = PhotoFusionEngine::renderMemory(
            kWidth, kHeight, c.strength / 100.0, hdrsaver::writeBytesPerPixel(saveAnswer));
        effects::releasePooledPictures();
        {
            testenv::MemoryGroup group(estimate + estimate / 100);
            if (!group.unavailable().isEmpty())
                GTEST_SKIP() << group.unavailable().toStdString();
            ASSERT_TRUE(group.join());
            ASSERT_TRUE(saveThroughTheMenu(w));
            effects::releasePooledPictures();
            EXPECT_TRUE(dialogs->shown().isEmpty());
            EXPECT_EQ(QImageReader(saveAnswer).size(), QSize(kWidth, kHeight));
            std::printf("%s at Strength %.1f on %s: a %.2f bytes a pixel file; the save took %.0f "
                        "MB of the group's %.0f MB (the file's pages too)\n",
                        c.name,
                        c.strength / 100.0,
                        c.folder,
                        double(QFileInfo(saveAnswer).size()) / (double(kWidth) * kHeight),
                        double(group.peak()) / 1e6,
                        double(estimate + estimate / 100) / 1e6);
            // The file in the tmpfs stays charged to the group until it goes.
            QFile::remove(saveAnswer);
        }
        if (!onDisk) {
            EXPECT_TRUE(QDir(folders.value(QLatin1String(c.folder))).isEmpty())
                << "no temporary file left";
        }
    }
}

TEST_F(CommandsTest, UnderAnAddressSpaceLimitASaveIsMadeOrRefusedBeforeItsRender)
{
    // Under ulimit -v of 700-820 MB a 24 MP TIFF save passed the memory check, rendered, and then
    // failed at its metadata step ("Saving failed at finalization stage"): the check counted the
    // memory left, not the address space, in which the metadata library also maps the file it
    // rewrites. The limit is set on this process for each row (and put back): half of what the
    // check counts for the save, where it cannot fit, and that and 1 % more, where it must be made.
    constexpr int kWidth = kDetailWidth;
    constexpr int kHeight = kDetailHeight;
    QTemporaryDir dir;
    const shell::FileItemList files = detailedPhotos(dir, kWidth, kHeight);
    ASSERT_EQ(files.size(), 3u);
    window().AddPhotos(files, true);
    MainWindow &w = windowInFront();
    w.Strength()->setValue(100);
    saveAnswer = dir.filePath(QStringLiteral("hdr.tif"));
    struct rlimit before = {};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
    for (const double share : {0.5, 1.01}) {
        SCOPED_TRACE(testing::Message() << share << " of the check's figure");
        QFile::remove(saveAnswer);
        dialogs->clear();
        effects::releasePooledPictures();
        const qint64 counted = PhotoFusionEngine::renderMemory(
            kWidth, kHeight, 1.0, hdrsaver::writeAddressBytesPerPixel(saveAnswer));
        struct rlimit limited = before;
        limited.rlim_cur = rlim_t(framework::mappedAddressSpace() + qint64(share * counted));
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
        const bool ended = saveThroughTheMenu(w);
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &before), 0);
        ASSERT_TRUE(ended);
        effects::releasePooledPictures();
        if (share > 1) {
            EXPECT_TRUE(dialogs->shown().isEmpty())
                << dialogs->shown().value(0).explanation.toStdString();
            EXPECT_EQ(QImageReader(saveAnswer).size(), QSize(kWidth, kHeight));
            continue;
        }
        expectRefusal(QStringLiteral("Rendering this HDR of 6000 x 4000 pixels needs about "));
        EXPECT_TRUE(dialogs->shown().value(0).explanation.contains(
            QStringLiteral(" of address space, but the address-space limit this program runs "
                           "under (ulimit -v) leaves it only ")))
            << dialogs->shown().value(0).explanation.toStdString();
        EXPECT_FALSE(QFile::exists(saveAnswer));
    }
}

TEST_F(CommandsTest, ASaveAfterAnotherCountsThePicturesThePoolKeepsAsHeld)
{
    // After one save a memory-limited session refused the next ones that fitted: the picture pool
    // keeps the freed picture blocks of the render for the next picture of their size, and the
    // check counted them as used and the whole render as needed again, so a JPEG save of 24 MP
    // that took 19 MB was refused with 62 MB free. Two saves in one group of the estimate of the
    // first and 1 %, a TIFF, then a JPEG: both are made.
    constexpr int kWidth = 3000;
    constexpr int kHeight = 2000;
    QTemporaryDir dir;
    const shell::FileItemList files = detailedPhotos(dir, kWidth, kHeight);
    ASSERT_EQ(files.size(), 3u);
    window().AddPhotos(files, true);
    MainWindow &w = windowInFront();
    w.Strength()->setValue(250);
    const QString tiff = dir.filePath(QStringLiteral("hdr.tif"));
    const QString jpeg = dir.filePath(QStringLiteral("hdr.jpg"));
    const qint64 estimate =
        PhotoFusionEngine::renderMemory(kWidth, kHeight, 2.5, hdrsaver::writeBytesPerPixel(tiff));
    effects::releasePooledPictures();
    {
        testenv::MemoryGroup group(estimate + estimate / 100);
        if (!group.unavailable().isEmpty())
            GTEST_SKIP() << group.unavailable().toStdString();
        ASSERT_TRUE(group.join());
        for (const QString &file : {tiff, jpeg}) {
            SCOPED_TRACE(file.toStdString());
            saveAnswer = file;
            ASSERT_TRUE(saveThroughTheMenu(w));
            EXPECT_TRUE(dialogs->shown().isEmpty())
                << dialogs->shown().value(0).explanation.toStdString();
            EXPECT_EQ(QImageReader(file).size(), QSize(kWidth, kHeight));
            std::printf("%s: the pool keeps %.0f MB after it, the group's peak %.0f of %.0f MB\n",
                        qPrintable(QFileInfo(file).fileName()),
                        double(effects::pooledPictureBytes()) / 1e6,
                        double(group.peak()) / 1e6,
                        double(estimate + estimate / 100) / 1e6);
            dialogs->clear();
        }
        effects::releasePooledPictures();
    }
}

TEST_F(CommandsTest, MenuItemsFollowTheDocument)
{
    MainWindow &w = window();
    w.show();
    const auto enabled = [](const char *name) {
        return shell::application().MenuBar()->FindItem(QLatin1String(name))->Enabled();
    };
    const auto pass = [&w] {
        // Every pass starts from the automatic states, as the application's does.
        for (const char *name : {"FileSave",
                                 "FileAlignImages",
                                 "FileGetInfo",
                                 "FileShowInFinder",
                                 "EditCopy",
                                 "EditClear",
                                 "FileClose"})
            shell::application().MenuBar()->FindItem(QLatin1String(name))->setEnabled(false);
        w.EnableMenuItems();
    };
    struct Row
    {
        const char *state;
        bool save, align, copy, getInfo, clear;
    };
    QStringList table;
    const auto check = [&](const Row &row) {
        pass();
        SCOPED_TRACE(row.state);
        EXPECT_EQ(enabled("FileSave"), row.save);
        EXPECT_EQ(enabled("FileAlignImages"), row.align);
        EXPECT_EQ(enabled("EditCopy"), row.copy);
        EXPECT_EQ(enabled("FileGetInfo"), row.getInfo);
        EXPECT_EQ(enabled("FileShowInFinder"), row.getInfo);
        EXPECT_EQ(enabled("EditClear"), row.clear);
        EXPECT_TRUE(enabled("FileClose"));
    };
    check({"no photos", false, false, false, false, false});

    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG"}), true);
    w.photoList()->setCurrentIndex(w.document().index(0));
    w.photoList()->setFocus();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.focusWidget() == w.photoList(); }, 2000));
    check({"one photo, selected, list focused", true, false, true, true, true});

    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08197.JPG"}), true);
    check({"two photos", true, true, true, true, true});
    w.document().setAlignedImages(true);
    check({"two photos aligned", true, false, true, true, true});

    w.canvas()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.focusWidget() == w.canvas(); }, 2000));
    check({"preview focused", true, false, true, true, false});

    w.photoList()->clearSelection();
    w.photoList()->setCurrentIndex(QModelIndex());
    check({"nothing selected", true, false, true, false, false});
}

TEST_F(CommandsTest, TheLastDocumentComesBackAfterARestart)
{
    {
        MainWindow &w = window();
        w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"),
                           {"DSC08196.JPG", "DSC08197.JPG", "DSC08198.JPG"}),
                    true);
        w.setGeometry(30, 40, 600, 400);
        w.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A new run reads the preferences from the disk.
    CFPreferences::resetForTesting();
    CFPreferences::setStringValue(
        QStringLiteral("lastPicture1"),
        CFPreferences::StringValue(QStringLiteral("lastPicture1"), {})
            .replace(QStringLiteral("file://"), QStringLiteral("FILE://")));
    EXPECT_EQ(Prefs::lastPictureCount(), 2);
    EXPECT_EQ(Prefs::windowSize(), QStringLiteral("30:40:600:400"));

    MainWindow &w = window();
    EXPECT_EQ(w.document().count(), 0);
    w.RestorePreferences();
    ASSERT_EQ(w.document().count(), 3);
    EXPECT_EQ(w.document().name(1), QStringLiteral("DSC08197.JPG"));
    EXPECT_EQ(w.geometry().size(), QSize(600, 400));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isVisible(); }, 3000));
}

TEST_F(CommandsTest, AligningWithTheRealToolMarksTheDocumentAligned)
{
    MainWindow &w = window();
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"),
                       {"DSC08196.JPG", "DSC08197.JPG", "DSC08198.JPG"}),
                true);
    const QImage before = w.engine().Preview();
    std::vector<std::shared_ptr<CGImage>> originals;
    for (int i = 0; i < 3; ++i)
        originals.push_back(w.engine().Item(i));
    // The tool is delivered from the built bundle into this test's data folder.
    w.AIS()->setPlaces(bundlePlaces());
    w.alignPhotos();
    ASSERT_TRUE(w.isAligning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isAligning(); }, 240000));
    ASSERT_TRUE(w.document().alignedImages()) << "reporter: " << unhandled.join(' ').toStdString();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(w.engine().Item(i), originals[size_t(i)]);
        ASSERT_TRUE(w.engine().Item(i)->Properties);
        EXPECT_EQ(w.engine().Item(i)->Width(), 200);
    }
    EXPECT_EQ(w.document().name(0), QStringLiteral("DSC08196.JPG")) << "the rows stay";
    EXPECT_NE(w.engine().Preview(), before);
    // Aligned: Align is off until a photo is added.
    w.EnableMenuItems();
    EXPECT_FALSE(
        shell::application().MenuBar()->FindItem(QStringLiteral("FileAlignImages"))->Enabled());
    EXPECT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
}

// Align Photos delivers the tool off the window's thread: while a stuck unzip runs, the window
// repaints and its menus open (with Align off), another Align starts no second delivery, and
// closing the window, as a quit does, kills unzip at once and leaves nothing behind.
TEST_F(CommandsTest, TheWindowStaysLiveWhileTheToolIsDeliveredAndClosingStopsTheDelivery)
{
    QTemporaryDir bin;
    const QString pids = bin.path() + QStringLiteral("/pids");
    // Hangs longer than any wait below, but not for ever when the window waits for it.
    const auto path = aisfixtures::unzipStandIn(
        bin.path(), "echo $$ >> '" + QFile::encodeName(pids) + "'\nexec sleep 30\n");
    window().AddPhotos(
        photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG", "DSC08197.JPG"}), true);
    MainWindow &w = windowInFront();
    w.AIS()->setPlaces(bundlePlaces());
    PaintCounter counter(&w);

    choose("FileAlignImages");

    ASSERT_TRUE(QTest::qWaitFor([&] { return !contents(pids).trimmed().isEmpty(); }, 10000));
    const pid_t unzip = pid_t(contents(pids).trimmed().toLongLong());
    const auto unzipRunning = [unzip] {
        return ::kill(unzip, 0) == 0;
    };
    ASSERT_TRUE(unzipRunning()) << "Align Photos came back only after unzip had ended";
    EXPECT_TRUE(w.isAligning());

    counter.paints = 0;
    w.update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 5000));
    w.grab().save(testenv::artefactFolder(QStringLiteral("document")) +
                  QStringLiteral("/align-delivery-window.png"));

    // The File menu opens from its title in the window's menu bar, with Align off.
    auto *bar = qobject_cast<MenuBarView *>(w.menuBar());
    ASSERT_TRUE(bar);
    const std::shared_ptr<MenuItem> align =
        shell::application().MenuBar()->FindItem(QStringLiteral("FileAlignImages"));
    QMenu *file = bar->menuFor(align->parentItem());
    ASSERT_TRUE(file);
    QTest::mouseClick(
        bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(file->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([file] { return file->isVisible(); }, 5000));
    EXPECT_FALSE(align->action()->isEnabled()) << "Align is offered while the tool is delivered";
    file->grab().save(testenv::artefactFolder(QStringLiteral("document")) +
                      QStringLiteral("/align-delivery-file-menu.png"));
    file->close();
    EXPECT_TRUE(unzipRunning());

    // Another Align, even past the menu's enabling, starts nothing.
    EXPECT_TRUE(w._FileAlignImages_Action());
    w.alignPhotos();

    QElapsedTimer clock;
    clock.start();
    w.close();
    EXPECT_TRUE(QTest::qWaitFor([] { return !MainWindow::openWindow(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !unzipRunning(); }, 10000));
    EXPECT_LT(clock.elapsed(), 5000) << "the delivery was not stopped";
    EXPECT_EQ(contents(pids).count('\n'), 1) << "unzip ran more than once";
    EXPECT_TRUE(dialogs->shown().isEmpty()) << "a stopped delivery is no failure";
    const QString data = shell::application().DataFolder()->NativePath();
    EXPECT_TRUE(QDir(data)
                    .entryList({QStringLiteral("AIS*")},
                               QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// An unzip that dies of a signal: the message, shown while the window is live, names the signal,
// and nothing is aligned or put in place.
TEST_F(CommandsTest, AnUnzipCrashDuringTheDeliveryIsNamedWithItsSignal)
{
    QTemporaryDir bin;
    const auto path = aisfixtures::unzipStandIn(bin.path(), "kill -SEGV $$\n");
    window().AddPhotos(
        photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG", "DSC08197.JPG"}), true);
    MainWindow &w = windowInFront();
    w.AIS()->setPlaces(bundlePlaces());
    // The message as the user sees it: a real box, pictured, then answered.
    dialogs->setResponder([](const MessageDialog &dialog) {
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&poll] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            box->grab().save(testenv::artefactFolder(QStringLiteral("document")) +
                             QStringLiteral("/align-unzip-crash-message.png"));
            for (QAbstractButton *button : box->buttons()) {
                if (box->buttonRole(button) == QMessageBox::AcceptRole) {
                    button->click();
                    break;
                }
            }
        });
        poll.start();
        return MessageBoxPresenter().show(dialog);
    });

    choose("FileAlignImages");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isAligning(); }, 30000));

    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_EQ(dialogs->shown().first().message,
              QStringLiteral("Glarvin is unable to deliver the image alignment module. Error: "
                             "\"unzip was ended by signal 11 (Segmentation fault)\""));
    EXPECT_FALSE(w.document().alignedImages());
    EXPECT_FALSE(QFileInfo::exists(shell::application().DataFolder()->NativePath() +
                                   QStringLiteral("/AIS")));
}

TEST_F(CommandsTest, CopyCutAndPasteGoThroughTheSystemClipboard)
{
    MainWindow &w = window();
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG", "DSC08197.JPG"}),
                true);
    QClipboard *clipboard = QApplication::clipboard();

    // Rows: file URLs, the name and the location as text.
    w.photoList()->selectionModel()->select(w.document().index(1), QItemSelectionModel::Select);
    w.PerformCopy();
    const QMimeData *copied = clipboard->mimeData();
    ASSERT_TRUE(copied);
    ASSERT_EQ(copied->urls().size(), 1);
    EXPECT_TRUE(copied->urls().first().toLocalFile().endsWith(QStringLiteral("DSC08197.JPG")));
    EXPECT_EQ(copied->text(), w.document().location(1));
    EXPECT_FALSE(copied->hasFormat(QStringLiteral("x-special/gnome-copied-files")));

    // Pasting the copied row adds that photo again.
    w.photoList()->setFocus();
    w._EditPaste_Action();
    ASSERT_EQ(w.document().count(), 3);
    EXPECT_EQ(w.document().name(2), QStringLiteral("DSC08197.JPG"));

    // The preview (no row selected) goes as a picture; another window pastes it as a photo.
    w.photoList()->clearSelection();
    w.PerformCopy();
    ASSERT_TRUE(clipboard->mimeData()->hasImage());
    EXPECT_TRUE(clipboard->mimeData()->hasFormat(QStringLiteral("image/tiff")));
    const QSize previewSize = w.engine().Preview().size();
    w.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainWindow &other = window();
    other._EditPaste_Action();
    // The picture is read off the window's thread and added once read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.document().count() == 1; }, 10000));
    EXPECT_EQ(QSize(other.engine().Width(), other.engine().Height()), previewSize);
    EXPECT_EQ(other.document().location(0), QString());

    // Cut of a picture that exists only in memory keeps its pixels on the clipboard.
    other.photoList()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.focusWidget() == other.photoList(); }, 2000));
    other.photoList()->selectionModel()->select(other.document().index(0),
                                                QItemSelectionModel::Select);
    other._EditCut_Action();
    EXPECT_EQ(other.document().count(), 0);
    other._EditPaste_Action();
    EXPECT_EQ(other.document().count(), 1) << "the cut picture came back";

    // With no preview, Copy leaves the clipboard as it was.
    other.document().reset();
    other.UpdatePreview();
    clipboard->setText(QStringLiteral("untouched"));
    other.photoList()->clearSelection();
    other.PerformCopy();
    EXPECT_EQ(clipboard->text(), QStringLiteral("untouched"));
}

// Clipboard data that counts every question asked of it.
class CountingMimeData : public QMimeData
{
public:
    explicit CountingMimeData(int &asked)
        : m_asked(asked)
    {}
    bool hasFormat(const QString &type) const override
    {
        ++m_asked;
        return QMimeData::hasFormat(type);
    }
    QStringList formats() const override
    {
        ++m_asked;
        return QMimeData::formats();
    }

protected:
    QVariant retrieveData(const QString &type, QMetaType metaType) const override
    {
        ++m_asked;
        return QMimeData::retrieveData(type, metaType);
    }

private:
    int &m_asked;
};

// Paste stays on whatever the clipboard holds; the program learns whether it holds a picture or
// photo files when the clipboard changes. The enabling pass, which runs on every key, answers from
// that: asking the clipboard there waits on its owner, and a stopped owner froze every shortcut.
TEST_F(CommandsTest, PasteFollowsTheClipboardWithoutAskingItOnEveryPass)
{
    window().AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG"}), true);
    MainWindow &w = windowInFront();
    // The window's first pass, as its first key makes it: from then on the program watches the
    // clipboard.
    shell::application().enableMenus();
    const QUrl photo = QUrl::fromLocalFile(
        photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08197.JPG"}).front()->NativePath());
    QClipboard *clipboard = QApplication::clipboard();
    const std::shared_ptr<MenuItem> paste =
        shell::application().MenuBar()->FindItem(QStringLiteral("EditPaste"));
    struct Row
    {
        const char *holds;
        std::function<void(QMimeData &)> fill;
        bool photos;
    };
    const Row rows[] = {
        {"a picture",
         [](QMimeData &d) { d.setImageData(QImage(8, 8, QImage::Format_RGB32)); },
         true},
        {"text", [](QMimeData &d) { d.setText(QStringLiteral("a few words")); }, false},
        {"photo files", [&](QMimeData &d) { d.setUrls({photo}); }, true},
        {"nothing", [](QMimeData &) {}, false},
    };
    int asked = 0; // outlives every counting data the clipboard holds
    for (const Row &row : rows) {
        SCOPED_TRACE(row.holds);
        asked = 0;
        auto *data = new CountingMimeData(asked);
        row.fill(*data);
        clipboard->setMimeData(data);
        const int learned = asked;
        EXPECT_EQ(ClipboardWatch::instance().holdsPhotos(), row.photos);
        for (int pass = 0; pass < 3; ++pass) {
            shell::application().enableMenus();
            EXPECT_TRUE(paste->Enabled());
        }
        EXPECT_EQ(asked, learned) << "an enabling pass asked the clipboard";
    }

    // Ctrl+V then pastes the photo file through the keyboard's route.
    auto *files = new QMimeData;
    files->setUrls({photo});
    clipboard->setMimeData(files);
    QTest::keyClick(w.photoList(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.document().count() == 2; }, 10000));
    EXPECT_EQ(w.document().name(1), QStringLiteral("DSC08197.JPG"));
    clipboard->clear();
}

// A picture on the clipboard is read as a photo file is read: what the image reader refuses in a
// file it refuses there too. A list of files is taken up to 1 MB. When either is refused and
// nothing is pasted, a message says why.
TEST_F(CommandsTest, PasteReadsTheClipboardAsAPhotoFileIsRead)
{
    // In planes: a layout whose damage the reader refuses in a file.
    QTemporaryDir dir;
    const QString packBits = dir.filePath(QStringLiteral("packbits.tif"));
    ASSERT_TRUE(tifffixture::tiffcp(testenv::testdata(QStringLiteral("tiff/jpeg-strips.tif")),
                                    packBits,
                                    {"-c", "packbits", "-p", "separate", "-r", "16"}));
    QFile whole(packBits);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // Names of files that do not exist, just over 1 MB of them.
    QByteArray longList;
    for (int i = 0; longList.size() <= 1024 * 1024; ++i)
        longList += "file:///nowhere/photo-" + QByteArray::number(i) + ".jpg\r\n";
    struct Case
    {
        const char *name;
        const char *type;
        QByteArray bytes;
        int added;
        QString message;     // empty: no message
        QString explanation; // how the message's explanation begins
    };
    const Case cases[] = {
        {"a PackBits TIFF in planes", "image/tiff", whole.readAll(), 1, {}, {}},
        {"a PackBits TIFF in planes whose second strip overruns",
         "image/tiff",
         tifffixture::withPackBitsOverrun(packBits, 1),
         0,
         QStringLiteral("Nothing was pasted: the picture on the clipboard could not be read."),
         QStringLiteral("Could not read the image data: its picture data is damaged (Discarding ")},
        {"a list of files over 1 MB",
         "text/uri-list",
         longList,
         0,
         QStringLiteral("Nothing was pasted: the list of files on the clipboard is too long."),
         QStringLiteral("It is larger than 1 MB, the most Glarvin takes from the clipboard. Copy "
                        "fewer files at a time, or add them with File > Open.")},
    };
    MainWindow &w = windowInFront();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        w.Reset();
        dialogs->clear();
        auto *data = new QMimeData;
        data->setData(QLatin1String(c.type), c.bytes);
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(w.photoList(), Qt::Key_V, Qt::ControlModifier);
        if (c.message.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.document().count() == c.added; }, 10000));
            EXPECT_TRUE(dialogs->shown().isEmpty());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->shown().isEmpty(); }, 10000));
        ASSERT_EQ(dialogs->shown().size(), 1);
        EXPECT_EQ(dialogs->shown().first().message, c.message);
        EXPECT_TRUE(dialogs->shown().first().explanation.startsWith(c.explanation))
            << dialogs->shown().first().explanation.toStdString();
        EXPECT_EQ(w.document().count(), c.added);
    }
    QApplication::clipboard()->clear();
}

// A picture encoded as the format of `format` (Qt's name of it).
QByteArray encodedPicture(QSize size, const char *format)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, format)) << format;
    return bytes;
}

// An icon's bytes carry no signature: the type it was offered as tells the reader its format, as
// a file's name does. Where the bytes name their format, they decide.
TEST_F(CommandsTest, PasteReadsAPictureInTheFormatOfTheTypeItCameAs)
{
    struct Case
    {
        const char *name;
        const char *type;
        QByteArray bytes;
        QSize size;
    };
    const Case cases[] = {
        {"an icon", "image/vnd.microsoft.icon", encodedPicture({24, 20}, "ICO"), {24, 20}},
        {"a PNG offered as an icon",
         "image/vnd.microsoft.icon",
         encodedPicture({30, 10}, "PNG"),
         {30, 10}},
    };
    MainWindow &w = windowInFront();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.Reset();
        dialogs->clear();
        auto *data = new QMimeData;
        data->setData(QLatin1String(c.type), c.bytes);
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(w.photoList(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return w.document().count() == 1 || !dialogs->shown().isEmpty(); }, 10000));
        EXPECT_TRUE(dialogs->shown().isEmpty())
            << dialogs->shown().first().message.toStdString() << " "
            << dialogs->shown().first().explanation.toStdString();
        ASSERT_EQ(w.document().count(), 1);
        EXPECT_EQ(QSize(w.engine().Width(), w.engine().Height()), c.size);
    }
    QApplication::clipboard()->clear();
}

// A picture of noise in every channel, alpha included; its first column is opaque.
QImage translucentPicture(int width, int height, quint32 seed)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *px = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            px[x] = random.generate() | (x == 0 ? 0xFF000000u : 0u);
    }
    return picture;
}

QByteArray pngOf(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, "PNG"));
    return bytes;
}

// An icon or a cursor added from its file (here a file pasted, as Add Photos adds it) gives what
// its bytes pasted give: the picture of its first image, whatever size its directory states, or a
// refusal naming the cause. Pictures larger than any photo are refused from the size their PNG or
// bitmap header gives: a 15000 x 15000 PNG inside an icon stating 16 x 16 took 900 MB.
TEST_F(CommandsTest, IconsAreReadFromTheirFilesAsTheirPastedBytesAre)
{
    const QImage first = translucentPicture(24, 20, 1);
    const QImage second = translucentPicture(16, 16, 2);
    const QImage pointer = translucentPicture(20, 12, 3);
    const QByteArray cursor = iconfixture::icon({{{20, 12}, iconfixture::bitmap(pointer)}}, true);
    const QString huge = QStringLiteral("in its image 1, it claims 15000 x 15000 pixels, more "
                                        "than any photo");
    struct Case
    {
        const char *name;
        const char *type; // the MIME type it is pasted as
        QByteArray bytes;
        QImage picture; // null: refused
        QString cause; // after "Could not read “<file>”: " or "Could not read the image data: "
    };
    const Case cases[] = {
        {"two.ico",
         "image/vnd.microsoft.icon",
         iconfixture::icon({{{24, 20}, pngOf(first)}, {{16, 16}, iconfixture::bitmap(second)}}),
         first,
         {}},
        {"pointer.cur", "image/x-win-bitmap", cursor, pointer, {}},
        {"png-bomb.ico",
         "image/vnd.microsoft.icon",
         iconfixture::icon({{{16, 16}, iconfixture::bilevelPng(15000, 15000)}}),
         {},
         huge},
        {"bitmap-bomb.ico",
         "image/vnd.microsoft.icon",
         iconfixture::icon({{{16, 16}, iconfixture::bilevelBitmap(15000, 15000, true)}}),
         {},
         huge},
        {"cut.cur",
         "image/x-win-bitmap",
         cursor.left(cursor.size() - 400),
         {},
         QStringLiteral("in its image 1, its pixel rows run past the end of the file: it may be "
                        "cut short")},
    };
    QTemporaryDir dir;
    MainWindow &w = windowInFront();
    // Pastes what `data` holds; the picture added, or the message and explanation shown.
    struct Outcome
    {
        QImage picture;
        QString message;
        QString explanation;
    };
    const auto paste = [&](QMimeData *data) {
        // The progress sheet of an added file's batch is in front until it closes; then the
        // window takes the keys again.
        EXPECT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 20000));
        QApplication::setActiveWindow(&w);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.isActiveWindow(); }, 20000));
        w.Reset();
        dialogs->clear();
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(w.photoList(), Qt::Key_V, Qt::ControlModifier);
        Outcome outcome;
        // Added files come through a batch, which ends after the photo is in the list.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return (w.document().count() == 1 || !dialogs->shown().isEmpty()) && !w.isBusy();
            },
            20000));
        if (w.document().count() == 1 && w.engine().Item(0))
            outcome.picture = w.engine().Item(0)->PictureValue().convertToFormat(
                QImage::Format_ARGB32_Premultiplied);
        if (!dialogs->shown().isEmpty()) {
            outcome.message = dialogs->shown().first().message;
            outcome.explanation = dialogs->shown().first().explanation;
        }
        return outcome;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.bytes) == c.bytes.size());
        file.close();
        auto *asFile = new QMimeData;
        asFile->setUrls({QUrl::fromLocalFile(path)});
        const Outcome fromFile = paste(asFile);
        auto *asBytes = new QMimeData;
        asBytes->setData(QLatin1String(c.type), c.bytes);
        const Outcome pasted = paste(asBytes);
        if (!c.picture.isNull()) {
            const QImage expected = c.picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_TRUE(fromFile.picture == expected) << fromFile.message.toStdString();
            EXPECT_TRUE(pasted.picture == expected) << pasted.explanation.toStdString();
            continue;
        }
        EXPECT_TRUE(fromFile.picture.isNull());
        EXPECT_EQ(fromFile.message.toStdString(),
                  QStringLiteral("Could not read “%1”: %2")
                      .arg(QLatin1String(c.name), c.cause)
                      .toStdString());
        EXPECT_TRUE(pasted.picture.isNull());
        EXPECT_EQ(pasted.message.toStdString(),
                  "Nothing was pasted: the picture on the clipboard could not be read.");
        EXPECT_EQ(pasted.explanation.toStdString(),
                  "Could not read the image data: " + c.cause.toStdString());
    }
    w.Reset();
    QApplication::clipboard()->clear();
}

// A pasted picture has the name the photo list shows: the one it came with, or "Pasted Picture";
// the question about its size names it so.
TEST_F(CommandsTest, APastedPictureIsNamedInTheListAndInTheSizeQuestion)
{
    struct Case
    {
        const char *name;
        QByteArray givenName; // empty: the owner gave none
        QString shown;
    };
    const Case cases[] = {
        {"no name", {}, QStringLiteral("Pasted Picture")},
        {"a name of its own", "sunset.png", QStringLiteral("sunset.png")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window().Reset();
        window().AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG"}), false);
        MainWindow &w = windowInFront();
        ASSERT_EQ(w.document().count(), 1);
        dialogs->clear();
        dialogs->answer(DialogButton::Action); // Make Fit
        auto *data = new QMimeData;
        data->setData(QStringLiteral("image/png"), encodedPicture({16, 16}, "PNG"));
        if (!c.givenName.isEmpty())
            data->setData(QStringLiteral("application/x-glarvin-urlname"), c.givenName);
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(w.photoList(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.document().count() == 2; }, 10000));
        ASSERT_EQ(dialogs->shown().size(), 1);
        EXPECT_EQ(dialogs->shown().first().message,
                  QStringLiteral("This photo \"%1\" doesn't match the existing image "
                                 "dimensions, it can either be scaled to fit or used to create a "
                                 "new HDR.")
                      .arg(c.shown));
        EXPECT_EQ(w.document().data(w.document().index(1), Qt::DisplayRole).toString(), c.shown);
    }
    QApplication::clipboard()->clear();
}

TEST_F(CommandsTest, CopyWithThePhotoListFocusedCopiesTheClickedPhotoOrThePreview)
{
    window().AddPhotos(
        photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG", "DSC08197.JPG"}), true);
    MainWindow &w = windowInFront();
    ASSERT_FALSE(w.engine().Preview().isNull());
    CopyListBox *list = w.photoList();
    const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(list->viewport(),
                          Qt::LeftButton,
                          modifiers,
                          list->visualRect(w.document().index(row)).center());
    };
    QClipboard *clipboard = QApplication::clipboard();
    struct Route
    {
        const char *name;
        std::function<void()> copy;
    };
    const Route routes[] = {
        {"Ctrl+C",
         [&] {
             QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
         }},
        {"Edit > Copy",
         [&] {
             choose("EditCopy");
         }},
    };
    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        clickRow(1, Qt::NoModifier);
        ASSERT_EQ(w.focusWidget(), list);
        clipboard->setText(QStringLiteral("before"));
        route.copy();
        const QList<QUrl> urls = clipboard->mimeData()->urls();
        ASSERT_EQ(urls.size(), 1);
        EXPECT_EQ(urls.first().toLocalFile(), QUrl(w.document().location(1)).toLocalFile());
        EXPECT_EQ(clipboard->text(), w.document().location(1));

        // The click that deselects the row leaves the list focused: the preview goes.
        clickRow(1, Qt::ControlModifier);
        ASSERT_EQ(list->SelCount(), 0);
        ASSERT_EQ(w.focusWidget(), list);
        clipboard->setText(QStringLiteral("before"));
        route.copy();
        EXPECT_TRUE(clipboard->mimeData()->hasImage());
        EXPECT_FALSE(clipboard->mimeData()->hasUrls());
    }
}

TEST_F(CommandsTest, ForwardDeleteRemovesNothingAndRemovesKeyIsCtrlBackspace)
{
    window().AddPhotos(photos(QStringLiteral("brackets/rx100_tiny")), true);
    MainWindow &w = windowInFront();
    ASSERT_EQ(w.document().count(), 5);
    CopyListBox *list = w.photoList();
    // Each key with the first row clicked (selected, list focused), in this order.
    struct Case
    {
        const char *keys;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int rowsLeft;
    };
    const Case cases[] = {
        {"Delete", Qt::Key_Delete, Qt::NoModifier, 5},
        {"Ctrl+Backspace, Edit > Remove's key", Qt::Key_Backspace, Qt::ControlModifier, 4},
        {"Backspace, the list's own key", Qt::Key_Backspace, Qt::NoModifier, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        QTest::mouseClick(list->viewport(),
                          Qt::LeftButton,
                          Qt::NoModifier,
                          list->visualRect(w.document().index(0)).center());
        ASSERT_EQ(w.focusWidget(), list);
        ASSERT_EQ(list->SelCount(), 1);
        QTest::keyClick(list, c.key, c.modifiers);
        EXPECT_EQ(w.document().count(), c.rowsLeft);
    }
}

TEST_F(CommandsTest, SavingAnEmptyDocumentAsksNothing)
{
    MainWindow &w = window();
    w.SaveMethod();
    EXPECT_TRUE(suggestions.isEmpty());
    EXPECT_FALSE(w.isSaving());
}

TEST_F(CommandsTest, ToolbarHoldsTheDefaultSetAndFollowsTheDocument)
{
    MainWindow &w = window();
    HIToolbar &toolbar = w.myToolBar()->toolbar();
    QStringList shown;
    for (const auto &item : toolbar.Items())
        shown << item->Identifier();
    // Users' preferences keep arrangements by these identifiers: they never change.
    EXPECT_EQ(shown,
              QStringList({"toolbar.Glarvin.Add",
                           "toolbar.Glarvin.Remove",
                           "com.apple.hitoolbox.toolbar.flexiblespace",
                           "toolbar.Glarvin.AlignImages",
                           "toolbar.Glarvin.SaveHDR",
                           "com.apple.hitoolbox.toolbar.flexiblespace",
                           "toolbar.Glarvin.upgradeToPro"}));
    QStringList allowed;
    for (int i = 0; i < toolbar.Count(); ++i)
        allowed << toolbar.Item(i);
    EXPECT_EQ(allowed,
              QStringList({"toolbar.Glarvin.Add",
                           "toolbar.Glarvin.Remove",
                           "com.apple.hitoolbox.toolbar.flexiblespace",
                           "toolbar.Glarvin.AlignImages",
                           "toolbar.Glarvin.SaveHDR",
                           "com.apple.hitoolbox.toolbar.separator",
                           "com.apple.hitoolbox.toolbar.space",
                           "com.apple.hitoolbox.toolbar.customize",
                           "toolbar.Glarvin.upgradeToPro"}));
    EXPECT_TRUE(toolbar.IsCustomizable());

    const auto enabled = [&](const QString &id) {
        return w.myToolBar()->Item(id)->Enabled();
    };
    struct Row
    {
        const char *state;
        bool save, align, remove;
    };
    const auto check = [&](const Row &row) {
        SCOPED_TRACE(row.state);
        EXPECT_EQ(enabled(MainToolbar::kSaveHDR), row.save);
        EXPECT_EQ(enabled(MainToolbar::kAlignImages), row.align);
        EXPECT_EQ(enabled(MainToolbar::kRemove), row.remove);
        EXPECT_TRUE(enabled(MainToolbar::kAdd));
    };
    check({"empty", false, false, false});
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG"}), true);
    check({"one photo", true, false, false});
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08197.JPG"}), true);
    w.photoList()->selectionModel()->select(w.document().index(0), QItemSelectionModel::Select);
    check({"two photos, one selected", true, true, true});
    w.document().setAlignedImages(true);
    w.photoList()->clearSelection();
    check({"aligned", true, false, false});

    // The user took the save item out: the align item is still kept up to date.
    toolbar.RemoveItem(4);
    EXPECT_FALSE(w.myToolBar()->Item(MainToolbar::kSaveHDR));
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08198.JPG"}), true);
    EXPECT_TRUE(enabled(MainToolbar::kAlignImages)) << "a new photo is not aligned";
}
