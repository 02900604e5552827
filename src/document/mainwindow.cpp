#include "mainwindow.h"

#include "document/copylistbox.h"
#include "document/dropchoice.h"
#include "document/fileinfowindow.h"
#include "document/maintoolbar.h"
#include "document/mainwindowframe.h"
#include "document/photodocument.h"
#include "document/photobatch.h"
#include "document/previewcanvas.h"

#include "app/application.h"
#include "app/appkit2011.h"
#include "app/constants.h"
#include "app/menubarview.h"
#include "app/myopendialog.h"
#include "app/pictures.h"
#include "app/windowlist.h"
#include "engine/align_image_stack.h"
#include "engine/photofusionengine.h"
#include "framework/exceptions.h"
#include "framework/dialogs.h"
#include "framework/folderitem.h"
#include "framework/guard.h"
#include "imaging/cgimage.h"
#include "imaging/cgimagesource.h"
#include "kit/hitoolbaritem.h"
#include "kit/ifkbuttonlite.h"
#include "kit/ifkslider.h"
#include "kit/ifkwindowextensions.h"
#include "kit/progress.h"
#include "platform/cfpreferences.h"
#include "platform/prefs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QToolBar>
#include <QStyle>

#include <algorithm>

namespace {

QPointer<MainWindow> s_open;

// The content area: the controls placed by hand after the window's edge locks.
class Content : public QWidget
{
public:
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (resized)
            guarded([this] { resized(); });
    }
};

} // namespace

// The engine as the shell sees it: File > New empties the whole document through it.
class MainWindow::EngineServices : public FusionEngineServices
{
public:
    explicit EngineServices(MainWindow &window)
        : m_window(window)
    {}
    void DeleteAllImages() override
    {
        m_window.Reset();
        m_window.UpdatePreview();
    }

private:
    MainWindow &m_window;
};

MainWindow &MainWindow::instance()
{
    if (!MainWindow::isOpen())
        s_open = new MainWindow;
    return *s_open;
}

bool MainWindow::isOpen()
{
    return s_open && !s_open->isClosed();
}

MainWindow *MainWindow::openWindow()
{
    return isOpen() ? s_open.data() : nullptr;
}

MainWindow::MainWindow()
    : m_document(new PhotoDocument(this))
    , m_engineServices(std::make_unique<EngineServices>(*this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Glarvin"));
    setMinimumSize(mainwindowframe::kMinimumSize);
    windowlist::setFrameType(this, windowlist::kDocumentFrame);
    mouseButtonDown = [] {
        return QGuiApplication::mouseButtons() != Qt::NoButton;
    };
    if (AppKit2011 *app = shell::applicationOrNull(); app && app->MenuBar())
        setMenuBar(new MenuBarView(app->MenuBar(), this));
    createControls();

    m_resizeTimer.setInterval(1000);
    m_resizeTimer.setSingleShot(false);
    guardedConnect(&m_resizeTimer, &QTimer::timeout, this, [this] { ResizeUpdateTimer_Action(); });
    m_closeProgressTimer.setInterval(500);
    m_closeProgressTimer.setSingleShot(true);
    guardedConnect(
        &m_closeProgressTimer, &QTimer::timeout, this, [this] { UpdateTimerClose_Action(); });
    connect(m_document, &PhotoDocument::changed, this, [this] { UpdateToolbar(); });
    guardedConnect(&engine(),
                   &PhotoFusionEngine::ProcessingComplete,
                   this,
                   [this](const QImage &picture) { myEngine_ProcessingComplete(picture); });
    guardedConnect(&engine(),
                   &PhotoFusionEngine::ProcessingFailed,
                   this,
                   [this](const RuntimeException &error) { myEngine_ProcessingFailed(error); });
    m_ais = new align_image_stack(this);
    guardedConnect(m_ais, &align_image_stack::Started, this, [this](CGImageList *images) {
        AIS_Started(images);
    });
    guardedConnect(m_ais,
                   &align_image_stack::HandleError,
                   this,
                   [this](const RuntimeException &error) { AIS_HandleError(error); });
    guardedConnect(m_ais, &align_image_stack::Completed, this, [this](const CGImageList &images) {
        AIS_Completed(images);
    });
    AddMenuHandlers();

    Open();
    if (!s_open)
        s_open = this;
}

MainWindow::~MainWindow()
{
    if (s_open == this)
        s_open = nullptr;
}

void MainWindow::createControls()
{
    createToolbar();
    auto *content = new Content;
    m_content = content;
    content->resized = [this] {
        layoutControls();
    };
    setCentralWidget(content);
    createPhotoListAndPreview(content);
    createStrengthAndInfo(content);
    placeAtCentre();
    layoutControls();
}

void MainWindow::createToolbar()
{
    m_toolbar = new MainToolbar(this);
    guardedConnect(
        m_toolbar, &MainToolbar::ItemCreated, this, [this](HIToolbarItem *item, const QString &id) {
            if (id.compare(MainToolbar::kRemove, Qt::CaseInsensitive) == 0)
                item->setEnabled(m_list && m_list->SelCount() > 0);
            else
                QMetaObject::invokeMethod(
                    this, [this] { UpdateToolbar(); }, Qt::QueuedConnection);
        });
    guardedConnect(m_toolbar, &MainToolbar::ItemClicked, this, [this](const QString &id) {
        if (id.compare(MainToolbar::kAdd, Qt::CaseInsensitive) == 0)
            SelectImagesForAppending();
        else if (id.compare(MainToolbar::kRemove, Qt::CaseInsensitive) == 0)
            removeSelected();
        else if (id.compare(MainToolbar::kAlignImages, Qt::CaseInsensitive) == 0)
            alignPhotos();
        else if (id.compare(MainToolbar::kSaveHDR, Qt::CaseInsensitive) == 0)
            SaveMethod();
    });
    m_toolbar->fill();
}

void MainWindow::createPhotoListAndPreview(QWidget *content)
{
    m_list = new CopyListBox(content);
    m_list->setModel(m_document);
    guardedConnect(m_list, &CopyListBox::backspacePressed, this, [this] { removeSelected(); });
    guardedConnect(m_list, &CopyListBox::Copy, this, [this] { PerformCopy(); });
    guardedConnect(m_list, &CopyListBox::selectionChangedByUser, this, [this] {
        UpdateToolbar();
        if (FileInfoWindow::isOpen)
            showFileInfo(m_list->ListIndex());
    });
    guardedConnect(m_list,
                   &QAbstractItemView::doubleClicked,
                   this,
                   [this](const QModelIndex &index) { showFileInfo(index.row()); });
    m_canvas = new PreviewCanvas(content);
    m_canvas->setPreviewSource([this] { return engine().Preview(); });
    if (std::shared_ptr<QImage> hint =
            guardedOr(std::shared_ptr<QImage>(), [] { return dropImage(); }))
        m_canvas->setDropHint(*hint);
}

void MainWindow::createStrengthAndInfo(QWidget *content)
{
    m_caption = new QLabel(constants::strength(), content);
    m_caption->setObjectName(QStringLiteral("sttext0"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setTextFormat(Qt::PlainText);
    QFont small = m_caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_caption->setFont(small);

    m_strength = new ifkSlider(content);
    m_strength->setKind(0);
    m_strength->setSize(2);
    m_strength->Minimum = 0;
    m_strength->Maximum = 300;
    m_strength->setValue(100);
    m_strength->LiveScroll = true;
    m_strength->NumTickMarks = 4;
    m_strength->TickDirection = 1;
    m_strength->setFocusPolicy(Qt::NoFocus);
    m_strength->setToolTip(kStrengthHelpTag());
    guardedConnect(m_strength, &ifkSlider::ValueChanged, this, [this] {
        Strength_ValueChanged(m_strength->value());
    });

    m_info = new QLabel(content);
    m_info->setTextFormat(Qt::PlainText);
    m_info->setFont(small);
    m_info->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_help = new ifkButtonLite(content);
    m_help->Kind = 34;
    m_help->setFocusPolicy(Qt::NoFocus);
    m_help->setToolTip(kHelpButtonHelpTag());
    guardedConnect(m_help, &ifkButtonLite::Action, this, [this] { HelpButton_Action(); });
}

void MainWindow::placeAtCentre()
{
    // The content area is 1024 x 700 as built; the menu bar and the toolbar, filled by now, come
    // on top.
    const QToolBar *bar = findChild<QToolBar *>();
    const int chrome =
        (menuBar() ? menuBar()->sizeHint().height() : 0) + (bar ? bar->sizeHint().height() : 0);
    resize(mainwindowframe::kContentSize.width(), mainwindowframe::kContentSize.height() + chrome);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        setGeometry(frame);
    }
}

void MainWindow::layoutControls()
{
    const mainwindowframe::ControlRects r = mainwindowframe::controlRects(m_content->size());
    m_list->setGeometry(r.list);
    m_canvas->setGeometry(r.canvas);
    m_caption->setGeometry(r.caption);
    m_strength->setGeometry(r.strength);
    m_info->setGeometry(r.info);
    m_help->setGeometry(r.help);
}

QLabel *MainWindow::sttext(int index) const
{
    return index == 0 ? m_caption : nullptr;
}

PhotoFusionEngine &MainWindow::engine() const
{
    return m_document->engine();
}

QAbstractItemView *MainWindow::Listbox1()
{
    return m_list;
}

FusionEngineServices &MainWindow::myEngine()
{
    return *m_engineServices;
}

QWidget *MainWindow::Canvas1()
{
    return m_canvas;
}

void MainWindow::setAttachedOpenDialog(std::shared_ptr<MyOpenDialog> dialog)
{
    m_openDialog = std::move(dialog);
}

QString MainWindow::displayName() const
{
    if (AppKit2011 *app = shell::applicationOrNull())
        return app->DisplayName();
    return QStringLiteral("Glarvin");
}

// ----- Open and Close

void MainWindow::Open()
{
    // The slider raises ValueChanged when the stored value differs, which sets the engine.
    m_strength->setValue(Prefs::Strength());
    ifkWindowExtensions::SetContentBorderThickness(this, 0, mainwindowframe::kBottomBar, true);
    setAcceptDrops(true);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect fitted =
            mainwindowframe::fitSmallScreen(geometry(), screen->availableGeometry());
        if (fitted != geometry())
            setGeometry(fitted);
    }
    if (AppKit2011 *app = shell::applicationOrNull()) {
        if (std::shared_ptr<FolderItem> resources = app->ResourcesFolder()) {
            if (auto source = CGImageSource::CreateWithFile(
                    resources->Child(QStringLiteral("defaultdesktop.png"))))
                m_backgroundTile = source->Image(0);
        }
        if (app->windowMenu)
            app->AddToWindowMenu(this);
    }
    m_canvas->setTile(m_backgroundTile);
    UpdateToolbar();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (isClosed()) {
        event->accept();
        return;
    }
    // The batches that waited do not run and the running one is stopped; the photos they have
    // not added go to the stored list, for the next start: a batch may be running with no sheet
    // to say so (the sheet of the batch before it closed on its timer). An alignment is stopped
    // (its photos are not taken); a save finishes writing the user's file.
    m_unreadAtClose = stillToRead();
    m_waiting.clear();
    if (isAligning())
        m_ais->cancel();
    if (isSaving())
        waitForSave();
    if (m_batch) {
        // A batch is reading photos further up the call stack: it stops at its next step, and the
        // window is deleted once it has let go (endWork). Closing itself is never refused (a quit
        // waits for every window to close).
        m_batch->cancel();
        setAttribute(Qt::WA_DeleteOnClose, false);
    }
    guarded([this] { Close(); });
    event->accept();
}

void MainWindow::Close()
{
    storePreferences();
    // The window closes at once (quitting waits for it); the fade goes on over its picture.
    ifkWindowExtensions::Animate(
        this, ifkWindowExtensions::kFade, ifkWindowExtensions::kHide, 0, 0, 30, 30);
    m_resizeTimer.stop();
    if (ProgressWindow::isOpen() && m_closeProgressTimer.isActive())
        progress()->Close();
    m_closeProgressTimer.stop();
    if (AppKit2011 *app = shell::applicationOrNull(); app && app->windowMenu)
        app->RemoveFromMenu(this);
    m_work = Work::Closing;
}

QStringList MainWindow::stillToRead() const
{
    QStringList locations;
    if (m_batch)
        locations = m_batch->unread();
    for (const WaitingBatch &batch : m_waiting) {
        for (const shell::FileItem &file : batch.files) {
            if (file)
                locations << file->URLPath();
        }
    }
    return locations;
}

void MainWindow::storePreferences()
{
    QStringList list;
    for (int i = 0; i <= engine().Count(); ++i)
        list << m_document->location(i);
    list << m_unreadAtClose;
    Prefs::setLastPictureCount(int(list.size()) - 1);
    for (int i = 0; i < list.size(); ++i)
        CFPreferences::setStringValue(QStringLiteral("lastPicture") + QString::number(i), list[i]);
    Prefs::setStrength(m_strength->value());
    const QRect frame = geometry();
    Prefs::setWindowSize(QStringLiteral("%1:%2:%3:%4")
                             .arg(frame.left())
                             .arg(frame.top())
                             .arg(frame.width())
                             .arg(frame.height()));
    CFPreferences::Synchronize();
}

// ----- Resizing

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    guarded([this] { Resized(); });
}

void MainWindow::Resized()
{
    if (!m_resizeTimer.isActive() && isVisible())
        m_resizeTimer.start();
}

void MainWindow::ResizeUpdateTimer_Action()
{
    if (mouseButtonDown && mouseButtonDown())
        return;
    m_resizeTimer.stop();
    UpdatePreview();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (const auto &close = shell::services().closePromotion)
            guarded([&close] { close(); });
    }
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized)) {
        // Back from being minimised: onto the screen that holds most of it.
        guarded([this] { ifkWindowExtensions::EnsureIsOnScreen(this, -1); });
    }
}

// ----- Preview, Strength, help

void MainWindow::UpdatePreview()
{
    const int width = m_canvas->width() - 30;
    const int height = m_canvas->height() - 30;
    // A canvas too small for a preview keeps the one it has.
    if (width >= 1 && height >= 1)
        engine().CreatePreview(width, height);
    if (engine().Count() == -1) {
        m_info->clear();
        setWindowTitle(displayName());
    } else {
        m_info->setText(m_document->infoText());
        setWindowTitle(MakeFileName() + QStringLiteral(" (") + displayName() + QLatin1Char(')'));
    }
    m_canvas->update();
}

void MainWindow::Strength_ValueChanged(int value)
{
    engine().setStrength(float(value) / 100.0f);
    m_canvas->update();
}

void MainWindow::HelpButton_Action()
{
    // The help book's start page (an empty page name would only say that no help can be shown).
    shell::showHelpBook();
}

void MainWindow::UpdateTimerClose_Action()
{
    progress()->Close();
}

// ----- The photo list

QString MainWindow::MakeFileName() const
{
    return m_document->MakeFileName();
}

void MainWindow::removeSelected()
{
    if (isBusy())
        return;
    m_document->removeIndexes(m_list->selectedRows());
    UpdatePreview();
    UpdateToolbar();
}

void MainWindow::Reset()
{
    m_document->reset();
    UpdateToolbar();
}

void MainWindow::UpdateToolbar()
{
    if (!m_toolbar || !m_document)
        return;
    // While photos are read, aligned or saved the document waits.
    const bool idle = !isBusy();
    if (std::shared_ptr<HIToolbarItem> save = m_toolbar->Item(MainToolbar::kSaveHDR))
        save->setEnabled(idle && engine().Count() >= 0);
    if (std::shared_ptr<HIToolbarItem> align = m_toolbar->Item(MainToolbar::kAlignImages))
        align->setEnabled(idle && !m_document->alignedImages() && m_document->count() > 1);
    // Exactly while a row is selected: a reset of the list clears its selection without a
    // selection change, so every change of the document comes here too.
    if (std::shared_ptr<HIToolbarItem> remove = m_toolbar->Item(MainToolbar::kRemove))
        remove->setEnabled(m_list && m_list->SelCount() > 0);
}

void MainWindow::SelectImagesForAppending()
{
    m_openDialog = std::make_shared<MyOpenDialog>();
    m_openDialog->Display(this);
}

// ----- Adding photos

void MainWindow::AddPhotos(const shell::FileItemList &files, bool updatePreview)
{
    // Each batch the window receives goes to the system log, for support.
    QStringList names;
    for (const shell::FileItem &file : files)
        names << (file ? shell::fileName(file) : QStringLiteral("(nil)"));
    shell::systemLog(QStringLiteral("AddPhotos %1 (update preview %2): %3")
                         .arg(files.size())
                         .arg(updatePreview ? QStringLiteral("yes") : QStringLiteral("no"),
                              names.join(QStringLiteral(", "))));
    // One piece of work at a time: a batch that arrives meanwhile follows.
    m_waiting.push_back({files, updatePreview});
    if (!isBusy())
        runWaiting();
}

// ----- The one piece of work

bool MainWindow::startWork(Work work)
{
    // The window may have closed while the caller's questions were open.
    if (isBusy())
        return false;
    m_work = work;
    UpdateToolbar();
    return true;
}

void MainWindow::endWork(const std::function<void()> &report)
{
    if (!isClosed()) {
        m_work = Work::None;
        UpdateToolbar();
        // A quit while the report's dialogs are open closes the window; it is deleted once they
        // have returned.
        if (report)
            report();
    }
    if (isClosed()) {
        m_waiting.clear();
        // closeEvent left the deletion to the end of the work that was running.
        if (!testAttribute(Qt::WA_DeleteOnClose))
            deleteLater();
        emit workEnded();
        return;
    }
    emit workEnded();
    if (!m_waiting.empty())
        QMetaObject::invokeMethod(
            this, [this] { guarded([this] { runWaiting(); }); }, Qt::QueuedConnection);
}

void MainWindow::runWaiting()
{
    while (!m_waiting.empty() && startWork(Work::Adding)) {
        const WaitingBatch next = m_waiting.front();
        m_waiting.pop_front();
        runBatch(next);
    }
}

void MainWindow::runBatch(const WaitingBatch &files)
{
    PhotoBatch batch(files.files, files.updatePreview, this);
    m_batch = &batch;
    // An exception while reading is reported as any other, and the batch still ends.
    guarded([&] {
        batch.read(
            [this](auto image, auto thumbnail, const QString &location, const QString &name) {
                addUpright(std::move(image), std::move(thumbnail), location, name, false);
            });
    });
    if (files.updatePreview && !isClosed())
        UpdatePreview();
    batch.releaseSheet(m_closeProgressTimer, !isClosed());
    m_batch = nullptr;
    endWork([&batch] { batch.reportFailures(); });
}

void MainWindow::AddImage(const std::shared_ptr<CGImage> &image, const QString &location,
                          const QString &name, bool updatePreview)
{
    if (!image)
        return;
    // Within the running work when there is one (the window's commands wait for it, a caller of
    // its own may not), else as a piece of work of its own.
    const bool ownWork = startWork(Work::Adding);
    guarded([&] {
        std::shared_ptr<CGImage> upright = image->ApplyOrientation();
        addUpright(upright,
                   PhotoDocument::MakeThumbnail(upright, 128, 100),
                   location,
                   name,
                   updatePreview);
    });
    if (ownWork)
        endWork();
    else
        UpdateToolbar();
}

void MainWindow::addUpright(std::shared_ptr<CGImage> image, std::shared_ptr<CGImage> thumbnail,
                            const QString &location, const QString &name, bool updatePreview)
{
    if (engine().Count() >= 0 &&
        (image->Width() != engine().Width() || image->Height() != engine().Height())) {
        show();
        MessageDialog dialog;
        dialog.parent = this;
        dialog.icon = MessageDialog::Icon::Caution;
        dialog.message = shell::replaceFirst(kDoesntMatch(), QStringLiteral("<filename>"), name);
        dialog.explanation = kTheHdrGeneratorRequiresAllTheImagesToBeTheSameDimensions();
        dialog.actionCaption = kMakeFit();
        dialog.cancelVisible = true;
        dialog.cancelCaption = constants::kCancel();
        dialog.alternateCaption = kNew();
        dialog.alternateVisible = true;
        const bool sheetOpen = ProgressWindow::isOpen() && !isClosed();
        if (sheetOpen)
            progress()->Hide();
        const DialogButton answer = ShowMessageDialog(dialog);
        if (sheetOpen && ProgressWindow::isOpen() && !isClosed())
            progress()->ShowWithin(this);
        switch (answer) {
        case DialogButton::Action:
            image = image->setSize(engine().Width(), engine().Height(), -1);
            thumbnail = PhotoDocument::MakeThumbnail(image, 128, 100);
            break;
        case DialogButton::Alternate:
            Reset();
            break;
        case DialogButton::Cancel:
            return;
        }
    }
    if (m_document->append(image, thumbnail, location, name) && updatePreview)
        UpdatePreview();
}

// ----- Dropping

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    const bool files =
        std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
    if (files && !isAdding())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    shell::FileItemList files;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            files.push_back(shell::fileItem(url.toLocalFile()));
    }
    if (files.empty() || isAdding()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The drag's source waits for the drop to end: the menu and the reading come after it.
    QMetaObject::invokeMethod(
        this,
        [this, files] { guarded([this, &files] { DropObject(files); }); },
        Qt::QueuedConnection);
}

void MainWindow::DropObject(const shell::FileItemList &files)
{
    if (files.empty())
        return;
    if (m_document->count() == 0) {
        AddPhotos(files, false);
    } else {
        const int choice = dropchoice::show({kAddToThisHdr(), kReplaceThisHdr()}, this);
        if (choice == 0) {
            AddPhotos(files, false);
        } else if (choice == 1) {
            Reset();
            AddPhotos(files, false);
        }
    }
    if (!isClosed())
        UpdatePreview();
}
