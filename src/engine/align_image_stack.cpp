#include "align_image_stack.h"

#include "effects/parallelrows.h"
#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "framework/guard.h"
#include "framework/localized.h"
#include "framework/nilcheck.h"
#include "framework/quitrequest.h"
#include "framework/systemlog.h"
#include "imaging/cgcontext.h"
#include "imaging/cgimage.h"
#include "imaging/cgimagedestination.h"
#include "imaging/cgimagesource.h"
#include "imaging/coregraphics.h"
#include "imaging/imagetransforms.h"
#include "imaging/tiffencoder.h"
#include "platform/cleanonquit.h"
#include "platform/folderitemextensions.h"
#include "platform/respondershell.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSemaphore>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <exception>
#include <new>
#include <thread>
#include <vector>

namespace {

const QString kEndOfLine = QStringLiteral("\n");
const QString kTiffType = QStringLiteral("public.tiff");

// Thrown when an event handler raised: the run ends without further events.
struct HandlerFailed
{
};

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Photos written or read at the same time. Each takes about 0.6 GB at 24 MP while it is written;
// three at a time bring the work around the tool to about an eighth of the tool's own time.
constexpr int kParallelPhotos = 3;

// Calls work(i) for every photo, kParallelPhotos at a time at most; see effects::forEachIndex.
void forEachPhoto(int count, const std::function<void(int)> &work)
{
    effects::forEachIndex(count, std::min(kParallelPhotos, effects::usableCores()), [&](int i) {
        work(i);
        std::this_thread::yield();
    });
}

// How long a tool ended by SIGINT, SIGTERM or SIGHUP waits for the quit the same signal brings to
// this process. The handler that asks for it needs no more than a thread of ours to be scheduled:
// milliseconds, a few tens on a machine whose every core is busy. Two seconds leaves a margin of
// a hundredfold and more, and delays the report of a tool killed alone (by someone else, with no
// quit following) by no more than a moment beside the run it ended.
constexpr std::chrono::milliseconds kQuitAfterToolSignal{2000};

// Starts the thread; false when the system could not (QThread::start only warns then, and the
// thread is neither running nor finished).
bool startedThread(QThread &thread)
{
    thread.start();
    return thread.isRunning() || thread.isFinished();
}

} // namespace

align_image_stack::align_image_stack(QObject *parent)
    : QThread(parent)
{
    // The cancel keys are watched on the GUI thread, where the owner lives.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        app->installEventFilter(this);
}

align_image_stack::~align_image_stack()
{
    m_destroying = true;
    cancel();
    wait();
    if (m_checker)
        m_checker->wait();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

#define GLARVIN_ALIGN_TEXT(name, english)                                                          \
    GLARVIN_LOCALIZED_TEXT(align_image_stack, "align_image_stack", name, english)

GLARVIN_ALIGN_TEXT(kPreparingToAlignImages, QStringLiteral("Preparing to Align Images..."))
GLARVIN_ALIGN_TEXT(kAligningImagesThisMayTakeAShortWhile,
                   QStringLiteral("Aligning Images, this may take a short while..."))
GLARVIN_ALIGN_TEXT(kCleaningUp, QStringLiteral("Cleaning up..."))
GLARVIN_ALIGN_TEXT(kErrorMessage,
                   QStringLiteral("Image alignment failed, AIS died with the following error.\r"
                                  "<error>"))

#undef GLARVIN_ALIGN_TEXT

QString align_image_stack::fileName(int index)
{
    return QStringLiteral("image%1.tif").arg(index, 4, 10, QLatin1Char('0'));
}

void align_image_stack::setPlaces(const AISPlaces &places)
{
    m_places = places;
}

void align_image_stack::cancel()
{
    // Only a run in progress (from start() on) or a check in the background is cancelled; each
    // clears the flag when it ends.
    if (isRunning() || m_checking) {
        m_cancel = true;
        // A run waiting for a quit after its tool was signalled stops waiting.
        framework::wakeQuitWaits();
    }
}

AISDelivery align_image_stack::delivery()
{
    // Delivery may run on the run's thread or the checker's: its dialogs go to this object's
    // thread, and a cancel stops its unzip.
    return AISDelivery(
        m_places ? *m_places : AISPlaces::ofApplication(),
        [this](const MessageDialog &dialog) {
            DialogButton answer =
                dialog.cancelVisible ? DialogButton::Cancel : dialog.defaultButton;
            onOwnerThread([&] { answer = ShowMessageDialog(dialog); });
            return answer;
        },
        [this] { return m_cancel.load(); });
}

QString align_image_stack::Path()
{
    return delivery().Path();
}

bool align_image_stack::Deliver()
{
    return delivery().Deliver();
}

bool align_image_stack::Check()
{
    return delivery().Check();
}

bool align_image_stack::CheckInBackground(std::function<void(bool present)> done)
{
    if (m_checking || isRunning())
        return false;
    if (m_checker)
        m_checker->wait();
    m_checking = true;
    auto present = std::make_shared<std::atomic<bool>>(false);
    const auto finish = [this, present, done = std::move(done)] {
        const bool stopped = m_cancel.exchange(false);
        m_checking = false;
        guarded([&] { done(*present && !stopped); });
    };
    // An exception of the check goes to the unhandled-exception report; done then gets false.
    try {
        m_checker.reset(QThread::create([this, present] { guarded([&] { *present = Check(); }); }));
    } catch (const std::bad_alloc &) {
        m_checker.reset(); // no memory for the thread's object: as a thread that does not start
    }
    // Queued to this object: dropped with it when it is destroyed before the check ends.
    if (m_checker)
        connect(m_checker.get(), &QThread::finished, this, finish, Qt::QueuedConnection);
    if (!m_checker || !startedThread(*m_checker)) {
        // No thread: the check runs here, and done still comes from the event loop.
        m_checker.reset();
        guarded([&] { *present = Check(); });
        QMetaObject::invokeMethod(this, finish, Qt::QueuedConnection);
    }
    return true;
}

bool align_image_stack::startRun()
{
    return startedThread(*this);
}

void align_image_stack::Uninstall()
{
    delivery().Uninstall();
}

bool align_image_stack::onOwnerThread(const std::function<void()> &fn)
{
    if (QThread::currentThread() == thread())
        return guarded(fn);
    struct Call
    {
        QSemaphore done;
        bool ok = false;
    };
    auto call = std::make_shared<Call>();
    // The function is read only while this thread waits below; once the object is being destroyed
    // its pending calls are discarded with it, so none runs after the wait has been given up.
    QMetaObject::invokeMethod(
        this,
        [call, &fn] {
            call->ok = guarded(fn);
            call->done.release();
        },
        Qt::QueuedConnection);
    while (!call->done.tryAcquire(1, 20)) {
        if (m_destroying)
            return false;
    }
    return call->ok;
}

bool align_image_stack::eventFilter(QObject *watched, QEvent *event)
{
    if (m_toolRunning && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape ||
            (key->key() == Qt::Key_Period && key->modifiers().testFlag(Qt::ControlModifier))) {
            cancel();
            return true;
        }
    }
    return QThread::eventFilter(watched, event);
}

bool align_image_stack::runTool(const QString &tool, const QStringList &arguments, QString *output)
{
    responderShell shell;
    shell.setCancelTest([this] { return m_cancel.load(); });
    m_toolRunning = true;
    shell.ExecuteAndWait(tool, arguments);
    m_toolRunning = false;
    if (shell.isRunning())
        shell.Kill();
    *output = shell.Result();
    const int endedBy = shell.EndingSignal();
    if (endedBy == 0) {
        DebugLog(QStringLiteral("align_image_stack ended with exit code %1").arg(shell.ExitCode()));
        return shell.Aborted;
    }
    DebugLog(QStringLiteral("align_image_stack ended by signal %1").arg(endedBy));
    // Stopped, not failed, when the program is stopping too: by its own cancel, or in a quit.
    // Ctrl+C in a terminal signals the whole process group, so the tool can die of it before the
    // quit has cancelled the run, and even before this process's handler of the same signal has
    // run: a signal of a quit waits for the quit it brings. The program itself stops the tool only
    // with SIGKILL.
    if (shell.Aborted || m_cancel)
        return true;
    if (endedBy != SIGINT && endedBy != SIGTERM && endedBy != SIGHUP)
        return framework::quitRequested();
    return framework::waitForQuitRequest(kQuitAfterToolSignal,
                                         [this] { return m_cancel.load(); }) ||
           m_cancel;
}

QList<bool> align_image_stack::exportPhotos(const CGImageList &images,
                                            const std::shared_ptr<FolderItem> &folder)
{
    // One slot per photo, each written by the thread that exports that photo.
    std::vector<char> written(size_t(images.size()), 0);
    forEachPhoto(int(images.size()), [&](int i) {
        if (m_cancel)
            return;
        const std::shared_ptr<FolderItem> file = folder->TrueChild(fileName(i));
        const std::shared_ptr<CGImage> &photo = images[i];
        if (photo && exportOpaquePhoto(*photo, *file, i)) {
            written[size_t(i)] = 1;
            return;
        }
        const int width = photo ? photo->Width() : 0;
        const int height = photo ? photo->Height() : 0;
        DebugLog(QStringLiteral("About to create CGContext for image %1 %2 x %3")
                     .arg(i)
                     .arg(width)
                     .arg(height));
        std::shared_ptr<CGContext> context =
            width > 0 && height > 0
                ? CGContext::CreateWithWidthHeightAlpha(width, height, false, -1)
                : nullptr;
        if (!context) {
            DebugLog(QStringLiteral("Context not created."));
            return;
        }
        DebugLog(QStringLiteral("Context created, drawing image."));
        context->DrawImage(photo, CoreGraphics::CGRectMake(0, 0, float(width), float(height)));
        DebugLog(QStringLiteral("Getting image from context."));
        const std::shared_ptr<CGImage> flat = context->CreateCGImage(nullptr);
        context->Close();
        context.reset();
        if (!flat) {
            DebugLog(QStringLiteral("Getting image failed."));
            return;
        }
        DebugLog(QStringLiteral("Saving image to disk"));
        flat->Properties = nullptr;
        CGImageDestination destination;
        destination.Add(flat);
        if (!destination.Save(file, kTiffType, 1.0f))
            throw IOException(QStringLiteral("Photo %1 could not be written for alignment to "
                                             "“%2”: %3")
                                  .arg(i + 1)
                                  .arg(file->NativePath(), destination.Error));
        written[size_t(i)] = 1;
    });
    return QList<bool>(written.cbegin(), written.cend());
}

bool align_image_stack::exportOpaquePhoto(const CGImage &photo, const FolderItem &file, int index)
{
    // Drawing an opaque photo into the opaque 16-bit context only widens 8-bit levels (v to 257 v),
    // which the encoder does a band of rows at a time: the same file without a full-size context,
    // copy or encoded file in memory, and without waiting for the disk (a work file).
    const QImage picture = photo.PictureValue();
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_RGBX64)
        return false;
    DebugLog(QStringLiteral("Saving opaque image %1 %2 x %3 to disk")
                 .arg(index)
                 .arg(picture.width())
                 .arg(picture.height()));
    tiffencoder::Options options;
    options.bitsPerSample = imaging::kDefaultBitsPerComponent;
    const framework::Status written = tiffencoder::writeFile(picture, file.NativePath(), options);
    if (!written)
        throw IOException(QStringLiteral("Photo %1 could not be written for alignment to "
                                         "“%2”: %3")
                              .arg(index + 1)
                              .arg(file.NativePath(), written.cause()));
    return true;
}

CGImageList align_image_stack::readOutputs(const std::shared_ptr<FolderItem> &folder, int count)
{
    std::vector<std::shared_ptr<CGImage>> aligned(size_t(std::max(count, 0)));
    forEachPhoto(count, [&](int k) {
        const std::shared_ptr<FolderItem> file = folder->TrueChild(fileName(k));
        if (!file->Exists())
            return;
        const std::shared_ptr<CGImageSource> source = CGImageSource::CreateWithFile(file);
        if (source && source->Count() > 0)
            aligned[size_t(k)] = source->Image(0);
    });
    return CGImageList(aligned.cbegin(), aligned.cend());
}

void align_image_stack::emitAndWait(const std::function<void()> &emitEvent)
{
    if (!onOwnerThread(emitEvent))
        throw HandlerFailed();
}

std::shared_ptr<FolderItem> align_image_stack::newWorkFolder(const QString &name)
{
    const std::shared_ptr<FolderItem> folder = CleanOnQuit::Child(name);
    if (!checked(folder).CreateAsFolder())
        throw IOException(
            QStringLiteral("Cannot create the folder “%1”.").arg(folder->NativePath()),
            folder->LastErrorCode());
    return folder;
}

void align_image_stack::run()
{
    try {
        CGImageList images;
        emitAndWait([&] { emit Started(&images); });
        emitAndWait([&] { emit UpdateProgress(kPreparingToAlignImages()); });
        if (const std::optional<RuntimeException> failure = alignReportingFailure(images)) {
            images.clear();
            emitAndWait([&] { emit HandleError(*failure); });
        }
        emitAndWait([&] {
            emit Completed(images);
            MyProgressWindow = nullptr;
        });
    } catch (const HandlerFailed &) {
    }
    // Cleared at the end rather than the start: a cancel made between start() and this thread
    // reaching run() belongs to this run.
    m_cancel = false;
}

std::optional<RuntimeException> align_image_stack::alignReportingFailure(CGImageList &images)
{
    try {
        if (Check()) {
            if (!images.isEmpty())
                align(images);
        } else if (m_cancel) {
            // Cancelled while the tool was being delivered: the run ends as any cancelled one.
            emitAndWait([&] { emit UpdateProgress(kCleaningUp()); });
            images.clear();
        }
        return std::nullopt;
    } catch (const RuntimeException &error) {
        return error;
    } catch (const std::exception &error) {
        // Out of memory with large photos, for one: reported like any other failure.
        return RuntimeException(QString::fromLocal8Bit(error.what()));
    }
}

void align_image_stack::align(CGImageList &images)
{
    const std::shared_ptr<FolderItem> input = newWorkFolder(QStringLiteral("unalignedImages"));
    const QList<bool> written = exportPhotos(images, input);
    // Output k of the tool belongs to the k-th photo written, which is not photo k when an
    // earlier photo could not be written.
    QList<int> exported;
    for (int i = 0; i < written.size(); ++i) {
        if (written[i])
            exported.append(i);
    }
    if (m_cancel) {
        emitAndWait([&] { emit UpdateProgress(kCleaningUp()); });
        images.clear();
        return;
    }

    const std::shared_ptr<FolderItem> output = newWorkFolder(QStringLiteral("alignedImages"));
    emitAndWait([&] { emit UpdateProgress(kAligningImagesThisMayTakeAShortWhile()); });
    const bool aborted = alignFiles(input, exported, output, int(images.size()));
    emitAndWait([&] { emit UpdateProgress(kCleaningUp()); });
    if (aborted) {
        images.clear();
        return;
    }

    const CGImageList aligned = readOutputs(output, int(exported.size()));
    for (int k = 0; k < exported.size(); ++k) {
        if (aligned[k])
            images[exported[k]] = aligned[k];
    }
}

bool align_image_stack::alignFiles(const std::shared_ptr<FolderItem> &input,
                                   const QList<int> &photos,
                                   const std::shared_ptr<FolderItem> &output, int photoCount)
{
    QStringList inputs;
    for (int i : photos)
        inputs.append(FolderItemExtensions::POSIXPath(input->TrueChild(fileName(i))));
    const QString tool = Path();
    const QString prefix = FolderItemExtensions::POSIXPath(output) + QStringLiteral("/image");

    QString toolOutput;
    const bool aborted =
        runTool(tool, QStringList{QStringLiteral("-a"), prefix} + inputs, &toolOutput);
    // The tool exits with 0 also when it wrote nothing: its first output is the test of success.
    if (aborted || output->TrueChild(fileName(0))->Exists())
        return aborted;

    QStringList quotedInputs;
    for (const QString &path : std::as_const(inputs))
        quotedInputs.append(quoted(path));
    // Shown in the failure message only; the tool got the argument list.
    const QString command = quoted(tool) + QStringLiteral(" -a ") + quoted(prefix) +
                            QLatin1Char(' ') + quotedInputs.join(QLatin1Char(' '));
    const QString error = toolOutput + kEndOfLine + QStringLiteral("file count: ") +
                          QString::number(photoCount) + kEndOfLine + QStringLiteral("Command: ") +
                          command;
    throw RuntimeException(ReplaceAll(kErrorMessage(), QStringLiteral("<error>"), error));
}
