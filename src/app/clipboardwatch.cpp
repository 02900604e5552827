// The clipboard watch: its looks and fetches, and the X11 reader that asks the clipboard's owner on
// a connection of its own, with a ceiling on every answer, while the event loop runs on.
#include "clipboardwatch.h"

#include "framework/guard.h"

#include <xcb/xcb.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QQueue>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>
#include <optional>

namespace {

// The most the owner may hand over for one type: more than any photo's encoded picture.
constexpr quint32 kMaxBytes = 512u * 1024 * 1024;

template<typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T> XcbReply<T> owned(T *reply)
{
    return XcbReply<T>(reply, &std::free);
}

QStringList readableImageTypes()
{
    QStringList types;
    for (const QByteArray &type : QImageReader::supportedMimeTypes())
        types << QString::fromLatin1(type);
    return types;
}

// The picture type to ask for among those offered: PNG (lossless, what most programs offer) first,
// then any other this program reads; empty when none is offered.
QString pictureType(const QStringList &offered)
{
    static const QStringList readable = readableImageTypes();
    if (offered.contains(QLatin1String("image/png")))
        return QStringLiteral("image/png");
    for (const QString &type : offered) {
        if (readable.contains(type))
            return type;
    }
    return QString();
}

} // namespace

// Converts the CLIPBOARD selection to one target at a time on its own X connection. Requests wait
// in a queue; each one's answer, or its absence after the ceiling, is handed to its callback from
// the event loop (never from inside the reader, so a callback may open a dialog). A transfer that
// timed out leaves with its requestor window, so a late answer finds no one.
class ClipboardWatch::X11Reader : public QObject
{
public:
    // The bytes handed over (empty when the owner offers nothing under the target), or nothing when
    // the owner did not answer in time.
    using Done = std::function<void(std::optional<QByteArray> bytes)>;

    static std::unique_ptr<X11Reader> open();
    ~X11Reader() override;

    void convert(const QString &target, Done done);
    // The names of the atoms of a TARGETS answer.
    QStringList atomNames(const QByteArray &atoms);

private:
    struct Transfer
    {
        xcb_atom_t target;
        Done done;
    };

    X11Reader(xcb_connection_t *connection, xcb_window_t root);
    xcb_atom_t atom(const QString &name);
    void startNext();
    void drain();
    void handle(const xcb_generic_event_t *event);
    // Takes the property the owner wrote; nothing when it is larger than kMaxBytes.
    std::optional<QByteArray> takeProperty(xcb_atom_t *type);
    void finish(std::optional<QByteArray> bytes);

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_clipboard, m_property, m_incr;
    QSocketNotifier m_notifier;
    QTimer m_ceiling;
    QQueue<Transfer> m_queue;
    std::optional<Transfer> m_current;
    bool m_incremental = false;
    QByteArray m_buffer;
    QHash<QString, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QString> m_names;
};

std::unique_ptr<ClipboardWatch::X11Reader> ClipboardWatch::X11Reader::open()
{
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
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
    m_clipboard = atom(QStringLiteral("CLIPBOARD"));
    m_property = atom(QStringLiteral("GLARVIN_CLIPBOARD"));
    m_incr = atom(QStringLiteral("INCR"));
    m_ceiling.setSingleShot(true);
    m_ceiling.setInterval(kAnswerCeilingMs);
    connect(&m_ceiling, &QTimer::timeout, this, [this] { finish(std::nullopt); });
    connect(&m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
}

ClipboardWatch::X11Reader::~X11Reader()
{
    m_notifier.setEnabled(false);
    xcb_disconnect(m_connection);
}

xcb_atom_t ClipboardWatch::X11Reader::atom(const QString &name)
{
    if (const auto found = m_atoms.constFind(name); found != m_atoms.constEnd())
        return *found;
    const QByteArray latin = name.toLatin1();
    const auto reply = owned(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, latin.size(), latin.constData()), nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    if (value != XCB_NONE) {
        m_atoms.insert(name, value);
        m_names.insert(value, name);
    }
    return value;
}

QStringList ClipboardWatch::X11Reader::atomNames(const QByteArray &atoms)
{
    const auto *values = reinterpret_cast<const xcb_atom_t *>(atoms.constData());
    const int count = int(atoms.size() / qsizetype(sizeof(xcb_atom_t)));
    // Every unknown name asked at once: one round trip to the X server, not one per atom.
    QHash<xcb_atom_t, xcb_get_atom_name_cookie_t> asked;
    for (int i = 0; i < count; ++i) {
        if (!m_names.contains(values[i]) && !asked.contains(values[i]))
            asked.insert(values[i], xcb_get_atom_name(m_connection, values[i]));
    }
    for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
        const auto reply = owned(xcb_get_atom_name_reply(m_connection, it.value(), nullptr));
        if (reply) {
            const QString name = QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                                     xcb_get_atom_name_name_length(reply.get()));
            m_names.insert(it.key(), name);
            m_atoms.insert(name, it.key());
        }
    }
    QStringList names;
    for (int i = 0; i < count; ++i) {
        if (const QString name = m_names.value(values[i]); !name.isEmpty())
            names << name;
    }
    return names;
}

void ClipboardWatch::X11Reader::convert(const QString &target, Done done)
{
    m_queue.enqueue({atom(target), std::move(done)});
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
    // Answers read while waiting for a reply wait in the connection's queue, not on its socket.
    drain();
}

void ClipboardWatch::X11Reader::drain()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        handle(event);
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        m_notifier.setEnabled(false);
        finish(std::nullopt);
    }
}

void ClipboardWatch::X11Reader::handle(const xcb_generic_event_t *event)
{
    if (!m_current)
        return;
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        if (notify->requestor != m_window || m_incremental)
            return;
        if (notify->property == XCB_NONE) {
            finish(QByteArray());
            return;
        }
        xcb_atom_t type = XCB_NONE;
        std::optional<QByteArray> bytes = takeProperty(&type);
        if (bytes && type == m_incr) {
            // Taking the INCR property told the owner to start sending the parts.
            m_incremental = true;
            m_ceiling.start();
            return;
        }
        finish(bytes ? *bytes : QByteArray());
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window != m_window || !m_incremental || notify->atom != m_property ||
            notify->state != XCB_PROPERTY_NEW_VALUE)
            return;
        xcb_atom_t type = XCB_NONE;
        const std::optional<QByteArray> part = takeProperty(&type);
        if (!part || quint64(m_buffer.size()) + quint64(part->size()) > kMaxBytes) {
            finish(QByteArray());
        } else if (part->isEmpty()) {
            finish(m_buffer);
        } else {
            m_buffer += *part;
            m_ceiling.start();
        }
        return;
    }
    default:
        return;
    }
}

std::optional<QByteArray> ClipboardWatch::X11Reader::takeProperty(xcb_atom_t *type)
{
    const auto reply = owned(xcb_get_property_reply(
        m_connection,
        xcb_get_property(
            m_connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxBytes / 4),
        nullptr));
    if (!reply || reply->bytes_after > 0)
        return std::nullopt;
    *type = reply->type;
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
}

void ClipboardWatch::X11Reader::finish(std::optional<QByteArray> bytes)
{
    if (!m_current)
        return;
    m_ceiling.stop();
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
    m_window = XCB_NONE;
    m_buffer.clear();
    Done done = std::move(m_current->done);
    m_current.reset();
    QMetaObject::invokeMethod(
        this,
        [done = std::move(done), bytes = std::move(bytes)] { guarded([&] { done(bytes); }); },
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
    if (inProcess()) {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        m_picture = data && data->hasImage();
        m_files = data && data->hasUrls();
        emit changed();
        return;
    }
    // Until the new owner answers, what the old one held is no longer there.
    m_picture = m_files = false;
    emit changed();
    fetch({}, this, [](const QMimeData *) {});
}

void ClipboardWatch::learn(const QStringList &offered)
{
    m_picture = !pictureType(offered).isEmpty();
    m_files = offered.contains(QLatin1String("text/uri-list"));
    emit changed();
}

// One fetch from an owner on X11: the types still to ask for, and what came so far.
struct ClipboardWatch::FetchJob
{
    QPointer<QObject> context;
    FetchDone done;
    QStringList steps;
    QMimeData data;
};

void ClipboardWatch::fetch(const QStringList &types, QObject *context, FetchDone done)
{
    if (inProcess()) {
        done(QGuiApplication::clipboard()->mimeData());
        return;
    }
    if (!m_x11) {
        learn({});
        done(nullptr);
        return;
    }
    auto job = std::make_shared<FetchJob>();
    job->context = context;
    job->done = std::move(done);
    // What the owner offers first, then each wanted type it offers, one after the other.
    m_x11->convert(QStringLiteral("TARGETS"), [this, job, types](std::optional<QByteArray> bytes) {
        const QStringList offered = bytes ? m_x11->atomNames(*bytes) : QStringList();
        // Once this program took the clipboard meanwhile, the answer is about an owner gone.
        if (!inProcess())
            learn(offered);
        if (!bytes)
            return endFetch(*job, false);
        for (const QString &type : types) {
            const QString asked = type == QLatin1String(kPicture) ? pictureType(offered) : type;
            if (!asked.isEmpty() && offered.contains(asked))
                job->steps << asked;
        }
        fetchNext(job);
    });
}

void ClipboardWatch::fetchNext(const std::shared_ptr<FetchJob> &job)
{
    if (job->steps.isEmpty())
        return endFetch(*job, true);
    const QString type = job->steps.takeFirst();
    m_x11->convert(type, [this, job, type](std::optional<QByteArray> bytes) {
        if (!bytes)
            return endFetch(*job, false);
        if (type.startsWith(QLatin1String("image/"))) {
            // Decoded here as Qt's own clipboard does, within the image readers' allocation limit.
            const QImage picture = QImage::fromData(*bytes);
            if (!picture.isNull())
                job->data.setImageData(picture);
        } else if (!bytes->isEmpty()) {
            job->data.setData(type, *bytes);
        }
        fetchNext(job);
    });
}

void ClipboardWatch::endFetch(FetchJob &job, bool answered)
{
    if (job.context)
        job.done(answered ? &job.data : nullptr);
}
