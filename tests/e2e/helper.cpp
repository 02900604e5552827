// Two small tools of the end-to-end run, each another program beside Glarvin on the same display:
//   glarvin_e2e_helper drag FILE...        shows a window "Photo Source" from which a mouse drag
//   carries
//                                          the files as a text/uri-list of file:// URLs (a real
//                                          XDND drag); prints "drop accepted" or "drop refused" and
//                                          stays to serve the data until it is ended.
//   glarvin_e2e_helper grab WINDOW OUT.png saves what the display shows of an X window (decimal
//   id).
//   glarvin_e2e_helper clipboard TYPE      prints the clipboard's data of that MIME type, as the
//                                          program that owns the clipboard hands it over.
//   glarvin_e2e_helper selection           prints the text of the X selection (what is selected
//                                          in a text field), as the program that owns it hands it
//                                          over.
//   glarvin_e2e_helper diffbox A.png B.png X Y W H
//                                          prints "x y w h", the box around the pixels of that
//                                          region that differ between the two pictures, or "none".
//   glarvin_e2e_helper offer COUNT         takes the clipboard offering COUNT formats of made-up
//                                          names (and no data under any): prints "owner" once it
//                                          holds it, and "targets" each time it has answered a
//                                          request for the list; stays until it is ended or loses
//                                          the clipboard.
//   glarvin_e2e_helper parts TYPE FILE MODE
//                                          takes the clipboard offering FILE's bytes as TYPE, and
//                                          hands them over in parts as large owners do (INCR).
//                                          Prints "owner" once it holds the clipboard, "part N"
//                                          after each part and "sent" after the last. MODE
//                                          "stream" sends each part as soon as the previous one was
//                                          taken; "hold" prints "held" before the last part and
//                                          sends it once a line arrives on its input; "drip"
//                                          announces the whole size and sends one byte every
//                                          4.5 s. Stays until it is ended; all but "drip" end when
//                                          they lose the clipboard.
//   glarvin_e2e_helper keys                shows a window "Key Counter" and prints "press N" or
//                                          "release N" for each key event (key code N) that comes
//                                          to it, as the X server sends them; "shown" first, once
//                                          it is on screen. Stays until it is ended.
#include <poll.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

class DragSource : public QLabel
{
public:
    explicit DragSource(QList<QUrl> urls)
        : m_urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("Photo Source"));
        setText(QStringLiteral("%1 photos").arg(m_urls.size()));
        setAlignment(Qt::AlignCenter);
        setFixedSize(160, 100);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { m_pressedAt = event->position().toPoint(); }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || m_dragged)
            return;
        if ((event->position().toPoint() - m_pressedAt).manhattanLength() <
            QApplication::startDragDistance())
            return;
        m_dragged = true;
        auto *drag = new QDrag(this);
        auto *urls = new QMimeData;
        urls->setUrls(m_urls);
        drag->setMimeData(urls);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
        // The target reads the dropped data from this program after the drop: it stays until it is
        // ended, as a file manager does.
        std::printf("%s\n", action == Qt::IgnoreAction ? "drop refused" : "drop accepted");
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_urls;
    QPoint m_pressedAt;
    bool m_dragged = false;
};

int grab(const QString &window, const QString &out)
{
    bool ok = false;
    const WId id = window.toULongLong(&ok);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!ok || !screen) {
        std::fprintf(stderr, "grab: no window id or no screen\n");
        return 2;
    }
    const QPixmap picture = screen->grabWindow(id);
    if (picture.isNull() || !picture.save(out, "PNG")) {
        std::fprintf(stderr,
                     "grab: could not grab window %s into %s\n",
                     qPrintable(window),
                     qPrintable(out));
        return 1;
    }
    return 0;
}

int printClipboard(const QString &type)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data) {
        std::fprintf(stderr, "clipboard: empty\n");
        return 1;
    }
    const QByteArray bytes = data->data(type);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return 0;
}

int printSelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) {
        std::fprintf(stderr, "selection: the display has none\n");
        return 1;
    }
    const QByteArray text = clipboard->text(QClipboard::Selection).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return 0;
}

int diffBox(const QStringList &args)
{
    const QImage a = QImage(args[0]).convertToFormat(QImage::Format_RGB32);
    const QImage b = QImage(args[1]).convertToFormat(QImage::Format_RGB32);
    const QRect region = QRect(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt()) &
                         a.rect() & b.rect();
    if (a.isNull() || b.isNull()) {
        std::fprintf(stderr, "diffbox: cannot read the pictures\n");
        return 2;
    }
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
        }
    }
    if (box.isNull())
        std::printf("none\n");
    else
        std::printf("%d %d %d %d\n", box.x(), box.y(), box.width(), box.height());
    return 0;
}

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return atom;
}

void answer(xcb_connection_t *c, const xcb_selection_request_event_t &request, bool given)
{
    xcb_selection_notify_event_t notify = {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = given ? request.property : xcb_atom_t(XCB_NONE);
    xcb_send_event(c, 0, request.requestor, 0, reinterpret_cast<const char *>(&notify));
    xcb_flush(c);
}

// A connection to the display with a window of its own to own a selection with; nullptr when the
// display cannot be reached.
xcb_connection_t *connectWithWindow(xcb_window_t &window)
{
    int screen = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c))
        return nullptr;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    window = xcb_generate_id(c);
    xcb_create_window(
        c, 0, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0, 0, nullptr);
    return c;
}

// Makes the window the owner of the clipboard; whether it is now.
bool ownClipboard(xcb_connection_t *c, xcb_window_t window, xcb_atom_t clipboard)
{
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owns = owner && owner->owner == window;
    std::free(owner);
    return owns;
}

// An owner of the clipboard, as a program that offers a great many formats is: its atoms are
// interned all at once, and every request for TARGETS gets all of them.
int offer(int count)
{
    xcb_window_t window = XCB_NONE;
    xcb_connection_t *c = connectWithWindow(window);
    if (!c || count < 1)
        return 2;
    const xcb_atom_t clipboard = internAtom(c, "CLIPBOARD");
    const xcb_atom_t targets = internAtom(c, "TARGETS");
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "application/x-glarvin-e2e-format-" + QByteArray::number(i);
        cookies.push_back(xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()));
    }
    std::vector<xcb_atom_t> offered{targets};
    for (const xcb_intern_atom_cookie_t &cookie : cookies) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
        if (!reply)
            return 1;
        offered.push_back(reply->atom);
        std::free(reply);
    }
    if (!ownClipboard(c, window, clipboard))
        return 1;
    std::printf("owner\n");
    std::fflush(stdout);
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const int type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            break;
        }
        if (type == XCB_SELECTION_REQUEST) {
            const auto &request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
            const bool list = request.target == targets && request.property != XCB_NONE;
            if (list)
                xcb_change_property(c,
                                    XCB_PROP_MODE_REPLACE,
                                    request.requestor,
                                    request.property,
                                    XCB_ATOM_ATOM,
                                    32,
                                    uint32_t(offered.size()),
                                    offered.data());
            answer(c, request, list);
            if (list) {
                std::printf("targets\n");
                std::fflush(stdout);
            }
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// An owner of the clipboard that hands a large offer over in parts: the requestor deletes each
// part it has taken, and the next one follows (the last has no bytes).
int parts(const QString &type, const QString &path, const QString &mode)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray data = file.readAll();
    const bool drip = mode == QLatin1String("drip");
    const bool hold = mode == QLatin1String("hold");
    xcb_window_t window = XCB_NONE;
    xcb_connection_t *c = connectWithWindow(window);
    if (!c)
        return 2;
    const xcb_atom_t clipboard = internAtom(c, "CLIPBOARD");
    const xcb_atom_t targets = internAtom(c, "TARGETS");
    const xcb_atom_t incr = internAtom(c, "INCR");
    const xcb_atom_t offered = internAtom(c, type.toLatin1().constData());
    // Parts as large as one request carries, as owners make them.
    const qsizetype partSize =
        drip
            ? 1
            : qsizetype(std::min<uint32_t>(256 * 1024, xcb_get_maximum_request_length(c) * 4 - 64));
    if (!ownClipboard(c, window, clipboard))
        return 1;
    say("owner");
    // The transfer under way: where its parts go, how far it is, when the next part may go.
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    qsizetype sent = 0;
    int count = 0;
    bool due = false;
    auto dueAt = std::chrono::steady_clock::now();
    const auto sendPart = [&] {
        const qsizetype size = std::min(partSize, data.size() - sent);
        if (hold && size > 0 && sent + size == data.size()) {
            say("held");
            std::string line;
            std::getline(std::cin, line);
        }
        xcb_change_property(c,
                            XCB_PROP_MODE_REPLACE,
                            requestor,
                            property,
                            offered,
                            8,
                            uint32_t(size),
                            data.constData() + sent);
        xcb_flush(c);
        sent += size;
        if (size == 0) {
            say("sent");
            requestor = XCB_NONE;
        } else {
            std::printf("part %d\n", ++count);
            std::fflush(stdout);
        }
    };
    for (;;) {
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c))
                break;
            const bool sending = due && requestor != XCB_NONE;
            const auto now = std::chrono::steady_clock::now();
            if (sending && now >= dueAt) {
                due = false;
                sendPart();
                continue;
            }
            // Sleeps until the server sends something or the next part is due.
            xcb_flush(c);
            pollfd socket{xcb_get_file_descriptor(c), POLLIN, 0};
            const int timeout =
                sending ? int(std::chrono::ceil<std::chrono::milliseconds>(dueAt - now).count())
                        : -1;
            ::poll(&socket, 1, timeout);
            continue;
        }
        const int kind = event->response_type & 0x7f;
        if (kind == XCB_SELECTION_CLEAR) {
            say("lost");
            if (!drip) {
                std::free(event);
                break;
            }
        } else if (kind == XCB_SELECTION_REQUEST) {
            const auto &request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
            if (request.target == targets && request.property != XCB_NONE) {
                const xcb_atom_t list[] = {targets, offered};
                xcb_change_property(c,
                                    XCB_PROP_MODE_REPLACE,
                                    request.requestor,
                                    request.property,
                                    XCB_ATOM_ATOM,
                                    32,
                                    2,
                                    list);
                answer(c, request, true);
            } else if (request.target == offered && request.property != XCB_NONE &&
                       requestor == XCB_NONE) {
                requestor = request.requestor;
                property = request.property;
                sent = 0;
                count = 0;
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &events);
                const uint32_t size = uint32_t(data.size());
                xcb_change_property(
                    c, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
                answer(c, request, true);
            } else {
                answer(c, request, false);
            }
        } else if (kind == XCB_PROPERTY_NOTIFY) {
            const auto &notify = *reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (notify.window == requestor && notify.atom == property &&
                notify.state == XCB_PROPERTY_DELETE) {
                due = true;
                dueAt = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(drip && sent > 0 ? 4500 : 0);
            }
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}

// A window that tells every key event it gets, repeats included: under XKB a repeated key comes as
// one more press (after a release when the client has not asked for detectable repeats).
int keys()
{
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c))
        return 2;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS |
                                   XCB_EVENT_MASK_KEY_RELEASE};
    xcb_create_window(c,
                      XCB_COPY_FROM_PARENT,
                      window,
                      screen->root,
                      20,
                      20,
                      160,
                      100,
                      0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    const char title[] = "Key Counter";
    xcb_change_property(c,
                        XCB_PROP_MODE_REPLACE,
                        window,
                        XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING,
                        8,
                        sizeof title - 1,
                        title);
    xcb_map_window(c, window);
    xcb_flush(c);
    bool shown = false;
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const int type = event->response_type & 0x7f;
        if (type == XCB_EXPOSE && !shown) {
            shown = true;
            std::printf("shown\n");
        } else if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto &key = *reinterpret_cast<xcb_key_press_event_t *>(event);
            std::printf("%s %d\n", type == XCB_KEY_PRESS ? "press" : "release", int(key.detail));
        }
        std::fflush(stdout);
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() == 3 && args[0] == QLatin1String("grab"))
        return grab(args[1], args[2]);
    if (args.size() == 2 && args[0] == QLatin1String("clipboard"))
        return printClipboard(args[1]);
    if (args.size() == 1 && args[0] == QLatin1String("selection"))
        return printSelection();
    if (args.size() == 7 && args[0] == QLatin1String("diffbox"))
        return diffBox(args.mid(1));
    if (args.size() == 2 && args[0] == QLatin1String("offer"))
        return offer(args[1].toInt());
    if (args.size() == 4 && args[0] == QLatin1String("parts"))
        return parts(args[1], args[2], args[3]);
    if (args.size() == 1 && args[0] == QLatin1String("keys"))
        return keys();
    if (args.size() >= 2 && args[0] == QLatin1String("drag")) {
        QList<QUrl> urls;
        for (const QString &file : args.mid(1))
            urls.append(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
        DragSource source(urls);
        source.move(20, 20);
        source.show();
        return QApplication::exec();
    }
    std::fprintf(stderr,
                 "usage: glarvin_e2e_helper drag FILE... | grab WINDOW OUT.png | clipboard TYPE | "
                 "selection | diffbox A.png B.png X Y W H | offer COUNT | parts TYPE FILE "
                 "stream|hold|drip | keys\n");
    return 2;
}
