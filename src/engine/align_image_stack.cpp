#include "align_image_stack.h"

#include "app/cleanonquit.h"
#include "app/respondershell.h"
#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "framework/guard.h"
#include "framework/localized.h"
#include "framework/nilcheck.h"
#include "framework/systemlog.h"
#include "imaging/cgcontext.h"
#include "imaging/cgimage.h"
#include "imaging/cgimagedestination.h"
#include "imaging/cgimagesource.h"
#include "imaging/coregraphics.h"
#include "platform/folderitemextensions.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QSemaphore>

#include <thread>

namespace {

const QString kEndOfLine = QStringLiteral("\n");
const QString kTiffType = QStringLiteral("public.tiff");

// Thrown when an event handler raised: the run ends without further events.
struct HandlerFailed
{};

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

align_image_stack::align_image_stack(QObject *parent) : QThread(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

align_image_stack::~align_image_stack()
{
    m_destroying = true;
    cancel();
    wait();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

QString align_image_stack::kPreparingToAlignImages(const QString &language)
{
    return Localized("align_image_stack.kPreparingToAlignImages",
                     QStringLiteral("Preparing to Align Images..."), language);
}

QString align_image_stack::kAligningImagesThisMayTakeAShortWhile(const QString &language)
{
    return Localized("align_image_stack.kAligningImagesThisMayTakeAShortWhile",
                     QStringLiteral("Aligning Images, this may take a short while..."), language);
}

QString align_image_stack::kCleaningUp(const QString &language)
{
    return Localized("align_image_stack.kCleaningUp", QStringLiteral("Cleaning up..."), language);
}

QString align_image_stack::kErrorMessage(const QString &language)
{
    return Localized("align_image_stack.kErrorMessage",
                     QStringLiteral("Image alignment failed, AIS died with the following error.")
                         + QChar(13) + QStringLiteral("<error>"),
                     language);
}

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
    m_cancel = true;
}

AISDelivery align_image_stack::delivery()
{
    // Delivery may run on the run's thread: its dialogs go to this object's thread.
    return AISDelivery(m_places ? *m_places : AISPlaces::ofApplication(),
                       [this](const MessageDialog &dialog) {
                           DialogButton answer = dialog.cancelVisible ? DialogButton::Cancel
                                                                      : dialog.defaultButton;
                           onOwnerThread([&] { answer = ShowMessageDialog(dialog); });
                           return answer;
                       });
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
        if (key->key() == Qt::Key_Escape
            || (key->key() == Qt::Key_Period && key->modifiers().testFlag(Qt::ControlModifier))) {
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
    DebugLog(QStringLiteral("align_image_stack ended with exit code %1").arg(shell.ExitCode()));
    return shell.Aborted;
}

void align_image_stack::run()
{
    m_cancel = false;
    const auto raise = [this](const std::function<void()> &fn) {
        if (!onOwnerThread(fn))
            throw HandlerFailed();
    };

    try {
        CGImageList images;
        raise([&] { emit Started(&images); });
        raise([&] { emit UpdateProgress(kPreparingToAlignImages()); });

        std::optional<RuntimeException> failure;
        try {
            if (Check() && !images.isEmpty()) {
                const std::shared_ptr<FolderItem> input = CleanOnQuit::Child(
                    QStringLiteral("unalignedImages"));
                if (!checked(input).CreateAsFolder())
                    throw IOException(QStringLiteral("Cannot create the folder “%1”.")
                                          .arg(input->NativePath()),
                                      input->LastErrorCode());
                const int n = int(images.size()) - 1;

                // Output k of the tool belongs to the k-th photo written, which is not photo k
                // when an earlier photo could not be written.
                QStringList inputs;
                QList<int> exported;
                bool cancelled = false;
                for (int i = 0; i <= n; ++i) {
                    if (m_cancel) {
                        cancelled = true;
                        break;
                    }
                    const std::shared_ptr<FolderItem> file = input->TrueChild(fileName(i));
                    const std::shared_ptr<CGImage> &photo = images[i];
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
                        continue;
                    }
                    DebugLog(QStringLiteral("Context created, drawing image."));
                    context->DrawImage(photo, CoreGraphics::CGRectMake(0, 0, float(width), float(height)));
                    DebugLog(QStringLiteral("Getting image from context."));
                    const std::shared_ptr<CGImage> flat = context->CreateCGImage(nullptr);
                    context->Close();
                    context.reset();
                    if (!flat) {
                        DebugLog(QStringLiteral("Getting image failed."));
                        continue;
                    }
                    DebugLog(QStringLiteral("Saving image to disk"));
                    flat->Properties = nullptr;
                    CGImageDestination destination;
                    destination.Add(flat);
                    if (!destination.Save(file, kTiffType, 1.0f))
                        throw IOException(QStringLiteral("Photo %1 could not be written for "
                                                         "alignment to “%2”: %3")
                                              .arg(i + 1)
                                              .arg(file->NativePath(), destination.Error));
                    inputs.append(FolderItemExtensions::POSIXPath(file));
                    exported.append(i);
                    std::this_thread::yield();
                }

                if (cancelled) {
                    raise([&] { emit UpdateProgress(kCleaningUp()); });
                    images.clear();
                } else {
                    const std::shared_ptr<FolderItem> output =
                        CleanOnQuit::Child(QStringLiteral("alignedImages"));
                    if (!checked(output).CreateAsFolder())
                        throw IOException(QStringLiteral("Cannot create the folder “%1”.")
                                              .arg(output->NativePath()),
                                          output->LastErrorCode());
                    raise([&] { emit UpdateProgress(kAligningImagesThisMayTakeAShortWhile()); });

                    const QString tool = Path();
                    const QString prefix = FolderItemExtensions::POSIXPath(output)
                                           + QStringLiteral("/image");
                    QStringList quotedInputs;
                    for (const QString &path : std::as_const(inputs))
                        quotedInputs.append(quoted(path));
                    // Shown in the failure message only; the tool gets the argument list.
                    const QString command = quoted(tool) + QStringLiteral(" -a ") + quoted(prefix)
                                            + QLatin1Char(' ') + quotedInputs.join(QLatin1Char(' '));

                    QString toolOutput;
                    const bool aborted = runTool(
                        tool, QStringList{QStringLiteral("-a"), prefix} + inputs, &toolOutput);

                    if (!aborted && !output->TrueChild(fileName(0))->Exists()) {
                        const QString error = toolOutput + kEndOfLine + QStringLiteral("file count: ")
                                              + QString::number(n + 1) + kEndOfLine
                                              + QStringLiteral("Command: ") + command;
                        throw RuntimeException(
                            ReplaceAll(kErrorMessage(), QStringLiteral("<error>"), error));
                    }
                    raise([&] { emit UpdateProgress(kCleaningUp()); });

                    if (aborted) {
                        images.clear();
                    } else {
                        for (int k = 0; k < exported.size(); ++k) {
                            const std::shared_ptr<FolderItem> file =
                                output->TrueChild(fileName(k));
                            if (file->Exists()) {
                                const std::shared_ptr<CGImageSource> source =
                                    CGImageSource::CreateWithFile(file);
                                if (source && source->Count() > 0) {
                                    if (std::shared_ptr<CGImage> aligned = source->Image(0))
                                        images[exported[k]] = std::move(aligned);
                                }
                            }
                            std::this_thread::yield();
                        }
                    }
                }
            }
        } catch (const RuntimeException &error) {
            failure = error;
        } catch (const std::exception &error) {
            // Out of memory with large photos, for one: reported like any other failure.
            failure = RuntimeException(QString::fromLocal8Bit(error.what()));
        }

        if (failure) {
            images.clear();
            raise([&] { emit HandleError(*failure); });
        }
        raise([&] {
            emit Completed(images);
            MyProgressWindow = nullptr;
        });
    } catch (const HandlerFailed &) {
    }
}
