#pragma once

#include "app/services.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class CGImage;
class CGImageProperties;
class CopyListBox;
class FolderItem;
class RuntimeException;
class align_image_stack;
class MainToolbar;
class PhotoBatch;
class PhotoDocument;
class PhotoFusionEngine;
class PreviewCanvas;
class QLabel;
class QMimeData;
class ifkButtonLite;
class ifkSlider;
namespace framework {
class EndingNote;
class Status;
} // namespace framework
namespace photoloader {
struct Decoded;
}

// The HDR document window: the photo list on the left, the live preview on the right, a bottom
// bar with the Strength slider, its caption, the information line and the help button, and the
// toolbar above. There is one at a time, reached through MainWindow::instance(); it is built
// hidden, and a closed window is gone for good (the next MainWindow::instance() builds a fresh,
// empty one).
//
// The window does one piece of work at a time (Work): adding a batch of photos, aligning them or
// saving the HDR. Meanwhile the document waits: its commands are refused or disabled, and a batch
// that arrives (a second launch, the file manager) runs once the work has ended. Closing the window
// is never refused: it stops a running batch or alignment, waits for a save to write its file, and
// runs none of the batches that waited; the window is deleted once a running batch has let go of
// it. The photos handed in and not read by then (the rest of a running batch the user did not
// stop, the batches that waited) are stored after the document's in the photo list the next start
// reads.
//
// GUI thread only.
class MainWindow : public QMainWindow, public MainWindowServices
{
    Q_OBJECT
public:
    enum class Work { None, Adding, Aligning, Saving, Closing };

    MainWindow();
    ~MainWindow() override;

    // The open window, or a new hidden one (whose Open has run).
    static MainWindow &instance();
    // True from the end of the constructor (the window's Open) until its Close.
    static bool isOpen();
    // The open window, or nullptr.
    static MainWindow *openWindow();

    // --- MainWindowServices
    QWidget *window() override { return this; }
    void AddPhotos(const shell::FileItemList &files, bool updatePreview) override;
    std::shared_ptr<MyOpenDialog> AttachedOpenDialog() const override { return m_openDialog; }
    void setAttachedOpenDialog(std::shared_ptr<MyOpenDialog> dialog) override;
    QAbstractItemView *Listbox1() override;
    FusionEngineServices &myEngine() override;
    QWidget *Canvas1() override;

    // --- controls
    CopyListBox *photoList() const { return m_list; }
    PreviewCanvas *canvas() const { return m_canvas; }
    ifkSlider *Strength() const { return m_strength; }
    QLabel *sttext(int index = 0) const;
    QLabel *Info() const { return m_info; }
    ifkButtonLite *HelpButton() const { return m_help; }
    MainToolbar *myToolBar() const { return m_toolbar; }
    QTimer *ResizeUpdateTimer() { return &m_resizeTimer; }
    QTimer *UpdateTimerClose() { return &m_closeProgressTimer; }

    PhotoDocument &document() const { return *m_document; }
    PhotoFusionEngine &engine() const;
    std::shared_ptr<CGImage> backgroundTile() const { return m_backgroundTile; }

    // --- the document
    // Adds one photo: turned upright, tested against the document's pixel size (asking the user
    // to make it fit, drop it or start a new HDR with it when it differs), then appended.
    void AddImage(const std::shared_ptr<CGImage> &image, const QString &location,
                  const QString &name, bool updatePreview);
    // Photos dropped on the window (or handed over like a drop): added, or after asking, added
    // to or replacing the document; then the preview is made again.
    void DropObject(const shell::FileItemList &files);
    void UpdatePreview();
    void removeSelected();
    void Reset();
    QString MakeFileName() const;
    void SelectImagesForAppending();
    void UpdateToolbar();
    // What the window is doing. Closing is final: from the window's Close on.
    Work work() const { return m_work; }
    // True while a batch of photos is being added.
    bool isAdding() const { return m_work == Work::Adding; }
    // True from the start of a save's render until its file is written (or failed).
    bool isSaving() const { return m_work == Work::Saving; }
    // True while the aligner runs.
    bool isAligning() const { return m_work == Work::Aligning; }
    // True while the document waits: any work, or the window closed.
    bool isBusy() const { return m_work != Work::None; }

    // --- saving, aligning, the clipboard, the last document
    // Asks for a JPEG or TIFF name, offers a backup of a file it would replace, renders the HDR at
    // full size under the progress sheet and writes it with the first photo's metadata. A failed
    // write is reported with the writer's reason; the old file stays.
    void SaveMethod();
    align_image_stack *AIS() const { return m_ais; }
    // Starts the aligner when the tool is in place. The tool is checked, and delivered the first
    // time, off the window's thread: the window stays live meanwhile, busy aligning (Align is off
    // and another Align does nothing), and closing it stops the delivery.
    void alignPhotos();
    void PerformCopy();
    void RestorePreferences() override;
    // The enabling rules of the window's menu items, run on every enabling pass.
    void EnableMenuItems();

    // The window's menu handlers; True when handled.
    bool _FileSave_Action();
    bool _EditCopy_Action();
    // Asks the clipboard's owner for its photos without waiting for it, and adds them once it has
    // answered (at once when the clipboard is this program's); says so when it does not answer.
    bool _EditPaste_Action();
    bool _ViewShowToolbar_Action();
    bool _FileClose_Action();
    bool _FileAlignImages_Action();
    bool _EditClear_Action();
    bool _ViewCustomizeToolbar_Action();
    bool _FileGetInfo_Action();
    bool _FileShowInFinder_Action();
    bool _EditCut_Action();
    bool _FileOpen_Action();
    // Fills the file information panel with the photo of that row (opening the panel when needed);
    // nothing for a row that is not there.
    void showFileInfo(int row);

    // Whether the mouse button is down, for the resize debounce (tests replace it).
    std::function<bool()> mouseButtonDown;

    // --- texts (looked up under "MainWindow.<name>")
    static QString kMakeFit(const QString &language = QString());
    static QString kNew(const QString &language = QString());
    static QString
    kTheHdrGeneratorRequiresAllTheImagesToBeTheSameDimensions(const QString &language = QString());
    static QString kUnableToOpenImageMessage(const QString &language = QString());
    static QString kUnableToOpenImage(const QString &language = QString());
    static QString kDontExistMessage(const QString &language = QString());
    static QString kDontExist(const QString &language = QString());
    static QString kStrengthHelpTag(const QString &language = QString());
    static QString kHelpButtonHelpTag(const QString &language = QString());
    static QString kBrokenReference(const QString &language = QString());
    static QString kUpdatingPreview(const QString &language = QString());
    static QString kDoesntMatch(const QString &language = QString());
    static QString kAddToThisHdr(const QString &language = QString());
    static QString kReplaceThisHdr(const QString &language = QString());
    static QString kPleaseWait(const QString &language = QString());
    static QString kPleaseWaitExplanation(const QString &language = QString());
    static QString kCouldNotSave(const QString &language = QString());
    static QString kCouldNotRender(const QString &language = QString());

signals:
    // The running piece of work has ended, after the report of its failure if any.
    void workEnded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Adds the clipboard's file photos or, when it holds none, its picture (pixels in clip, or
    // encoded bytes of that type identifier, read off this thread and added once read); false
    // when it holds neither. A picture without a name of its own is named "Pasted Picture".
    bool pasteFrom(const QMimeData &clip, const QByteArray &picture, const QString &pictureType);
    void readPastedPicture(QByteArray bytes, const QString &type, const QString &location,
                           const QString &name);
    // Adds the pasted picture once the window is idle, or says why it could not be read.
    void addPastedPicture(const photoloader::Decoded &decoded, const QString &location,
                          const QString &name);
    // What Paste's fetch handed over (see ClipboardWatch::Fetched), kept until the window takes it.
    struct Pasted
    {
        std::shared_ptr<const QMimeData> data;
        QByteArray picture;
        QString pictureType;
        QHash<QString, QString> refused;
    };
    // Adds what Paste was handed, or says why nothing was, once the window is idle: a save or a
    // batch that runs when the owner's answer comes ends first. Nothing once the window is closed.
    void takePasted(const Pasted &pasted);
    // Runs `then`, guarded, from the event loop once the running work has ended (the window may
    // have closed by then); the window's going cancels it.
    void afterWork(std::function<void()> then);
    // Says why nothing was pasted when the clipboard offered files or a picture that the fetch
    // refused (keyed by the asked type, as ClipboardWatch::Fetched gives them); nothing otherwise.
    void reportNothingPasted(const QHash<QString, QString> &refused);
    class EngineServices;
    struct WaitingBatch
    {
        shell::FileItemList files;
        bool updatePreview = false;
    };

    void createControls();
    void createToolbar();
    void createPhotoListAndPreview(QWidget *content);
    void createStrengthAndInfo(QWidget *content);
    // The window at its built size in the middle of the screen.
    void placeAtCentre();
    void layoutControls();
    void Open();
    void Close();
    void Strength_ValueChanged(int value);
    void HelpButton_Action();
    void ResizeUpdateTimer_Action();
    void UpdateTimerClose_Action();
    void Resized();
    bool isClosed() const { return m_work == Work::Closing; }
    // Starts a piece of work on an idle window (the toolbar and menus follow); false when the
    // window is busy or closed.
    bool startWork(Work work);
    // Ends the running piece of work: the window is idle again (toolbar and menus follow), report
    // shows what went wrong, if anything, and then what waited runs from the event loop. A closed
    // window reports nothing; closed during a batch, it is deleted here, once the batch has let go.
    void endWork(const std::function<void()> &report = {});
    // Runs the batches that waited, in their order, while the window stays idle.
    void runWaiting();
    // Reads one batch and ends the work runWaiting started for it.
    void runBatch(const WaitingBatch &files);
    // Appends a photo already upright, with its thumbnail; asks about a size that differs.
    void addUpright(std::shared_ptr<CGImage> image, std::shared_ptr<CGImage> thumbnail,
                    const QString &location, const QString &name, bool updatePreview);
    void AddMenuHandlers();
    void myEngine_ProcessingComplete(const QImage &picture);
    void myEngine_ProcessingFailed(const RuntimeException &error);
    void saveFinished(const framework::Status &outcome);
    // Logs that the save failed and tells the user as a Stop message; while a quit is under way
    // only the log is told.
    void reportSaveFailure(const QString &message, const QString &explanation);
    // The aligner's check of the tool has ended: the run starts when the tool is there.
    void AIS_Checked(bool present);
    void AIS_Started(QList<std::shared_ptr<CGImage>> *images);
    void AIS_HandleError(const RuntimeException &error);
    void AIS_Completed(const QList<std::shared_ptr<CGImage>> &images);
    // Waits (running the event loop, user input held back) until the running save has ended: its
    // file written, or its failure reported (logged during a quit, which waits here).
    void waitForSave();
    // Forgets the save's file and properties once its render or write has ended.
    void clearSave();
    QString displayName() const;
    // The locations of the photos handed in and not added yet, in the order they would be.
    QStringList stillToRead() const;
    void storePreferences();

    PhotoDocument *m_document = nullptr;
    std::unique_ptr<EngineServices> m_engineServices;
    QWidget *m_content = nullptr;
    CopyListBox *m_list = nullptr;
    PreviewCanvas *m_canvas = nullptr;
    ifkSlider *m_strength = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_info = nullptr;
    ifkButtonLite *m_help = nullptr;
    MainToolbar *m_toolbar = nullptr;
    QTimer m_resizeTimer;
    QTimer m_closeProgressTimer;
    std::shared_ptr<CGImage> m_backgroundTile;
    std::shared_ptr<MyOpenDialog> m_openDialog;

    align_image_stack *m_ais = nullptr;
    QString m_savePath;
    // Names the save in the log should the process be ended before its file is written.
    std::shared_ptr<framework::EndingNote> m_saveNote;
    std::shared_ptr<CGImageProperties> m_saveProperties;
    quint64 m_alignedRevision = 0;
    Work m_work = Work::None;
    PhotoBatch *m_batch = nullptr; // the batch being read, while it runs
    std::deque<WaitingBatch> m_waiting;
    // What stillToRead() gave as the window closed: stored with the photo list.
    QStringList m_unreadAtClose;
};
