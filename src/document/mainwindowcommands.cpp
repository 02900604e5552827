// The main window's commands: saving, aligning, the clipboard, the last document and the menu
// items it answers. The window's frame, photo list, preview and adding are in mainwindow.cpp.
#include "mainwindow.h"

#include "document/copylistbox.h"
#include "document/fileinfowindow.h"
#include "document/hdrsaver.h"
#include "document/maintoolbar.h"
#include "document/photodocument.h"
#include "document/photoloader.h"
#include "document/previewcanvas.h"

#include "app/appkit2011.h"
#include "app/application.h"
#include "app/backupkit.h"
#include "app/clipboardwatch.h"
#include "app/constants.h"
#include "app/services.h"
#include "app/windowlist.h"
#include "engine/align_image_stack.h"
#include "engine/photofusionengine.h"
#include "framework/dialogs.h"
#include "framework/endingnote.h"
#include "framework/exceptions.h"
#include "framework/folderitem.h"
#include "framework/nestedloop.h"
#include "framework/ownthread.h"
#include "framework/quitrequest.h"
#include "framework/systemlog.h"
#include "framework/guard.h"
#include "imaging/cgcolorspace.h"
#include "imaging/cgimage.h"
#include "imaging/cgimagedestination.h"
#include "metadata/cgimageproperties.h"
#include "kit/ifkwindowextensions.h"
#include "kit/progress.h"
#include "platform/cfdata.h"
#include "platform/cfpreferences.h"
#include "platform/prefs.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMenu>
#include <QMimeData>

namespace {

const char *const kUrlType = "application/x-glarvin-url";
const char *const kUrlNameType = "application/x-glarvin-urlname";
// A thread that does not start is refused by a limit on tasks as often as for want of memory.
const char *const kNoRoomForAlignment =
    "A thread to align the photos could not be started: the system allows this program no more "
    "threads, or has no room for another.";
const char *const kNoRoomForWriting =
    "A thread to write the HDR could not be started: the system allows this program no more "
    "threads, or has no room for another.";
// The log's line when the process is ended (a quit signal's fallback) while an HDR is saved.
const char16_t *const kSaveCutShort = u"The HDR being saved as “%1” is lost: the program was "
                                      u"ended before the save finished.";
const char *const kClipboardOwnerSilent = "Nothing was pasted: the program holding the clipboard "
                                          "does not answer.";
const char *const kClipboardOwnerSilentExplanation =
    "It may be busy or stopped. Copy the photos again, or try again once it responds.";
const char *const kClipboardOwnerTooSlow = "Nothing was pasted: the program holding the clipboard "
                                           "took too long to hand it over.";
const char *const kClipboardOwnerLeft = "Nothing was pasted: the program holding the clipboard "
                                        "gave it up before it had handed it over.";
const char *const kClipboardOwnerLeftExplanation =
    "Paste again to add what the clipboard holds now.";
// The display name of a pasted picture that came without one, as the photo list shows it.
const char *const kPastedPictureName = "Pasted Picture";
const char *const kClipboardPictureUnreadable = "Nothing was pasted: the picture on the clipboard "
                                                "could not be read.";
const char *const kClipboardFilesTooMany = "Nothing was pasted: the list of files on the "
                                           "clipboard is too long.";
const char *const kClipboardFilesTooManyAdvice =
    "Copy fewer files at a time, or add them with File > Open.";

std::shared_ptr<MenuItem> menuItem(const char *name)
{
    AppKit2011 *app = shell::applicationOrNull();
    if (!app || !app->MenuBar())
        return nullptr;
    return app->MenuBar()->FindItem(QLatin1String(name));
}

void enable(const char *name, bool enabled)
{
    if (std::shared_ptr<MenuItem> item = menuItem(name))
        item->setEnabled(enabled);
}

// A copy of what a fetch handed over, which lives only as long as the fetch's callback.
std::shared_ptr<const QMimeData> copyOf(const QMimeData &data)
{
    auto copy = std::make_shared<QMimeData>();
    for (const QString &format : data.formats())
        copy->setData(format, data.data(format));
    if (data.hasImage())
        copy->setImageData(data.imageData());
    return copy;
}

bool startsWithIgnoringCase(const QString &text, const char *prefix)
{
    return text.left(int(qstrlen(prefix))).compare(QLatin1String(prefix), Qt::CaseInsensitive) == 0;
}

// A stored or copied location as a file: a file URL (any case of "file://"), or an absolute path.
// Web addresses and empty texts name no file.
shell::FileItem locationFile(const QString &location)
{
    if (startsWithIgnoringCase(location, "file://")) {
        const QString path = QUrl(location).toLocalFile();
        return path.isEmpty() ? nullptr : shell::fileItem(path);
    }
    if (!location.isEmpty() && QDir::isAbsolutePath(location))
        return shell::fileItem(location);
    return nullptr;
}

} // namespace

// ----- Menu items

void MainWindow::AddMenuHandlers()
{
    const std::pair<const char *, bool (MainWindow::*)()> handlers[] = {
        {"FileSave", &MainWindow::_FileSave_Action},
        {"EditCopy", &MainWindow::_EditCopy_Action},
        {"EditPaste", &MainWindow::_EditPaste_Action},
        {"ViewShowToolbar", &MainWindow::_ViewShowToolbar_Action},
        {"FileClose", &MainWindow::_FileClose_Action},
        {"FileAlignImages", &MainWindow::_FileAlignImages_Action},
        {"EditClear", &MainWindow::_EditClear_Action},
        {"ViewCustomizeToolbar", &MainWindow::_ViewCustomizeToolbar_Action},
        {"FileGetInfo", &MainWindow::_FileGetInfo_Action},
        {"FileShowInFinder", &MainWindow::_FileShowInFinder_Action},
        {"EditCut", &MainWindow::_EditCut_Action},
        {"FileOpen", &MainWindow::_FileOpen_Action},
    };
    for (const auto &[name, handler] : handlers) {
        windowlist::addMenuHandler(
            this, QLatin1String(name), [this, handler = handler] { return (this->*handler)(); });
    }
    windowlist::setEnableMenuItems(this, [this] { EnableMenuItems(); });
}

void MainWindow::EnableMenuItems()
{
    const bool idle = !isBusy();
    const bool hasPhotos = engine().Count() >= 0;
    enable("EditCopy", hasPhotos);
    // Paste enables itself on every pass; photos on the clipboard tie it to an idle window. What
    // the clipboard holds is what it last held: asking its owner here would freeze every shortcut
    // while that program does not answer.
    if (ClipboardWatch::instance().holdsPhotos())
        enable("EditPaste", idle);
    enable("FileAlignImages", idle && !m_document->alignedImages() && m_document->count() > 1);
    enable("FileSave", idle && m_document->count() > 0);
    if (focusWidget() == m_list)
        enable("EditClear", idle && m_document->count() > 0);
    else
        enable("EditClear", false);
    enable("FileGetInfo", m_list->ListIndex() != -1);
    enable("FileShowInFinder", m_list->ListIndex() != -1);
    enable("FileClose", true);
}

bool MainWindow::_FileOpen_Action()
{
    SelectImagesForAppending();
    return true;
}

bool MainWindow::_FileClose_Action()
{
    close();
    return true;
}

bool MainWindow::_FileSave_Action()
{
    SaveMethod();
    return false;
}

bool MainWindow::_FileAlignImages_Action()
{
    alignPhotos();
    return true;
}

bool MainWindow::_ViewShowToolbar_Action()
{
    // The application toggles the front window's toolbar.
    return false;
}

bool MainWindow::_ViewCustomizeToolbar_Action()
{
    m_toolbar->customize();
    return true;
}

bool MainWindow::_FileGetInfo_Action()
{
    showFileInfo(m_list->ListIndex());
    return true;
}

void MainWindow::showFileInfo(int row)
{
    if (row < 0 || row >= m_document->count() || row > engine().Count())
        return;
    FileInfoWindow::instance().DisplayItem(m_document->location(row), engine().Item(row));
}

bool MainWindow::_FileShowInFinder_Action()
{
    const int row = m_list->ListIndex();
    if (row < 0)
        return true;
    if (shell::FileItem file = locationFile(m_document->location(row)); file && file->Exists())
        shell::reveal(file->NativePath());
    return true;
}

// ----- Saving

void MainWindow::SaveMethod()
{
    if (engine().Count() < 0 || isClosed())
        return; // nothing to save
    if (isBusy() || engine().isProcessing()) {
        MessageDialog busy;
        busy.parent = this;
        busy.message = kPleaseWait();
        busy.explanation = kPleaseWaitExplanation();
        ShowMessageDialog(busy);
        return;
    }
    const QString path = hdrsaver::chooseFile(this, MakeFileName() + QStringLiteral(".jpg"));
    if (path.isEmpty() || isClosed())
        return;
    if (backupKit::BackupFile(shell::fileItem(path), QStringLiteral("file")) ||
        !startWork(Work::Saving))
        return;
    m_savePath = path;
    m_saveNote =
        std::make_shared<framework::EndingNote>(QString::fromUtf16(kSaveCutShort).arg(path));
    // The properties are those of the first photo now, whatever the document does meanwhile.
    m_saveProperties = hdrsaver::fileProperties(engine().Item(0), displayName());
    engine().Process(hdrsaver::writeBytesPerPixel(path), hdrsaver::writeAddressBytesPerPixel(path));
}

void MainWindow::myEngine_ProcessingComplete(const QImage &picture)
{
    if (m_savePath.isEmpty()) {
        m_closeProgressTimer.start();
        return;
    }
    const QString path = m_savePath;
    const std::shared_ptr<CGImageProperties> properties = m_saveProperties;
    // A 24 MP encode takes a while: the write runs on a worker and the window stays responsive.
    // Once the file is in place, an end of the process loses nothing more.
    const std::optional<QFuture<framework::Status>> writing =
        framework::runOnOwnThread([picture, properties, path, note = m_saveNote] {
            framework::Status written = hdrsaver::write(picture, properties, path);
            if (written.ok() && note)
                note->withdraw();
            return written;
        });
    if (!writing) {
        saveFinished(framework::Failure(QString::fromLatin1(kNoRoomForWriting)));
        return;
    }
    auto *watcher = new QFutureWatcher<framework::Status>(this);
    connect(watcher, &QFutureWatcher<framework::Status>::finished, this, [this, watcher] {
        const framework::Status outcome = watcher->result();
        watcher->deleteLater();
        guarded([this, &outcome] { saveFinished(outcome); });
    });
    watcher->setFuture(*writing);
}

void MainWindow::saveFinished(const framework::Status &outcome)
{
    const QString path = m_savePath;
    clearSave();
    if (outcome.ok()) {
        m_closeProgressTimer.start();
        endWork();
        return;
    }
    progress()->Close();
    endWork([this, &path, &outcome] {
        reportSaveFailure(kCouldNotSave().arg(QFileInfo(path).fileName()), outcome.cause());
    });
}

void MainWindow::myEngine_ProcessingFailed(const RuntimeException &error)
{
    progress()->Close();
    clearSave();
    endWork([this, &error] { reportSaveFailure(kCouldNotRender(), error.Message()); });
}

void MainWindow::reportSaveFailure(const QString &message, const QString &explanation)
{
    // Logged first, always: a quit that comes while the message is up closes it unread.
    SystemLog(message + QLatin1Char(' ') + explanation);
    // A quit waits for the save to end (closeEvent): a question now would hold the quit until
    // someone answers it. The log has the failure, and the quit goes on.
    if (framework::quitRequested())
        return;
    MessageDialog dialog;
    dialog.parent = this;
    dialog.icon = MessageDialog::Icon::Stop;
    dialog.message = message;
    dialog.explanation = explanation;
    ShowMessageDialog(dialog);
}

void MainWindow::clearSave()
{
    m_savePath.clear();
    m_saveProperties.reset();
    // The write's thread may hold the note a moment longer: it stands no more.
    if (m_saveNote)
        m_saveNote->withdraw();
    m_saveNote.reset();
}

void MainWindow::waitForSave()
{
    const framework::NestedLoop marked;
    QEventLoop loop;
    connect(this, &MainWindow::workEnded, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// ----- Aligning

void MainWindow::alignPhotos()
{
    if (isBusy() || m_document->count() < 2 || !startWork(Work::Aligning))
        return;
    if (!m_ais->CheckInBackground([this](bool present) { AIS_Checked(present); }))
        endWork();
}

void MainWindow::AIS_Checked(bool present)
{
    // Without the tool nothing is aligned (and the photos are not marked so); a window closed
    // meanwhile lets go here.
    if (!present || isClosed()) {
        endWork();
        return;
    }
    if (!m_ais->startRun()) {
        AIS_HandleError(RuntimeException(QString::fromLatin1(kNoRoomForAlignment)));
        AIS_Completed({});
    }
}

void MainWindow::AIS_Started(QList<std::shared_ptr<CGImage>> *images)
{
    std::shared_ptr<ProgressWindow> sheet = progress();
    sheet->setMax(-1);
    sheet->Update(constants::aligningImages(), -2);
    sheet->ShowWithin(this);
    m_alignedRevision = m_document->revision();
    for (int i = 0; i <= engine().Count(); ++i)
        images->append(engine().Item(i));
}

void MainWindow::AIS_HandleError(const RuntimeException &error)
{
    progress()->Close();
    shell::services().StreamlinedErrorReporter().HandleError(error);
}

void MainWindow::AIS_Completed(const QList<std::shared_ptr<CGImage>> &images)
{
    progress()->Close();
    // The aligned photos belong to the document as it was when the run began.
    if (images.isEmpty() || isClosed() || m_document->revision() != m_alignedRevision ||
        images.size() != m_document->count()) {
        endWork();
        return;
    }
    int replaced = 0;
    for (int i = 0; i < images.size(); ++i) {
        const std::shared_ptr<CGImage> original = engine().Item(i);
        const std::shared_ptr<CGImage> &aligned = images[i];
        if (!aligned || aligned == original)
            continue;
        std::shared_ptr<CGImage> copy = aligned->CopyWithColorSpace(original->ColorSpace());
        if (copy && original->Properties) {
            if (CFMutableDictionaryRef clone = original->Properties->CreateMutableClone())
                copy->Properties = std::make_shared<CGImageProperties>(clone, false);
        }
        if (!copy)
            continue;
        engine().setItem(i, copy);
        ++replaced;
    }
    if (replaced > 0) {
        m_document->touch();
        m_document->setAlignedImages(true);
        UpdatePreview();
    }
    endWork();
}

// ----- Clipboard

void MainWindow::PerformCopy()
{
    auto clip = std::make_unique<QMimeData>();
    const bool previewCase = focusWidget() == m_canvas || m_list->SelCount() == 0;
    if (previewCase) {
        const QImage preview = engine().Preview();
        if (preview.isNull())
            return; // nothing to copy
        QByteArray tiff;
        QBuffer buffer(&tiff);
        buffer.open(QIODevice::WriteOnly);
        preview.save(&buffer, "TIFF");
        clip->setData(QStringLiteral("image/tiff"), tiff);
        clip->setImageData(preview);
    } else {
        QList<QUrl> files;
        QString url;
        QString name;
        QString text;
        for (int row : m_list->selectedRows()) {
            const QString location = m_document->location(row);
            if (startsWithIgnoringCase(location, "file://"))
                files << QUrl(location);
            else if (startsWithIgnoringCase(location, "http://"))
                url = location;
            name = m_document->name(row);
            text = location;
        }
        if (!files.isEmpty())
            clip->setUrls(files);
        if (!url.isEmpty())
            clip->setData(QLatin1String(kUrlType), url.toUtf8());
        clip->setData(QLatin1String(kUrlNameType), name.toUtf8());
        clip->setText(text);
    }
    QApplication::clipboard()->setMimeData(clip.release());
}

bool MainWindow::_EditCopy_Action()
{
    if (focusWidget() == m_list)
        return m_list->_EditCopy_Action();
    PerformCopy();
    return false;
}

bool MainWindow::_EditCut_Action()
{
    if (focusWidget() != m_list || isBusy())
        return true;
    const QList<int> rows = m_list->selectedRows();
    if (rows.isEmpty())
        return true;
    auto clip = std::make_unique<QMimeData>();
    QList<QUrl> files;
    for (int row : rows) {
        const QString location = m_document->location(row);
        if (startsWithIgnoringCase(location, "file://")) {
            files << QUrl(location);
        } else {
            // A pasted picture exists only here: its pixels go along, or Cut would lose it.
            clip->setImageData(engine().Item(row)->PictureValue());
            clip->setData(QLatin1String(kUrlType), location.toUtf8());
            clip->setData(QLatin1String(kUrlNameType), m_document->name(row).toUtf8());
        }
    }
    // Copy semantics only: a file manager never takes this for a request to move the photos.
    if (!files.isEmpty())
        clip->setUrls(files);
    QApplication::clipboard()->setMimeData(clip.release());
    removeSelected();
    return true;
}

bool MainWindow::_EditPaste_Action()
{
    if (isBusy())
        return true;
    // The owner is asked without waiting for it; the photos are added when it has answered.
    const QStringList types = {QStringLiteral("text/uri-list"),
                               QLatin1String(ClipboardWatch::kPicture),
                               QLatin1String(kUrlType),
                               QLatin1String(kUrlNameType)};
    ClipboardWatch::instance().fetch(types, this, [this](const ClipboardWatch::Fetched &clip) {
        using Outcome = ClipboardWatch::Outcome;
        if (clip.outcome != Outcome::Answered || !clip.data) {
            MessageDialog unanswered;
            unanswered.parent = this;
            unanswered.icon = MessageDialog::Icon::Caution;
            unanswered.message =
                QLatin1String(clip.outcome == Outcome::TooSlow     ? kClipboardOwnerTooSlow
                              : clip.outcome == Outcome::OwnerLeft ? kClipboardOwnerLeft
                                                                   : kClipboardOwnerSilent);
            unanswered.explanation = QLatin1String(clip.outcome == Outcome::OwnerLeft
                                                       ? kClipboardOwnerLeftExplanation
                                                       : kClipboardOwnerSilentExplanation);
            ShowMessageDialog(unanswered);
        } else {
            takePasted({copyOf(*clip.data), clip.picture, clip.pictureType, clip.refused});
        }
    });
    return true;
}

void MainWindow::takePasted(const Pasted &pasted)
{
    if (isClosed())
        return;
    // A save or a batch begun while the owner handed the photos over ends first.
    if (isBusy())
        return afterWork([this, pasted] { takePasted(pasted); });
    if (!pasteFrom(*pasted.data, pasted.picture, pasted.pictureType))
        reportNothingPasted(pasted.refused);
}

void MainWindow::afterWork(std::function<void()> then)
{
    connect(
        this,
        &MainWindow::workEnded,
        this,
        [this, then = std::move(then)] {
            QMetaObject::invokeMethod(
                this, [then] { guarded(then); }, Qt::QueuedConnection);
        },
        Qt::SingleShotConnection);
}

void MainWindow::reportNothingPasted(const QHash<QString, QString> &refused)
{
    // What the clipboard offered that Paste would have taken, in Paste's order.
    MessageDialog dialog;
    dialog.parent = this;
    dialog.icon = MessageDialog::Icon::Caution;
    if (const QString files = refused.value(QStringLiteral("text/uri-list")); !files.isEmpty()) {
        dialog.message = QLatin1String(kClipboardFilesTooMany);
        dialog.explanation = files + QLatin1Char(' ') + QLatin1String(kClipboardFilesTooManyAdvice);
    } else if (const QString picture = refused.value(QLatin1String(ClipboardWatch::kPicture));
               !picture.isEmpty()) {
        dialog.message = QLatin1String(kClipboardPictureUnreadable);
        dialog.explanation = picture;
    } else {
        return; // the clipboard held nothing to paste
    }
    ShowMessageDialog(dialog);
}

bool MainWindow::pasteFrom(const QMimeData &clip, const QByteArray &picture,
                           const QString &pictureType)
{
    QList<QUrl> localFiles;
    for (const QUrl &url : clip.urls()) {
        if (url.isLocalFile())
            localFiles << url;
    }
    if (!localFiles.isEmpty()) {
        shell::FileItemList files;
        for (const QUrl &url : localFiles) {
            shell::FileItem file = shell::fileItem(url.toLocalFile());
            if (file->Exists())
                files.push_back(file);
        }
        AddPhotos(files, false);
        UpdatePreview();
        return true;
    }
    const QString location = QString::fromUtf8(clip.data(QLatin1String(kUrlType)));
    QString name = QString::fromUtf8(clip.data(QLatin1String(kUrlNameType)));
    if (name.isEmpty())
        name = QLatin1String(kPastedPictureName);
    if (clip.hasImage()) {
        // Pixels this program put there itself.
        const QImage pixels =
            qvariant_cast<QImage>(clip.imageData()).convertToFormat(QImage::Format_ARGB32);
        std::shared_ptr<CGImage> image = CGImage::CreateWithZvPictureIgnoreMask(pixels);
        if (image) {
            AddImage(image, location, name, true);
            UpdateToolbar();
        }
        return true;
    }
    if (picture.isEmpty())
        return false;
    readPastedPicture(picture, pictureType, location, name);
    return true;
}

void MainWindow::readPastedPicture(QByteArray bytes, const QString &type, const QString &location,
                                   const QString &name)
{
    // Read as Add Photos reads a file, and on a thread of its own: a large picture takes seconds
    // to decode, and the window answers keys and menus meanwhile. The thread holds the only copy
    // of the bytes, and lets them go once the pixels are there.
    auto held = std::make_shared<QByteArray>(std::move(bytes));
    const auto read = [held, type] {
        return photoloader::decodeData(std::exchange(*held, QByteArray()), type);
    };
    const auto reading = framework::runOnOwnThread(read);
    if (!reading) {
        addPastedPicture(read(), location, name);
        return;
    }
    auto *watcher = new QFutureWatcher<photoloader::Decoded>(this);
    connect(watcher,
            &QFutureWatcher<photoloader::Decoded>::finished,
            this,
            [this, watcher, location, name] {
                watcher->deleteLater();
                guarded([&] { addPastedPicture(watcher->result(), location, name); });
            });
    watcher->setFuture(*reading);
}

void MainWindow::addPastedPicture(const photoloader::Decoded &decoded, const QString &location,
                                  const QString &name)
{
    if (isClosed())
        return;
    if (!decoded.image) {
        reportNothingPasted({{QLatin1String(ClipboardWatch::kPicture), decoded.reason}});
        return;
    }
    // Work begun while the picture was read (a save, a batch of files) ends first.
    if (isBusy())
        return afterWork(
            [this, decoded, location, name] { addPastedPicture(decoded, location, name); });
    startWork(Work::Adding);
    guarded([&] { addUpright(decoded.image, decoded.thumbnail, location, name, true); });
    endWork();
}

bool MainWindow::_EditClear_Action()
{
    removeSelected();
    return true;
}

// ----- The last document

void MainWindow::RestorePreferences()
{
    const int count = Prefs::lastPictureCount();
    const QString frame = Prefs::windowSize();
    if (!frame.isEmpty()) {
        const QStringList fields = frame.split(QLatin1Char(':'));
        const auto field = [&fields](int n) {
            return n <= fields.size() ? fields[n - 1].trimmed().toInt() : 0;
        };
        QRect r = geometry();
        if (minimumWidth() < field(3))
            r.setWidth(field(3));
        if (minimumHeight() < field(4))
            r.setHeight(field(4));
        r.moveTop(field(2));
        r.moveLeft(field(1));
        setGeometry(r);
        ifkWindowExtensions::EnsureIsOnScreen(this, -1);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Hidden in its new frame, so that the fade below brings it in there.
        repaint();
        hide();
        m_resizeTimer.stop();
    }
    shell::FileItemList files;
    for (int i = 0; i <= count; ++i) {
        const QString location = CFPreferences::StringValue(
            QStringLiteral("lastPicture") + QString::number(i), QString());
        if (shell::FileItem file = locationFile(location); file && file->Exists())
            files.push_back(file);
    }
    if (!files.empty())
        AddPhotos(files, true);
    UpdateToolbar();
    const QRect g = geometry();
    ifkWindowExtensions::Animate(this,
                                 ifkWindowExtensions::kFade,
                                 ifkWindowExtensions::kShow,
                                 g.top(),
                                 g.left(),
                                 g.width(),
                                 g.height());
}
