#include "welcometesting.h"

#include "welcome/upgradewindow.h"
#include "welcome/welcomeservices.h"
#include "welcome/welcomewindow.h"

#include "app/appkitmenubar.h"
#include "app/application.h"
#include "app/shellbridge.h"
#include "framework/guard.h"
#include "platform/cfbundleref.h"
#include "platform/cfpreferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QTcpSocket>
#include <QTimer>

namespace wtest {

void WelcomeTest::SetUp()
{
    TempHomeTest::SetUp();
    CFPreferences::resetForTesting();
    setMainBundleFolder(testenv::bundleDir());
    m_app = std::make_unique<class App>();
    m_app->setMenuBar(std::make_shared<class AppKitMenuBar>());
    shell::registerApplication(m_app.get());
    shell::registerHelpBook();
    framework::setUnhandledExceptionHook([this](RuntimeException &error) {
        unhandled << error.Message();
        return true;
    });
    m_savedPresenter = framework::setDialogPresenter(dialogs);
    m_savedOpener = framework::setLinkOpener(links);
    m_savedServices = shell::services();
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main.widget.hide();
    welcome::setWebAddresses(m_savedAddresses);
    shell::services() = m_savedServices;
    framework::setDialogPresenter(m_savedPresenter);
    framework::setLinkOpener(m_savedOpener);
    framework::setUnhandledExceptionHook(nullptr);
    m_app.reset();
    setMainBundleFolder(QString());
    CFPreferences::resetForTesting();
    EXPECT_TRUE(unhandled.isEmpty()) << unhandled.join(QLatin1Char('\n')).toStdString();
    TempHomeTest::TearDown();
}

void WelcomeTest::setSite(const QString &base)
{
    auto addresses = std::make_shared<welcome::WebAddresses>(welcome::webAddresses());
    addresses->site = base;
    addresses->socialServer = base;
    addresses->shortLink = QStringLiteral("https://qvnx.co/glarvin");
    std::shared_ptr<welcome::WebAddresses> previous = welcome::setWebAddresses(addresses);
    if (!m_addressesSaved) {
        m_savedAddresses = previous;
        m_addressesSaved = true;
    }
}

OfferServer::OfferServer(QByteArray body, int delayMs)
    : m_body(std::move(body))
    , m_delayMs(delayMs)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray head = socket->readAll();
                requestLines << QString::fromLatin1(head.left(head.indexOf('\r')));
                const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                         "Content-Length: " +
                                         QByteArray::number(m_body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + m_body;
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

QString artefactFolder()
{
    const QString folder =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../../artefacts/welcome");
    QDir().mkpath(folder);
    return folder;
}

} // namespace wtest
