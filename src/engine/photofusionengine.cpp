#include "photofusionengine.h"

#include "compositing.h"
#include "renderprogress.h"

#include "effects/blendeffect.h"
#include "effects/picturebuffer.h"
#include "effects/pixelmath.h"
#include "effects/scaleeffect.h"
#include "framework/exceptions.h"
#include "framework/guard.h"
#include "framework/localized.h"
#include "framework/nilcheck.h"
#include "framework/threadstart.h"
#include "imaging/cgimage.h"

#include <QMetaMethod>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

const char *const kProcessing = "Processing...";
const char *const kOutOfMemory = "There is not enough memory to render the picture.";
const char *const kNoThread = "A thread to render the picture could not be started: the system "
                              "allows this program no more threads, or has no room for another.";

// The stages Preview blends for a Strength and the opacity of the upper one. The final render
// uses the same ranges, so the preview shows what a save writes.
struct StagePair
{
    int lower, upper;
    double opacity;
};

StagePair stagePair(double strength)
{
    if (strength <= 1.0)
        return {0, 1, strength};
    if (strength <= 2.0)
        return {1, 2, strength - 1.0};
    return {2, 3, strength - 2.0};
}

QString &systemRoot()
{
    static QString s_root = QStringLiteral("/");
    return s_root;
}

QString memoryText(qint64 bytes)
{
    return bytes >= 1000 * 1000 * 1000
               ? QStringLiteral("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 1)
               : QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
}

RuntimeException asRuntimeException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RuntimeException &e) {
        return e;
    } catch (const std::bad_alloc &) {
        return RuntimeException(QString::fromLatin1(kOutOfMemory));
    } catch (const std::exception &e) {
        return RuntimeException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return RuntimeException(QStringLiteral("Unknown exception"));
    }
}

// Why the render's thread did not start, in the user's words: no memory for its state, or no
// thread the system would start (a limit on tasks, no room for its stack).
RuntimeException noRenderThread(std::exception_ptr why)
{
    try {
        std::rethrow_exception(why);
    } catch (const std::bad_alloc &) {
        return RuntimeException(QString::fromLatin1(kOutOfMemory));
    } catch (...) {
        return RuntimeException(QString::fromLatin1(kNoThread));
    }
}

} // namespace

PhotoFusionEngine::PhotoFusionEngine(QObject *parent)
    : QObject(parent)
{}

PhotoFusionEngine::~PhotoFusionEngine()
{
    Kill();
}

void PhotoFusionEngine::checkIndex(qint32 index) const
{
    if (index < 0 || size_t(index) >= Image.size())
        throw OutOfBoundsException(
            QStringLiteral("Index %1 is outside 0 to %2").arg(index).arg(qint32(Image.size()) - 1));
}

bool PhotoFusionEngine::Add(const std::shared_ptr<CGImage> &image)
{
    LastError = kNoError;
    const CGImage &added = checked(image);
    if (!Image.empty() &&
        (added.Width() != Image.front()->Width() || added.Height() != Image.front()->Height())) {
        LastError = kSizeMismatch;
        return false;
    }
    if (!added.Handle())
        return false;
    Image.push_back(image);
    m_previewToneMapping.clearMask();
    return true;
}

void PhotoFusionEngine::Remove(qint32 index)
{
    checkIndex(index);
    Image.erase(Image.begin() + index);
    if (Image.empty())
        clearStages();
    m_previewToneMapping.clearMask();
}

qint32 PhotoFusionEngine::Count() const
{
    return qint32(Image.size()) - 1;
}

std::shared_ptr<CGImage> PhotoFusionEngine::Item(qint32 index) const
{
    checkIndex(index);
    return Image[size_t(index)];
}

void PhotoFusionEngine::setItem(qint32 index, const std::shared_ptr<CGImage> &image)
{
    checkIndex(index);
    checked(image);
    Image[size_t(index)] = image;
    m_previewToneMapping.clearMask();
}

void PhotoFusionEngine::DeleteAllImages()
{
    while (!Image.empty())
        Image.pop_back();
    clearStages();
    m_previewToneMapping.clearMask();
    m_previewSources.clear();
}

void PhotoFusionEngine::clearStages()
{
    for (QImage &stage : iPreview)
        stage = QImage();
}

qint32 PhotoFusionEngine::Width() const
{
    return Item(0)->Width();
}

qint32 PhotoFusionEngine::Height() const
{
    return Item(0)->Height();
}

qint32 PhotoFusionEngine::Orientation() const
{
    return Item(0)->Orientation();
}

QImage PhotoFusionEngine::previewSource(const std::shared_ptr<CGImage> &image, int width,
                                        int height)
{
    const QImage picture = checked(image).PictureValue();
    if (picture.size() == QSize(width, height))
        return picture;
    for (const PreviewSource &cached : m_previewSources)
        if (cached.image == image && cached.scaled.size() == QSize(width, height))
            return cached.scaled;
    const QImage scaled = ScaleEffect::BilinearScale(picture, width, height);
    m_previewSources.push_back({image, scaled});
    return scaled;
}

QImage PhotoFusionEngine::Combine(const std::vector<std::shared_ptr<CGImage>> &images, qint32 width,
                                  qint32 height)
{
    if (images.empty())
        return QImage();
    std::vector<QImage> pictures;
    pictures.reserve(images.size());
    for (const std::shared_ptr<CGImage> &image : images)
        pictures.push_back(previewSource(image, width, height));
    return combinePictures(pictures, width, height);
}

void PhotoFusionEngine::CreatePreview(qint32 maxWidth, qint32 maxHeight)
{
    if (Image.empty()) {
        LastError = kNoImages;
        return;
    }
    LastError = kNoError;
    if (maxWidth <= 0 || maxHeight <= 0)
        return;
    const double w = Image.front()->Width();
    const double h = Image.front()->Height();
    if (w <= 0 || h <= 0)
        return;
    double scale = maxWidth / w;
    if (maxHeight < scale * h)
        scale = maxHeight / h;
    const int previewWidth = std::max(1, int(std::lround(w * scale)));
    const int previewHeight = std::max(1, int(std::lround(scale * h)));

    // Only copies of the exposures now in the list, at this size, are of any more use: a copy of a
    // removed or replaced photo would keep that photo alive.
    std::vector<PreviewSource> kept;
    for (const std::shared_ptr<CGImage> &image : Image) {
        for (PreviewSource &cached : m_previewSources) {
            if (cached.image == image &&
                cached.scaled.size() == QSize(previewWidth, previewHeight)) {
                kept.push_back(std::move(cached));
                cached = PreviewSource();
                break;
            }
        }
    }
    m_previewSources = std::move(kept);

    iPreview[0] = Combine(Image, previewWidth, previewHeight);
    const ToneMapping::Stages stages = m_previewToneMapping.PreviewStages(iPreview[0], int(w));
    iPreview[1] = stages.p;
    iPreview[2] = stages.q;
    iPreview[3] = stages.r;
}

QImage PhotoFusionEngine::Preview() const
{
    const StagePair pair = stagePair(ToneMapping::effectiveStrength(double(mStrength)));
    BlendEffect blender;
    blender.BlendMode = effects::kBlendNormal;
    return blender.Apply(iPreview[size_t(pair.lower)], iPreview[size_t(pair.upper)], pair.opacity);
}

QImage PhotoFusionEngine::previewStage(int index) const
{
    return index >= 0 && index < int(iPreview.size()) ? iPreview[size_t(index)] : QImage();
}

// The one text of the engine is looked up under the window commands' key (constants.toneMapping),
// which translations already carry; the engine cannot reach that table, so it is spelled out here.
QString PhotoFusionEngine::kToneMapping(const QString &language)
{
    return Localized("constants.toneMapping", QStringLiteral("Tone Mapping..."), language);
}

QString PhotoFusionEngine::memoryRefusal(double strength, double receiverBytesPerPixel,
                                         double receiverAddressBytesPerPixel) const
{
    if (Image.empty())
        return QString();
    const qint32 width = Image.front()->Width();
    const qint32 height = Image.front()->Height();
    const int pooled = effects::pooledPictures(width, height);
    const qint64 needed = renderMemory(width, height, strength, receiverBytesPerPixel, pooled);
    // The pictures are mapped as they are held; what the receiver maps is its own figure.
    const qint64 space =
        renderMemory(width, height, strength, receiverAddressBytesPerPixel, pooled);
    const memoryheadroom::Headroom available = availableMemory();
    const auto text = [&](const QString &pattern, qint64 need, qint64 room) {
        return pattern.arg(width).arg(height).arg(memoryText(need), memoryText(room));
    };
    // Closing other programs does not help where the program's own limit is what is short.
    if (available.bytes >= 0 && needed > available.bytes)
        return text(available.byGroupLimit
                        ? QStringLiteral("Rendering this HDR of %1 x %2 pixels needs about %3 of "
                                         "memory, but the memory limit this program runs under "
                                         "leaves it only %4. Use smaller photos, or run the "
                                         "program with a higher memory limit.")
                        : QStringLiteral("Rendering this HDR of %1 x %2 pixels needs about %3 of "
                                         "memory, but the computer has only %4 available. Close "
                                         "other programs, or use smaller photos."),
                    needed,
                    available.bytes);
    if (available.addressSpace >= 0 && space > available.addressSpace)
        return text(QStringLiteral("Rendering this HDR of %1 x %2 pixels needs about %3 of "
                                   "address space, but the address-space limit this program runs "
                                   "under (ulimit -v) leaves it only %4. Use smaller photos, or "
                                   "run the program with a higher limit."),
                    space,
                    available.addressSpace);
    return QString();
}

void PhotoFusionEngine::Process(double receiverBytesPerPixel, double receiverAddressBytesPerPixel)
{
    if (m_running.load())
        return;
    if (m_worker.joinable())
        m_worker.join();
    const double strength = double(mStrength);
    const std::shared_ptr<RenderProgress> reporter = RenderProgress::installed();
    if (reporter)
        reporter->begin(QString::fromLatin1(kProcessing), ToneMapping::finalSteps(strength));
    if (!isSignalConnected(QMetaMethod::fromSignal(&PhotoFusionEngine::ProcessingComplete))) {
        // Nobody would close the progress display: close it here rather than leave the window
        // blocked.
        if (reporter)
            reporter->close();
        return;
    }
    // Refused before it starts rather than run into swapping for minutes (or be killed) half way.
    if (const QString refusal =
            memoryRefusal(strength, receiverBytesPerPixel, receiverAddressBytesPerPixel);
        !refusal.isEmpty()) {
        failLater(RuntimeException(refusal));
        return;
    }
    // The snapshot: images are immutable and shared, so the render reads them while the list
    // changes.
    std::vector<QImage> pictures;
    pictures.reserve(Image.size());
    for (const std::shared_ptr<CGImage> &image : Image)
        pictures.push_back(image->PictureValue());
    QString stepText = kToneMapping();
    m_cancel = false;
    m_running = true;
    if (const std::exception_ptr noThread = framework::startThread(m_worker,
                                                                   &PhotoFusionEngine::render,
                                                                   this,
                                                                   std::move(pictures),
                                                                   strength,
                                                                   reporter,
                                                                   std::move(stepText),
                                                                   ++m_generation)) {
        // Reported as a render that fails, never a render that is waited for and never comes.
        m_running = false;
        failLater(noRenderThread(noThread));
    }
}

void PhotoFusionEngine::failLater(const RuntimeException &failure)
{
    QMetaObject::invokeMethod(
        this,
        [this, failure, generation = ++m_generation] {
            if (generation == m_generation)
                deliverFailure(std::make_exception_ptr(failure));
        },
        Qt::QueuedConnection);
}

void PhotoFusionEngine::render(std::vector<QImage> pictures, double strength,
                               std::shared_ptr<RenderProgress> reporter, QString stepText,
                               quint64 generation)
{
    QImage result;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        if (pictures.empty())
            throw OutOfBoundsException(QStringLiteral("There are no images to render"));
        const int width = pictures.front().width();
        const int height = pictures.front().height();
        QImage combined = combinePictures(pictures, width, height);
        pictures.clear();
        ToneMapping toneMapping;
        toneMapping.setCancelFlag(&m_cancel);
        if (reporter)
            toneMapping.setProgressStep([&] { reporter->advance(stepText); });
        result = toneMapping.PostProcess(std::move(combined), strength, width);
        if (result.isNull())
            throw NilObjectException(QStringLiteral("The render made no picture"));
    } catch (const ToneMappingCancelled &) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    m_running = false;
    if (cancelled)
        return;
    if (failure) {
        QMetaObject::invokeMethod(
            this,
            [this, failure, generation] {
                if (generation == m_generation)
                    deliverFailure(failure);
            },
            Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, result, generation] {
            if (generation == m_generation)
                guarded([&] { emit ProcessingComplete(result); });
        },
        Qt::QueuedConnection);
}

// What a save holds at its peak beyond the exposures, by what is alive then:
//   the render: its 32-bit pictures, each in whole 2 MB blocks of the picture pool (one up to
//   Strength 1, where every stage works in the composite's pixels; two above, where the next stage
//   is made beside the one it reads), and the reduced planes its tone masks are gathered in (at
//   most 0.04 bytes a pixel up to Strength 1, 0.28 up to 2 and 0.56 above, by the blur sizes);
//   then the write: the finished picture, the stage freed at the end when the pool keeps it (one
//   of kPoolBytes or less) and what the receiver holds beside the picture.
// Measured on a 14000 x 14000 photo in a memory group: 4.5 bytes a pixel at Strength 1 saved as
// JPEG, 8.6 at Strength 2.5; the figure is the larger phase plus a margin of a tenth and 32 MB for
// the costs that do not grow with the picture (the workers' rows, the encoders' state), so that a
// save that fits is not refused and one that is refused would not have fitted.
// Blocks of the picture's size that the pool already holds (the last save's) are memory the process
// has: the pictures of each phase take them before any new memory, so they are not needed again.
qint64 PhotoFusionEngine::renderMemory(qint32 width, qint32 height, double strength,
                                       double receiverBytesPerPixel, int pooledPictures)
{
    constexpr qint64 kBlock = qint64(2) << 20;
    constexpr qint64 kFixedCosts = qint64(32) << 20;
    constexpr double kMargin = 1.1;
    const qint64 pixels = qint64(std::max(width, 0)) * std::max(height, 0);
    if (pixels == 0)
        return 0;
    const qint64 picture = (pixels * 4 + kBlock - 1) / kBlock * kBlock;
    strength = ToneMapping::effectiveStrength(strength);
    const double maskPlanes = strength <= 1.0 ? 0.04 : strength <= 2.0 ? 0.28 : 0.56;
    const auto newPictures = [&](int pictures) {
        return double(std::max(pictures - std::max(pooledPictures, 0), 0) * picture);
    };
    const double render = newPictures(strength <= 1.0 ? 1 : 2) + maskPlanes * double(pixels);
    const double write = newPictures(strength > 1.0 && picture <= effects::kPoolBytes ? 2 : 1) +
                         receiverBytesPerPixel * double(pixels);
    return qint64(std::max(render, write) * kMargin) + kFixedCosts;
}

memoryheadroom::Headroom PhotoFusionEngine::availableMemory()
{
    return memoryheadroom::available(systemRoot());
}

void PhotoFusionEngine::setSystemRootForTesting(const QString &root)
{
    systemRoot() = root.isEmpty() ? QStringLiteral("/") : root;
}

void PhotoFusionEngine::deliverFailure(std::exception_ptr error)
{
    const RuntimeException failure = asRuntimeException(error);
    if (isSignalConnected(QMetaMethod::fromSignal(&PhotoFusionEngine::ProcessingFailed))) {
        guarded([&] { emit ProcessingFailed(failure); });
        return;
    }
    if (const std::shared_ptr<RenderProgress> reporter = RenderProgress::installed())
        reporter->close();
    framework::reportException(std::make_exception_ptr(failure));
}

void PhotoFusionEngine::Kill()
{
    ++m_generation;
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
    m_running = false;
}
