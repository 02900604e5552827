#include "effectstestutil.h"

#include "effects/blur.h"
#include "effects/desaturateeffect.h"
#include "effects/gaussianblur.h"
#include "effects/inverteffect.h"
#include "effects/lookup.h"
#include "effects/parallelrows.h"
#include "effects/picturebuffer.h"
#include "effects/pixelmath.h"
#include "effects/scaleeffect.h"

#include "support/threadrefusal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(DesaturateEffect, GreyIsRec601LuminanceAsCopyOrInPlace)
{
    struct Case
    {
        QRgb colour;
        int expected;
    };
    const Case cases[] = {{qRgb(255, 0, 0), 77},
                          {qRgb(0, 255, 0), 149},
                          {qRgb(0, 0, 255), 29},
                          {qRgb(90, 90, 90), 90},
                          {qRgb(255, 255, 255), 255}};
    DesaturateEffect des;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        const QImage source = solid(3, 3, c.colour);
        const QImage copy = des.Apply(source);
        EXPECT_EQ(source.pixel(0, 0), c.colour);
        EXPECT_EQ(copy.pixel(1, 1), qRgb(c.expected, c.expected, c.expected));
        QImage inPlace = source.copy();
        des.ApplyInPlace(inPlace);
        EXPECT_EQ(inPlace, copy);
    }
}

TEST(InvertEffect, NegativeAsCopyOrInPlace)
{
    const QImage source = solid(5, 2, qRgb(0, 100, 255));
    InvertEffect invert;
    const QImage copy = invert.Apply(source);
    EXPECT_EQ(copy.pixel(4, 1), qRgb(255, 155, 0));
    EXPECT_EQ(source.pixel(4, 1), qRgb(0, 100, 255));
    QImage inPlace = source.copy();
    invert.ApplyInPlace(inPlace);
    EXPECT_EQ(inPlace, copy);
    invert.ApplyInPlace(inPlace);
    EXPECT_EQ(inPlace, source);
}

TEST(GaussianBlur, KeepsFlatAreasAndSpreadsAnImpulseBySigmaHalfTheRadius)
{
    struct Case
    {
        int radius;
    };
    for (const Case c : {Case{1}, Case{2}, Case{8}}) {
        SCOPED_TRACE(c.radius);
        const GaussianBlur blur(c.radius);
        // Flat stays flat, also at the edges (clamped, not darkened).
        const QImage flat = blur.ApplyEffect(grey(20, 7, 200));
        EXPECT_EQ(qRed(flat.pixel(0, 0)), 200);
        EXPECT_EQ(qRed(flat.pixel(19, 6)), 200);

        // A vertical line of 255 on black spreads into a Gaussian profile of sigma r/2.
        QImage line = grey(81, 3, 0);
        for (int y = 0; y < 3; ++y)
            line.setPixel(40, y, qRgb(255, 255, 255));
        const QImage out = blur.ApplyEffect(line);
        double sum = 0, moment = 0;
        for (int x = 0; x < 81; ++x) {
            const double v = qRed(out.pixel(x, 1));
            sum += v;
            moment += v * (x - 40) * (x - 40);
            EXPECT_EQ(qRed(out.pixel(x, 1)), qRed(out.pixel(80 - x, 1)));
        }
        EXPECT_NEAR(sum, 255.0, 6.0);
        const double sigma = c.radius / 2.0;
        EXPECT_NEAR(std::sqrt(moment / sum), sigma, 0.15 + 0.05 * sigma);
    }
}

TEST(GaussianBlur, KernelSumsToOneAndNeverRisesAwayFromTheCentre)
{
    // Wide radii have taps past 46340, whose squared distance leaves the int range.
    for (int radius : {1, 8, 31000, 40000}) {
        SCOPED_TRACE(radius);
        const std::vector<int> k = effects::gaussianKernel(radius);
        ASSERT_EQ(k.size() % 2, 1u);
        const size_t centre = k.size() / 2;
        long long sum = 0;
        for (size_t i = 0; i < k.size(); ++i) {
            sum += k[i];
            ASSERT_EQ(k[i], k[k.size() - 1 - i]) << i;
            if (i > centre) {
                ASSERT_LE(k[i], k[i - 1]) << i;
            }
        }
        EXPECT_EQ(sum, 1 << 14);
        EXPECT_GT(k[centre], 0);
    }
}

TEST(GaussianBlur, RadiiTooWideForAnyTapToCountLeaveThePictureAsItIs)
{
    // sigma above about 13000 spreads 14-bit weights so thin that every tap rounds to zero; the
    // largest radii would also overflow the tap count and its allocation.
    QImage dot = grey(3, 3, 0);
    dot.setPixel(1, 1, qRgb(255, 255, 255));
    for (int radius : {40000, 1'500'000'000, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(radius);
        EXPECT_EQ(effects::gaussianKernel(radius), std::vector<int>{1 << 14});
        EXPECT_EQ(GaussianBlur(radius).ApplyEffect(dot), dot);
    }
}

TEST(ScaleEffect, ReducesByAreaAndEnlargesBilinearly)
{
    // A one-pixel checkerboard reduced 4x averages to mid-grey (sampling would alias to black or
    // white).
    QImage checker(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage reduced = ScaleEffect::BilinearScale(checker, 16, 16);
    ASSERT_EQ(reduced.size(), QSize(16, 16));
    EXPECT_NEAR(qRed(reduced.pixel(7, 7)), 128, 1);

    // Two pixels, black and white, enlarged to 8: ends kept, monotonic, symmetric in between.
    QImage pair(2, 1, QImage::Format_RGB32);
    pair.setPixel(0, 0, qRgb(0, 0, 0));
    pair.setPixel(1, 0, qRgb(255, 255, 255));
    const QImage wide = ScaleEffect::BilinearScale(pair, 8, 3);
    ASSERT_EQ(wide.size(), QSize(8, 3));
    EXPECT_EQ(qRed(wide.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(wide.pixel(7, 2)), 255);
    for (int x = 1; x < 8; ++x)
        EXPECT_GE(qRed(wide.pixel(x, 1)), qRed(wide.pixel(x - 1, 1)));
    EXPECT_EQ(qRed(wide.pixel(3, 0)) + qRed(wide.pixel(4, 0)), 255);

    // Same size is the picture itself; odd mixed directions give the asked size.
    EXPECT_EQ(ScaleEffect::BilinearScale(checker, 64, 64), checker);
    EXPECT_EQ(ScaleEffect::BilinearScale(checker, 7, 130).size(), QSize(7, 130));
    EXPECT_TRUE(ScaleEffect::BilinearScale(checker, 0, 5).isNull());
}

TEST(ScaleEffect, ReductionOfMoreThanSixteenMillionPixelsIntoOneKeepsTheLevel)
{
    // 4105 x 4105 white pixels sum to more than 2^32 per channel.
    const QImage white = solid(4105, 4105, qRgb(255, 255, 255));
    const QImage one = ScaleEffect::BilinearScale(white, 1, 1);
    ASSERT_EQ(one.size(), QSize(1, 1));
    EXPECT_EQ(one.pixel(0, 0), qRgb(255, 255, 255));
}

TEST(TransformChannels, MapsEachChannelThroughItsOwnTableAndKeepsAlpha)
{
    effects::LevelMap up{}, down{}, same{};
    for (int i = 0; i < 256; ++i) {
        up[size_t(i)] = uint8_t(std::min(255, i + 10));
        down[size_t(i)] = uint8_t(std::max(0, i - 10));
        same[size_t(i)] = uint8_t(i);
    }
    QImage picture = solid(3, 3, qRgba(100, 100, 100, 200), QImage::Format_ARGB32);
    effects::transformChannels(picture, up, down, same);
    EXPECT_EQ(picture.pixel(2, 2), qRgba(110, 90, 100, 200));
}

TEST(ClipMap, KeepsLevelsStrictlyCloserThanTheRangeAndReplacesTheRest)
{
    struct Case
    {
        int centre, range, replacement;
        int level, expected;
    };
    const Case cases[] = {
        {0, 10, 255, 9, 9},
        {0, 10, 255, 10, 255},
        {255, 10, 0, 246, 246},
        {255, 10, 0, 245, 0},
        {128, 0, 7, 128, 7},
        {128, 5, 300, 0, 255},
        {128, 5, -4, 255, 0},
        // Centres far outside the levels keep nothing (their distance must not overflow).
        {std::numeric_limits<int>::min(), 10, 7, 0, 7},
        {std::numeric_limits<int>::min(), 10, 7, 255, 7},
        {std::numeric_limits<int>::max(), 10, 7, 255, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre << " " << c.range << " " << c.level);
        EXPECT_EQ(effects::clipMap(c.centre, c.range, c.replacement)[size_t(c.level)], c.expected);
    }
}

TEST(ParallelRows, CoversEveryRowOnceAndRethrows)
{
    for (int rows : {0, 1, 7, 8, 9, 1000, 4001}) {
        SCOPED_TRACE(rows);
        std::vector<std::atomic<int>> hits(size_t(std::max(rows, 1)));
        effects::parallelRows(
            rows,
            [&](int y0, int y1) {
                // A nested job from inside a band must neither deadlock nor lose rows.
                effects::parallelRows(
                    2, [](int, int) {}, 1);
                for (int y = y0; y < y1; ++y)
                    ++hits[size_t(y)];
            },
            1);
        for (int y = 0; y < rows; ++y)
            ASSERT_EQ(hits[size_t(y)].load(), 1) << y;
    }
    EXPECT_THROW(effects::parallelRows(
                     100,
                     [](int y0, int) {
                         if (y0 > 50)
                             throw std::runtime_error("band failed");
                     },
                     1),
                 std::runtime_error);
}

TEST(ForEachIndex, RunsEveryIndexOnceOnAtMostItsThreadsAndRaisesTheLowestFailure)
{
    struct Case
    {
        int count, threads;
    };
    for (const Case c :
         {Case{0, 3}, Case{1, 3}, Case{3, 3}, Case{10, 3}, Case{10, 1}, Case{5, 0}}) {
        SCOPED_TRACE(testing::Message() << c.count << " on " << c.threads);
        std::vector<std::atomic<int>> hits(size_t(std::max(c.count, 1)));
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        effects::forEachIndex(c.count, c.threads, [&](int i) {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::yield();
            ++hits[size_t(i)];
            --running;
        });
        for (int i = 0; i < c.count; ++i)
            ASSERT_EQ(hits[size_t(i)].load(), 1) << i;
        EXPECT_LE(most.load(), std::max(1, c.threads));
    }

    // Every index still runs when some fail; the failure of the lowest index is the one raised.
    std::vector<std::atomic<int>> hits(8);
    try {
        effects::forEachIndex(8, 4, [&](int i) {
            ++hits[size_t(i)];
            if (i == 6 || i == 2 || i == 5)
                throw std::runtime_error(std::to_string(i));
        });
        ADD_FAILURE() << "nothing raised";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "2");
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(hits[size_t(i)].load(), 1) << i;
}

TEST(ForEachIndex, RunsAsManyAtOnceAsItHasThreads)
{
    // Each call waits until all four have started: fewer than four threads would never end.
    std::mutex mutex;
    std::condition_variable allStarted;
    int started = 0;
    bool together = true;
    effects::forEachIndex(4, 4, [&](int) {
        std::unique_lock lock(mutex);
        ++started;
        allStarted.notify_all();
        if (!allStarted.wait_for(lock, std::chrono::seconds(30), [&] { return started == 4; }))
            together = false;
    });
    EXPECT_TRUE(together);
}

// The second helper's start finds no memory while the first helper runs: the caller and the
// helper that runs take every index. The vector that held the running helper grew, threw and
// ended the program.
TEST(ForEachIndex, EveryIndexRunsWhenAHelperHasNoMemoryToStart)
{
    const std::thread::id caller = std::this_thread::get_id();
    const int before = threadrefusal::threadsStarted();
    std::atomic<bool> callerWorks{false};
    std::vector<std::atomic<int>> hits(6);
    {
        // Every allocation of the caller fails once a helper runs, until it works itself.
        const threadrefusal::Refusal refusal(
            [&] {
                return std::this_thread::get_id() == caller && !callerWorks.load() &&
                       threadrefusal::threadsStarted() > before;
            },
            threadrefusal::Failure::NoMemory);
        EXPECT_NO_THROW(effects::forEachIndex(6, 4, [&](int i) {
            if (std::this_thread::get_id() == caller)
                callerWorks = true;
            ++hits[size_t(i)];
        }));
        EXPECT_GT(refusal.refused(), 0);
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(hits[size_t(i)].load(), 1) << i;
}

// In a process of its own, whose pool no earlier row has given workers: 1,000 jobs while the
// system starts no thread, then the rows done and the hand-overs still queued on stderr.
void runJobsWithNoWorkerToStart()
{
    effects::setThreadCount(8);
    std::atomic<int> rows{0};
    const std::function<void(int, int)> count = [&](int y0, int y1) {
        rows += y1 - y0;
    };
    {
        const threadrefusal::Refusal refusal([] { return true; });
        for (int i = 0; i < 1000; ++i)
            effects::parallelRows(64, count, 1);
    }
    std::fprintf(stderr, "rows %d, queued %d\n", rows.load(), effects::queuedHandOvers());
    std::fflush(stderr);
    std::_Exit(0);
}

// With no worker the system will start, a job is handed to no one: the caller does every band,
// and nothing stays queued. A hand-over was queued for every wanted worker anyway and nothing
// took them: 7 more for good on every job, 25 MB after 100,000 jobs. Workers that earlier rows
// of this process started would take them and hide the fault, so the jobs run in a fresh
// process (started anew, not forked: a fork would keep the pool's list of workers without its
// threads).
TEST(ParallelRows, AJobWithNoWorkerToStartLeavesNothingQueued)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runJobsWithNoWorkerToStart(), testing::ExitedWithCode(0), "rows 64000, queued 0\n");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace

namespace {

TEST(PicturePool, AFreedLargePictureIsReusedByTheNextOfItsSize)
{
    effects::releasePooledPictures();
    const uchar *first = nullptr;
    {
        QImage picture = effects::uninitialisedPicture(2048, 1024);
        ASSERT_FALSE(picture.isNull());
        first = picture.constBits();
        EXPECT_EQ(reinterpret_cast<quintptr>(first) % (2u << 20), 0u) << "huge-page aligned";
        picture.fill(Qt::red);
        EXPECT_EQ(picture.constBits(), first) << "writable without a copy";
    }
    EXPECT_EQ(effects::pooledPictureBytes(), qsizetype(8) << 20);
    EXPECT_EQ(effects::pooledPictures(2048, 1024), 1);
    EXPECT_EQ(effects::pooledPictures(1024, 2048, QImage::Format_ARGB32), 1);
    EXPECT_EQ(effects::pooledPictures(1024, 1024), 0) << "another size";
    EXPECT_EQ(effects::pooledPictures(64, 64), 0) << "never pooled";
    const QImage other = effects::uninitialisedPicture(1024, 1024);
    EXPECT_NE(other.constBits(), first) << "another size takes a block of its own";
    const QImage again = effects::uninitialisedPicture(1024, 2048, QImage::Format_ARGB32);
    EXPECT_EQ(again.constBits(), first) << "same bytes, another shape";
    EXPECT_EQ(again.bytesPerLine(), 1024 * 4);
    EXPECT_EQ(effects::pooledPictureBytes(), 0);

    // Small pictures are left to QImage; empty sizes give null.
    effects::uninitialisedPicture(64, 64);
    EXPECT_EQ(effects::pooledPictureBytes(), 0);
    EXPECT_TRUE(effects::uninitialisedPicture(0, 100).isNull());
    effects::releasePooledPictures();
}

TEST(PicturePool, KeepsNoMoreThanItsCap)
{
    effects::releasePooledPictures();
    {
        // Three blocks of 100 MB: the third freed pushes out the first.
        std::vector<QImage> pictures;
        for (int i = 0; i < 3; ++i)
            pictures.push_back(effects::uninitialisedPicture(5120, 5120));
    }
    EXPECT_LE(effects::pooledPictureBytes(), effects::kPoolBytes);
    EXPECT_EQ(effects::pooledPictureBytes(), qsizetype(200) << 20);
    effects::releasePooledPictures();
    EXPECT_EQ(effects::pooledPictureBytes(), 0);
}

} // namespace
