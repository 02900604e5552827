#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QMimeData;

// What the system clipboard holds, learned without ever waiting on the program that holds it: a
// stopped or hung owner must not freeze the keyboard or the menus. On X11 the owner is asked on a
// connection of the watch's own, whose answers arrive through the event loop; an owner that leaves
// a question unanswered for kAnswerCeilingMs counts as silent. When this program owns the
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
    // reads best (PNG first) and hands it over decoded, as QMimeData::imageData.
    static constexpr const char *kPicture = "application/x-qt-image";

    static ClipboardWatch &instance();
    ~ClipboardWatch() override;

    // The clipboard held a picture or file URLs at the last answer. False while a look runs after a
    // change and when the owner did not answer.
    bool holdsPhotos() const { return m_picture || m_files; }

    using FetchDone = std::function<void(const QMimeData *data)>;
    // Asks the owner afresh for the data of these MIME types (kPicture for the picture) and calls
    // done with what it handed over, types it does not offer left out. done gets nullptr when the
    // owner did not answer. done runs later from the event loop, or at once where the clipboard is
    // in this process; never when context is gone by then.
    void fetch(const QStringList &types, QObject *context, FetchDone done);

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
    // The clipboard is in this process (owned by this program, or not on X11).
    bool inProcess() const;

    std::unique_ptr<X11Reader> m_x11;
    bool m_picture = false;
    bool m_files = false;
};
