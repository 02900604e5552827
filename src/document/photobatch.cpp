/*
 * Runs one batch of added files from start to finish. read() opens a progress sheet unless another
 * one is already open, expands the items into entries, and starts a BatchDecoder on the entries
 * that have no early failure. It then hands each photo to the add callback, or records a failure
 * line, in batch order. m_cancel is the shared stop flag: Escape on the sheet, cancel(), or a
 * decode wait ended from outside sets it, and the folder walk and both read loops check it. Once
 * read() returns, unread(), releaseSheet() and reportFailures() work from the state that read()
 * left behind.
 */
#include "photobatch.h"

#include "document/mainwindow.h"
#include "document/photoloader.h"

#include "app/constants.h"
#include "framework/dialogs.h"
#include "framework/folderitem.h"
#include "kit/progress.h"

#include <QKeyEvent>
#include <QTimer>

PhotoBatch::PhotoBatch(shell::FileItemList files, bool updatePreview, QWidget *window)
    : m_files(std::move(files))
    , m_updatePreview(updatePreview)
    , m_window(window)
{}

PhotoBatch::~PhotoBatch()
{
    // The filter is installed only on a sheet this batch opened; removing it keeps that window
    // from calling into a destroyed batch.
    if (m_sheet && m_sheet->window())
        m_sheet->window()->removeEventFilter(this);
}

void PhotoBatch::read(const AddPhoto &add)
{
    const int n = int(m_files.size());
    // An empty batch opens no sheet and never sets m_add.
    if (n == 0)
        return;
    m_add = add;
    // When another progress window is open, m_sheet stays null, so showStep and releaseSheet leave
    // that sheet alone.
    if (!ProgressWindow::isOpen())
        openSheet();
    // m_walked switches unread() from the raw items to these entries.
    m_entries = photoloader::expand(m_files, &m_cancel);
    m_walked = true;
    std::vector<shell::FileItem> toDecode;
    for (const photoloader::Entry &entry : m_entries) {
        if (entry.failure == photoloader::Failure::None)
            toDecode.push_back(entry.file);
    }
    // Decoder indexes are positions in toDecode, so `decoded` counts only entries without an early
    // failure; this keeps take(i) in step with the entry order.
    photoloader::BatchDecoder decoder(toDecode);
    int decoded = 0;
    // One sheet step per top-level item, with the inner loop taking every entry of that item. For
    // example, a folder of three photos followed by a file gives entry tops 0,0,0,1, so step 1
    // covers three photos. m_next survives a stop, which lets unread() resume from it.
    for (int top = 0; top < n && !m_cancel; ++top) {
        showStep(top);
        for (; m_next < m_entries.size() && m_entries[m_next].top == top && !m_cancel; ++m_next) {
            photoloader::Decoded photo;
            if (m_entries[m_next].failure == photoloader::Failure::None)
                photo = decoder.take(decoded++);
            addOrNote(m_entries[m_next], photo);
        }
    }
    // Files not yet started are not decoded after an early stop, and m_add is not kept past
    // read().
    decoder.cancel();
    m_add = nullptr;
    // This fills the extra step that openSheet counted when a preview was asked for.
    if (m_sheet && m_updatePreview)
        m_sheet->Update(MainWindow::kUpdatingPreview(), -2);
}

QStringList PhotoBatch::unread() const
{
    QStringList locations;
    // After a stop, nothing is reported as unread.
    if (m_cancel)
        return locations;
    if (!m_walked) {
        for (const shell::FileItem &file : m_files) {
            if (file)
                locations << file->URLPath();
        }
        return locations;
    }
    // Entries with an early failure are never listed, only the ones still waiting to be decoded.
    for (size_t i = m_next; i < m_entries.size(); ++i) {
        if (m_entries[i].failure == photoloader::Failure::None)
            locations << m_entries[i].file->URLPath();
    }
    return locations;
}

void PhotoBatch::openSheet()
{
    m_window->show();
    m_sheet = progress();
    const int n = int(m_files.size());
    // One step per top-level item, plus one for the preview; for example, three items with a
    // preview give a maximum of 4.
    m_sheet->setMax(m_updatePreview ? n + 1 : n);
    m_sheet->Update(constants::openingImages(), 0);
    m_sheet->ShowWithin(m_window);
    m_sheet->UpdateNow();
    if (m_sheet->window())
        m_sheet->window()->installEventFilter(this);
}

void PhotoBatch::showStep(int top)
{
    if (!m_sheet)
        return;
    // Fills the first "X" and "Y" of the template with the 1-based item number and the item count;
    // top 1 of 3 gives 2 and 3.
    m_sheet->Update(shell::replaceFirst(shell::replaceFirst(constants::openingImageAtIndex(),
                                                            QStringLiteral("X"),
                                                            QString::number(top + 1)),
                                        QStringLiteral("Y"),
                                        QString::number(m_files.size())),
                    -2);
}

void PhotoBatch::addOrNote(const photoloader::Entry &entry, const photoloader::Decoded &photo)
{
    // A failure found during the walk wins; otherwise the decoder's result decides.
    photoloader::Failure failure = entry.failure;
    if (failure == photoloader::Failure::None) {
        failure = photo.failure;
        // No failure and no image is the empty result take() returns after a cancel or an
        // outside-ended wait.
        if (failure == photoloader::Failure::None && !photo.image) {
            m_cancel = true; // the wait was ended: the program is quitting
            return;
        }
    }
    if (failure == photoloader::Failure::None) {
        m_add(photo.image, photo.thumbnail, entry.file->URLPath(), entry.file->DisplayName());
        return;
    }
    // No failure lines are recorded after a stop, nor for hidden files found inside folders.
    if (!m_cancel && !entry.hidden)
        noteFailure(entry, failure, photo.reason);
}

void PhotoBatch::noteFailure(const photoloader::Entry &entry, photoloader::Failure failure,
                             const QString &reason)
{
    switch (failure) {
    case photoloader::Failure::None:
        break;
    case photoloader::Failure::BrokenReference:
        m_failures << MainWindow::kBrokenReference();
        break;
    case photoloader::Failure::Missing:
        // These flags make reportFailures add each general explanation once, however many items
        // failed.
        m_missing = true;
        m_failures << shell::replaceFirst(
            MainWindow::kDontExist(), QStringLiteral("<filename>"), entry.file->DisplayName());
        break;
    case photoloader::Failure::NotAnImage:
        // The reader names the file and what is wrong with it (cut short, damaged, no image at
        // all); the general text only when it gave no reason.
        m_unreadable = true;
        m_failures << (reason.isEmpty() ? shell::replaceFirst(MainWindow::kUnableToOpenImage(),
                                                              QStringLiteral("<filename>"),
                                                              entry.file->DisplayName())
                                        : reason);
        break;
    }
}

void PhotoBatch::releaseSheet(QTimer &closeLater, bool windowOpen)
{
    if (!m_sheet)
        return;
    if (m_sheet->window())
        m_sheet->window()->removeEventFilter(this);
    // A clean batch with its window still open closes the sheet through the timer; otherwise it
    // closes now. The batch drops the sheet either way.
    if (m_failures.isEmpty() && windowOpen)
        closeLater.start();
    else
        m_sheet->Close();
    m_sheet.reset();
}

void PhotoBatch::reportFailures() const
{
    if (m_failures.isEmpty())
        return;
    MessageDialog dialog;
    dialog.icon = MessageDialog::Icon::Caution;
    dialog.parent = m_window;
    // A single failure becomes the message itself; several failures give a count instead.
    dialog.message =
        m_failures.size() == 1
            ? m_failures.first()
            : QStringLiteral("%1 items could not be added to the HDR:").arg(m_failures.size());
    // A folder of many other files must not give a box taller than the screen: the first few
    // are named, the whole list is in the details.
    constexpr qsizetype kNamed = 10;
    QStringList explanation;
    if (m_failures.size() > 1) {
        // With 11 failures, more is 0 and all 11 are named. With 12, more is 2, so 10 are named
        // plus "and 2 more", and the full list goes to the details. The +1 avoids an "and 1 more"
        // line standing in for a single name.
        const qsizetype more = m_failures.size() > kNamed + 1 ? m_failures.size() - kNamed : 0;
        QStringList named = m_failures.mid(0, m_failures.size() - more);
        if (more > 0) {
            named << QStringLiteral("and %1 more").arg(more);
            dialog.details = m_failures.join(QLatin1Char('\n'));
        }
        explanation << named.join(QLatin1Char('\n'));
    }
    if (m_unreadable)
        explanation << MainWindow::kUnableToOpenImageMessage();
    if (m_missing)
        explanation << MainWindow::kDontExistMessage();
    // Named lines come first, then the general explanations, separated by blank lines.
    dialog.explanation = explanation.join(QStringLiteral("\n\n"));
    ShowMessageDialog(dialog);
}

bool PhotoBatch::eventFilter(QObject *watched, QEvent *event)
{
    // Escape on the sheet stops the batch.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_cancel = true;
        // The key press is consumed; the batch stops at the next point where it checks m_cancel.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
