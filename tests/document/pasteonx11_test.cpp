// Paste of a picture another program holds on the clipboard, on a real X server. The rows run in a
// copy of this test program on an X server of the test's own (the other rows run offscreen, where
// the clipboard lives in the process); the owner is an X client of the copy's, on a thread of its
// own, that hands its picture over as a row says.
#include "documentfixture.h"

#include "document/copylistbox.h"
#include "document/hdrsaver.h"
#include "document/mainwindow.h"
#include "document/photodocument.h"

#include "app/clipboardwatch.h"
#include "engine/renderprogress.h"
#include "framework/folderitem.h"
#include "framework/heappolicy.h"
#include "support/owndisplay.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

using namespace documenttest;

namespace {

// Set in the copy that runs on the test's own X server.
constexpr const char *kOnDisplay = "GLARVIN_PASTE_ON_DISPLAY";
constexpr qint64 kMB = 1024 * 1024;

// How the owner hands its picture over when asked for it.
struct Handover
{
    enum class Way {
        NeverWritten, // it says the property holds the picture, and never writes it
        Whole,        // in one property
        InParts,      // INCR: it announces a size, then sends parts as the requestor takes them
    };
    Way way = Way::Whole;
    // Whole: the property's bytes. InParts: the bytes sent, over again until `total` are.
    QByteArray bytes;
    quint32 announced = 0; // InParts: the size the INCR property announces
    qint64 total = 0;      // InParts: the bytes sent in all, before the closing empty part
    bool holdEnd = false;  // InParts: the closing part waits for release()
};

// A program holding the clipboard, which offers one picture type (PNG) and hands it over as the
// handover says. It answers on a connection and a thread of its own, as another program would.
class PictureOwner
{
public:
    explicit PictureOwner(Handover handover)
        : m_handover(std::move(handover))
    {
        int screen = 0;
        m_c = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(m_c) || ::pipe(m_wake) != 0)
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(
            m_c, 0, m_window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0, 0, nullptr);
        const xcb_atom_t clipboard = atom("CLIPBOARD");
        m_targets = atom("TARGETS");
        m_incr = atom("INCR");
        m_png = atom("image/png");
        // Parts of up to 1 MB, as large as one request carries.
        const quint32 request = xcb_get_maximum_request_length(m_c) * 4;
        m_partSize = std::min<quint32>(1024 * 1024, request - 64);
        xcb_set_selection_owner(m_c, m_window, clipboard, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, clipboard), nullptr);
        m_owns = owner && owner->owner == m_window;
        std::free(owner);
        if (m_owns)
            m_thread = std::thread([this] { serve(); });
    }
    ~PictureOwner()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            wake();
            m_thread.join();
        }
        for (const int fd : m_wake) {
            if (fd >= 0)
                ::close(fd);
        }
        xcb_disconnect(m_c);
    }
    PictureOwner(const PictureOwner &) = delete;
    PictureOwner &operator=(const PictureOwner &) = delete;

    bool owns() const { return m_owns; }
    // All but the closing part is taken, and that part is held.
    bool holding() const { return m_holding; }
    // Sends the held closing part.
    void release()
    {
        m_released = true;
        wake();
    }
    // The closing part was sent: the transfer went to its end.
    bool sentAll() const { return m_sentAll; }
    // The requestor's window went away while a transfer in parts was under way.
    bool requestorLeft() const { return m_requestorLeft; }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_NONE);
        std::free(reply);
        return found;
    }
    void wake()
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }
    void notify(const xcb_selection_request_event_t &request, bool given)
    {
        xcb_selection_notify_event_t event = {};
        event.response_type = XCB_SELECTION_NOTIFY;
        event.time = request.time;
        event.requestor = request.requestor;
        event.selection = request.selection;
        event.target = request.target;
        event.property = given ? request.property : xcb_atom_t(XCB_NONE);
        xcb_send_event(m_c, 0, request.requestor, 0, reinterpret_cast<const char *>(&event));
    }
    void write(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, int format, quint32 count,
               const void *data)
    {
        xcb_change_property(
            m_c, XCB_PROP_MODE_REPLACE, window, property, type, uint8_t(format), count, data);
    }
    void request(const xcb_selection_request_event_t &request)
    {
        if (request.property == XCB_NONE)
            return notify(request, false);
        if (request.target == m_targets) {
            const xcb_atom_t offered[] = {m_targets, m_png};
            write(request.requestor, request.property, XCB_ATOM_ATOM, 32, 2, offered);
            return notify(request, true);
        }
        if (request.target != m_png || m_requestor != XCB_NONE)
            return notify(request, false);
        switch (m_handover.way) {
        case Handover::Way::NeverWritten:
            break;
        case Handover::Way::Whole:
            write(request.requestor,
                  request.property,
                  m_png,
                  8,
                  quint32(m_handover.bytes.size()),
                  m_handover.bytes.constData());
            break;
        case Handover::Way::InParts: {
            m_requestor = request.requestor;
            m_property = request.property;
            m_sent = 0;
            const uint32_t events =
                XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(m_c, m_requestor, XCB_CW_EVENT_MASK, &events);
            write(m_requestor, m_property, m_incr, 32, 1, &m_handover.announced);
            break;
        }
        }
        notify(request, true);
    }
    // The requestor took the last part: the next one, or the closing empty one.
    void sendPart()
    {
        const qint64 offset = m_sent % m_handover.bytes.size();
        const qint64 size = std::min({qint64(m_partSize),
                                      m_handover.total - m_sent,
                                      qint64(m_handover.bytes.size()) - offset});
        if (size == 0 && m_handover.holdEnd && !m_released) {
            m_holding = true;
            return;
        }
        write(m_requestor,
              m_property,
              m_png,
              8,
              quint32(size),
              m_handover.bytes.constData() + offset);
        m_sent += size;
        if (size == 0) {
            m_sentAll = true;
            m_requestor = XCB_NONE;
        }
    }
    void handle(const xcb_generic_event_t *event)
    {
        switch (event->response_type & 0x7f) {
        case 0: // an error: what it was sent to is gone
            if (m_requestor != XCB_NONE) {
                m_requestorLeft = true;
                m_requestor = XCB_NONE;
            }
            break;
        case XCB_SELECTION_REQUEST:
            request(*reinterpret_cast<const xcb_selection_request_event_t *>(event));
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto &notify = *reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (notify.window == m_requestor && notify.atom == m_property &&
                notify.state == XCB_PROPERTY_DELETE)
                sendPart();
            break;
        }
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window ==
                    m_requestor &&
                m_requestor != XCB_NONE) {
                m_requestorLeft = true;
                m_requestor = XCB_NONE;
            }
            break;
        default:
            break;
        }
    }
    void serve()
    {
        while (!m_stop) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                handle(event);
                std::free(event);
            }
            if (m_holding && m_released && m_requestor != XCB_NONE) {
                m_holding = false;
                sendPart();
            }
            xcb_flush(m_c);
            if (xcb_connection_has_error(m_c))
                return;
            pollfd fds[] = {{xcb_get_file_descriptor(m_c), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            ::poll(fds, 2, -1);
            if (fds[1].revents & POLLIN) {
                char drained[16];
                [[maybe_unused]] const ssize_t read = ::read(m_wake[0], drained, sizeof drained);
            }
        }
    }

    const Handover m_handover;
    xcb_connection_t *m_c = nullptr;
    int m_wake[2] = {-1, -1};
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_targets = XCB_NONE, m_incr = XCB_NONE, m_png = XCB_NONE;
    quint32 m_partSize = 0;
    bool m_owns = false;
    // The transfer in parts under way (the owner's thread only).
    xcb_window_t m_requestor = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    qint64 m_sent = 0;
    std::atomic<bool> m_stop{false}, m_holding{false}, m_released{false}, m_sentAll{false},
        m_requestorLeft{false};
    std::thread m_thread;
};

// A PNG of one colour.
QByteArray png(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// Holds a save's render at its first step until opened: the save is under way meanwhile.
class HeldRender : public RenderProgress
{
public:
    void begin(const QString &, int) override {}
    void advance(const QString &) override
    {
        m_gate.acquire();
        m_gate.release();
    }
    void close() override {}
    void open() { m_gate.release(); }

private:
    QSemaphore m_gate;
};

class PasteOnX11Test : public WindowTest
{
protected:
    static bool onDisplay() { return qEnvironmentVariableIsSet(kOnDisplay); }

    // Returns once every answer the clipboard's owner gave before now has reached the program:
    // the watch asks one question at a time, in the order asked, so a fetch asked now ends after
    // the transfer under way.
    static bool answersHaveCome()
    {
        QObject context;
        bool ended = false;
        ClipboardWatch::instance().fetch(
            {}, &context, [&](const ClipboardWatch::Fetched &) { ended = true; });
        return QTest::qWaitFor([&] { return ended; }, 30000);
    }

    // The window in front, as windowInFront() makes it: on an X server without a window manager it
    // takes the activation only once it is on the screen.
    MainWindow &frontOnDisplay()
    {
        window().show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window()));
        window().activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window().isActiveWindow(); }, 10000));
        return windowInFront();
    }

    // Ctrl+V in the window, until Paste's message shows; nothing when it does not within the
    // ceiling.
    std::optional<MessageDialog> pasteUntilSaid(MainWindow &w, int ceilingMs)
    {
        QTest::keyClick(w.photoList(), Qt::Key_V, Qt::ControlModifier);
        if (!QTest::qWaitFor([&] { return !dialogs->shown().isEmpty(); }, ceilingMs))
            return std::nullopt;
        return dialogs->shown().first();
    }
};

} // namespace

// An owner that offers a picture and hands over no bytes is refused in the image reader's words;
// such a Paste did nothing and said nothing.
TEST_F(PasteOnX11Test, APictureOfNoBytesIsSaid)
{
    if (!onDisplay())
        GTEST_SKIP() << "run by PasteFromAnotherProgram.APictureOfNoBytesIsSaid";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    struct Case
    {
        const char *name;
        Handover handover;
    };
    const Case cases[] = {
        {"a property never written", {Handover::Way::NeverWritten, {}, 0, 0, false}},
        {"an empty property", {Handover::Way::Whole, {}, 0, 0, false}},
        {"parts announced as 0 bytes, none sent", {Handover::Way::InParts, "x", 0, 0, false}},
    };
    MainWindow &w = frontOnDisplay();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        const PictureOwner owner(c.handover);
        ASSERT_TRUE(owner.owns());
        // The owner's answers come at once.
        const std::optional<MessageDialog> said = pasteUntilSaid(w, 20000);
        if (!said) {
            ADD_FAILURE() << "Paste said nothing";
            continue;
        }
        EXPECT_EQ(said->message,
                  QStringLiteral("Nothing was pasted: the picture on the clipboard could not be "
                                 "read."));
        EXPECT_TRUE(said->explanation.startsWith(
            QStringLiteral("Could not read the image data: there are no bytes")))
            << said->explanation.toStdString();
        ASSERT_TRUE(answersHaveCome());
        EXPECT_EQ(dialogs->shown().size(), 1);
        EXPECT_EQ(w.document().count(), 0);
    }
}

TEST(PasteFromAnotherProgram, APictureOfNoBytesIsSaid)
{
    testenv::runOnOwnDisplay(
        kOnDisplay, QStringLiteral("PasteOnX11Test.APictureOfNoBytesIsSaid"), 300000);
}

// Under an address-space limit, a picture whose announced size, or whose parts, do not fit is
// refused in the reader's words, and its transfer ends there: the owner's next part finds no one.
// The reserve of the announced size threw out of the reader on the GUI thread (an error report),
// the transfer hung on until the answer ceiling called the owner silent, and each later part
// threw again.
TEST_F(PasteOnX11Test, APictureThatDoesNotFitInMemoryIsRefusedAndItsTransferEnded)
{
    if (!onDisplay())
        GTEST_SKIP() << "run by PasteFromAnotherProgram."
                        "APictureThatDoesNotFitInMemoryIsRefusedAndItsTransferEnded";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // What the limit leaves the process beyond what it maps now: far less than either picture.
    constexpr qint64 kRoom = 192 * kMB;
    const QByteArray block(1024 * 1024, '\0');
    struct Case
    {
        const char *name;
        quint32 announced;
        qint64 sent;
    };
    const Case cases[] = {
        {"511 MB announced and sent", quint32(511 * kMB), 511 * kMB},
        {"100 bytes announced, 400 MB sent", 100, 400 * kMB},
    };
    MainWindow &w = frontOnDisplay();
    struct rlimit before = {};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->clear();
        const PictureOwner owner({Handover::Way::InParts, block, c.announced, c.sent, false});
        ASSERT_TRUE(owner.owns());
        struct rlimit limited = before;
        limited.rlim_cur = rlim_t(framework::mappedAddressSpace() + kRoom);
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
        const std::optional<MessageDialog> said = pasteUntilSaid(w, 60000);
        const bool ended = said && answersHaveCome();
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &before), 0);
        ASSERT_TRUE(said) << "Paste said nothing";
        ASSERT_TRUE(ended);
        EXPECT_EQ(said->message,
                  QStringLiteral("Nothing was pasted: the picture on the clipboard could not be "
                                 "read."));
        EXPECT_EQ(said->explanation,
                  QStringLiteral("Could not read the image data: there is not enough memory for "
                                 "it."));
        // No "does not answer" after it, nothing thrown.
        EXPECT_EQ(dialogs->shown().size(), 1) << dialogs->shown().last().message.toStdString();
        EXPECT_TRUE(unhandled.isEmpty()) << unhandled.value(0).toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return owner.requestorLeft(); }, 10000));
        EXPECT_FALSE(owner.sentAll());
        EXPECT_EQ(w.document().count(), 0);
    }
}

TEST(PasteFromAnotherProgram, APictureThatDoesNotFitInMemoryIsRefusedAndItsTransferEnded)
{
    testenv::runOnOwnDisplay(
        kOnDisplay,
        QStringLiteral("PasteOnX11Test.APictureThatDoesNotFitInMemoryIsRefusedAndItsTransferEnded"),
        300000);
}

// A picture whose transfer ends while a save runs is added once the save has written its file; it
// was dropped without a word.
TEST_F(PasteOnX11Test, APictureWhoseTransferEndsDuringASaveIsAddedAfterIt)
{
    if (!onDisplay())
        GTEST_SKIP()
            << "run by PasteFromAnotherProgram.APictureWhoseTransferEndsDuringASaveIsAddedAfterIt";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const shell::FileItemList files =
        photos(QStringLiteral("brackets/rx100_tiny"), {"DSC08196.JPG", "DSC08197.JPG"});
    window().AddPhotos(files, true);
    MainWindow &w = frontOnDisplay();
    ASSERT_EQ(w.document().count(), 2);
    const QSize size = QImageReader(files.front()->NativePath()).size();
    const QByteArray picture = png(size);
    PictureOwner owner(
        {Handover::Way::InParts, picture, quint32(picture.size()), picture.size(), true});
    ASSERT_TRUE(owner.owns());
    const auto held = std::make_shared<HeldRender>();
    const std::shared_ptr<RenderProgress> previous = RenderProgress::install(held);
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("hdr.jpg"));
    hdrsaver::Chooser chooser =
        hdrsaver::setChooser([&](QWidget *, const QString &) { return saved; });

    QTest::keyClick(w.photoList(), Qt::Key_V, Qt::ControlModifier);
    const bool transferring = QTest::qWaitFor([&] { return owner.holding(); }, 30000);
    if (transferring)
        choose("FileSave");
    const bool saving = w.isSaving();
    // The transfer ends while the render is held.
    owner.release();
    const bool answered = answersHaveCome();
    const bool stillSaving = w.isSaving();
    const int duringTheSave = w.document().count();
    held->open();
    const bool saveEnded = QTest::qWaitFor([&] { return !w.isSaving(); }, 60000);
    RenderProgress::install(previous);
    hdrsaver::setChooser(chooser);
    ASSERT_TRUE(transferring);
    ASSERT_TRUE(saving);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(owner.sentAll());
    EXPECT_TRUE(stillSaving);
    EXPECT_EQ(duringTheSave, 2);
    ASSERT_TRUE(saveEnded);
    EXPECT_EQ(QImageReader(saved).size(), size);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.document().count() == 3; }, 20000))
        << "the pasted picture was not added after the save";
    EXPECT_EQ(w.document().name(2), QStringLiteral("Pasted Picture"));
    EXPECT_TRUE(dialogs->shown().isEmpty()) << dialogs->shown().value(0).message.toStdString();
}

TEST(PasteFromAnotherProgram, APictureWhoseTransferEndsDuringASaveIsAddedAfterIt)
{
    testenv::runOnOwnDisplay(
        kOnDisplay,
        QStringLiteral("PasteOnX11Test.APictureWhoseTransferEndsDuringASaveIsAddedAfterIt"),
        300000);
}
