#pragma once

#include "app/shellbridge.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CGImage;
class ImageBatchDecoder;

// Reading the photos of one batch: the walk from the given items to the files to open, and the
// decoding of those files on worker threads.
namespace photoloader {

// Why an item gave no photo.
enum class Failure {
    None,
    BrokenReference, // a nil item: not even a name
    Missing,         // the item does not exist or cannot be read
    NotAnImage,      // no decoder reads it, or its first image cannot be decoded
};

// One item to open, in batch order. `top` is the index of the top-level item it came from (a
// folder gives several).
struct Entry
{
    int top = 0;
    shell::FileItem file;
    Failure failure = Failure::None;
    // Found inside a folder and hidden (its name starts with "."): not worth a failure line.
    bool hidden = false;
};

// Folders deeper than this below a given folder are not entered.
constexpr int kMaxFolderDepth = 32;

// Expands the items: a nil item, a missing or unreadable one become failure entries; a folder
// (also one given through a link) gives its entries sorted by name, walked to kMaxFolderDepth
// levels; links to folders found inside a folder are not followed, so a loop of links cannot make
// the walk endless. Stops early, with what it has, when *cancel becomes true.
std::vector<Entry> expand(const shell::FileItemList &items,
                          const std::atomic<bool> *cancel = nullptr);

// A decoded photo: upright (its orientation drawn into the pixels), with a thumbnail for the list.
struct Decoded
{
    std::shared_ptr<CGImage> image;
    std::shared_ptr<CGImage> thumbnail;
    Failure failure = Failure::None;
    // The reader's own words for a failure: "Could not read “name”: cause".
    QString reason;
};

// Opens the file's first image, turns it upright and makes its 128 x 100 thumbnail. Any thread.
Decoded decode(const shell::FileItem &file);
// The same for an encoded picture in memory (a pasted one), read as a file is read; typeHint is
// the type identifier it was handed over as. A failure's reason reads "Could not read the image
// data: cause". The bytes are let go of once decoded. Any thread.
Decoded decodeData(QByteArray bytes, const QString &typeHint);

// For tests: runs on the helper thread that read each file of a batch, before its photo is handed
// over; a test holds a batch's read there. A BatchDecoder takes the one set when it is made. GUI
// thread only; empty: none.
using ReadHook = std::function<void(const shell::FileItem &file)>;
void setReadHookForTesting(ReadHook hook);

// Decodes the files of a batch as the imaging batch decoder reads them, each photo turned upright
// with its thumbnail made on the thread that read it, while the caller takes the results in
// order. take() runs the caller's event loop while it waits, so the window stays responsive. GUI
// thread only (construct, take and cancel).
class BatchDecoder
{
public:
    explicit BatchDecoder(const std::vector<shell::FileItem> &files);
    // Cancels what has not started and waits for what has.
    ~BatchDecoder();
    BatchDecoder(const BatchDecoder &) = delete;
    BatchDecoder &operator=(const BatchDecoder &) = delete;

    int size() const { return int(m_slots.size()); }
    // The result of file i; waits for it. A cancelled file gives an empty result (no image, no
    // failure), as does a wait ended from outside (the application quitting).
    Decoded take(int i);
    // Files not started yet are not decoded.
    void cancel();

private:
    struct Slot;
    std::vector<std::unique_ptr<Slot>> m_slots;
    // Last, so that it stops (and no reader touches a slot) before the slots go.
    std::unique_ptr<ImageBatchDecoder> m_reader;
};

} // namespace photoloader
