#pragma once

#include "engine/aisdelivery.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CGImage;
class FolderItem;
class RuntimeException;

using CGImageList = QList<std::shared_ptr<CGImage>>;

// Aligns the photos of a document with the external tool align_image_stack, on a thread of its
// own: every photo is written as a 16-bit TIFF file without metadata into a scratch folder, the
// tool is run over them (by its path, with an argument list), and the aligned files it writes are
// read back in place of the photos.
//
// Events are the signals below. Each is emitted on the thread of this object (the GUI thread of
// its owner), in this order, and the run waits until every handler has returned:
//   Started (the handler fills in the photos to align), UpdateProgress with the status texts,
//   HandleError when the run failed, Completed (always last, once per run).
// Completed carries the aligned photos in place of the given ones after success, the photos as
// given when the tool is unavailable or there are none, and an empty list after a cancel or a
// failure. An exception escaping a handler ends the run without later events.
//
// Escape or Ctrl+period, while the tool runs, cancels: the tool is stopped and the run completes
// with an empty list. cancel() does the same from code, and also stops a delivery of the tool
// (unzip is killed, nothing is put in place, no dialog is shown). A tool ended by a signal while
// a cancel or a quit (framework::quitRequested) is asked for ends the run as a cancel does, with
// no failure reported; one ended by SIGINT, SIGTERM or SIGHUP first waits up to two seconds for
// the quit the same signal brings to the program (Ctrl+C reaches the whole process group), and
// only then, with no quit asked, fails the run.
//
// Create it on the GUI thread. Its owner must keep that thread's event loop running while a run
// or a CheckInBackground goes on (every event waits for it); destroying the object stops both and
// waits for them.
class align_image_stack : public QThread
{
    Q_OBJECT
public:
    explicit align_image_stack(QObject *parent = nullptr);
    // Cancels a run that is still going and waits for its thread.
    ~align_image_stack() override;

    // The owner's progress window (any object: the engine shows no window); the run sets it to nil
    // when it ends.
    QPointer<QObject> MyProgressWindow;

    // True when the tool is in place, delivering it first when needed (see AISDelivery). Blocks the
    // calling thread for as long as a delivery takes (unzip: about a second, a stuck one up to its
    // time limit).
    virtual bool Check();
    // Does what Check does on a thread of its own, so that the caller's window stays live during a
    // delivery, then calls done with Check's answer on this object's thread (false also when
    // cancel() stopped it). Dialogs of the delivery are shown on this object's thread. False, and
    // done is never called, while a check or a run is going on: there is one delivery at a time.
    // When the object is destroyed first, done is not called.
    bool CheckInBackground(std::function<void(bool present)> done);
    // From CheckInBackground until just before its done is called.
    bool isChecking() const { return m_checking; }
    // Moves the delivered tool to the Trash.
    virtual void Uninstall();

    // Starts the run, as start() does; false when the system cannot start its thread (no room for
    // its stack under an address-space limit), and then nothing runs and nothing is signalled.
    bool startRun();

    // Stops the tool of the current run (from start() on); safe from any thread. Without a run it
    // does nothing.
    void cancel();

    // Where the tool is delivered from and to; by default the running application's places. Set
    // it before a run starts, not during one.
    void setPlaces(const AISPlaces &places);

    // The scratch file name of photo `index`: "image" and at least four digits (image0007.tif,
    // image12345.tif), the names the tool gives its outputs.
    static QString fileName(int index);

    static QString kPreparingToAlignImages(const QString &language = QString());
    static QString kAligningImagesThisMayTakeAShortWhile(const QString &language = QString());
    static QString kCleaningUp(const QString &language = QString());
    static QString kErrorMessage(const QString &language = QString());

signals:
    // The handler puts the photos to align into *images, in order (left empty: nothing to do).
    void Started(CGImageList *images);
    void Completed(const CGImageList &images);
    void UpdateProgress(const QString &message);
    void HandleError(const RuntimeException &err);

protected:
    // The body of one run; on the run's own thread.
    void run() override;

private:
    QString Path();
    bool Deliver();
    AISDelivery delivery();

    // Runs fn on this object's thread and waits for it. False when fn raised (the exception has
    // gone to the unhandled-exception hook) or this object is being destroyed.
    bool onOwnerThread(const std::function<void()> &fn);
    // Writes every photo as a 16-bit TIFF named fileName(i) into the folder, several at a time;
    // which were written. A photo without pixels is left out; a write that fails raises.
    QList<bool> exportPhotos(const CGImageList &images, const std::shared_ptr<FolderItem> &folder);
    // Writes photo `index` straight from its pixels when it is an opaque 32-bit or 64-bit picture
    // (what a camera JPEG or RAW photo is); false for another kind, which goes through a context.
    // A write that fails raises.
    static bool exportOpaquePhoto(const CGImage &photo, const FolderItem &file, int index);
    // The images of the tool's outputs 0 to count - 1; nil where a file is missing or holds no
    // image.
    CGImageList readOutputs(const std::shared_ptr<FolderItem> &folder, int count);
    // Runs the tool and waits; true when it was cancelled, or ended by a signal while a cancel or
    // a quit was asked for (for a quit signal, also one asked within the moment that follows).
    bool runTool(const QString &tool, const QStringList &arguments, QString *output);

    // The steps of run(), on the run's thread.
    // Raises the event on this object's thread and waits for its handlers; an exception of a
    // handler ends the run without later events.
    void emitAndWait(const std::function<void()> &emitEvent);
    // Delivers the tool when needed and aligns the photos in place (see align); the failure that
    // ended it, if any.
    std::optional<RuntimeException> alignReportingFailure(CGImageList &images);
    // Replaces each photo by its aligned copy; empties the list when cancelled.
    void align(CGImageList &images);
    // Runs the tool over the written photos of the input folder into the output folder; true when
    // cancelled. A run that wrote nothing raises with the tool's output and command.
    bool alignFiles(const std::shared_ptr<FolderItem> &input, const QList<int> &photos,
                    const std::shared_ptr<FolderItem> &output, int photoCount);
    // A new private scratch folder called name; IOException when it cannot be made.
    std::shared_ptr<FolderItem> newWorkFolder(const QString &name);

    bool eventFilter(QObject *watched, QEvent *event) override;

    std::optional<AISPlaces> m_places;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_toolRunning{false};
    std::atomic<bool> m_destroying{false};
    std::atomic<bool> m_checking{false};
    std::unique_ptr<QThread> m_checker;
};
