// Every way out of the program to a web page or a folder, on a desktop where nothing opens links:
// the message names the link and says why.
#include "support/applicationtest.h"

#include "app/application.h"
#include "app/appkit2011.h"
#include "app/menuitem.h"
#include "app/startup.h"
#include "reporter/reporterservices.h"
#include "welcome/weblinks.h"
#include "welcome/welcomecontrols.h"
#include "welcome/welcomeservices.h"
#include "welcome/welcomewindow.h"

#include "framework/exceptions.h"
#include "framework/guard.h"
#include "platform/cfboolean.h"
#include "platform/cfpreferences.h"
#include "platform/cfstring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QMenu>
#include <QTest>

#include <functional>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

const QString kNoBrowser =
    QStringLiteral(" could not be opened. No web browser is set up to open it: the program that "
                   "opens links and files (xdg-open) is not installed. You can open the page in a "
                   "web browser yourself.");

// The program's own desktop opener, with no program on the PATH that opens links and no session
// bus for a file manager to answer on.
class ProgramLinks : public testenv::ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        ASSERT_TRUE(m_emptyBin.isValid());
        m_savedQuitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
        framework::setLinkOpener(nullptr);
        // Escaped exceptions go to the application, as in the program, not to the fixture's log.
        shell::registerApplication(&shell::application());
        reporter::install();
        welcome::install();
        // Port 9 (discard) has no listener on the loopback interface: the social box fails at
        // once instead of reaching out.
        auto addresses = std::make_shared<welcome::WebAddresses>(welcome::webAddresses());
        addresses->socialServer = QStringLiteral("http://127.0.0.1:9");
        m_savedAddresses = welcome::setWebAddresses(addresses);
        _ApplicationAddMenuHandlers();
        MenuItem::setChooser(
            [](MenuItem &item) { shell::application().dispatchMenuChoice(item.Name()); });
        dialogs->setResponder([](const MessageDialog &) { return DialogButton::Action; });
    }

    void TearDown() override
    {
        if (WelcomeWindow *open = WelcomeWindow::openWindow())
            open->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MenuItem::setChooser({});
        welcome::setWebAddresses(m_savedAddresses);
        QGuiApplication::setQuitOnLastWindowClosed(m_savedQuitOnLastWindow);
        ApplicationTest::TearDown();
    }

    void chooseMenuItem(const char *name)
    {
        const std::shared_ptr<MenuItem> item =
            shell::application().MenuBar()->FindItem(QString::fromLatin1(name));
        ASSERT_TRUE(item) << name;
        item->action()->trigger();
    }

    QTemporaryDir m_emptyBin;
    const testenv::ScopedVariable m_path{"PATH", QFile::encodeName(m_emptyBin.path())};
    const testenv::ScopedVariable m_browser{"BROWSER", QByteArray()};
    const testenv::ScopedVariable m_defaultBrowser{"DEFAULT_BROWSER", QByteArray()};
    const testenv::ScopedVariable m_bus{"DBUS_SESSION_BUS_ADDRESS",
                                        "unix:path=/nonexistent/glarvin-test-bus"};

private:
    bool m_savedQuitOnLastWindow = true;
    std::shared_ptr<welcome::WebAddresses> m_savedAddresses;
};

} // namespace

TEST_F(ProgramLinks, EachLinkSaysWhichAndWhyWhenNothingOpensLinks)
{
    // This start follows a run that crashed and left its report: the start offers to send it.
    const auto flag = std::make_shared<CFString>(QStringLiteral("crashDector"));
    CFPreferences::SetValue(flag, CFBoolean(true).Operator_Convert());
    ASSERT_TRUE(CFPreferences::Synchronize());
    const QString reports =
        home().stateHome() + QStringLiteral("/com.quorvenix.Glarvin/DiagnosticReports");
    ASSERT_TRUE(QDir().mkpath(reports));
    QFile report(reports + QStringLiteral("/Glarvin_2026-07-08.crash"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("Report Version: 1\nSignal: SIGSEGV\n");
    report.close();

    const QString form = QStringLiteral("https://www.quorvenix.com/contact/reportForm.php");
    const QString tracking = QStringLiteral("?utm_medium=program&utm_source=glarvin&appBuild=100");
    struct Case
    {
        const char *route;
        std::function<void()> choose;
        QString message;
        QString explanation;
        QString detailsStart; // the whole address of a long one
    };
    // The start comes first: it completes the menu bar with E-mail Support and the site's item.
    const Case cases[] = {
        {"the crash offer's Send Report",
         [] { shell::application().handleOpen(); },
         QStringLiteral("Unable to open the crash report form."),
         QStringLiteral("The page ") + form + kNoBrowser,
         form + QStringLiteral("?type=Crash%20Report&id=")},
        {"Help > Glarvin Web Page",
         [this] { chooseMenuItem("HelpGlarvinWebPage"); },
         QStringLiteral("Unable to open the Glarvin Web Page."),
         QStringLiteral("The page https://www.quorvenix.com/glarvin/") + tracking + kNoBrowser,
         QString()},
        {"Help > Glarvin Support Page...",
         [this] { chooseMenuItem("HelpGlarvinSupportPage"); },
         QStringLiteral("Unable to open the Glarvin Support Page."),
         QStringLiteral("The page https://www.quorvenix.com/support/glarvin.php") + tracking +
             kNoBrowser,
         QString()},
        {"Help > E-mail Support...",
         [this] { chooseMenuItem("HelpSendFeedback"); },
         QStringLiteral("Unable to open the support form."),
         QStringLiteral("The page ") + form + kNoBrowser,
         form + QStringLiteral("?type=Feedback&id=")},
        {"Help > Visit www.quorvenix.com",
         [this] { chooseMenuItem("OtherProducts"); },
         QStringLiteral("Unable to open www.quorvenix.com."),
         QStringLiteral("The page https://www.quorvenix.com") + kNoBrowser,
         QString()},
        {"File > Show Backup Folder",
         [this] { chooseMenuItem("FileShowBackupFolder"); },
         QStringLiteral("Unable to open the backup folder."),
         QStringLiteral("The folder ") + home().dataHome() +
             QStringLiteral("/Backups could not be opened. No file manager is set up to "
                            "open it: the program that opens links and files (xdg-open) is not "
                            "installed. You can open the folder in a file manager yourself."),
         QString()},
        {"the welcome window's Visit www.quorvenix.com",
         [] {
             auto *list = WelcomeWindow::instance().ModeSwitcher();
             // Create a new HDR, Getting Started Tutorial, How to take HDR Photos, Visit...
             QTest::mouseClick(
                 list, Qt::LeftButton, {}, WelcomeWindow::rowRect(3, list->width()).center());
         },
         QStringLiteral("Unable to open www.quorvenix.com."),
         QStringLiteral("The page https://www.quorvenix.com") + kNoBrowser,
         QString()},
        {"the welcome window's Tweet",
         [] {
             QTest::mouseClick(
                 WelcomeWindow::instance().TwitterButton(), Qt::LeftButton, {}, QPoint(20, 11));
         },
         QStringLiteral("Unable to open the prefilled tweet."),
         QStringLiteral(
             "The page https://twitter.com/?status=Just%20found%20%23Glarvin%2C%20it%20makes%20"
             "HDR%20simple%2C%20even%20from%20a%20single%20photo!%20It's%20FREE!%20"
             "https%3A%2F%2Fwww.quorvenix.com%2Fglarvin%2F%20@quorvenix") +
             kNoBrowser,
         QString()},
        {"the welcome window's Write a Review > Facebook",
         [] {
             WelcomeWindow::setMenuChooser([](QMenu &, const QPoint &) { return 2; });
             QTest::mouseClick(WelcomeWindow::instance().reviewMenu(), Qt::LeftButton);
             WelcomeWindow::setMenuChooser(nullptr);
         },
         QStringLiteral("Unable to open the review page on Facebook."),
         QStringLiteral("The page https://www.facebook.com/Glarvin") + kNoBrowser,
         QString()},
        {"the error report's Send Report",
         [] { guarded([] { throw OutOfBoundsException(QStringLiteral("Photo 4 of 3")); }); },
         QStringLiteral("Unable to open the error report form."),
         QStringLiteral("The page ") + form + kNoBrowser,
         form + QStringLiteral("?type=Error%20Report&id=")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.route);
        dialogs->clear();
        c.choose();
        if (dialogs->shown().isEmpty()) {
            ADD_FAILURE() << "nothing was said";
            continue;
        }
        const MessageDialog &said = dialogs->shown().last();
        EXPECT_EQ(said.message, c.message);
        EXPECT_EQ(said.explanation, c.explanation);
        EXPECT_TRUE(said.details.startsWith(c.detailsStart))
            << said.details.left(200).toStdString();
        EXPECT_EQ(said.details.isEmpty(), c.detailsStart.isEmpty());
    }
}
