/*
 * Implements the welcome fixture and the loopback offer server. SetUp points the shell services at
 * the fake main window before installing the welcome module, then aims every site at a closed
 * port. setSite installs an edited copy of the current addresses, and TearDown restores the set
 * that was in place before its first call. The server answers each read with one fixed plain-text
 * HTTP reply, sent after a delay.
 */
#include "welcometesting.h"

#include "welcome/upgradewindow.h"
#include "welcome/welcomeservices.h"
#include "welcome/welcomewindow.h"

#include "app/shellbridge.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>

namespace wtest {

void WelcomeTest::SetUp()
{
    ApplicationTest::SetUp();
    shell::registerHelpBook();
    shell::Services s;
    s.mainWindowIsOpen = [this] {
        return main.widget.isVisible();
    };
    s.MainWindow = [this]() -> MainWindowServices & {
        return main;
    };
    shell::setServices(s);
    welcome::install();
    // Port 9 (discard) has no listener on the loopback interface: loads fail at once.
    setSite(QStringLiteral("http://127.0.0.1:9"));
}

void WelcomeTest::TearDown()
{
    if (WelcomeWindow *open = WelcomeWindow::openWindow())
        open->close();
    if (UpgradeWindow *popover = UpgradeWindow::openWindow())
        popover->close();
    // Closed windows are only deleted later; flushing deferred deletes destroys them before the
    // addresses are restored and the base teardown runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main.widget.hide();
    welcome::setWebAddresses(m_savedAddresses);
    ApplicationTest::TearDown();
}

void WelcomeTest::setSite(const QString &base)
{
    // Starts from a copy of the current addresses, so every field not set below keeps its value.
    auto addresses = std::make_shared<welcome::WebAddresses>(welcome::webAddresses());
    addresses->site = base;
    addresses->socialServer = base;
    addresses->shortLink = QStringLiteral("https://qvnx.co/glarvin");
    std::shared_ptr<welcome::WebAddresses> previous = welcome::setWebAddresses(addresses);
    // Only the first call saves what it replaced. A second call in one test would otherwise save
    // the loopback set from SetUp, and TearDown would not restore the real addresses.
    if (!m_addressesSaved) {
        m_savedAddresses = previous;
        m_addressesSaved = true;
    }
}

OfferServer::OfferServer(QByteArray body, int delayMs)
    : m_body(std::move(body))
    , m_delayMs(delayMs)
{
    // Port 0 lets the system pick a free port, which port() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray head = socket->readAll();
                // Keeps only the request line, the text before the first carriage return; if no
                // '\r' arrived, indexOf gives -1 and left(-1) keeps the whole read.
                requestLines << QString::fromLatin1(head.left(head.indexOf('\r')));
                const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                         "Content-Length: " +
                                         QByteArray::number(m_body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + m_body;
                // The timer is parented to the socket, so a socket destroyed first never sends.
                // Connection: close and disconnectFromHost end each exchange after one reply.
                QTimer::singleShot(m_delayMs, socket, [socket, reply] {
                    socket->write(reply);
                    socket->disconnectFromHost();
                });
            });
        }
    });
}

QString OfferServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

} // namespace wtest
