#include "engine/align_image_stack.h"

#include "aisfixtures.h"
#include "framework/dialogs.h"
#include "framework/folderitem.h"
#include "framework/guard.h"
#include "framework/quitrequest.h"
#include "imaging/cgimage.h"
#include "platform/cleanonquit.h"
#include "imaging/cgimagesource.h"
#include "support/testenv.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <csignal>

using namespace aisfixtures;

namespace {

const QString kPreparing = QStringLiteral("UpdateProgress: Preparing to Align Images...");
const QString kAligning =
    QStringLiteral("UpdateProgress: Aligning Images, this may take a short while...");
const QString kCleaning = QStringLiteral("UpdateProgress: Cleaning up...");
const QString kStarted = QStringLiteral("Started");
const QString kHandleError = QStringLiteral("HandleError");
const QString kCompleted = QStringLiteral("Completed");

QStringList lines(const QString &path)
{
    return QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QRgb centre(const std::shared_ptr<CGImage> &image)
{
    const QImage picture = image->PictureValue();
    return picture.pixel(picture.width() / 2, picture.height() / 2);
}

class AlignRunnerTest : public ToolPlacesTest
{
protected:
    void SetUp() override
    {
        ToolPlacesTest::SetUp();
        // Scratch folders in a path with blanks, as the real one has.
        m_scratch = home().cacheHome() + QStringLiteral("/Cleanup At Startup/Glarvin Test");
        QDir().mkpath(m_scratch);
        CleanOnQuit::Configure(FolderItem::Create(m_scratch));
        m_runner.setPlaces(places());
    }

    void useTool(FakeTool tool) { makeToolArchive(m_resources, fakeToolScript(tool)); }
    QStringList toolArguments() const { return lines(m_data + QStringLiteral("/AIS/args.txt")); }

    QString m_scratch;
    align_image_stack m_runner;
};

TEST_F(AlignRunnerTest, ToolOutputsReplaceThePhotosInOrder)
{
    useTool(FakeTool::Copy);
    // Photo 0 is a camera file with an orientation and camera data; none of it may reach the tool.
    const std::shared_ptr<CGImageSource> source = CGImageSource::CreateWithFile(
        FolderItem::Create(testenv::testdata(QStringLiteral("meta/exiv2-nikon-d70.jpg"))));
    ASSERT_TRUE(source);
    // Photo 1 is red above and blue below: an upside-down export would show.
    QImage twoTone(150, 91, QImage::Format_RGB32);
    twoTone.fill(Qt::red);
    for (int y = 60; y < 91; ++y)
        std::fill_n(reinterpret_cast<QRgb *>(twoTone.scanLine(y)), 150, qRgb(0, 0, 255));
    const CGImageList photos{source->Image(0),
                             CGImage::createWithPicture(twoTone),
                             solidPhoto(150, 91, QColor(0, 0, 210))};
    ASSERT_TRUE(photos[0] && photos[0]->Orientation() == 6);

    const Events events = runToEnd(m_runner, photos);

    EXPECT_EQ(events.log, (QStringList{kStarted, kPreparing, kAligning, kCleaning, kCompleted}));
    EXPECT_TRUE(events.allOnGuiThread);
    ASSERT_EQ(events.completed.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(events.completed[i]);
        EXPECT_NE(events.completed[i], photos[i]) << "the aligned copy replaces the photo";
        EXPECT_EQ(events.completed[i]->Depth(), 64) << "16 bits per component";
        EXPECT_EQ(centre(events.completed[i]), centre(photos[i]));
    }
    const QImage aligned = events.completed[1]->PictureValue();
    EXPECT_EQ(aligned.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(aligned.pixel(0, 90), qRgb(0, 0, 255));

    // The tool is run by its path with -a, the output prefix and the inputs, each a whole argument
    // although the paths hold blanks.
    const QStringList arguments = toolArguments();
    ASSERT_EQ(arguments.size(), 5) << arguments.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(arguments[0], QStringLiteral("-a"));
    EXPECT_TRUE(arguments[1].startsWith(m_scratch + QLatin1Char('/')));
    EXPECT_TRUE(arguments[1].endsWith(QStringLiteral("/alignedImages/image")));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(arguments[2 + i].startsWith(m_scratch + QLatin1Char('/')));
        EXPECT_TRUE(arguments[2 + i].endsWith(QStringLiteral("/unalignedImages/") +
                                              align_image_stack::fileName(i)));
    }

    // What the tool got: 16-bit TIFF without the photo's metadata.
    const ProcessResult info =
        run(QStringLiteral("tiffinfo"), {m_data + QStringLiteral("/AIS/seen-0.tif")});
    // The plain top-left orientation is the only one allowed (the photo's says 6).
    const std::string tags = QString::fromUtf8(info.output)
                                 .remove(QStringLiteral("Orientation: row 0 top, col 0 lhs"))
                                 .toStdString();
    EXPECT_THAT(tags, testing::HasSubstr("Bits/Sample: 16"));
    EXPECT_THAT(tags, testing::Not(testing::HasSubstr("Orientation")));
    EXPECT_THAT(tags, testing::Not(testing::HasSubstr("NIKON")));
    EXPECT_THAT(tags, testing::Not(testing::HasSubstr("EXIF")));
}

TEST_F(AlignRunnerTest, ToolThatWritesNothingFailsWithTheExactMessage)
{
    struct Case
    {
        FakeTool tool;
        QString output;
    };
    const Case cases[] = {
        {FakeTool::Fail,
         QStringLiteral("fake failure: no control points\nsecond line on the error channel\n")},
        {FakeTool::Silent, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        useTool(c.tool);
        const CGImageList photos{solidPhoto(16, 12, Qt::red),
                                 solidPhoto(16, 12, Qt::green),
                                 solidPhoto(16, 12, Qt::blue)};

        const Events events = runToEnd(m_runner, photos);

        EXPECT_EQ(events.log,
                  (QStringList{kStarted, kPreparing, kAligning, kHandleError, kCompleted}));
        EXPECT_TRUE(events.completedSeen);
        EXPECT_TRUE(events.completed.isEmpty());
        const QStringList arguments = toolArguments();
        ASSERT_EQ(arguments.size(), 5);
        const QString expected =
            QStringLiteral("Image alignment failed, AIS died with the following error.\r") +
            c.output + QStringLiteral("\nfile count: 3\nCommand: \"") + toolPath() +
            QStringLiteral("\" -a \"") + arguments[1] + QStringLiteral("\" \"") + arguments[2] +
            QStringLiteral("\" \"") + arguments[3] + QStringLiteral("\" \"") + arguments[4] +
            QLatin1Char('"');
        EXPECT_EQ(events.errorMessage, expected);
    }
}

TEST_F(AlignRunnerTest, OpaquePhotoWrittenStraightGivesTheToolTheFileOfTheDrawnCopy)
{
    // An opaque 32-bit or 64-bit photo is written from its own pixels; the same pixels as an
    // opaque premultiplied picture are drawn into a context first. The tool must get the same file.
    useTool(FakeTool::Copy);
    QImage picture(61, 47, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 4, 255 - y * 5, (x * y) & 0xff));
    }
    struct Case
    {
        QImage::Format straight, drawn;
    };
    const Case cases[] = {{QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied},
                          {QImage::Format_RGBX64, QImage::Format_RGBA64_Premultiplied}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.straight));
        QByteArray seen[2];
        const QImage::Format formats[] = {c.straight, c.drawn};
        for (int k = 0; k < 2; ++k) {
            const CGImageList photos{
                CGImage::createWithPicture(picture.convertToFormat(formats[k])),
                solidPhoto(61, 47, Qt::blue)};
            const Events events = runToEnd(m_runner, photos);
            ASSERT_EQ(events.log,
                      (QStringList{kStarted, kPreparing, kAligning, kCleaning, kCompleted}));
            seen[k] = readFile(m_data + QStringLiteral("/AIS/seen-0.tif"));
            ASSERT_FALSE(seen[k].isEmpty());
            const QImage aligned = events.completed[0]->PictureValue();
            EXPECT_EQ(aligned.pixel(60, 0), picture.pixel(60, 0));
            EXPECT_EQ(aligned.pixel(3, 46), picture.pixel(3, 46));
        }
        EXPECT_TRUE(seen[0] == seen[1]);
    }
}

TEST_F(AlignRunnerTest, MissingOrUndecodableOutputLeavesThatPhotoAsItWas)
{
    for (FakeTool tool : {FakeTool::FirstOnly, FakeTool::Undecodable}) {
        SCOPED_TRACE(int(tool));
        useTool(tool);
        const CGImageList photos{solidPhoto(16, 12, Qt::red), solidPhoto(16, 12, Qt::green)};

        const Events events = runToEnd(m_runner, photos);

        EXPECT_EQ(events.log,
                  (QStringList{kStarted, kPreparing, kAligning, kCleaning, kCompleted}));
        ASSERT_EQ(events.completed.size(), 2);
        EXPECT_NE(events.completed[0], photos[0]);
        EXPECT_EQ(centre(events.completed[0]), qRgb(255, 0, 0));
        EXPECT_EQ(events.completed[1], photos[1]);
    }
}

TEST_F(AlignRunnerTest, PhotoThatCannotBeExportedDoesNotShiftTheOthers)
{
    useTool(FakeTool::Copy);
    const auto empty = std::make_shared<CGImage>(QImage(), false);
    const CGImageList photos{solidPhoto(16, 12, Qt::red),
                             empty,
                             solidPhoto(16, 12, Qt::blue),
                             solidPhoto(16, 12, Qt::yellow)};

    const Events events = runToEnd(m_runner, photos);

    EXPECT_EQ(events.log, (QStringList{kStarted, kPreparing, kAligning, kCleaning, kCompleted}));
    EXPECT_EQ(toolArguments().size(), 2 + 3);
    ASSERT_EQ(events.completed.size(), 4);
    EXPECT_EQ(events.completed[1], empty);
    EXPECT_EQ(centre(events.completed[0]), qRgb(255, 0, 0));
    EXPECT_EQ(centre(events.completed[2]), qRgb(0, 0, 255));
    EXPECT_EQ(centre(events.completed[3]), qRgb(255, 255, 0));
}

TEST_F(AlignRunnerTest, CancelKeyStopsTheToolAndCompletesEmpty)
{
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Period, Qt::ControlModifier}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.key));
        useTool(FakeTool::Hang);
        QFile::remove(m_data + QStringLiteral("/AIS/pid.txt"));
        QWindow window;
        window.show();
        pid_t pid = 0;
        QElapsedTimer sinceKey;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const QStringList pidText = lines(m_data + QStringLiteral("/AIS/pid.txt"));
            if (pidText.isEmpty())
                return;
            poll.stop();
            pid = pidText.first().toInt();
            sinceKey.start();
            QTest::keyClick(&window, c.key, c.modifiers);
        });
        const CGImageList photos{solidPhoto(16, 12, Qt::red), solidPhoto(16, 12, Qt::green)};

        // The tool sleeps for a minute: a cancel that worked ends the run long before that.
        const Events events = runToEnd(m_runner, photos, 45000, [&](const QString &message) {
            if (message == align_image_stack::kAligningImagesThisMayTakeAShortWhile())
                poll.start(20);
        });

        ASSERT_GT(pid, 0);
        EXPECT_LT(sinceKey.elapsed(), 15000);
        EXPECT_EQ(events.log,
                  (QStringList{kStarted, kPreparing, kAligning, kCleaning, kCompleted}));
        EXPECT_TRUE(events.completedSeen);
        EXPECT_TRUE(events.completed.isEmpty());
        EXPECT_EQ(::kill(pid, 0), -1) << "the tool is no longer running";
    }
}

// Ctrl+C in a terminal signals the whole process group, the tool with the program; a logout or a
// closed terminal signal every program. A tool ended so while the program is being quit was
// stopped with it, not failed: the run ends as a cancelled one, with nothing reported.
TEST_F(AlignRunnerTest, AToolEndedByASignalDuringAQuitIsNoFailure)
{
    struct QuitUnderWay
    {
        QuitUnderWay() { framework::setQuitRequested(true); }
        ~QuitUnderWay() { framework::setQuitRequested(false); }
    };
    for (const char *signal : {"INT", "TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        makeToolArchive(m_resources, fakeToolEndedBy(signal));
        const QuitUnderWay quitting;

        const Events events =
            runToEnd(m_runner, {solidPhoto(8, 8, Qt::red), solidPhoto(8, 8, Qt::blue)});

        EXPECT_EQ(events.log,
                  (QStringList{kStarted, kPreparing, kAligning, kCleaning, kCompleted}));
        EXPECT_TRUE(events.errorMessage.isEmpty()) << events.errorMessage.toStdString();
        EXPECT_TRUE(events.completedSeen);
        EXPECT_TRUE(events.completed.isEmpty());
        EXPECT_EQ(toolArguments().size(), 4) << "the tool did not run";
    }
}

// Ctrl+C reaches the program as it reaches the tool, and the program's handler of it asks for the
// quit. On a busy machine the runner can see the tool's death before that handler has run: a tool
// ended by a quit signal waits for the quit it brings. Asked only once the runner is seen waiting
// for it, the quit still ends the run as a cancel does, with nothing reported. A tool killed alone
// by another program, no quit following, has failed the run, and says so.
TEST_F(AlignRunnerTest, AToolEndedByAQuitSignalWaitsForTheQuitThatSignalBrings)
{
    struct QuitTakenBack
    {
        ~QuitTakenBack()
        {
            framework::setQuitWaitObserver({});
            framework::setQuitRequested(false);
        }
    };
    for (const char *signal : {"INT", "TERM", "HUP"}) {
        for (const bool quitFollows : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << signal << (quitFollows ? ", the quit follows" : ", killed alone"));
            makeToolArchive(m_resources, fakeToolEndedBy(signal));
            const QuitTakenBack takenBack;
            std::atomic<int> waits{0};
            // On the runner's thread, as it starts to wait; the quit is asked from the test's
            // thread, after.
            framework::setQuitWaitObserver([&waits, quitFollows] {
                ++waits;
                if (quitFollows)
                    QMetaObject::invokeMethod(
                        qApp, [] { framework::setQuitRequested(true); }, Qt::QueuedConnection);
            });

            const Events events =
                runToEnd(m_runner, {solidPhoto(8, 8, Qt::red), solidPhoto(8, 8, Qt::blue)});

            EXPECT_EQ(toolArguments().size(), 4) << "the tool did not run";
            EXPECT_TRUE(events.completedSeen);
            EXPECT_TRUE(events.completed.isEmpty());
            if (quitFollows) {
                EXPECT_EQ(events.log,
                          (QStringList{kStarted, kPreparing, kAligning, kCleaning, kCompleted}));
                EXPECT_TRUE(events.errorMessage.isEmpty()) << events.errorMessage.toStdString();
            } else {
                EXPECT_EQ(events.log,
                          (QStringList{kStarted, kPreparing, kAligning, kHandleError, kCompleted}));
                EXPECT_TRUE(events.errorMessage.startsWith(
                    QStringLiteral("Image alignment failed, AIS died")))
                    << events.errorMessage.toStdString();
            }
        }
    }
}

TEST_F(AlignRunnerTest, ACancelBetweenStartAndTheRunIsNotLost)
{
    // The thread has started but the run has not begun: the owner's cancel must still count.
    useTool(FakeTool::Copy);
    const QMetaObject::Connection early = QObject::connect(
        &m_runner,
        &QThread::started,
        &m_runner,
        [this] { m_runner.cancel(); },
        Qt::DirectConnection);
    const Events events =
        runToEnd(m_runner, {solidPhoto(8, 8, Qt::red), solidPhoto(8, 8, Qt::blue)});
    QObject::disconnect(early);
    EXPECT_EQ(events.log, (QStringList{kStarted, kPreparing, kCleaning, kCompleted}));
    EXPECT_TRUE(events.completed.isEmpty());
    EXPECT_TRUE(toolArguments().isEmpty()) << "the tool never ran";

    // The cancel belonged to that run: the next one aligns.
    const Events next = runToEnd(m_runner, {solidPhoto(8, 8, Qt::red), solidPhoto(8, 8, Qt::blue)});
    EXPECT_EQ(next.log, (QStringList{kStarted, kPreparing, kAligning, kCleaning, kCompleted}));
    EXPECT_EQ(next.completed.size(), 2);
}

TEST_F(AlignRunnerTest, DestroyingTheRunnerStopsARunningTool)
{
    useTool(FakeTool::Hang);
    auto runner = std::make_unique<align_image_stack>();
    runner->setPlaces(places());
    QObject::connect(runner.get(), &align_image_stack::Started, [](CGImageList *images) {
        *images = {solidPhoto(8, 8, Qt::red), solidPhoto(8, 8, Qt::blue)};
    });
    runner->start();
    QStringList pidText;
    QElapsedTimer waited;
    waited.start();
    while (pidText.isEmpty() && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pidText = lines(m_data + QStringLiteral("/AIS/pid.txt"));
    }
    ASSERT_FALSE(pidText.isEmpty());

    QElapsedTimer ending;
    ending.start();
    runner.reset();

    EXPECT_LT(ending.elapsed(), 15000) << "the tool, which sleeps for a minute, was not waited for";
    EXPECT_EQ(::kill(pidText.first().toInt(), 0), -1);
}

// A cancel while the run delivers the tool kills a stuck unzip and ends the run as any cancel does.
TEST_F(AlignRunnerTest, ACancelDuringTheDeliveryKillsUnzipAndCompletesEmpty)
{
    useTool(FakeTool::Copy);
    QTemporaryDir bin;
    const QString pidFile = bin.path() + QStringLiteral("/pid");
    const auto path =
        unzipStandIn(bin.path(), "echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 60\n");
    QTimer watch;
    pid_t unzip = 0;
    QElapsedTimer sinceCancel;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QStringList pid = lines(pidFile);
        if (pid.isEmpty() || unzip != 0)
            return;
        unzip = pid_t(pid.first().toLongLong());
        sinceCancel.start();
        m_runner.cancel();
    });
    watch.start(10);

    const Events events =
        runToEnd(m_runner, {solidPhoto(8, 8, Qt::red), solidPhoto(8, 8, Qt::blue)}, 30000);

    ASSERT_NE(unzip, 0) << "unzip never started";
    EXPECT_LT(sinceCancel.elapsed(), 5000) << "the run waited for unzip";
    EXPECT_EQ(::kill(unzip, 0), -1) << "unzip is still running";
    EXPECT_EQ(events.log, (QStringList{kStarted, kPreparing, kCleaning, kCompleted}));
    EXPECT_TRUE(events.completedSeen);
    EXPECT_TRUE(events.completed.isEmpty());
    EXPECT_TRUE(m_dialogs->shown().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_data + QStringLiteral("/AIS")));
}

TEST_F(AlignRunnerTest, NothingIsRunWithoutPhotosOrWithoutTheTool)
{
    // No photos: the tool is still delivered, but nothing is written or run.
    useTool(FakeTool::Copy);
    Events events = runToEnd(m_runner, {});
    EXPECT_EQ(events.log, (QStringList{kStarted, kPreparing, kCompleted}));
    EXPECT_TRUE(events.completedSeen);
    EXPECT_TRUE(events.completed.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(toolPath()));
    EXPECT_TRUE(toolArguments().isEmpty());
    EXPECT_TRUE(QDir(m_scratch).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // No tool and no archive: the dialog is shown on the GUI thread; the photos come back as given.
    QDir(m_data + QStringLiteral("/AIS")).removeRecursively();
    QFile::remove(m_resources + QStringLiteral("/aispackage.zip"));
    bool dialogOnGui = false;
    m_dialogs->setResponder([&](const MessageDialog &) {
        dialogOnGui = QThread::currentThread() == QCoreApplication::instance()->thread();
        return DialogButton::Cancel;
    });
    const CGImageList photos{solidPhoto(16, 12, Qt::red), solidPhoto(16, 12, Qt::green)};
    events = runToEnd(m_runner, photos);
    EXPECT_EQ(events.log, (QStringList{kStarted, kPreparing, kCompleted}));
    EXPECT_EQ(events.completed, photos);
    EXPECT_EQ(m_dialogs->shown().size(), 1);
    EXPECT_TRUE(dialogOnGui);
}

TEST_F(AlignRunnerTest, PhotoThatCannotBeWrittenFailsTheRunNamingIt)
{
    useTool(FakeTool::Copy);
    ASSERT_TRUE(m_runner.Check());
    // Files of this process may not grow beyond 4 KB for a while: the photos' TIFF files cannot be
    // written, whatever the permissions.
    Events events;
    {
        const testenv::FileSizeLimit full(4096);
        ASSERT_TRUE(full.applied());
        events = runToEnd(m_runner, {solidPhoto(64, 64, Qt::red), solidPhoto(64, 64, Qt::blue)});
    }

    EXPECT_EQ(events.log, (QStringList{kStarted, kPreparing, kHandleError, kCompleted}));
    EXPECT_TRUE(events.errorMessage.startsWith(
        QStringLiteral("Photo 1 could not be written for alignment to “")))
        << events.errorMessage.toStdString();
    EXPECT_THAT(events.errorMessage.toStdString(),
                testing::HasSubstr("/unalignedImages/image0000.tif”: "));
    EXPECT_TRUE(events.completed.isEmpty());
    EXPECT_TRUE(toolArguments().isEmpty()) << "the tool never ran";
}

TEST_F(AlignRunnerTest, FailureBeforeTheToolIsReportedThenCompletesEmpty)
{
    // Without places of its own the runner asks the application object, which a test has not.
    align_image_stack runner;
    const Events events = runToEnd(runner, {solidPhoto(8, 8, Qt::red), solidPhoto(8, 8, Qt::blue)});

    EXPECT_EQ(events.log, (QStringList{kStarted, kPreparing, kHandleError, kCompleted}));
    EXPECT_FALSE(events.errorMessage.isEmpty());
    EXPECT_TRUE(events.completed.isEmpty());
}

TEST_F(AlignRunnerTest, ExceptionInAHandlerEndsTheRunWithoutLaterEvents)
{
    useTool(FakeTool::Copy);
    QStringList reported;
    const framework::UnhandledExceptionHook previous =
        framework::setUnhandledExceptionHook([&](RuntimeException &error) {
            reported << error.Message();
            return true;
        });
    const QMetaObject::Connection failing =
        QObject::connect(&m_runner, &align_image_stack::UpdateProgress, [](const QString &message) {
            if (message == align_image_stack::kPreparingToAlignImages())
                throw RuntimeException(QStringLiteral("handler failed"));
        });

    const Events events =
        runToEnd(m_runner, {solidPhoto(8, 8, Qt::red), solidPhoto(8, 8, Qt::blue)});
    QObject::disconnect(failing);
    framework::setUnhandledExceptionHook(previous);

    EXPECT_FALSE(events.completedSeen);
    EXPECT_FALSE(events.log.contains(kAligning));
    EXPECT_EQ(reported, QStringList{QStringLiteral("handler failed")});
    EXPECT_TRUE(toolArguments().isEmpty()) << "the tool never ran";
}

TEST(AlignFileNames, HaveAtLeastFourDigits)
{
    struct Case
    {
        int index;
        const char *name;
    };
    const Case cases[] = {{0, "image0000.tif"},
                          {10, "image0010.tif"},
                          {123, "image0123.tif"},
                          {10000, "image10000.tif"}};
    for (const Case &c : cases)
        EXPECT_EQ(align_image_stack::fileName(c.index), QString::fromLatin1(c.name));
}

} // namespace
