#pragma once

#include "app/services.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CGImage;
class ProgressWindow;
class QTimer;
class QWidget;

namespace photoloader {
struct Decoded;
struct Entry;
enum class Failure;
} // namespace photoloader

// One batch of files being added to the main window: folders walked, photos decoded on helpers and
// handed to the window one by one in the batch's order, the progress sheet counting the top-level
// items, and the list of what could not be added. The sheet is the batch's only when it found none
// open (another piece of work's sheet is left alone).
//
// Escape on its sheet, or cancel(), stops the batch at its next step; what was added stays.
// GUI thread only; lives for one run.
class PhotoBatch : public QObject
{
public:
    // Takes one photo, already upright, with its thumbnail.
    using AddPhoto =
        std::function<void(std::shared_ptr<CGImage> image, std::shared_ptr<CGImage> thumbnail,
                           const QString &location, const QString &name)>;

    // window: where the sheet and the failure report go (shown first when the sheet is ours).
    PhotoBatch(shell::FileItemList files, bool updatePreview, QWidget *window);
    ~PhotoBatch() override;

    // Reads every file and hands each photo to add, under the sheet; the last step of the sheet
    // says the preview is being made when the batch asked for one. Returns when all were read or
    // the batch was cancelled.
    void read(const AddPhoto &add);
    void cancel() { m_cancel = true; }
    // The locations (file URLs) of what was handed to the batch and not handed on to add yet, in
    // batch order: the photos of its walked folders, or the items themselves before the walk.
    // Nothing once the batch was stopped, and nothing for an item found missing or unreadable.
    QStringList unread() const;

    // Lets go of the sheet: closed at once after a failure or when the window is gone, otherwise
    // left for closeLater (so a short batch does not flash it). Nothing for a sheet of others.
    void releaseSheet(QTimer &closeLater, bool windowOpen);
    // The one failure report of the batch over the window (the first lines named, all in the
    // details); nothing when every item was added.
    void reportFailures() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openSheet();
    void showStep(int top);
    // Adds the photo of one entry, or notes why it could not be added.
    void addOrNote(const photoloader::Entry &entry, const photoloader::Decoded &photo);
    void noteFailure(const photoloader::Entry &entry, photoloader::Failure failure,
                     const QString &reason);

    const shell::FileItemList m_files;
    const bool m_updatePreview;
    QWidget *const m_window;
    std::shared_ptr<ProgressWindow> m_sheet; // null when the sheet is not ours
    std::atomic<bool> m_cancel{false};       // read by the folder walk on its helper
    AddPhoto m_add;                          // set while read() runs

    // The walked items, once walked, and the first of them not yet handed on to m_add.
    std::vector<photoloader::Entry> m_entries;
    bool m_walked = false;
    size_t m_next = 0;

    QStringList m_failures;
    bool m_missing = false;
    bool m_unreadable = false;
};
