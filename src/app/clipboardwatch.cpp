// The clipboard watch: its looks and fetches, and the X11 reader that asks the clipboard's owner on
// a connection of its own, with a ceiling on every answer, while the event loop runs on.
#include "clipboardwatch.h"

#include "framework/guard.h"
#include "imaging/imagebatchdecoder.h"
#include "imaging/imagecodec.h"
#include "imaging/utitable.h"

#include <xcb/xcb.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QQueue>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

// Last: its macros (None, Status, Bool...) would rename words of the headers above.
#include <X11/Xlib.h>

namespace {

template<typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T> XcbReply<T> owned(T *reply)
{
    return XcbReply<T>(reply, &std::free);
}

// The MIME types of the pictures the program's image reader reads, PNG (lossless, what most
// programs offer) first.
const QStringList &pictureTypes()
{
    static const QStringList types = [] {
        QStringList list{QStringLiteral("image/png")};
        for (const QString &identifier : imagecodec::readableTypes()) {
            const QString mime = uti::preferredTag(identifier, QLatin1String(uti::kMIMETypeClass));
            if (mime.startsWith(QLatin1String("image/")) && !list.contains(mime))
                list << mime;
        }
        return list;
    }();
    return types;
}

// The picture type to ask for among those offered; empty when none is offered.
QString pictureType(const QStringList &offered)
{
    for (const QString &type : pictureTypes()) {
        if (offered.contains(type))
            return type;
    }
    return QString();
}

// The most bytes taken of an asked type.
quint32 limitOf(const QString &asked)
{
    return asked == QLatin1String(ClipboardWatch::kPicture) ? ClipboardWatch::kMaxPictureBytes
                                                            : ClipboardWatch::kMaxDataBytes;
}

// The display Qt shows the windows on: the one given with -display, else DISPLAY's; empty when Qt
// does not say (then DISPLAY's is taken).
QByteArray qtDisplayName()
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    return display ? QByteArray(DisplayString(display)) : QByteArray();
}

// What a fetch gives when the owner's data did not come.
ClipboardWatch::Fetched unanswered(ClipboardWatch::Outcome outcome)
{
    ClipboardWatch::Fetched fetched;
    fetched.outcome = outcome;
    return fetched;
}

} // namespace

// Converts the CLIPBOARD selection to one target at a time on its own X connection. Requests wait
// in a queue; each one's answer, or its absence after the ceiling, is handed to its callback from
// the event loop (never from inside the reader, so a callback may open a dialog). A transfer that
// timed out, outgrew its limit or did not fit in memory leaves with its requestor window, so a late
// part finds no one.
// A transfer in parts takes one part per pass of the event loop: an owner that hands over the next
// part at once would otherwise keep the reader busy, and every window waiting, until the last.
//
// The reader knows the atoms of the names it interned, and of no others: the formats of an offer
// are compared with those, never asked of the server one by one.
class ClipboardWatch::X11Reader : public QObject
{
public:
    // What the owner handed over for one target.
    struct Answer
    {
        // Silent also when the connection broke.
        Outcome outcome = Outcome::Silent;
        bool truncated = false; // it had more than the limit: bytes holds at most its beginning
        QByteArray bytes;       // empty when the owner offers nothing under the target
        bool noRoom = false;    // it did not fit in memory: bytes is empty
        bool answered() const { return outcome == Outcome::Answered; }
    };
    using Done = std::function<void(const Answer &answer)>;

    static std::unique_ptr<X11Reader> open();
    ~X11Reader() override;

    // Asks for the target's data, taking no more than `limit` bytes of it.
    void convert(const QString &target, quint32 limit, Done done);
    // Learns the atoms of the names not known yet, all in one exchange with the X server.
    void intern(const QStringList &names);
    // The names among the atoms of a TARGETS answer that were interned, in their first order.
    QStringList knownNames(const QByteArray &atoms) const;
    // The clipboard has a new owner: a transfer in parts under way comes from the one that gave it
    // up (it answered before the change was heard of), and ends as OwnerLeft. A question not
    // answered yet may already have gone to the new owner, and is left to run.
    void ownerChanged();

private:
    struct Transfer
    {
        xcb_atom_t target;
        quint32 limit;
        Done done;
    };

    X11Reader(xcb_connection_t *connection, xcb_window_t root);
    void startNext();
    void drain();
    // Runs drain() again from the event loop, once.
    void drainLater();
    // Handles one event; true when it took a part of a transfer.
    bool handle(const xcb_generic_event_t *event);
    void handleIncrementalPart();
    // Takes the property the owner wrote, at most the transfer's limit of it; nothing when it
    // cannot be read.
    std::optional<QByteArray> takeProperty(xcb_atom_t *type, bool *truncated);
    void finish(Answer answer);

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE, m_property = XCB_NONE, m_incr = XCB_NONE;
    QSocketNotifier m_notifier;
    QTimer m_ceiling;
    QTimer m_transferCeiling;
    QQueue<Transfer> m_queue;
    std::optional<Transfer> m_current;
    bool m_incremental = false;
    bool m_drainQueued = false;
    QByteArray m_buffer;
    QHash<QString, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QString> m_names;
};

std::unique_ptr<ClipboardWatch::X11Reader> ClipboardWatch::X11Reader::open()
{
    const QByteArray display = qtDisplayName();
    int screen = 0;
    xcb_connection_t *connection =
        xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Reader>(new X11Reader(connection, it.data->root));
}

ClipboardWatch::X11Reader::X11Reader(xcb_connection_t *connection, xcb_window_t root)
    : m_connection(connection)
    , m_root(root)
    , m_notifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read)
{
    const QString clipboard = QStringLiteral("CLIPBOARD");
    const QString property = QStringLiteral("GLARVIN_CLIPBOARD");
    const QString incr = QStringLiteral("INCR");
    intern(
        QStringList{
            clipboard, property, incr, QStringLiteral("TARGETS"), QStringLiteral("text/uri-list")} +
        pictureTypes());
    m_clipboard = m_atoms.value(clipboard, XCB_NONE);
    m_property = m_atoms.value(property, XCB_NONE);
    m_incr = m_atoms.value(incr, XCB_NONE);
    m_ceiling.setSingleShot(true);
    m_ceiling.setInterval(kAnswerCeilingMs);
    connect(&m_ceiling, &QTimer::timeout, this, [this] { finish({}); });
    m_transferCeiling.setSingleShot(true);
    m_transferCeiling.setInterval(kTransferCeilingMs);
    connect(&m_transferCeiling, &QTimer::timeout, this, [this] {
        finish({Outcome::TooSlow, false, {}});
    });
    connect(&m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
}

ClipboardWatch::X11Reader::~X11Reader()
{
    m_notifier.setEnabled(false);
    xcb_disconnect(m_connection);
}

void ClipboardWatch::X11Reader::intern(const QStringList &names)
{
    QList<std::pair<QString, xcb_intern_atom_cookie_t>> asked;
    for (const QString &name : names) {
        if (m_atoms.contains(name) || std::any_of(asked.cbegin(), asked.cend(), [&](const auto &a) {
                return a.first == name;
            }))
            continue;
        const QByteArray latin = name.toLatin1();
        asked.append({name, xcb_intern_atom(m_connection, 0, latin.size(), latin.constData())});
    }
    for (const auto &[name, cookie] : asked) {
        const auto reply = owned(xcb_intern_atom_reply(m_connection, cookie, nullptr));
        if (reply && reply->atom != XCB_NONE) {
            m_atoms.insert(name, reply->atom);
            m_names.insert(reply->atom, name);
        }
    }
}

QStringList ClipboardWatch::X11Reader::knownNames(const QByteArray &atoms) const
{
    QStringList names;
    const qsizetype count = atoms.size() / qsizetype(sizeof(xcb_atom_t));
    for (qsizetype i = 0; i < count; ++i) {
        xcb_atom_t value;
        std::memcpy(&value, atoms.constData() + i * qsizetype(sizeof value), sizeof value);
        const auto found = m_names.constFind(value);
        if (found != m_names.constEnd() && !names.contains(*found))
            names << *found;
    }
    return names;
}

void ClipboardWatch::X11Reader::convert(const QString &target, quint32 limit, Done done)
{
    intern({target});
    m_queue.enqueue({m_atoms.value(target, XCB_NONE), limit, std::move(done)});
    startNext();
}

void ClipboardWatch::X11Reader::startNext()
{
    if (m_current || m_queue.isEmpty())
        return;
    m_current = m_queue.dequeue();
    m_incremental = false;
    m_buffer.clear();
    m_window = xcb_generate_id(m_connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection,
                      0,
                      m_window,
                      m_root,
                      0,
                      0,
                      1,
                      1,
                      0,
                      XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK,
                      &events);
    xcb_convert_selection(
        m_connection, m_window, m_clipboard, m_current->target, m_property, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    m_ceiling.start();
    m_transferCeiling.start();
    // Answers read while waiting for a reply wait in the connection's queue, not on its socket.
    drainLater();
}

void ClipboardWatch::X11Reader::drain()
{
    m_drainQueued = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        bool part = false;
        try {
            part = handle(event);
        } catch (const std::bad_alloc &) {
            // The data outgrew the memory left (or the address-space limit): the transfer ends
            // here, its window and what came so far let go of, and the owner's later parts find
            // no one.
            finish({Outcome::Answered, false, {}, true});
        }
        std::free(event);
        if (part) {
            // What else has come waits in the connection's queue for the next pass.
            drainLater();
            break;
        }
    }
    if (xcb_connection_has_error(m_connection)) {
        m_notifier.setEnabled(false);
        finish({});
    }
}

void ClipboardWatch::X11Reader::drainLater()
{
    if (m_drainQueued)
        return;
    m_drainQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { drain(); }, Qt::QueuedConnection);
}

void ClipboardWatch::X11Reader::ownerChanged()
{
    if (m_current && m_incremental)
        finish({Outcome::OwnerLeft, false, {}});
}

bool ClipboardWatch::X11Reader::handle(const xcb_generic_event_t *event)
{
    if (!m_current)
        return false;
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        if (notify->requestor != m_window || m_incremental)
            return false;
        if (notify->property == XCB_NONE) {
            finish({Outcome::Answered, false, {}});
            return false;
        }
        xcb_atom_t type = XCB_NONE;
        bool truncated = false;
        std::optional<QByteArray> bytes = takeProperty(&type, &truncated);
        if (bytes && type == m_incr) {
            // The owner's promise of at least this many bytes: more than the limit is refused
            // before any part is held.
            quint32 size = 0;
            if (bytes->size() >= qsizetype(sizeof size))
                std::memcpy(&size, bytes->constData(), sizeof size);
            if (size > m_current->limit) {
                finish({Outcome::Answered, true, {}});
                return false;
            }
            // The parts are gathered in one block of the announced size where it is honest;
            // the size is only the least the owner will send. A size that does not fit in memory
            // ends the transfer (see drain).
            m_buffer.reserve(qsizetype(size));
            // Taking the INCR property told the owner to start sending the parts.
            m_incremental = true;
            m_ceiling.start();
            return false;
        }
        finish({Outcome::Answered, truncated, bytes.value_or(QByteArray())});
        return false;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window != m_window || !m_incremental || notify->atom != m_property ||
            notify->state != XCB_PROPERTY_NEW_VALUE)
            return false;
        handleIncrementalPart();
        return true;
    }
    default:
        return false;
    }
}

void ClipboardWatch::X11Reader::handleIncrementalPart()
{
    xcb_atom_t type = XCB_NONE;
    bool truncated = false;
    const std::optional<QByteArray> part = takeProperty(&type, &truncated);
    if (!part)
        return finish({Outcome::Answered, false, {}});
    if (truncated || quint64(m_buffer.size()) + quint64(part->size()) > m_current->limit)
        return finish({Outcome::Answered, true, {}});
    if (part->isEmpty())
        return finish({Outcome::Answered, false, std::exchange(m_buffer, QByteArray())});
    m_buffer.append(*part);
    m_ceiling.start();
}

std::optional<QByteArray> ClipboardWatch::X11Reader::takeProperty(xcb_atom_t *type, bool *truncated)
{
    const quint32 limit = m_current->limit;
    const auto reply = owned(xcb_get_property_reply(
        m_connection,
        xcb_get_property(
            m_connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, (limit + 3) / 4),
        nullptr));
    if (!reply)
        return std::nullopt;
    *type = reply->type;
    const int length = xcb_get_property_value_length(reply.get());
    *truncated = reply->bytes_after > 0 || quint32(length) > limit;
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      qMin(qsizetype(length), qsizetype(limit)));
}

void ClipboardWatch::X11Reader::finish(Answer answer)
{
    if (!m_current)
        return;
    m_ceiling.stop();
    m_transferCeiling.stop();
    m_incremental = false;
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
    m_window = XCB_NONE;
    m_buffer.clear();
    Done done = std::move(m_current->done);
    m_current.reset();
    QMetaObject::invokeMethod(
        this,
        [done = std::move(done), answer = std::move(answer)] { guarded([&] { done(answer); }); },
        Qt::QueuedConnection);
    startNext();
}

// ----- The watch

ClipboardWatch &ClipboardWatch::instance()
{
    static ClipboardWatch *watch = new ClipboardWatch;
    return *watch;
}

ClipboardWatch::ClipboardWatch()
{
    // The application owns the watch: it goes with the clipboard it watches.
    setParent(qApp);
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_x11 = X11Reader::open();
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &ClipboardWatch::look);
    look();
}

ClipboardWatch::~ClipboardWatch() = default;

bool ClipboardWatch::inProcess() const
{
    return QGuiApplication::platformName() != QLatin1String("xcb") ||
           QGuiApplication::clipboard()->ownsClipboard();
}

void ClipboardWatch::look()
{
    if (m_x11)
        m_x11->ownerChanged();
    if (inProcess()) {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        m_picture = data && (data->hasImage() || !pictureType(data->formats()).isEmpty());
        m_files = data && data->hasUrls();
        emit changed();
        return;
    }
    // Until the new owner answers, what the old one held is no longer there.
    m_picture = m_files = false;
    emit changed();
    fetch({}, this, [](const Fetched &) {});
}

void ClipboardWatch::learn(const QStringList &offered)
{
    m_picture = !pictureType(offered).isEmpty();
    m_files = offered.contains(QLatin1String("text/uri-list"));
    emit changed();
}

// One fetch: the types still to ask for (as asked, and as the owner names them), and what came so
// far.
struct ClipboardWatch::FetchJob
{
    QPointer<QObject> context;
    FetchDone done;
    QList<std::pair<QString, QString>> steps;
    QMimeData data;
    QByteArray picture;
    QString pictureType;
    QHash<QString, QString> refused;
};

void ClipboardWatch::take(FetchJob &job, const QString &asked, const QString &type,
                          const QByteArray &bytes, bool truncated, bool noRoom)
{
    const quint32 limit = limitOf(asked);
    const bool picture = asked == QLatin1String(kPicture);
    if (noRoom) {
        job.refused.insert(asked,
                           picture ? ImageBatchDecoder::noMemoryForDataReason()
                                   : QStringLiteral("There is not enough memory for it."));
    } else if (truncated || quint64(bytes.size()) > limit) {
        const QString larger =
            QStringLiteral("is larger than %1 MB, the most Glarvin takes from the clipboard.")
                .arg(limit / (1024 * 1024));
        job.refused.insert(asked,
                           picture ? QStringLiteral("Could not read the image data: it ") + larger
                                   : QStringLiteral("It ") + larger);
    } else if (picture && bytes.isEmpty()) {
        // A picture offered and handed over without a byte (a property never written, an empty
        // one, a transfer in parts of none): refused as the image reader refuses no bytes.
        job.refused.insert(asked, ImageBatchDecoder::decodeData(QByteArray(), QString()).reason);
    } else if (picture) {
        job.picture = bytes;
        job.pictureType = uti::preferredIdentifierForTag(QLatin1String(uti::kMIMETypeClass), type);
    } else if (!bytes.isEmpty()) {
        job.data.setData(type, bytes);
    }
}

void ClipboardWatch::fetch(const QStringList &types, QObject *context, FetchDone done)
{
    if (inProcess()) {
        FetchJob job;
        if (const QMimeData *clip = QGuiApplication::clipboard()->mimeData()) {
            for (const QString &asked : types) {
                const QString type = asked == QLatin1String(kPicture)
                                         ? pictureType(clip->formats())
                                         : (clip->hasFormat(asked) ? asked : QString());
                if (!type.isEmpty())
                    take(job, asked, type, clip->data(type), false, false);
                else if (asked == QLatin1String(kPicture) && clip->hasImage())
                    job.data.setImageData(clip->imageData()); // pixels this program put there
            }
        }
        done({Outcome::Answered, &job.data, job.picture, job.pictureType, job.refused});
        return;
    }
    if (!m_x11) {
        learn({});
        done(unanswered(Outcome::Silent));
        return;
    }
    auto job = std::make_shared<FetchJob>();
    job->context = context;
    job->done = std::move(done);
    QStringList named = types;
    named.removeAll(QLatin1String(kPicture));
    m_x11->intern(named);
    // What the owner offers first, then each wanted type it offers, one after the other.
    const quint32 targetsLimit = kMaxFormats * quint32(sizeof(xcb_atom_t));
    m_x11->convert(QStringLiteral("TARGETS"),
                   targetsLimit,
                   [this, job, types](const X11Reader::Answer &answer) {
                       // The first kMaxFormats formats, when the owner offers more.
                       const QStringList offered =
                           answer.answered() ? m_x11->knownNames(answer.bytes) : QStringList();
                       // Once this program took the clipboard meanwhile, the answer is about an
                       // owner gone.
                       if (!inProcess())
                           learn(offered);
                       if (!answer.answered())
                           return endFetch(*job, answer.outcome);
                       for (const QString &asked : types) {
                           const QString type =
                               asked == QLatin1String(kPicture) ? pictureType(offered) : asked;
                           if (!type.isEmpty() && offered.contains(type))
                               job->steps.append({asked, type});
                       }
                       fetchNext(job);
                   });
}

void ClipboardWatch::fetchNext(const std::shared_ptr<FetchJob> &job)
{
    if (job->steps.isEmpty())
        return endFetch(*job, Outcome::Answered);
    const auto [asked, type] = job->steps.takeFirst();
    m_x11->convert(
        type, limitOf(asked), [this, job, asked = asked, type = type](const X11Reader::Answer &a) {
            if (!a.answered())
                return endFetch(*job, a.outcome);
            take(*job, asked, type, a.bytes, a.truncated, a.noRoom);
            fetchNext(job);
        });
}

void ClipboardWatch::endFetch(FetchJob &job, Outcome outcome)
{
    if (!job.context)
        return;
    if (outcome != Outcome::Answered)
        return job.done(unanswered(outcome));
    // The picture's bytes go with the answer only: the reader that takes them is then their
    // one holder, and lets them go once the picture is decoded.
    const Fetched fetched{
        outcome, &job.data, std::exchange(job.picture, QByteArray()), job.pictureType, job.refused};
    job.done(fetched);
}
