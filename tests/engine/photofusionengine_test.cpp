/*
 * Checks PhotoFusionEngine: adding, replacing and removing exposures, building the preview stages,
 * the blended preview and the tone mask, and the threaded full render with its progress reports,
 * delivery, kill and failure paths, plus the memory check. The fixture installs a RecordedProgress
 * as the RenderProgress for each test and restores the previous reporter after letting queued
 * events run. renderNow starts a render and waits for ProcessingComplete, so tests can compare
 * delivered pictures. engineWith fills an engine and expects every Add to succeed.
 */
#include "enginetestutil.h"

#include "engine/photofusionengine.h"
#include "engine/renderprogress.h"

#include "effects/blendeffect.h"
#include "effects/scaleeffect.h"
#include "framework/exceptions.h"
#include "framework/guard.h"
#include "support/memorygroup.h"
#include "support/threadrefusal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

using namespace enginetest;

namespace {

// Lets queued deliveries and window changes happen.
void settle()
{
    // Runs only the events already pending on this thread, once; it does not wait for more.
    QCoreApplication::processEvents();
}

// Runs a full render and returns the delivered picture (null on time-out or failure).
QImage renderNow(PhotoFusionEngine &engine, const std::function<void()> &whileRunning = {})
{
    QImage result;
    // The lambda copies the delivered picture into result; it is connected before Process so that
    // an early delivery is not missed.
    const QMetaObject::Connection c = QObject::connect(
        &engine, &PhotoFusionEngine::ProcessingComplete, [&](const QImage &r) { result = r; });
    QSignalSpy spy(&engine, &PhotoFusionEngine::ProcessingComplete);
    engine.Process();
    // whileRunning runs on this thread while the render goes on and before any wait, so it can
    // change the engine in mid-render.
    if (whileRunning)
        whileRunning();
    // The spy may already hold the signal; otherwise wait up to 60 seconds, after which result
    // stays null.
    if (spy.isEmpty())
        spy.wait(60000);
    // result is captured by reference, so the connection must go before result leaves scope, or a
    // later render on the same engine would write through it.
    QObject::disconnect(c);
    settle();
    return result;
}

std::unique_ptr<PhotoFusionEngine> engineWith(const std::vector<QImage> &pictures)
{
    auto engine = std::make_unique<PhotoFusionEngine>();
    for (const QImage &picture : pictures)
        EXPECT_TRUE(engine->Add(image(picture)));
    return engine;
}

// What a render reported, as a progress sheet would show it.
class RecordedProgress : public RenderProgress
{
public:
    // state() copies the whole State under the lock, so a reader sees fields from one moment.
    struct State
    {
        QString text;
        // -1 in value and maximum means no begin has been seen yet.
        int value = -1;
        int maximum = -1;
        bool open = false;
        // begins counts the calls to begin, that is, how many renders opened the progress while
        // this reporter was installed.
        int begins = 0;
    };

    void begin(const QString &message, int steps) override
    {
        // The lock lets begin, advance and close run on another thread than the one reading
        // state().
        std::lock_guard lock(m_mutex);
        m_state.text = message;
        m_state.value = 0;
        m_state.maximum = steps;
        m_state.open = true;
        ++m_state.begins;
    }
    void advance(const QString &message) override
    {
        std::lock_guard lock(m_mutex);
        m_state.text = message;
        // Each advance adds one step, so after n calls value is n; the tests expect it to end at
        // maximum.
        ++m_state.value;
    }
    void close() override
    {
        std::lock_guard lock(m_mutex);
        m_state.open = false;
    }
    State state() const
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }

private:
    mutable std::mutex m_mutex;
    State m_state;
};

class PhotoFusionEngineTest : public ::testing::Test
{
protected:
    // install returns the reporter it replaces, which TearDown puts back.
    void SetUp() override { m_previous = RenderProgress::install(m_progress); }
    void TearDown() override
    {
        // Queued deliveries run first, so that they reach m_progress before the previous reporter
        // returns.
        settle();
        RenderProgress::install(m_previous);
    }

    const std::shared_ptr<RecordedProgress> m_progress = std::make_shared<RecordedProgress>();

private:
    std::shared_ptr<RenderProgress> m_previous;
};

TEST_F(PhotoFusionEngineTest, NewEngineIsEmpty)
{
    PhotoFusionEngine engine;
    // Count is the last index, not the number of images: -1 when empty, 0 with one image.
    EXPECT_EQ(engine.Count(), -1);
    EXPECT_FLOAT_EQ(engine.Strength(), 1.0f);
    EXPECT_EQ(engine.LastError, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(engine.previewStage(i).isNull());
    EXPECT_TRUE(engine.Preview().isNull());
    // With no image there is no size or orientation to read, so each query throws.
    EXPECT_THROW(engine.Width(), OutOfBoundsException);
    EXPECT_THROW(engine.Height(), OutOfBoundsException);
    EXPECT_THROW(engine.Orientation(), OutOfBoundsException);
    EXPECT_THROW(engine.Item(0), OutOfBoundsException);
    EXPECT_THROW(engine.Remove(0), OutOfBoundsException);
    EXPECT_THROW(engine.setItem(0, solidImage(4, 4)), OutOfBoundsException);
}

TEST_F(PhotoFusionEngineTest, AddKeepsOneSizeAndReportsCodes)
{
    PhotoFusionEngine engine;
    EXPECT_TRUE(engine.Add(solidImage(40, 30)));
    EXPECT_EQ(engine.Count(), 0);
    // Building a preview makes stage 0 and the tone mask that the refusals below must leave alone.
    engine.CreatePreview(40, 30);
    const QImage stage0 = engine.previewStage(0);
    const ReducedMask mask = engine.toneMask();
    ASSERT_FALSE(mask.isNull());

    struct Case
    {
        int w, h;
        bool added;
        qint32 error;
    };
    // A difference of one pixel in either side refuses with -3000; the same size is added and sets
    // LastError back to 0.
    const Case cases[] = {{41, 30, false, -3000}, {40, 29, false, -3000}, {40, 30, true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(engine.Add(solidImage(c.w, c.h)), c.added);
        EXPECT_EQ(engine.LastError, c.error);
        if (!c.added) {
            EXPECT_EQ(engine.Count(), 0);
            // Comparing planes shows the mask itself was kept, not merely rebuilt alike.
            EXPECT_EQ(engine.toneMask().plane(), mask.plane()) << "a refused image keeps the mask";
        }
    }
    EXPECT_EQ(engine.Count(), 1);
    EXPECT_TRUE(engine.toneMask().isNull()) << "an added image clears the mask";
    EXPECT_EQ(engine.previewStage(0), stage0) << "the stages stay until the next preview";

    // No system image: refused without an error code; a nil image raises.
    EXPECT_FALSE(engine.Add(std::make_shared<CGImage>(nullptr, false)));
    EXPECT_EQ(engine.LastError, -3000) << "size test comes first: 0 x 0 differs";
    // An empty engine has no size to compare against, so the same image is refused with LastError
    // 0 and nothing is added.
    PhotoFusionEngine empty;
    EXPECT_FALSE(empty.Add(std::make_shared<CGImage>(nullptr, false)));
    EXPECT_EQ(empty.LastError, 0);
    EXPECT_EQ(empty.Count(), -1);
    EXPECT_THROW(empty.Add(nullptr), NilObjectException);
}

TEST_F(PhotoFusionEngineTest, CreatePreviewSizesAndErrors)
{
    struct Case
    {
        int w, h, boxW, boxH, previewW, previewH;
    };
    // The preview fits the box while keeping the aspect ratio, scaling up too: 400 x 300 in 800 x
    // 800 doubles to 800 x 600; 4000 x 3000 in 970 x 400 is height-bound, 3000 × 400 / 3000 and
    // 4000 × 400 / 3000 ≈ 533; 600 x 400 in 970 x 647 is width-bound, giving 400 × 970 / 600 ≈
    // 646.67, rounded to 647; 300 x 900 in 100 x 100 gives 33 x 100.
    const Case cases[] = {{400, 300, 800, 800, 800, 600},
                          {4000, 3000, 970, 400, 533, 400},
                          {600, 400, 970, 647, 970, 647},
                          {300, 900, 100, 100, 33, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH);
        PhotoFusionEngine engine;
        ASSERT_TRUE(engine.Add(image(scene(c.w, c.h))));
        engine.CreatePreview(c.boxW, c.boxH);
        EXPECT_EQ(engine.LastError, 0);
        // Stages 0 to 3 are built at the preview size, and stage 4 stays null.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(engine.previewStage(i).size(), QSize(c.previewW, c.previewH)) << i;
        EXPECT_TRUE(engine.previewStage(4).isNull());
    }

    PhotoFusionEngine engine;
    engine.CreatePreview(100, 100);
    // Building a preview with no images sets LastError to -3001 and builds nothing.
    EXPECT_EQ(engine.LastError, -3001);
    EXPECT_TRUE(engine.previewStage(0).isNull());

    ASSERT_TRUE(engine.Add(image(scene(80, 60))));
    engine.CreatePreview(40, 30);
    const QImage built = engine.previewStage(0);
    ASSERT_FALSE(built.isNull());
    // A canvas smaller than its margins gives a box of zero or negative size: nothing is built.
    for (const QSize box : {QSize(0, 30), QSize(40, 0), QSize(-30, -30)}) {
        engine.CreatePreview(box.width(), box.height());
        // A box of zero or negative size is no error: LastError is 0 and the earlier stages stay.
        EXPECT_EQ(engine.LastError, 0);
        EXPECT_EQ(engine.previewStage(0), built);
    }
    engine.DeleteAllImages();
    engine.CreatePreview(40, 30);
    EXPECT_EQ(engine.LastError, -3001);
}

TEST_F(PhotoFusionEngineTest, PreviewBlendsTheStagePairOfTheStrength)
{
    auto engine = engineWith({scene(120, 90)});
    engine->CreatePreview(120, 90);
    struct Case
    {
        float strength;
        int lower, upper;
        double opacity;
    };
    // Each unit range of Strength blends one pair of stages: 0 to 1 uses stages 0 and 1, up to 2
    // uses 1 and 2, above 2 uses 2 and 3, with the opacity set by how far Strength sits inside its
    // range. A whole number belongs to the range below it at opacity 1, and 2.000001 moves to
    // stages 2 and 3 at an opacity so near 0 that it is taken as 0.
    const Case cases[] = {{0.0f, 0, 1, 0.0},
                          {0.25f, 0, 1, 0.25},
                          {1.0f, 0, 1, 1.0},
                          {1.5f, 1, 2, 0.5},
                          {2.0f, 1, 2, 1.0},
                          {2.000001f, 2, 3, 0.0},
                          {2.75f, 2, 3, 0.75},
                          {3.0f, 2, 3, 1.0}};
    // The expected picture is made with the same BlendEffect, so it must match the preview
    // exactly.
    BlendEffect fade;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.strength);
        engine->setStrength(c.strength);
        const QImage expected =
            fade.Apply(engine->previewStage(c.lower), engine->previewStage(c.upper), c.opacity);
        EXPECT_EQ(engine->Preview(), expected);
    }
    // The ends of each range are the stages themselves, so the scale is continuous.
    engine->setStrength(1.0f);
    EXPECT_EQ(engine->Preview(), engine->previewStage(1));
    engine->setStrength(2.000001f);
    EXPECT_EQ(engine->Preview(), engine->previewStage(2));
    engine->setStrength(3.0f);
    EXPECT_EQ(engine->Preview(), engine->previewStage(3));
}

TEST_F(PhotoFusionEngineTest, RemoveAndDeleteAllClearStages)
{
    auto engine = engineWith({scene(60, 40), scene(60, 40)});
    engine->CreatePreview(60, 40);
    // Removing one of two images leaves one, which keeps the stages but drops the tone mask.
    engine->Remove(1);
    EXPECT_EQ(engine->Count(), 0);
    EXPECT_FALSE(engine->previewStage(0).isNull()) << "one image left: stages kept";
    EXPECT_TRUE(engine->toneMask().isNull());
    engine->CreatePreview(60, 40);
    // Removing the last image clears all five stages and the preview.
    engine->Remove(0);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(engine->previewStage(i).isNull()) << i;
    EXPECT_TRUE(engine->Preview().isNull());

    auto other = engineWith({scene(60, 40), scene(60, 40), scene(60, 40)});
    other->CreatePreview(60, 40);
    other->DeleteAllImages();
    EXPECT_EQ(other->Count(), -1);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(other->previewStage(i).isNull()) << i;
    EXPECT_TRUE(other->toneMask().isNull());
    // Deleting all images again on an empty engine does nothing, and Count stays -1.
    other->DeleteAllImages();
    EXPECT_EQ(other->Count(), -1);
}

TEST_F(PhotoFusionEngineTest, ReplacingAnImageClearsTheToneMask)
{
    // The mask was made from the old images; a preview rebuilt at the same size must not use it.
    auto engine = engineWith({scene(80, 60)});
    engine->CreatePreview(80, 60);
    EXPECT_FALSE(engine->toneMask().isNull());
    const QImage replacement = solidPicture(80, 60, qRgb(30, 30, 30));
    // Replacing an image drops the tone mask, so the next preview builds a new one.
    engine->setItem(0, image(replacement));
    EXPECT_TRUE(engine->toneMask().isNull());
    engine->CreatePreview(80, 60);

    auto fresh = engineWith({replacement});
    fresh->CreatePreview(80, 60);
    // Stage 1 matching an engine built from the replacement alone shows that the old mask was not
    // used.
    EXPECT_EQ(engine->previewStage(1), fresh->previewStage(1));
    EXPECT_EQ(engine->Item(0)->PictureValue().pixel(0, 0), qRgb(30, 30, 30));
}

TEST_F(PhotoFusionEngineTest, RemovedAndReplacedPhotosAreFreedByTheNextPreview)
{
    // The preview keeps preview-size copies of its photos; a copy of a photo no longer in the list
    // kept the whole photo alive for as long as the preview size stayed the same.
    auto engine = engineWith({scene(120, 80), scene(120, 80), scene(120, 80)});
    engine->CreatePreview(60, 40);
    // The weak pointers watch the images without keeping them alive, so only the engine's hold on
    // them counts.
    const std::weak_ptr<CGImage> removed = engine->Item(1);
    const std::weak_ptr<CGImage> replaced = engine->Item(0);
    const std::weak_ptr<CGImage> kept = engine->Item(2);
    engine->Remove(1);
    engine->setItem(0, image(scene(120, 80)));
    engine->CreatePreview(60, 40);
    // After the rebuild, nothing holds the removed or the replaced photo any more; the kept photo
    // is still in the list.
    EXPECT_TRUE(removed.expired());
    EXPECT_TRUE(replaced.expired());
    EXPECT_FALSE(kept.expired());

    // The copy of a photo still in the list is reused, so a rebuild gives the same stages.
    const QImage before = engine->previewStage(0);
    engine->CreatePreview(60, 40);
    EXPECT_EQ(engine->previewStage(0), before);
}

TEST_F(PhotoFusionEngineTest, AStrengthThatIsNotANumberRendersAsZero)
{
    // The full render once crashed the whole program on it.
    auto engine = engineWith({scene(80, 60), scene(80, 60)});
    // A strength that is NaN must give the same render and preview as a strength of 0.
    engine->setStrength(std::nanf(""));
    engine->CreatePreview(80, 60);
    const QImage preview = engine->Preview();
    const QImage rendered = renderNow(*engine);
    ASSERT_EQ(rendered.size(), QSize(80, 60));
    engine->setStrength(0.0f);
    // The second render, at Strength 0, must give the same picture as the NaN render.
    EXPECT_EQ(rendered, renderNow(*engine));
    EXPECT_EQ(preview, engine->Preview()) << "the preview shows what a save writes";
}

TEST_F(PhotoFusionEngineTest, ANilReplacementIsRefusedAndTheExposureKept)
{
    // A nil exposure in the list would be dereferenced by the size queries, the preview and the
    // render on the GUI thread.
    auto engine = engineWith({scene(40, 30), scene(40, 30)});
    // The refused setItem throws and leaves the old exposure at index 1 in place.
    EXPECT_THROW(engine->setItem(1, nullptr), NilObjectException);
    ASSERT_NE(engine->Item(1), nullptr);
    EXPECT_EQ(engine->Item(1)->Width(), 40);
    engine->CreatePreview(40, 30);
    EXPECT_FALSE(engine->Preview().isNull());
    EXPECT_EQ(renderNow(*engine).size(), QSize(40, 30));
}

TEST_F(PhotoFusionEngineTest, CombineWeighsLaterImagesMoreAndHonoursAlpha)
{
    // The subclass makes the protected Combine callable through a using-declaration.
    struct Probe : PhotoFusionEngine
    {
        using PhotoFusionEngine::Combine;
    };
    Probe engine;
    // With no images, Combine returns a null picture.
    EXPECT_TRUE(engine.Combine({}, 10, 10).isNull());

    const auto dark = solidImage(8, 4, 0);
    const auto mid = solidImage(8, 4, 100);
    const auto bright = solidImage(8, 4, 200);
    EXPECT_EQ(engine.Combine({mid}, 8, 4).pixel(3, 3), qRgb(100, 100, 100));
    // (0 at 50 % under 100, then 200 at 50 %): 0.25, 0.25, 0.5.
    EXPECT_EQ(engine.Combine({dark, mid, bright}, 8, 4).pixel(3, 3), qRgb(125, 125, 125));
    // In reverse order the weights fall on 200, 100 and 0 as 0.25, 0.25 and 0.5: 50 + 25 + 0 = 75.
    EXPECT_EQ(engine.Combine({bright, mid, dark}, 8, 4).pixel(3, 3), qRgb(75, 75, 75));

    // An aligned copy: 16-bit with a transparent border on its left half.
    QImage aligned(8, 4, QImage::Format_RGBA64);
    aligned.fill(QColor(200, 200, 200));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            aligned.setPixelColor(x, y, QColor(0, 0, 0, 0));
    const QImage out = engine.Combine({mid, image(aligned)}, 8, 4);
    // On the right half, 200 at 50 % over 100 gives 150.
    EXPECT_EQ(out.pixel(1, 1), qRgb(100, 100, 100)) << "transparent border shows what lies beneath";
    EXPECT_EQ(out.pixel(6, 1), qRgb(150, 150, 150));
    // Scaled to the asked size.
    EXPECT_EQ(engine.Combine({mid}, 3, 2).size(), QSize(3, 2));
}

TEST_F(PhotoFusionEngineTest, FullRenderReportsProgressStepsByStrength)
{
    struct Case
    {
        float strength;
        int maximum;
    };
    // Each case renders two images, and the progress maximum depends on the range that Strength
    // falls in.
    const Case cases[] = {{1.0f, 2}, {1.5f, 5}, {2.0f, 5}, {2.5f, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.strength);
        auto engine = engineWith({scene(160, 120), scene(160, 120)});
        engine->setStrength(c.strength);
        RecordedProgress::State seen;
        // The state is read when the picture is delivered, before the test closes the progress
        // itself.
        QObject::connect(engine.get(), &PhotoFusionEngine::ProcessingComplete, [&] {
            seen = m_progress->state();
        });
        QSignalSpy spy(engine.get(), &PhotoFusionEngine::ProcessingComplete);
        engine->Process();
        ASSERT_TRUE(spy.wait(30000));
        EXPECT_EQ(seen.maximum, c.maximum);
        EXPECT_EQ(seen.value, c.maximum) << "one step per stage after \"Processing...\" at 0";
        EXPECT_EQ(seen.text, QStringLiteral("Tone Mapping..."));
        EXPECT_TRUE(seen.open) << "the receiver closes the progress, not the engine";
        const QImage result = spy.takeFirst().at(0).value<QImage>();
        EXPECT_EQ(result.size(), QSize(160, 120));
        // The test closes the progress as the receiver would, before the next case.
        m_progress->close();
    }
}

TEST_F(PhotoFusionEngineTest, RenderWithoutReceiverClosesTheProgressAgain)
{
    auto engine = engineWith({scene(40, 30)});
    // With no receiver of ProcessingComplete, the engine must close the progress it opened.
    engine->Process();
    settle();
    EXPECT_FALSE(engine->isProcessing());
    EXPECT_EQ(m_progress->state().begins, 1);
    EXPECT_FALSE(m_progress->state().open);
}

TEST_F(PhotoFusionEngineTest, RenderWithoutAnInstalledReporterStillDelivers)
{
    // With no reporter installed, m_progress sees no begin; TearDown still restores the previous
    // reporter.
    RenderProgress::install(nullptr);
    auto engine = engineWith({scene(40, 30), scene(40, 30)});
    engine->setStrength(2.5f);
    EXPECT_EQ(renderNow(*engine).size(), QSize(40, 30));
    EXPECT_EQ(m_progress->state().begins, 0);
}

TEST_F(PhotoFusionEngineTest, KillDropsARenderThatFinishedButIsNotDeliveredYet)
{
    auto engine = engineWith({scene(40, 30)});
    QSignalSpy spy(engine.get(), &PhotoFusionEngine::ProcessingComplete);
    engine->Process();
    // The worker has finished; its delivery waits in the event queue until the next turn.
    while (engine->isProcessing())
        std::this_thread::yield();
    engine->Kill();
    settle();
    EXPECT_TRUE(spy.isEmpty()) << "a killed render delivers nothing";

    // The next render is delivered once.
    engine->Process();
    ASSERT_TRUE(spy.wait(10000));
    settle();
    EXPECT_EQ(spy.size(), 1);
}

TEST_F(PhotoFusionEngineTest, FailureReachesTheOwnerOrClosesTheProgress)
{
    // An image without pixels put in place by the assigning form fails the render.
    auto engine = engineWith({scene(40, 30)});
    // setItem accepts the pixelless image that Add would refuse by size, so the render meets it
    // and fails.
    engine->setItem(0, std::make_shared<CGImage>(nullptr, false));
    // An empty receiver of completion, so that only the failure path decides who closes the
    // progress.
    QObject::connect(engine.get(), &PhotoFusionEngine::ProcessingComplete, [] {});
    QString message;
    QObject::connect(engine.get(),
                     &PhotoFusionEngine::ProcessingFailed,
                     [&](const RuntimeException &e) { message = e.Message(); });
    QSignalSpy spy(engine.get(), &PhotoFusionEngine::ProcessingFailed);
    engine->Process();
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_FALSE(message.isEmpty());
    settle();
    EXPECT_TRUE(m_progress->state().open) << "the receiver of the failure closes the progress";
    m_progress->close();

    // Without a receiver of the failure: the progress is closed and the error reported.
    auto lone = engineWith({scene(40, 30)});
    lone->setItem(0, std::make_shared<CGImage>(nullptr, false));
    QObject::connect(lone.get(), &PhotoFusionEngine::ProcessingComplete, [] {});
    QString reported;
    // The hook records the message of the failure that no receiver takes; the previous hook is put
    // back afterwards.
    const framework::UnhandledExceptionHook previous =
        framework::setUnhandledExceptionHook([&](RuntimeException &e) {
            reported = e.Message();
            return true;
        });
    lone->Process();
    // qWaitFor processes events while it waits, so the queued failure can arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !reported.isEmpty(); }, 30000));
    framework::setUnhandledExceptionHook(previous);
    EXPECT_FALSE(reported.isEmpty());
    // begins counts both renders in this test, since the fixture's one reporter serves both
    // engines.
    EXPECT_EQ(m_progress->state().begins, 2);
    EXPECT_FALSE(m_progress->state().open);
}

// The render's thread refused at its start, by a limit on tasks (no thread) or for want of memory
// for its state: the render fails at once naming which, and the engine is idle again. With no
// memory the start's exception left the engine "processing" for good with no render thread.
TEST_F(PhotoFusionEngineTest, ARenderWhoseThreadCannotStartFailsNamingTheCause)
{
    struct Case
    {
        const char *name;
        threadrefusal::Failure failure;
        const char *message;
    };
    const Case cases[] = {
        {"no thread",
         threadrefusal::Failure::NoThread,
         "A thread to render the picture could not be started: the system allows this program no "
         "more threads, or has no room for another."},
        {"no memory",
         threadrefusal::Failure::NoMemory,
         "There is not enough memory to render the picture."},
    };
    // The GUI thread's id limits the refusal to this thread, so the render thread is never
    // refused.
    const std::thread::id gui = std::this_thread::get_id();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = engineWith({scene(40, 30)});
        QObject::connect(engine.get(), &PhotoFusionEngine::ProcessingComplete, [] {});
        QString message;
        QObject::connect(engine.get(),
                         &PhotoFusionEngine::ProcessingFailed,
                         [&](const RuntimeException &e) { message = e.Message(); });
        QSignalSpy failed(engine.get(), &PhotoFusionEngine::ProcessingFailed);
        {
            // Refused on the GUI thread from the moment the engine is processing: its start.
            const threadrefusal::Refusal refusal(
                [&] { return engine->isProcessing() && std::this_thread::get_id() == gui; },
                c.failure);
            // Process must not throw even though its thread is refused; the failure arrives as a
            // signal instead.
            EXPECT_NO_THROW(engine->Process());
            // A positive refused() shows the refusal was actually hit.
            EXPECT_GT(refusal.refused(), 0);
        }
        // Right after Process returns the engine is idle again, before the failure has been
        // delivered.
        EXPECT_FALSE(engine->isProcessing());
        ASSERT_TRUE(failed.wait(10000));
        // The message must match word for word, naming the cause of the refusal.
        EXPECT_EQ(message.toStdString(), c.message);
        m_progress->close();

        // With threads again the next render is delivered.
        EXPECT_EQ(renderNow(*engine).size(), QSize(40, 30));
    }
}

TEST_F(PhotoFusionEngineTest, PreviewEqualsTheFullRenderScaledDown)
{
    const std::vector<QImage> photos = bracket(QStringLiteral("foyer_5d3"));
    ASSERT_EQ(photos.size(), 3u);
    auto engine = engineWith(photos);
    std::vector<QImage> renders;
    for (float strength : {0.5f, 1.5f, 2.5f, 3.0f}) {
        engine->setStrength(strength);
        renders.push_back(renderNow(*engine));
        // Each full render of the three exposures comes out at 1920 x 1280.
        ASSERT_EQ(renders.back().size(), QSize(1920, 1280));
    }
    struct Case
    {
        int box;
        QSize preview;
    };
    // A 640 box gives 640 x 1280 × 640 / 1920 ≈ 426.67, rounded to 427; a 300 box gives exactly
    // 300 x 200.
    const Case cases[] = {{640, QSize(640, 427)}, {300, QSize(300, 200)}};
    for (const Case &c : cases) {
        engine->CreatePreview(c.box, c.box);
        const QImage stage0 = engine->previewStage(0);
        ASSERT_EQ(stage0.size(), c.preview);
        size_t i = 0;
        for (float strength : {0.5f, 1.5f, 2.5f, 3.0f}) {
            SCOPED_TRACE(testing::Message() << c.box << " px at " << strength);
            engine->setStrength(strength);
            const QImage scaled =
                ScaleEffect::BilinearScale(renders[i++], stage0.width(), stage0.height());
            // The full render, scaled bilinearly to the preview size, may differ from the preview
            // by less than 3 levels on average, with under 1 % of channel values off by more than
            // 16.
            const Difference d = difference(engine->Preview(), scaled, 16);
            EXPECT_LT(d.mean, 3.0);
            EXPECT_LT(d.farShare, 0.01);
        }
    }
}

TEST_F(PhotoFusionEngineTest, PreviewRebuiltDuringARenderDoesNotChangeIt)
{
    const std::vector<QImage> photos = bracket(QStringLiteral("foyer_5d3"));
    auto engine = engineWith(photos);
    engine->setStrength(2.5f);
    const QImage undisturbed = renderNow(*engine);
    ASSERT_FALSE(undisturbed.isNull());

    int rebuilds = 0;
    // The undisturbed render at the same Strength is the reference the disturbed one must equal.
    const QImage disturbed = renderNow(*engine, [&] {
        // Resizes, a Strength change and replaced images while the render runs.
        const QSize boxes[] = {QSize(970, 647), QSize(300, 200), QSize(1500, 1000)};
        // The loop stops when the render ends or after 30 rounds, whichever comes first.
        while (engine->isProcessing() && rebuilds < 30) {
            const QSize box = boxes[rebuilds % 3];
            engine->CreatePreview(box.width(), box.height());
            // Strength cycles through 0.3, 1.3 and 2.3, so each stage pair is used in turn.
            engine->setStrength(0.3f + rebuilds % 3);
            engine->Preview();
            // Each round puts photo (n + 1) % 3 at index n % 3, so every slot gets a different
            // exposure over time.
            engine->setItem(rebuilds % 3, image(photos[size_t((rebuilds + 1) % 3)]));
            ++rebuilds;
        }
    });
    EXPECT_GT(rebuilds, 0);
    ASSERT_EQ(disturbed.size(), undisturbed.size());
    EXPECT_TRUE(disturbed == undisturbed) << "the render must not see the preview's state";
}

} // namespace

TEST(AvailableMemory, AMemoryControlGroupOfThisProcessLimitsIt)
{
    // In a group limited to far less than the machine had free, a render once passed the check
    // and the kernel killed the program. This process joins a fresh group of 256 MB for the check
    // and goes back to its own group afterwards.
    const qint64 limit = 256 * 1024 * 1024;
    // inside is filled only if joining the group works, so a failed join shows up in the checks
    // below.
    memoryheadroom::Headroom inside;
    {
        testenv::MemoryGroup group(limit);
        if (!group.unavailable().isEmpty())
            GTEST_SKIP() << group.unavailable().toStdString()
                         << " (a v2-only system is checked by the fixture tables)";
        // availableMemory is read while this process is in the 256 MB group; the group is left
        // when it goes out of scope.
        if (group.join())
            inside = PhotoFusionEngine::availableMemory();
    }
    EXPECT_GT(inside.bytes, 0);
    EXPECT_LE(inside.bytes, limit) << "the group's limit was not taken";
    EXPECT_TRUE(inside.byGroupLimit);
    // Back in its own group, the process must still see some memory available.
    EXPECT_GT(PhotoFusionEngine::availableMemory().bytes, 0);
}
