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
// holdsPhotos(), which answers from that look at once. GUI thread only; one instance.
class ClipboardWatch : public QObject
{
    Q_OBJECT
public:
    // How long the owner may take to answer one question (and, for a large transfer, each part).
    static constexpr int kAnswerCeilingMs = 5000;
    // A picture: fetch() asks for the one image type of those the owner offers that this program
    // reads best (PNG first) and hands it over decoded by the program's own image reader, as
    // QMimeData::imageData.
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

    // What a fetch gave.
    struct Fetched
    {
        // The data of the asked types, types the owner does not offer left out; nullptr when the
        // owner did not answer.
        const QMimeData *data = nullptr;
        // The asked types (kPicture for the picture) that were offered but left out, each with
        // why, as a sentence: the image reader's words for a picture it refused ("Could not read
        // the image data: ..."), or that the data is larger than the type's bound.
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
    void endFetch(FetchJob &job, bool answered);
    // Takes the bytes the owner gave under `type` for an asked type into the job, a picture
    // decoded; what is refused (cut at the bound, larger than it, a picture the reader refuses) is
    // noted in the job with why.
    static void take(FetchJob &job, const QString &asked, const QString &type,
                     const QByteArray &bytes, bool truncated);
    std::unique_ptr<X11Reader> m_x11;
    bool m_picture = false;
    bool m_files = false;
};
