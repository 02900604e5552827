#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QMimeData;

// What the system clipboard holds, learned without ever waiting on the program that holds it: a
// stopped or hung owner must not freeze the keyboard or the menus. On X11 the owner is asked on a
// connection of the watch's own to the display Qt shows the windows on, whose answers arrive
// through the event loop; an owner that leaves a question unanswered for kAnswerCeilingMs counts as
// silent. Of the formats an owner offers only those this program reads are looked at, and no more
// of an answer is taken than its bound allows. When this program owns the
// clipboard, and on other platforms (the offscreen one's clipboard lives in this process; a user
// who chose Wayland gets Qt's own reads), the data is read through Qt directly.
//
// The watch looks whenever the clipboard changes (and once when it is made); menu enabling asks
// holdsPhotos(), which answers from that look at once. A large answer comes in parts, each taken as
// the event loop gets to it, so keys and menus answer meanwhile; a transfer ends when its owner
// gives the clipboard up or has taken longer than kTransferCeilingMs. GUI thread only; one
// instance.
class ClipboardWatch : public QObject
{
    Q_OBJECT
public:
    // How long the owner may take to answer one question (and, for a large transfer, each part).
    static constexpr int kAnswerCeilingMs = 5000;
    // How long one transfer may take in all, its parts together: an owner that hands over a
    // byte at a time would otherwise hold the watch, and every later Paste, for good. The largest
    // picture taken comes in a few seconds even on a busy machine.
    static constexpr int kTransferCeilingMs = 60000;
    // A picture: fetch() asks for the one image type of those the owner offers that this program
    // reads best (PNG first) and hands over its bytes as they came (Fetched::picture), for the
    // program's own image reader to read off the GUI thread.
    static constexpr const char *kPicture = "application/x-qt-image";
    // The most bytes taken of an encoded picture, and of any other type (a list of files).
    static constexpr quint32 kMaxPictureBytes = 512u * 1024 * 1024;
    static constexpr quint32 kMaxDataBytes = 1024u * 1024;
    // The formats of an owner's offer looked at: its first ones, far more than any program offers.
    static constexpr quint32 kMaxFormats = 65536;

    static ClipboardWatch &instance();
    ~ClipboardWatch() override;

    // The clipboard held a picture or file URLs at the last answer. False while a look runs after a
    // change and when the owner did not answer.
    bool holdsPhotos() const { return m_picture || m_files; }

    // How a fetch ended.
    enum class Outcome {
        Answered,  // the owner handed over what it offers of the asked types
        Silent,    // the owner left a question unanswered for kAnswerCeilingMs
        TooSlow,   // a transfer went on past kTransferCeilingMs
        OwnerLeft, // the owner gave the clipboard up while it handed its data over
    };
    // What a fetch gave.
    struct Fetched
    {
        Outcome outcome = Outcome::Answered;
        // The data of the asked types, types the owner does not offer left out; nullptr unless
        // the owner answered. The picture is among them only as pixels this program put on the
        // clipboard itself (QMimeData::imageData).
        const QMimeData *data = nullptr;
        // The picture's encoded bytes as another program handed them over (empty when there are
        // none), and the type identifier of the type they came as, which tells the image reader
        // a format whose bytes carry no signature. Nothing is decoded here.
        QByteArray picture;
        QString pictureType;
        // The asked types (kPicture for the picture) that were offered but left out, each with
        // why, as a sentence: that the data is larger than the type's bound, that it did not fit
        // in memory, or (a picture) that the owner handed over no bytes; a picture's in the image
        // reader's words.
        QHash<QString, QString> refused;
    };
    using FetchDone = std::function<void(const Fetched &fetched)>;
    // Asks the owner afresh for the data of these MIME types (kPicture for the picture) and calls
    // done with what it handed over. done runs later from the event loop, or at once where the
    // clipboard is in this process; never when context is gone by then.
    void fetch(const QStringList &types, QObject *context, FetchDone done);
    // The clipboard is in this process (owned by this program, or not on X11): Qt reads it without
    // asking another program.
    bool inProcess() const;

signals:
    // What holdsPhotos() answers may have changed.
    void changed();

private:
    class X11Reader;
    struct FetchJob;

    ClipboardWatch();
    void look();
    // What the owner offers (nothing when it did not answer) as what the clipboard holds.
    void learn(const QStringList &offered);
    void fetchNext(const std::shared_ptr<FetchJob> &job);
    void endFetch(FetchJob &job, Outcome outcome);
    // Takes the bytes the owner gave under `type` for an asked type into the job; what is refused
    // (cut at the bound, larger than it, too large for memory, a picture of no bytes) is noted in
    // the job with why.
    static void take(FetchJob &job, const QString &asked, const QString &type,
                     const QByteArray &bytes, bool truncated, bool noRoom);
    std::unique_ptr<X11Reader> m_x11;
    bool m_picture = false;
    bool m_files = false;
};
