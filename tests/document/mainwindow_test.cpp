/*
 * Tests the main window's document end to end: photos added by call or by drop, the question about
 * a photo of another size, and the reports of refused files. It also covers ownership of the
 * progress sheet, batches that arrive while another runs or that stop, row removal, the stored
 * strength, resize debouncing, and storing and restoring the document and frame. Each test takes
 * its window from the WindowTest fixture. The fixture's dialogs object records every message
 * dialog and answers it, links records opened links, dropAnswer picks the drop menu's choice and
 * dropMenus records the choices offered. Three helpers read the engine's preview, measure how far
 * two pictures differ in grey, and deliver a drop the way another program's drag arrives.
 */
#include "documentfixture.h"
#include "imaging/jpegfixture.h"
#include "imaging/tifffixture.h"

#include "document/copylistbox.h"
#include "document/maintoolbar.h"
#include "document/mainwindow.h"
#include "document/photodocument.h"
#include "document/previewcanvas.h"

#include "engine/photofusionengine.h"
#include "framework/folderitem.h"
#include "imaging/cgimage.h"
#include "kit/hitoolbaritem.h"
#include "kit/ifkbuttonlite.h"
#include "kit/ifkslider.h"
#include "kit/progress.h"
#include "platform/cfpreferences.h"
#include "platform/prefs.h"

#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

using namespace documenttest;

namespace {

QImage previewNow(MainWindow &w)
{
    return w.engine().Preview();
}

// Returns -1 when the sizes differ or the first image is null, else the mean absolute grey
// difference per pixel (0 to 255). For example, greys 10 and 20 against 13 and 20 give (3 + 0) / 2
// = 1.5.
double meanDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    // Both are converted to RGB32 so each scanline can be read as an array of QRgb whatever the
    // source format.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qGray(p[col]) - qGray(q[col]));
    }
    return sum / (x.width() * x.height());
}

void drop(MainWindow &w, QMimeData *data)
{
    // As a drag from another program arrives: it enters the window, then drops.
    const QPoint at = w.canvas()->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    // A drop is only meaningful after the window accepted the drag's entry, so a refused entry
    // stops the test here.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
    // The events only refer to the data, so it is deleted once both have been delivered; callers
    // hand over a freshly allocated QMimeData for this reason.
    delete data;
}

} // namespace

class MainWindowTest : public WindowTest
{
};

TEST_F(MainWindowTest, KitchenBracketsGiveFiveRowsAndAPreviewThatFollowsTheSlider)
{
    MainWindow &w = window();
    EXPECT_TRUE(MainWindow::isOpen());
    EXPECT_FALSE(w.isVisible()) << "built hidden";
    EXPECT_EQ(w.Strength()->value(), 100);
    EXPECT_FLOAT_EQ(w.engine().Strength(), 1.0f);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Glarvin"));

    // The second argument true also counts a preview step on the progress sheet, as the progress
    // test shows.
    w.AddPhotos({shell::fileItem(testenv::testdata(QStringLiteral("brackets/kitchen_70d")))}, true);

    ASSERT_EQ(w.document().count(), 5);
    // The engine's Count reads one less than the rows, 4 for five photos here and -1 once emptied,
    // as File New shows.
    EXPECT_EQ(w.engine().Count(), 4);
    EXPECT_TRUE(w.isVisible());
    // Rows come in string order, so "10.jpg" sorts before "6.jpg".
    const QStringList names = {"10.jpg", "6.jpg", "7.jpg", "8.jpg", "9.jpg"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w.document().name(i), names[i]);
        EXPECT_TRUE(w.document().location(i).startsWith(QStringLiteral("file:///")));
        EXPECT_TRUE(w.document().location(i).endsWith(names[i]));
        ASSERT_TRUE(w.document().thumbnail(i));
        EXPECT_EQ(w.document().thumbnail(i)->Width(), 128);
        EXPECT_EQ(w.document().thumbnail(i)->Height(), 72);
    }
    // 1920 x 1080 is 2,073,600 pixels, shown rounded to 2.1 megapixels.
    EXPECT_EQ(w.Info()->text(), QStringLiteral("HDR, 2.1 Megapixel (1920 x 1080)"));
    // The title joins the names without their extensions, in row order.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("10, 6, 7, 8, 9 (Glarvin)"));

    const QImage at1 = previewNow(w);
    ASSERT_FALSE(at1.isNull());
    // The preview is fitted inside the canvas less 30 pixels on each axis.
    EXPECT_LE(at1.width(), w.canvas()->width() - 30);
    EXPECT_LE(at1.height(), w.canvas()->height() - 30);

    w.Strength()->setValue(250);
    // The slider's value is divided by 100 for the engine: 250 becomes 2.5.
    EXPECT_FLOAT_EQ(w.engine().Strength(), 2.5f);
    const QImage at25 = previewNow(w);
    EXPECT_GT(meanDifference(at1, at25), 3.0) << "the slider changes the preview";
    // What the canvas paints is the preview at the slider's Strength.
    const QImage painted = w.canvas()->render();
    // The preview is centred horizontally and placed 5 pixels above vertical centre. For example,
    // an 800 x 600 render and a 500 x 300 preview give the origin (150, 145).
    const QPoint origin((painted.width() - at25.width()) / 2,
                        (painted.height() - at25.height()) / 2 - 5);
    EXPECT_EQ(painted.copy(QRect(origin, at25.size())).convertToFormat(QImage::Format_RGB32),
              at25.convertToFormat(QImage::Format_RGB32));

    // The progress sheet counted the entry and the preview, then closes by itself.
    EXPECT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
    EXPECT_TRUE(dialogs->shown().isEmpty());
}

TEST_F(MainWindowTest, APhotoOfAnotherSizeAsksAndEachAnswerDoesItsPart)
{
    struct Case
    {
        DialogButton answer;
        int rows;
        QSize size;
    };
    // Each answer to the size question, with the rows and engine size it must leave: Make Fit
    // keeps the two rows and adds 14.jpg, Cancel keeps two, and New starts over with 14.jpg alone
    // at its own size.
    const Case cases[] = {
        {DialogButton::Action, 3, {1920, 1080}},    // Make Fit: stretched to the document
        {DialogButton::Cancel, 2, {1920, 1080}},    // dropped
        {DialogButton::Alternate, 1, {1920, 1280}}, // a new HDR with it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.answer));
        // Each case gets a fresh window because the previous one was closed and deleted at the end
        // of the loop.
        MainWindow &w = window();
        w.AddPhotos(photos(QStringLiteral("brackets/kitchen_70d"), {"6.jpg", "7.jpg"}), true);
        ASSERT_EQ(w.document().count(), 2);
        // Clears anything the first batch showed, then queues the one answer the size question
        // will get.
        dialogs->clear();
        dialogs->answer(c.answer);
        w.AddPhotos(photos(QStringLiteral("brackets/foyer_5d3"), {"14.jpg"}), true);
        ASSERT_EQ(dialogs->shown().size(), 1);
        const MessageDialog &asked = dialogs->shown().first();
        EXPECT_EQ(asked.message,
                  QStringLiteral("This photo \"14.jpg\" doesn't match the existing "
                                 "image dimensions, it can either be scaled to fit "
                                 "or used to create a new HDR."));
        EXPECT_EQ(asked.actionCaption, QStringLiteral("Make Fit"));
        EXPECT_EQ(asked.alternateCaption, QStringLiteral("New"));
        EXPECT_TRUE(asked.cancelVisible && asked.alternateVisible);
        EXPECT_EQ(w.document().count(), c.rows);
        EXPECT_EQ(QSize(w.engine().Width(), w.engine().Height()), c.size);
        if (c.answer == DialogButton::Action) {
            EXPECT_EQ(w.document().name(2), QStringLiteral("14.jpg"));
        }
        if (c.answer == DialogButton::Alternate) {
            EXPECT_EQ(
                w.Info()->text(),
                QStringLiteral("Pseudo HDR (from a single image), 2.5 Megapixel (1920 x 1280)"));
        }
        w.close();
        // The window must close, its deferred deletion must run and its progress sheet must go
        // before the next case, or window() and the next batch would find them still there.
        ASSERT_TRUE(QTest::qWaitFor([] { return !MainWindow::openWindow(); }, 5000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
    }
}

TEST_F(MainWindowTest, AUriListDropFromAnotherProgramAddsThePhotos)
{
    MainWindow &w = window();
    auto *data = new QMimeData;
    QByteArray uris;
    for (const char *name : {"DSC08196.JPG", "DSC08197.JPG"})
        uris += QUrl::fromLocalFile(testenv::testdata(QStringLiteral("brackets/rx100_tiny/")) +
                                    QLatin1String(name))
                    .toEncoded() +
                "\r\n";
    // text/uri-list lines end in CRLF and a line starting with '#' is a comment, which the window
    // must skip.
    data->setData(QStringLiteral("text/uri-list"), "# from a file manager\r\n" + uris);
    drop(w, data);
    // The drop is handled after the event returns, so the rows are polled for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.document().count() == 2; }, 10000));
    EXPECT_TRUE(dropMenus.isEmpty()) << "an empty document asks nothing";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.engine().Preview().isNull(); }, 5000));

    // With photos there, the drop asks: add, replace, or (Escape) nothing at all.
    struct Case
    {
        int answer;
        int rows;
    };
    // The cases run in order on the same document: Add gives 2 + 1 = 3 rows, Replace leaves the
    // new photo alone, and Escape (-1) changes nothing, so one row remains.
    for (const Case &c : {Case{0, 3}, Case{1, 1}, Case{-1, 1}}) {
        SCOPED_TRACE(c.answer);
        dropAnswer = c.answer;
        dropMenus.clear();
        auto *more = new QMimeData;
        more->setUrls({QUrl::fromLocalFile(
            testenv::testdata(QStringLiteral("brackets/rx100_tiny/DSC08198.JPG")))});
        drop(w, more);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dropMenus.isEmpty(); }, 10000));
        // The drop menu's choices are recorded by the fixture in the order offered.
        EXPECT_EQ(dropMenus.first(), QStringList({"Add to this HDR", "Replace this HDR"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.document().count() == c.rows; }, 10000));
        EXPECT_FALSE(w.engine().Preview().isNull());
        ASSERT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
    }
}

TEST_F(MainWindowTest, ProgressCountsTopLevelItemsAndFailuresAreListedOnce)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("set"));
    QDir().mkpath(folder);
    for (const char *name : {"DSC08196.JPG", "DSC08197.JPG"})
        QFile::copy(testenv::testdata(QStringLiteral("brackets/rx100_tiny/")) + QLatin1String(name),
                    folder + QLatin1Char('/') + QLatin1String(name));
    QFile notes(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a photo");
    notes.close();
    QFile hidden(folder + QStringLiteral("/.thumbs"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    // A link back to its own folder must not make the walk endless.
    QFile::link(folder, folder + QStringLiteral("/loop"));

    MainWindow &w = window();
    // The folder gives two photos, the null entry gives a broken reference, gone.jpg does not
    // exist and the last is a readable photo. That is 3 rows and 3 failures: notes.txt, the null
    // entry and gone.jpg.
    w.AddPhotos(
        {shell::fileItem(folder),
         nullptr,
         shell::fileItem(dir.filePath(QStringLiteral("gone.jpg"))),
         shell::fileItem(testenv::testdata(QStringLiteral("brackets/rx100_tiny/DSC08198.JPG")))},
        true);
    EXPECT_EQ(w.document().count(), 3);
    ASSERT_EQ(dialogs->shown().size(), 1);
    const MessageDialog &report = dialogs->shown().first();
    EXPECT_EQ(report.message, QStringLiteral("3 items could not be added to the HDR:"));
    EXPECT_TRUE(report.explanation.contains(QStringLiteral("Could not read “notes.txt”: ")))
        << report.explanation.toStdString();
    EXPECT_TRUE(report.explanation.contains(QStringLiteral(
        "Unable to open the file, because the reference is broken, can't even get the name.")));
    EXPECT_TRUE(report.explanation.contains(QStringLiteral(
        "The Image \"gone.jpg\" couldn't be opened, it may not exist or is unreadable.")));
    // The hidden file is skipped silently, neither added nor reported.
    EXPECT_FALSE(report.explanation.contains(QStringLiteral(".thumbs")));
    EXPECT_EQ(report.parent.data(), static_cast<QObject *>(&w));

    // A batch that finds the sheet open leaves it alone.
    dialogs->clear();
    // A sheet opened by someone else, with its own maximum, value and message, before the batch
    // starts.
    auto other = progress();
    other->setMax(7);
    other->Update(QStringLiteral("Someone else's work"), 2);
    other->ShowWithin(&w);
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08199.JPG"}), true);
    EXPECT_EQ(w.document().count(), 4);
    // The batch found the sheet already open, so it leaves the sheet's maximum, value and text as
    // they were and closes nothing.
    EXPECT_EQ(other->Maximum(), 7);
    EXPECT_EQ(other->Value(), 2);
    EXPECT_EQ(other->MessageText(), QStringLiteral("Someone else's work"));
    EXPECT_FALSE(w.UpdateTimerClose()->isActive()) << "no close timer for a sheet it does not own";
    EXPECT_TRUE(ProgressWindow::isOpen());
    other->Close();
}

TEST_F(MainWindowTest, ARefusedPhotoShowsTheReadersReasonAndLongListsStayShort)
{
    // Every refused photo once read "a format Glarvin doesn't understand", a cut JPEG too; a
    // folder of one photo and 150 other files gave a box 4,328 pixels high.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("set"));
    QDir().mkpath(folder);
    const QString photo = testenv::testdata(QStringLiteral("brackets/rx100_tiny/DSC08196.JPG"));
    QFile::copy(photo, folder + QStringLiteral("/DSC08196.JPG"));
    QFile whole(photo);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString cut = dir.filePath(QStringLiteral("cut.jpg"));
    QFile half(cut);
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    half.write(bytes.left(bytes.size() / 2));
    half.close();
    // Names are padded to three digits, note000 to note149, so their string order is their number
    // order.
    for (int i = 0; i < 150; ++i) {
        QFile other(folder + QStringLiteral("/note%1.txt").arg(i, 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("not a photo");
    }
    MainWindow &w = window();

    struct Case
    {
        QString dropped;
        int rows;
        QString message;
        QStringList named; // lines of the explanation's list, in order
        int detailLines;   // 0: no details
    };
    QStringList tenNotes;
    for (int i = 0; i < 10; ++i)
        tenNotes << QStringLiteral("Could not read “note%1.txt”: ").arg(i, 3, 10, QLatin1Char('0'));
    const Case cases[] = {
        {cut, 0, QStringLiteral("Could not read “cut.jpg”: "), {}, 0},
        {folder,
         1,
         QStringLiteral("150 items could not be added to the HDR:"),
         tenNotes + QStringList{QStringLiteral("and 140 more")},
         150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dropped.toStdString());
        // Resetting empties the document between cases, so each drop starts from no rows and asks
        // no drop question.
        w.Reset();
        dialogs->clear();
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(c.dropped)});
        drop(w, data);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->shown().isEmpty(); }, 30000));
        EXPECT_EQ(w.document().count(), c.rows);
        const MessageDialog &report = dialogs->shown().first();
        // A line ending in ": " goes on with the reader's cause; any other is the whole line.
        const auto matches = [](const QString &line, const QString &expected) {
            // A trailing ": " means the line must go on with a non-empty cause after that prefix;
            // any other expected line must match exactly.
            return expected.endsWith(QLatin1String(": "))
                       ? line.startsWith(expected) && line.size() > expected.size()
                       : line == expected;
        };
        EXPECT_TRUE(matches(report.message, c.message)) << report.message.toStdString();
        const QString all = report.message + report.explanation + report.details;
        EXPECT_FALSE(all.contains(QStringLiteral("doesn't understand")));
        const QStringList list =
            report.explanation.section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n'));
        if (!c.named.isEmpty()) {
            ASSERT_EQ(list.size(), c.named.size());
            for (qsizetype i = 0; i < list.size(); ++i)
                EXPECT_TRUE(matches(list[i], c.named[i])) << list[i].toStdString();
        }
        // The details have one line per refusal and no trailing newline, so 150 refusals split
        // into 150 lines.
        EXPECT_EQ(report.details.isEmpty() ? 0 : report.details.split(QLatin1Char('\n')).size(),
                  c.detailLines);
        if (c.detailLines > 0) {
            EXPECT_TRUE(report.details.contains(QStringLiteral("Could not read “note149.txt”: ")));
        }
    }
}

// A photo whose picture data is damaged is refused with libjpeg's words for the damage, also when
// a harmless oddity comes before the damage; one of which part never came in any scan is refused
// saying so. Such an oddity in a whole photo is no damage, nor are refinements that stop before
// the last bit: the photo is added with exactly djpeg's pixels. Each damaged row was once added
// with up to half its pixels grey, and Save HDR enabled; each whole one was once refused.
TEST_F(MainWindowTest, DamagedPhotosAreRefusedWithTheirCauseAndOddWholeOnesAreAdded)
{
    QFile source(testenv::testdata(QStringLiteral("meta/Landscape_1.jpg")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray baseline = source.readAll();
    // An empty result means the conversion tool could not be run, which the assertion reports as
    // missing.
    const QByteArray progressive = jpegfixture::progressive(baseline);
    ASSERT_FALSE(progressive.isEmpty()) << "jpegtran is missing";
    const QByteArray stray = jpegfixture::withStrayBytes(baseline, QByteArray("\x00\x11", 2));
    const QByteArray scanEndsAtDc = jpegfixture::withScanEnd(baseline, 0);
    const QByteArray jfif201 = jpegfixture::withJfifVersion(baseline, 2, 1);
    // These three are the beginnings of causes; the full text goes on with the reader's own words.
    const QString corrupt = QStringLiteral("its picture data is damaged (Corrupt JPEG data");
    const QString inconsistent =
        QStringLiteral("its picture data is damaged (Inconsistent progression sequence");
    const QString scansMissing = QStringLiteral("some scans of this progressive JPEG are missing");
    const QByteArray sevenScans = jpegfixture::progressive(baseline,
                                                           "0,1,2: 0-0, 0, 0; 0: 1-5, 0, 0;"
                                                           "2: 1-63, 0, 0; 1: 1-63, 0, 0;"
                                                           "0: 6-20, 0, 0; 0: 21-40, 0, 0;"
                                                           "0: 41-63, 0, 0;");
    const QByteArray shortRefinement = jpegfixture::progressive(
        baseline, "0,1,2: 0-0, 0, 0; 0: 1-63, 0, 1; 1: 1-63, 0, 1; 2: 1-63, 0, 1;");
    const QByteArray perComponent =
        jpegfixture::progressive(baseline, "0: 0-63, 0, 0; 1: 0-63, 0, 0; 2: 0-63, 0, 0;");
    QFile bracket(testenv::testdata(QStringLiteral("brackets/kitchen_70d/9.jpg")));
    ASSERT_TRUE(bracket.open(QIODevice::ReadOnly));
    // The same conversion with an extra option giving arithmetic coding, from another photo.
    const QByteArray arithmetic =
        jpegfixture::progressive(bracket.readAll(), {}, {QStringLiteral("-arithmetic")});
    const auto tiff = [](const char *name) {
        return testenv::testdata(QStringLiteral("tiff/") + QLatin1String(name));
    };
    const auto wholeFile = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // An uncompressed 100 x 100 RGB picture in tiles of 32 x 32, in separate planes and in strips
    // of 16 rows (which Qt's reader reads).
    tifffixture::Directory rgb;
    rgb.fields = tifffixture::imageFields(100, 100, 8, 3, 2);
    // 100 x 100 x 3 = 30,000 bytes of varying values, so a misplaced piece shows as wrong pixels.
    for (int i = 0; i < 100 * 100 * 3; ++i)
        rgb.pixels.append(char(i * 7 % 251));
    const QByteArray plain = tifffixture::build(rgb);
    // 32 x 32 tiles over 100 x 100 give 4 x 4 = 16 tiles of 32 x 32 x 3 = 3072 bytes, the counts
    // the tile messages below name.
    const QByteArray tiles = tifffixture::tiffcp(plain, {"-t", "-w", "32", "-l", "32"});
    // Separate planes of 16-row strips give 7 strips per plane, 3 x 7 = 21 strips in all; plain
    // strips give 7.
    const QByteArray planes = tifffixture::tiffcp(plain, {"-p", "separate", "-r", "16"});
    const QByteArray strips = tifffixture::tiffcp(plain, {"-r", "16"});
    const auto neverWritten = [](const QByteArray &file, int piece) {
        // Zero for both values withPieceAt takes; its last value is the piece's byte count, as the
        // short tile case with 1500 shows. The piece index counts from 0, so piece 5 is reported
        // as tile 6.
        return tifffixture::withPieceAt(file, piece, 0, 0);
    };
    // The same picture as the first of two pages, the second damaged.
    tifffixture::Directory huge;
    huge.fields = tifffixture::imageFields(60000, 60000, 8, 3, 2);
    // The second page claims 60000 x 60000 pixels but carries only 3000 bytes.
    huge.pixels = QByteArray(3000, '\x40');
    tifffixture::Directory cut = rgb;
    // This copy's strip data is placed 1,000,000 bytes further on, past the end of the file.
    cut.stripOffsetShift = 1000000;
    // Layouts libtiff reads here rather than Qt's reader.
    QTemporaryDir sources;
    const QString packBits = sources.filePath(QStringLiteral("packbits-planes.tif"));
    const QString lzma = sources.filePath(QStringLiteral("lzma-tiles.tif"));
    // Both copies are made from the JPEG-compressed sample, with PackBits in separate 16-row
    // planes and LZMA in 64 x 64 tiles.
    ASSERT_TRUE(tifffixture::tiffcp(
        tiff("jpeg-strips.tif"), packBits, {"-c", "packbits", "-p", "separate", "-r", "16"}));
    ASSERT_TRUE(tifffixture::tiffcp(
        tiff("jpeg-strips.tif"), lzma, {"-c", "lzma", "-t", "-w", "64", "-l", "64"}));

    struct Case
    {
        const char *name;
        QByteArray jpeg;
        QString cause; // how the reason after "Could not read “<file>”: " begins; empty: added
        const char *file = "photo.jpg";
        QByteArray firstPage = {}; // of a file of several pages: what tiff2rgba reads as added
    };
    // An empty cause means the file must be added with the reference tool's exact pixels; any
    // other cause means it must be refused with a message starting with that cause.
    const Case cases[] = {
        {"stray bytes between header segments", stray, {}},
        {"a sequential scan header with Se=0", scanEndsAtDc, {}},
        {"a JFIF 2.01 header", jfif201, {}},
        {"stray bytes between header segments, middle lost",
         jpegfixture::withHole(stray, 4096),
         corrupt},
        {"a sequential scan header with Se=0, middle lost",
         jpegfixture::withHole(scanEndsAtDc, 4096),
         corrupt},
        {"a JFIF 2.01 header, middle lost", jpegfixture::withHole(jfif201, 4096), corrupt},
        {"progressive, the DC scan lost", jpegfixture::withoutScan(progressive, 0), inconsistent},
        {"progressive, a later scan lost", jpegfixture::withoutScan(progressive, 1), inconsistent},
        // Silent in libjpeg: the photo came out checkered or blurred.
        {"seven scans, the 4th lost", jpegfixture::withoutScan(sevenScans, 3), scansMissing},
        {"seven scans, the 7th lost", jpegfixture::withoutScan(sevenScans, 6), scansMissing},
        {"no band refined to its last bit", shortRefinement, {}},
        {"only the DC coefficients sent",
         jpegfixture::progressive(baseline, "0,1,2: 0-0, 0, 0;"),
         scansMissing},
        {"a scan per colour component", perComponent, {}},
        // Silent in libjpeg too: 90 % of the pixels wrong.
        {"a scan per colour component, the luminance lost",
         jpegfixture::withoutScan(perComponent, 0),
         QStringLiteral("it has no scan for its colour component 1 (of 3)")},
        {"arithmetic-coded progressive, middle lost",
         jpegfixture::withHole(arithmetic, 4096),
         QStringLiteral("its picture data is damaged (Corrupt JPEG data: bad arithmetic code)")},
        // libtiff's JPEG codec only warns: a flat band across the photo, and Save HDR enabled.
        {"JPEG-compressed TIFF, whole", wholeFile(tiff("jpeg-strips.tif")), {}, "photo.tif"},
        {"JPEG-compressed TIFF, a strip damaged",
         tifffixture::withZerosInPiece(tiff("jpeg-strips.tif"), 1, 512),
         corrupt,
         "photo.tif"},
        {"tiled JPEG-compressed TIFF, whole", wholeFile(tiff("jpeg-tiles.tif")), {}, "photo.tif"},
        {"tiled JPEG-compressed TIFF, a tile damaged",
         tifffixture::withZerosInPiece(tiff("jpeg-tiles.tif"), 1, 512),
         corrupt,
         "photo.tif"},
        // A piece never written (sparse files) came out as the file's header, one cut short as
        // the next piece's bytes.
        {"uncompressed tiles, a tile never written",
         neverWritten(tiles, 5),
         QStringLiteral("its tile 6 of 16 holds no picture data: the file is damaged or was never "
                        "finished"),
         "photo.tif"},
        {"uncompressed planes, a strip never written",
         neverWritten(planes, 8),
         QStringLiteral("its strip 9 of 21 holds no picture data: the file is damaged or was never "
                        "finished"),
         "photo.tif"},
        {"uncompressed tiles, a tile's byte count short",
         tifffixture::withPieceAt(tiles, 5, std::nullopt, 1500),
         QStringLiteral("its tile 6 of 16 holds 1500 bytes where 3072 are needed: the file is "
                        "damaged"),
         "photo.tif"},
        {"RGB strips, a middle strip never written",
         neverWritten(strips, 3),
         QStringLiteral("its strip 4 of 7 holds no picture data"),
         "photo.tif"},
        {"RGB strips, the last strip never written",
         neverWritten(strips, 6),
         QStringLiteral("its strip 7 of 7 holds no picture data"),
         "photo.tif"},
        // The program reads the first page only: damage in the second refused the whole file.
        {"two pages, the second claiming 60000 x 60000",
         tifffixture::build(std::vector{rgb, huge}),
         {},
         "photo.tif",
         tifffixture::build(rgb)},
        {"two pages, the second's strip past the end",
         tifffixture::build(std::vector{rgb, cut}),
         {},
         "photo.tif",
         tifffixture::build(rgb)},
        // libtiff only warns as PackBits drops the bytes of a run that overruns its strip, and
        // logs an error at the damaged end of an LZMA tile yet gives the tile: bands either way.
        {"PackBits TIFF in planes, whole", wholeFile(packBits), {}, "photo.tif"},
        {"PackBits TIFF in planes, a strip overruns",
         tifffixture::withPackBitsOverrun(packBits, 1),
         QStringLiteral("its picture data is damaged (Discarding "),
         "photo.tif"},
        {"LZMA TIFF in tiles, whole", wholeFile(lzma), {}, "photo.tif"},
        {"LZMA TIFF in tiles, a tile's end damaged",
         tifffixture::withPieceEndDamaged(lzma, 1),
         QStringLiteral("its picture data is damaged (Decoding error at scanline "),
         "photo.tif"},
        // libtiff heard none of libjpeg's warnings about a strip of bare scan data.
        {"old-style JPEG TIFF of bare scan data, whole",
         tifffixture::oldStyleJpeg(baseline, 1800, 1200, true),
         {},
         "photo.tif"},
        {"old-style JPEG TIFF of bare scan data, middle lost",
         tifffixture::oldStyleJpeg(jpegfixture::withHole(baseline, 4096), 1800, 1200, true),
         corrupt,
         "photo.tif"},
    };
    QTemporaryDir dir;
    MainWindow &w = window();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.jpeg.isEmpty());
        const QString path = dir.filePath(QLatin1String(c.file));
        // Every case writes over the same path, so the file name in the expected message is only
        // "photo.jpg" or "photo.tif".
        ASSERT_TRUE(testenv::writeFile(path, c.jpeg));
        w.Reset();
        dialogs->clear();
        w.AddPhotos({shell::fileItem(path)}, true);
        // Read right after adding: Save HDR must be enabled exactly when the photo was added.
        const bool saveEnabled = w.myToolBar()->Item(MainToolbar::kSaveHDR)->Enabled();
        if (c.cause.isEmpty()) {
            EXPECT_TRUE(dialogs->shown().isEmpty());
            ASSERT_EQ(w.document().count(), 1);
            EXPECT_TRUE(saveEnabled);
            // A file of several pages is compared with its first page alone.
            const QString read =
                c.firstPage.isEmpty() ? path : dir.filePath(QStringLiteral("first-page.tif"));
            if (!c.firstPage.isEmpty()) {
                ASSERT_TRUE(testenv::writeFile(read, c.firstPage));
            }
            // TIFF names are decoded by tiff2rgba and all others by djpeg; a null result means
            // that tool is missing or refused the file.
            const QImage reference = read.endsWith(QLatin1String(".tif"))
                                         ? tifffixture::tiff2rgba(read)
                                         : jpegfixture::djpeg(c.jpeg);
            ASSERT_FALSE(reference.isNull()) << "djpeg or tiff2rgba is missing or refused the file";
            EXPECT_TRUE(w.engine().Item(0)->PictureValue().convertToFormat(QImage::Format_RGB32) ==
                        reference)
                << "not the pixels of libjpeg's or libtiff's own tool";
            continue;
        }
        EXPECT_EQ(w.document().count(), 0);
        EXPECT_FALSE(saveEnabled);
        EXPECT_EQ(dialogs->shown().size(), 1);
        // Guards first() against an empty list after the non-fatal count check above failed.
        if (dialogs->shown().isEmpty())
            continue;
        const QString message = dialogs->shown().first().message;
        // For example, a JFIF header with its middle lost must start "Could not read “photo.jpg”:
        // its picture data is damaged (Corrupt JPEG data".
        EXPECT_TRUE(message.startsWith(QStringLiteral("Could not read “") + QLatin1String(c.file) +
                                       QStringLiteral("”: ") + c.cause))
            << message.toStdString();
    }
}

TEST_F(MainWindowTest, ProgressOfABatchThatOwnsTheSheet)
{
    MainWindow &w = window();
    std::shared_ptr<ProgressWindow> seen;
    // Watch the sheet as the batch reaches its last photo.
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"),
                       {"DSC08196.JPG", "DSC08197.JPG", "DSC08198.JPG"}),
                true);
    seen = progress();
    // With the second argument true the sheet counts one step more than the photos, 3 + 1 = 4, and
    // ends on updating the preview.
    EXPECT_EQ(seen->Maximum(), 4);
    EXPECT_EQ(seen->Value(), 4);
    EXPECT_EQ(seen->MessageText(), QStringLiteral("Updating Preview..."));
    EXPECT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));

    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08199.JPG", "DSC08200.JPG"}),
                false);
    seen = progress();
    // With false it counts only the photos, 2 of 2, and ends on the last opening.
    EXPECT_EQ(seen->Maximum(), 2);
    EXPECT_EQ(seen->Value(), 2);
    EXPECT_EQ(seen->MessageText(), QStringLiteral("Opening 2 of 2..."));
    EXPECT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
}

TEST_F(MainWindowTest, ABatchThatArrivesWhileOneIsReadRunsAfterItBeforeAddPhotosReturns)
{
    class MainWindow &w = window();
    w.AddPhotos(photos(QStringLiteral("brackets/kitchen_70d"), {"6.jpg", "7.jpg"}), true);
    ASSERT_EQ(w.document().count(), 2);
    // The question about 14.jpg (another size) is where a second launch's files arrive.
    int asked = 0;
    // The responder runs during the size question about 14.jpg, while the first batch is still
    // adding and has Save HDR disabled.
    dialogs->setResponder([&](const MessageDialog &) {
        ++asked;
        EXPECT_EQ(w.work(), MainWindow::Work::Adding);
        EXPECT_FALSE(w.myToolBar()->Item(MainToolbar::kSaveHDR)->Enabled());
        // This batch arrives mid-batch; it must be queued, not run inside the question.
        w.AddPhotos(photos(QStringLiteral("brackets/kitchen_70d"), {"9.jpg"}), false);
        EXPECT_EQ(w.document().count(), 2) << "the arriving batch waits for the running one";
        return DialogButton::Cancel;
    });
    w.AddPhotos({shell::fileItem(testenv::testdata(QStringLiteral("brackets/foyer_5d3/14.jpg"))),
                 shell::fileItem(testenv::testdata(QStringLiteral("brackets/kitchen_70d/8.jpg")))},
                true);
    // After Cancel drops 14.jpg, 8.jpg is added, then the queued 9.jpg runs before the outer call
    // returns. 9.jpg has the document's size, so nothing is asked a second time.
    EXPECT_EQ(asked, 1);
    QStringList names;
    for (int row = 0; row < w.document().count(); ++row)
        names << w.document().name(row);
    EXPECT_EQ(names, QStringList({"6.jpg", "7.jpg", "8.jpg", "9.jpg"}));
    EXPECT_EQ(w.work(), MainWindow::Work::None);
    EXPECT_TRUE(w.myToolBar()->Item(MainToolbar::kSaveHDR)->Enabled());
}

TEST_F(MainWindowTest, AStoppedBatchAddsNothingMoreAndAClosedWindowGoesOnceItHasLetGo)
{
    struct Case
    {
        const char *stop;
        bool closes;
    };
    for (const Case c : {Case{"Escape on the sheet", false}, Case{"the window closes", true}}) {
        SCOPED_TRACE(c.stop);
        class MainWindow &w = window();
        w.AddPhotos(photos(QStringLiteral("brackets/kitchen_70d"), {"6.jpg", "7.jpg"}), true);
        ASSERT_EQ(w.document().count(), 2);
        // The sheet of the first batch has gone: the next batch owns one.
        ASSERT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
        // QPointer becomes null when the window is deleted, so it shows whether deletion came too
        // early or came at all.
        QPointer<class MainWindow> window(&w);
        dialogs->clear();
        dialogs->setResponder([&](const MessageDialog &) {
            // A batch that waited is dropped with the window, and runs after a stopped batch.
            w.AddPhotos(photos(QStringLiteral("brackets/kitchen_70d"), {"10.jpg"}), false);
            if (c.closes) {
                w.close();
            } else {
                std::shared_ptr<ProgressWindow> sheet = progress();
                EXPECT_TRUE(sheet->window());
                if (sheet->window())
                    QTest::keyClick(sheet->window(), Qt::Key_Escape);
            }
            return DialogButton::Cancel;
        });
        w.AddPhotos(
            {shell::fileItem(testenv::testdata(QStringLiteral("brackets/foyer_5d3/14.jpg"))),
             shell::fileItem(testenv::testdata(QStringLiteral("brackets/kitchen_70d/8.jpg"))),
             shell::fileItem(testenv::testdata(QStringLiteral("brackets/kitchen_70d/9.jpg")))},
            false);
        ASSERT_FALSE(window.isNull()) << "deleted under the batch";
        EXPECT_EQ(dialogs->shown().size(), 1) << "a stopped batch reports nothing";
        EXPECT_EQ(MainWindow::isOpen(), !c.closes);
        QStringList names;
        for (int row = 0; row < w.document().count(); ++row)
            names << w.document().name(row);
        // Escape leaves 6, 7 and then the waiting 10.jpg; closing leaves only the first two rows,
        // with nothing after them.
        EXPECT_EQ(names,
                  c.closes ? QStringList({"6.jpg", "7.jpg"})
                           : QStringList({"6.jpg", "7.jpg", "10.jpg"}));
        EXPECT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
        dialogs->setResponder({});
        if (c.closes) {
            // Deletion was deferred until the batch let go of the window, so it only happens once
            // deferred deletes are run here.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(window.isNull()) << "a window closed during a batch is deleted after it";
        } else {
            EXPECT_EQ(w.work(), MainWindow::Work::None);
            // Close and delete the window so the next case's window() builds a fresh one.
            w.close();
            ASSERT_TRUE(QTest::qWaitFor([] { return !MainWindow::openWindow(); }, 5000));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// A quit while the refusals of a batch are shown (their dialog runs the event loop) closes the
// window; it is deleted once the report has ended, never under it.
TEST_F(MainWindowTest, AWindowClosedWhileItsRefusalsAreShownGoesOnceTheyAreAnswered)
{
    QTemporaryDir dir;
    const QString cut = dir.filePath(QStringLiteral("cut.jpg"));
    QFile whole(testenv::testdata(QStringLiteral("brackets/rx100_tiny/DSC08196.JPG")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile half(cut);
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    // Half a photo: a truncated JPEG whose refusal report brings up the responder.
    ASSERT_GT(half.write(whole.read(whole.size() / 2)), 0);
    half.close();
    class MainWindow &w = window();
    QPointer<class MainWindow> window(&w);
    bool deletedUnderTheReport = false;
    dialogs->clear();
    dialogs->setResponder([&](const MessageDialog &) {
        w.close();
        // What the dialog's own event loop does with a window closed meanwhile.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        deletedUnderTheReport = window.isNull();
        return DialogButton::Action;
    });
    w.AddPhotos({shell::fileItem(cut)}, false);
    dialogs->setResponder({});
    EXPECT_EQ(dialogs->shown().size(), 1);
    // The window must outlive the report and be deleted only after AddPhotos returns.
    EXPECT_FALSE(deletedUnderTheReport);
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(MainWindow::isOpen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000))
        << "a window closed during its report is deleted after it";
}

TEST_F(MainWindowTest, BackspaceRemovesTheSelectedRowsFromListAndEngine)
{
    MainWindow &w = window();
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny")), true);
    ASSERT_EQ(w.document().count(), 5);
    std::vector<std::shared_ptr<CGImage>> before;
    for (int i = 0; i < 5; ++i)
        before.push_back(w.engine().Item(i));
    CopyListBox *list = w.photoList();
    list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::Select);
    list->selectionModel()->select(list->model()->index(3, 0), QItemSelectionModel::Select);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Backspace);
    ASSERT_EQ(w.document().count(), 3);
    // The remaining engine items are the very same objects as rows 0, 2 and 4 before, so removing
    // rows 1 and 3 shifts the rest down without reloading them.
    EXPECT_EQ(w.engine().Item(0), before[0]);
    EXPECT_EQ(w.engine().Item(1), before[2]);
    EXPECT_EQ(w.engine().Item(2), before[4]);
    EXPECT_EQ(w.document().name(1), QStringLiteral("DSC08198.JPG"));
    // 200 x 113 is 22,600 pixels, rounded to 0.0 megapixels.
    EXPECT_EQ(w.Info()->text(), QStringLiteral("HDR, 0.0 Megapixel (200 x 113)"));
}

TEST_F(MainWindowTest, RemoveIsEnabledExactlyWhileARowIsSelected)
{
    // Both empty the list (a model reset, which clears the selection without saying so).
    struct Case
    {
        const char *route;
        int dropAnswer;
        DialogButton sizeAnswer;
    };
    const Case cases[] = {
        {"drop, Replace this HDR", 1, DialogButton::Cancel},
        {"drop, Add to this HDR, then New in the size question", 0, DialogButton::Alternate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.route);
        MainWindow &w = window();
        w.show();
        const auto removeEnabled = [&w] {
            return w.myToolBar()->Item(MainToolbar::kRemove)->Enabled();
        };
        w.AddPhotos(photos(QStringLiteral("brackets/kitchen_70d"), {"6.jpg", "7.jpg"}), true);
        // Adding selects nothing, so Remove starts disabled.
        EXPECT_FALSE(removeEnabled());
        CopyListBox *list = w.photoList();
        QTest::mouseClick(list->viewport(),
                          Qt::LeftButton,
                          Qt::NoModifier,
                          list->visualRect(w.document().index(1)).center());
        ASSERT_TRUE(removeEnabled());

        // Replace empties the list directly. Add followed by New in the size question starts a new
        // document with 14.jpg. Either way the old selection must not keep Remove enabled.
        dropAnswer = c.dropAnswer;
        dialogs->clear();
        dialogs->answer(c.sizeAnswer);
        auto *more = new QMimeData;
        more->setUrls(
            {QUrl::fromLocalFile(testenv::testdata(QStringLiteral("brackets/foyer_5d3/14.jpg")))});
        drop(w, more);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return w.document().count() == 1 && w.document().name(0) == "14.jpg"; }, 10000));
        EXPECT_EQ(list->SelCount(), 0);
        EXPECT_FALSE(removeEnabled());

        w.close();
        ASSERT_TRUE(QTest::qWaitFor([] { return !MainWindow::openWindow(); }, 5000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
    }
}

TEST_F(MainWindowTest, StoredStrengthIsClampedAndReachesTheEngine)
{
    Prefs::setStrength(350);
    MainWindow &w = window();
    // 350 is stored but the slider's range ends at 300, giving 3.0 in the engine.
    EXPECT_EQ(w.Strength()->value(), 300);
    EXPECT_FLOAT_EQ(w.engine().Strength(), 3.0f);
    w.Strength()->setValue(150);
    EXPECT_FLOAT_EQ(w.engine().Strength(), 1.5f);
    w.Strength()->setValue(0);
    EXPECT_FLOAT_EQ(w.engine().Strength(), 0.0f);
}

TEST_F(MainWindowTest, ResizingRendersOnceAfterTheButtonIsReleased)
{
    MainWindow &w = window();
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG"}), true);
    ASSERT_TRUE(QTest::qWaitFor([] { return !ProgressWindow::isOpen(); }, 5000));
    bool down = true;
    // The window asks this hook whether a mouse button is still down, so the test decides when the
    // resize drag ends.
    w.mouseButtonDown = [&down] {
        return down;
    };
    const QSize before = w.engine().Preview().size();
    // Resizing starts the debounce timer instead of rendering at once.
    w.resize(w.width() - 300, w.height() - 200);
    EXPECT_TRUE(w.ResizeUpdateTimer()->isActive());
    // The debounce fires while the button is still down and keeps waiting.
    QSignalSpy ticks(w.ResizeUpdateTimer(), &QTimer::timeout);
    // A timeout while the button is down renders nothing and restarts the timer.
    ASSERT_TRUE(ticks.wait(10000));
    EXPECT_EQ(w.engine().Preview().size(), before) << "nothing rendered while the button is down";
    EXPECT_TRUE(w.ResizeUpdateTimer()->isActive());
    down = false;
    // After release the next timeout renders once and leaves the timer stopped; the new preview is
    // narrower and fits the canvas less 30.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.ResizeUpdateTimer()->isActive(); }, 3000));
    EXPECT_LT(w.engine().Preview().width(), before.width());
    EXPECT_LE(w.engine().Preview().width(), w.canvas()->width() - 30);
}

TEST_F(MainWindowTest, ClosingStoresTheDocumentAndTheNextWindowIsFresh)
{
    MainWindow &w = window();
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"),
                       {"DSC08196.JPG", "DSC08197.JPG", "DSC08198.JPG"}),
                true);
    w.Strength()->setValue(170);
    QPointer<MainWindow> closed(&w);
    w.close();
    EXPECT_FALSE(MainWindow::isOpen());
    // Runs the deferred deletion, during which the document and strength are stored.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Three photos store a count of 2, the same one-less count the engine keeps, and lastPicture1
    // names the second photo.
    EXPECT_EQ(Prefs::lastPictureCount(), 2);
    EXPECT_EQ(Prefs::Strength(), 170);
    EXPECT_TRUE(CFPreferences::StringValue(QStringLiteral("lastPicture1"), QString())
                    .endsWith(QStringLiteral("/DSC08197.JPG")));
    // The frame is stored as four colon-separated numbers, as the stored-frame test writes them:
    // left, top, width and height.
    EXPECT_EQ(Prefs::windowSize().split(QLatin1Char(':')).size(), 4);

    MainWindow &fresh = window();
    EXPECT_TRUE(closed.isNull()) << "a closed window is never reused";
    EXPECT_EQ(fresh.document().count(), 0);
    // The fresh window starts empty but reads the stored strength back.
    EXPECT_EQ(fresh.Strength()->value(), 170);
}

// Open Last HDR: the window takes its stored frame while hidden, then fades in there.
TEST_F(MainWindowTest, TheStoredFrameIsTakenHiddenThenFadedIn)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Its top leaves just the title bar's room above it: nothing to correct.
    const QRect stored(available.left() + 40, available.top() + 23, 700, 500);
    // Stored in the same left:top:width:height form that closing writes.
    Prefs::setWindowSize(QStringLiteral("%1:%2:%3:%4")
                             .arg(stored.left())
                             .arg(stored.top())
                             .arg(stored.width())
                             .arg(stored.height()));
    MainWindow &w = window();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    struct Recorder : QObject
    {
        QStringList events;
        // Records hide and show with the opacity at showing, and returns false so the window still
        // gets every event.
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *window = static_cast<QWidget *>(watched);
            if (event->type() == QEvent::Hide)
                events << QStringLiteral("hide");
            if (event->type() == QEvent::Show)
                events << QStringLiteral("show at %1").arg(window->windowOpacity());
            return false;
        }
    } recorder;
    w.installEventFilter(&recorder);
    w.RestorePreferences();
    w.removeEventFilter(&recorder);

    EXPECT_EQ(w.geometry(), stored);
    // Restoring hides the shown window, takes the frame while hidden, then shows it fully
    // transparent so it can fade in.
    EXPECT_EQ(recorder.events, QStringList({"hide", "show at 0"}));
    // The fade must end at exactly full opacity.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.windowOpacity() == 1.0; }));
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindowTest, FileNewEmptiesTheWholeDocument)
{
    MainWindow &w = window();
    w.AddPhotos(photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG", "DSC08197.JPG"}),
                true);
    w.document().setAlignedImages(true);
    // The shell's File > New goes through the services: rows, then the engine.
    MainWindowServices &services = w;
    services.Listbox1()->model()->removeRows(0, services.Listbox1()->model()->rowCount());
    services.myEngine().DeleteAllImages();
    EXPECT_EQ(w.document().count(), 0);
    EXPECT_EQ(w.engine().Count(), -1);
    // Emptying the document also clears its aligned flag, empties the info text and resets the
    // title to the bare name.
    EXPECT_FALSE(w.document().alignedImages());
    EXPECT_EQ(w.Info()->text(), QString());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Glarvin"));
    EXPECT_TRUE(w.engine().Preview().isNull());
}

TEST_F(MainWindowTest, HelpButtonOpensTheHelpBooksStartPage)
{
    MainWindow &w = window();
    // (11, 11) is a point inside the help button.
    QTest::mouseClick(w.HelpButton(), Qt::LeftButton, Qt::NoModifier, QPoint(11, 11));
    ASSERT_EQ(links->opened().size(), 1);
    EXPECT_TRUE(links->opened().first().toString().endsWith(QStringLiteral("/index.html")))
        << links->opened().first().toString().toStdString();
    EXPECT_TRUE(dialogs->shown().isEmpty());

    // No browser takes the link: the button says so, with the page's link.
    links->setResult(false);
    QTest::mouseClick(w.HelpButton(), Qt::LeftButton, Qt::NoModifier, QPoint(11, 11));
    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_EQ(dialogs->shown().first().message, QStringLiteral("Unable to open the help."));
    // The explanation carries the fully encoded link, so the user can open the page by hand.
    EXPECT_TRUE(dialogs->shown().first().explanation.contains(
        links->opened().last().toString(QUrl::FullyEncoded)));
}
